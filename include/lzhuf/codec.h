// The LZHUF codec: one include for the public API.
//
// A stream is a 4-byte little-endian length, then the code bits of an
// LZSS parse over a 4096-byte window, coded by an adaptive Huffman model.
// Every call works on caller-owned objects and buffers and reports a
// Status; nothing throws and nothing is global.
#pragma once

#include "lzhuf/decode.h"
#include "lzhuf/encode.h"
#include "lzhuf/status.h"
#include "lzhuf/version.h"
