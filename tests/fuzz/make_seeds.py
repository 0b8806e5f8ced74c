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


# ---- memory images: chunks of (u32 address, u16 length, bytes)

def chunk(address, data):
    return struct.pack("<IH", address, len(data)) + data


def checksum_fix(data, at):
    """data with byte at chosen so that all bytes sum to zero."""
    b = bytearray(data)
    b[at] = 0
    b[at] = (-sum(b)) & 0xFF
    return bytes(b)


def bios_id(model=b"DEMO-BOARD", phase=b"T", major=1, minor=7, rev=b"B", year=2021, month=6, day=9,
            min_major=1, min_minor=5, valid=True):
    r = bytearray(64)
    r[0:8] = b"$CN1368$"
    r[8] = 2
    r[9] = 64
    r[10:10 + len(model)] = model[:32]
    r[42] = phase[0]
    r[43] = major
    r[44] = minor
    r[45] = rev[0] if rev else 0
    struct.pack_into("<HBB", r, 46, year, month, day)
    r[50:55] = b"XY123"
    r[55] = min_major
    r[56] = min_minor
    r = bytearray(checksum_fix(bytes(r), 63))
    if not valid:
        r[63] ^= 0x55
    return bytes(r)


def firmwareinfo():
    # Offsets inside 0xE0000-0xFFFFF.
    seeds = {
        "one": [(0x15000, bios_id())],
        "bad-then-good": [(0x08000, bios_id(valid=False)), (0x15000, bios_id(model=b"  ABC..", rev=b"0"))],
        "only-bad": [(0x00010, bios_id(valid=False)), (0x1FF00, bios_id(valid=False))],
        "at-the-end": [(0x1FFF8, bios_id()[:8])],
        "full-name": [(0x00000, bios_id(model=b"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", major=12, minor=123, rev=b"\0"))],
        "dots": [(0x12340, bios_id(model=b"ABC. .")), (0x12380, bios_id(model=b"...."))],
    }
    for name, chunks in seeds.items():
        write("firmwareinfo", name, b"".join(chunk(a, d) for a, d in chunks))


def acpi_header(sig, length, body=b""):
    h = bytearray(36)
    h[0:4] = sig
    struct.pack_into("<I", h, 4, length)
    h[8] = 1
    h[10:16] = b"OEMID "
    t = bytes(h) + body
    return checksum_fix(t + bytes(max(0, length - len(t))), 9)


def rsdp(rsdt, revision=0):
    r = bytearray(36)
    r[0:8] = b"RSD PTR "
    r[9:15] = b"OEMID "
    r[15] = revision
    struct.pack_into("<II", r, 16, rsdt, 36)
    return checksum_fix(bytes(r[:20]), 8) + bytes(r[20:])


def facp(facs, dsdt, smi_port):
    body = struct.pack("<II", facs, dsdt) + bytes(4) + struct.pack("<I", smi_port) + bytes(8)
    return acpi_header(b"FACP", 116, body)


def acpi():
    RSDT, FACP, MADT, FACS, DSDT = 0x7FF0000, 0x7FF1000, 0x7FF2000, 0x7FF3000, 0x7FF4000
    standard = [
        (0xF5000, rsdp(RSDT)),
        (RSDT, acpi_header(b"RSDT", 44, struct.pack("<II", FACP, MADT))),
        (FACP, facp(FACS, DSDT, 0xB2)),
        (MADT, acpi_header(b"APIC", 44)),
        (FACS, b"FACS" + struct.pack("<I", 64) + bytes(56)),
        (DSDT, acpi_header(b"DSDT", 40)),
    ]
    seeds = {
        "standard": (0, standard),
        "retry": (0x87, standard),
        "refused": (0x03, standard),
        "revision2": (0, [(0xFFFF0, rsdp(RSDT, 2))] + standard[1:]),
        "no-entries": (0, [(0xE0000, rsdp(RSDT)), (RSDT, acpi_header(b"RSDT", 36))]),
        "self-listing": (0, [(0xE0010, rsdp(RSDT)),
                             (RSDT, acpi_header(b"RSDT", 48, struct.pack("<III", RSDT, 0, FACP))),
                             (FACP, facp(0, RSDT, 0x1234))]),
        "short-facp": (0, [(0xF0000, rsdp(RSDT)), (RSDT, acpi_header(b"RSDT", 40, struct.pack("<I", FACP))),
                           (FACP, acpi_header(b"FACP", 44, struct.pack("<II", FACS, DSDT)))]),
        "huge-length": (0, [(0xF0000, rsdp(RSDT)), (RSDT, acpi_header(b"RSDT", 40, struct.pack("<I", FACP))),
                            (FACP, acpi_header(b"FACP", 36)[:4] + struct.pack("<I", 0xFFFFFFF0))]),
    }
    for name, (answer, chunks) in seeds.items():
        write("acpi", name, bytes([answer]) + b"".join(chunk(a, d) for a, d in chunks))


