#!/usr/bin/env python3
"""Writes the demo's sample member files into samples/.

Run once; the files are committed. Everything is generated from fixed
seeds, so a rerun gives the same bytes.
"""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "samples")

README = """VELD DEMO - SAMPLE FILES
========================

These files were packed by "veld pack" into a self-extracting
installer, veld387.exe, and written here by the installer itself.

  README12.TXT  this file (its name fills all 12 characters)
  MANUAL.TXT    a longer text, which compresses well
  CONFIG.INI    a small settings file
  PALETTE.PAL   256 colours, 3 bytes each
  LEVEL01.MAP   a 128 x 96 tile map, 2 bytes a tile
  TILES.BIN     16 x 16 tiles of 256 colours, 150 KB
  NOISE.RND     random bytes, which do not compress at all
  EMPTY.DAT     a member of 0 bytes

"veld test veld387.exe" checks an installer without running it, and
"veld list veld387.exe" shows what it holds.
"""

CONFIG = """[display]
mode=vga
columns=80
rows=25

[sound]
card=none
volume=8

[files]
data=.
save=SAVE
"""

WORDS = ("the installer reads its own file decodes the payload and writes each "
         "member into the current directory with its name and size header line "
         "window match literal length position tree count block byte stream "
         "press any key to continue setup copies files from the disk").split()


def manual(rng):
    lines = []
    for chapter in range(1, 91):
        lines.append("")
        lines.append("CHAPTER %d" % chapter)
        lines.append("-" * (8 + len(str(chapter))))
        for _ in range(6):
            words = [rng.choice(WORDS) for _ in range(rng.randint(12, 30))]
            text = " ".join(words).capitalize() + "."
            while text:
                cut = text.rfind(" ", 0, 72) if len(text) > 72 else len(text)
                lines.append(text[:cut])
                text = text[cut + 1:]
            lines.append("")
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def palette():
    out = bytearray()
    for i in range(256):
        out += bytes(((i * 4) % 64, (i // 4) % 64, (255 - i) // 4))
    return bytes(out)


def level_map(rng):
    w, h = 128, 96
    out = bytearray()
    for y in range(h):
        for x in range(w):
            if x in (0, w - 1) or y in (0, h - 1):
                tile = 1
            elif rng.random() < 0.05:
                tile = rng.randint(2, 40)
            else:
                tile = 0
            out += struct.pack("<H", tile)
    return bytes(out)


def tiles(rng):
    out = bytearray()
    for t in range(600):
        base = rng.randint(0, 255)
        kind = t % 4
        for y in range(16):
            for x in range(16):
                if kind == 0:
                    c = base
                elif kind == 1:
                    c = (base + x + y) % 256
                elif kind == 2:
                    c = base if (x // 4 + y // 4) % 2 else (base + 128) % 256
                else:
                    c = rng.randint(0, 255) if rng.random() < 0.3 else base
                out.append(c)
    return bytes(out)


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = random.Random(387)
    files = {
        "README12.TXT": README.replace("\n", "\r\n").encode("ascii"),
        "MANUAL.TXT": manual(rng),
        "CONFIG.INI": CONFIG.replace("\n", "\r\n").encode("ascii"),
        "PALETTE.PAL": palette(),
        "LEVEL01.MAP": level_map(rng),
        "TILES.BIN": tiles(rng),
        "NOISE.RND": bytes(rng.getrandbits(8) for _ in range(16384)),
        "EMPTY.DAT": b"",
    }
    for name, data in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
