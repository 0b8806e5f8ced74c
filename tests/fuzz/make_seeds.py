#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/NAME/).

Each seed is a small, well-formed input of its target's format, so that the
fuzzer starts from the structures the code decodes (a package with its
records, an RSDP with its tables, a BIOS area with an identification record)
instead of having to find them from random bytes. Run it again after
changing a format; files named regress-* are findings kept by hand and are
left alone.

    python3 tests/fuzz/make_seeds.py
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def write(target, name, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def clear(target):
    d = os.path.join(CORPUS, target)
    if not os.path.isdir(d):
        return
    for n in os.listdir(d):
        if not n.startswith("regress-"):
            os.remove(os.path.join(d, n))


def z(*texts):
    """Texts joined and ended by NUL bytes."""
    return b"".join(t.encode("latin-1") + b"\0" for t in texts)


# ---- textstring: mode, erase position, erase count, text, pattern, fallback

def textstring():
    seeds = {
        "find": (0x10, 2, 3, "C:\\TOOLS\\SETZRU.EXE", "\\", "none"),
        "case": (0x3F, 1, 100, "/rom:Image.Bin", "/ROM:", ""),
        "blanks": (0x05, 0, 0, " \t ABC.. \t", ".", "x"),
        "empty": (0, 0, 0, "", "", ""),
        "overlap": (0x7F, 3, 1, "aaaaaa", "aa", "fb"),
    }
    for name, (mode, pos, count, a, b, fb) in seeds.items():
        write("textstring", name, struct.pack("<BHH", mode, pos, count) + z(a, b, fb))


# ---- commandline: probe option, then argv[0], the arguments

def commandline():
    seeds = {
        "plain": ["/C", "C:\\TOOLS\\SETZRU.EXE"],
        "all": ["/all", "C:\\SETZRU.EXE", "/X", "/ALL", "/x"],
        "flags": ["/OVN", "C:\\SETZRU.EXE", "/C", "/ME", "/GBE", "/HOLE", "/OVN", "/S", "/NR"],
        "rom": ["/ROM:", "C:\\TOOLS\\SETZRU.EXE", "/rom:D:\\IMG\\new.rom", "/ROM:second"],
        "rom-bare": ["/ROM:", "SETZRU.EXE", "/ROM:", "/?"],
        "many": ["/Q", "C:\\SETZRU.EXE"] + ["/A%d" % i for i in range(20)] + ["/NR"],
        "noise": ["-S", "C:\\SETZRU.EXE", "S", "-S", "/C/X", "/CX", "/C:", "x/ROM:a"],
    }
    for name, words in seeds.items():
        write("commandline", name, z(*words))


def main():
    targets = {"textstring": textstring, "commandline": commandline}
    wanted = sys.argv[1:] or list(targets)
    for t in wanted:
        clear(t)
        targets[t]()


if __name__ == "__main__":
    main()