# ---- package: min major, min minor, fault, running model NUL, the file

def place_offset(offset, name=b"DEMO.ROM"):
    return b"$OFFSET$" + struct.pack("<I", offset) + name.ljust(12, b"\0")


def trailer(offset):
    t = bytearray(b"#OvnZR12" + bytes([1, 0x20]) + struct.pack("<I", offset) + bytes(18))
    t[31] = sum(t[:31]) & 0xFF
    return bytes(t)


def small_package(model=b"DEMO-BOARD", major=1, minor=7, exe_size=600, image_size=1500):
    """An MZ-like executable holding the program's texts and its
    Place_Offset record, the marker, an image with its record, the trailer."""
    exe = bytearray(b"MZ" + bytes(exe_size - 2))
    struct.pack_into("<HH", exe, 2, exe_size % 512, (exe_size + 511) // 512)
    exe[64:64 + 24] = place_offset(exe_size + 25)
    texts = b"$CN1368$\0This utility is not for this platform!\0$C$$C\0"
    exe[200:200 + len(texts)] = texts
    image = bytearray((i * 7) & 0xFF for i in range(image_size))
    image = bytearray(b if b != ord("$") else 0 for b in image)
    image[512:576] = bios_id(model=model, major=major, minor=minor)
    return bytes(exe) + b"$OFFSET$" + bytes(17) + bytes(image) + trailer(exe_size + 25)


def package():
    seeds = {
        "ok": (1, 5, 0, b"DEMO-BOARD", small_package()),
        "too-old": (2, 20, 0, b"demo-board", small_package(major=2, minor=19)),
        "wrong-model": (0, 0, 0, b"OTHER", small_package()),
        "short-read": (1, 5, 1, b"DEMO-BOARD", small_package(image_size=40000)),
        "dollar-runs": (0, 0, 0, b"X", b"$$C$CN1368$" + b"X" * 64 + b"$$OFFSET$" + bytes(30) + b"$OFFSET$" + bytes(16)),
        "tail": (0, 0, 0, b"", b"$OFFSET$" + bytes(10)),
        "empty": (0, 0, 0, b"", b""),
    }
    for name, (major, minor, fault, model, data) in seeds.items():
        write("package", name, bytes([major, minor, fault]) + model + b"\0" + data)


# ---- inspect: name selector, the file

def inspect():
    pkg = small_package()
    image = bytes(200) + bios_id() + bytes(100)
    rom_dosrom = place_offset(24) + image + trailer(24)
    request = bytes([2, 0x0A, 0, 31]) + struct.pack("<I", 24) + b"\0" + "\\IMG\\DOSROM".encode("utf-16-le")
    seeds = {
        "package": (0, pkg),
        "dosrom-copy": (1, pkg),
        "dosrom-rom": (1, rom_dosrom),
        "variable": (2, struct.pack("<I", 7) + request),
        "request": (3, request),
        "image": (3, image),
        "record": (4, bios_id()),
        "mz-only": (0, small_package()[:600]),
        "empty": (4, b""),
    }
    for name, (selector, data) in seeds.items():
        write("inspect", name, bytes([selector]) + data)


# ---- staging: settings, running record, argc, args, files

def staging():
    running = bios_id()
    pkg = small_package()
    rom = bytes(300) + bios_id() + bytes(200)

    def seed(args, files, flags=1, smi=0, fault_op=0, fault_nth=0, space=0, break_nth=0):
        out = bytes([flags, smi, fault_op, fault_nth, break_nth, space, 0, 0]) + running
        out += bytes([len(args) - 1 if args else 0]) + z(*args)
        for name, data in files:
            out += z(name) + struct.pack("<H", len(data)) + data
        return out

    tools = [("\\TOOLS\\SETZRU.EXE", pkg)]
    seeds = {
        "nr": seed(["C:\\TOOLS\\SETZRU.EXE", "/NR"], tools),
        "reboot": seed(["C:\\TOOLS\\SETZRU.EXE"], tools, flags=3),
        "silent-c": seed(["C:\\TOOLS\\SETZRU.EXE", "/s", "/C"], tools),
        "rom": seed(["C:\\TOOLS\\SETZRU.EXE", "/ROM:NEW.ROM", "/NR"], tools + [("\\TOOLS\\NEW.ROM", rom)]),
        "rom-drive": seed(["C:\\TOOLS\\SETZRU.EXE", "/rom:C:\\IMG\\new.rom", "/NR", "/ALL"],
                          tools + [("\\IMG\\NEW.ROM", rom)]),
        "rom-self": seed(["C:\\TOOLS\\SETZRU.EXE", "/ROM:DOSROM", "/NR"], tools + [("\\TOOLS\\DOSROM", rom)]),
        "rom-empty": seed(["C:\\SETZRU.EXE", "/ROM:", "/NR"], [("SETZRU.EXE", pkg)]),
        "rom-device": seed(["C:\\TOOLS\\SETZRU.EXE", "/ROM:CON", "/NR"], tools),
        "rom-device-x": seed(["C:\\TOOLS\\SETZRU.EXE", "/rom:nul.rom", "/X", "/NR"], tools),
        "too-many": seed(["C:\\SETZRU.EXE"] + ["/C"] * 16 + ["/NR"], [("SETZRU.EXE", pkg)]),
        "tail-full": seed(["C:\\SETZRU.EXE", "x" * 121, "/NR"], [("SETZRU.EXE", pkg)]),
        "cut-short": seed(["C:\\SETZRU.EXE", "/NR", "/X"], [("SETZRU.EXE", pkg[:-100])]),
        "usage": seed(["C:\\SETZRU.EXE", "/S", "/?", "/C"], [("SETZRU.EXE", pkg)]),
        "too-old": seed(["C:\\SETZRU.EXE", "/NR"], [("SETZRU.EXE", small_package(major=1, minor=4))]),
        "no-place": seed(["C:\\SETZRU.EXE", "/NR", "/X"], [("SETZRU.EXE", pkg.replace(b"$OFFSET$", b"$OFFSEX$"))]),
        "smi-fail": seed(["C:\\SETZRU.EXE", "/NR"], [("SETZRU.EXE", pkg)], smi=0x03),
        "smi-retry": seed(["C:\\SETZRU.EXE", "/NR"], [("SETZRU.EXE", pkg)], smi=0x87),
        "write-fails": seed(["C:\\SETZRU.EXE", "/NR"], [("SETZRU.EXE", pkg)], fault_op=4, fault_nth=1),
        "read-short": seed(["C:\\SETZRU.EXE", "/NR"], [("SETZRU.EXE", pkg)], fault_op=0x83, fault_nth=3),
        "disk-full": seed(["C:\\SETZRU.EXE", "/NR"], [("SETZRU.EXE", pkg), ("DOSROM", b"old")], space=10),
        "old-dosrom": seed(["C:\\SETZRU.EXE", "/NR"], [("SETZRU.EXE", pkg), ("DOSROM", b"old")]),
        "old-dosrom-smi-fail": seed(["C:\\SETZRU.EXE", "/NR"], [("SETZRU.EXE", pkg), ("DOSROM", b"old")], smi=0x03),
        "old-dosrom-taken": seed(["C:\\SETZRU.EXE", "/NR"],
                                 [("SETZRU.EXE", pkg), ("DOSROM", b"old"), ("DOSROM.NEW", b"mine"),
                                  ("DOSROM.OLD", b"mine too")]),
        "ctrl-c": seed(["C:\\SETZRU.EXE", "/NR"], [("SETZRU.EXE", pkg), ("DOSROM", b"old")], break_nth=12),
        "rom-self-dot": seed(["C:\\TOOLS\\SETZRU.EXE", "/ROM:dosrom.", "/NR", "/X"],
                             tools + [("\\TOOLS\\DOSROM", rom)]),
        "no-board": seed(["C:\\SETZRU.EXE", "/NR"], [("SETZRU.EXE", pkg)])[:8] + bytes(64) +
                    seed(["C:\\SETZRU.EXE", "/NR"], [("SETZRU.EXE", pkg)])[72:],
    }
    for name, data in seeds.items():
        write("staging", name, data)


def main():
    targets = {"textstring": textstring, "commandline": commandline, "firmwareinfo": firmwareinfo, "acpi": acpi,
               "package": package, "inspect": inspect,
               "staging": staging}
    wanted = sys.argv[1:] or list(targets)
    for t in wanted:
        clear(t)
        targets[t]()


if __name__ == "__main__":
    main()
