// DOS code page 437, the character set of member names: a byte from 0x80
// up is a letter, a box-drawing piece or a symbol. The tools show names
// and make file names from it in UTF-8; the installer writes the bytes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace installer_file::cp437 {

// The character of a byte. Bytes below 0x80 are ASCII; the controls below
// 32 and DEL stay controls (the code page's pictures for them are not
// name characters).
char32_t ToUnicode(uint8_t byte);
// The byte of a character, or -1 when the code page has none.
int FromUnicode(char32_t c);

// The upper-case letter of a byte: ASCII letters and the code page's
// accented letters that have an upper-case form in it (é to É, ü to Ü, ...).
char Upper(char byte);
std::string Upper(std::string_view bytes);

// Code-page bytes as UTF-8.
std::string ToUtf8(std::string_view bytes);
// UTF-8 text as code-page bytes. False when the text is not UTF-8 or holds
// a character the code page lacks; `bad` then gets that character (or the
// offending byte) as it stands in the text.
bool FromUtf8(std::string_view text, std::string& bytes, std::string* bad = nullptr);

// Whether the locale's character set (LC_ALL, LC_CTYPE, LANG, the first one
// set) is UTF-8, so a terminal shows UTF-8 text.
bool Utf8Locale();

// A member name for a message or a listing: its code-page characters in
// UTF-8 on a UTF-8 locale, else the bytes as they are (the message's
// escaping then shows them as \xNN).
std::string Shown(std::string_view name);

// Text for a UTF-8 terminal: its printable UTF-8 characters as they are,
// every other byte (controls, C1 controls, bytes that are not UTF-8) as
// \xNN.
std::string EscapeUtf8ForDisplay(std::string_view text);

}  // namespace installer_file::cp437
