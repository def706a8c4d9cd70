#!/usr/bin/env python3
"""Copies an installer image and flips one byte in the middle of its _RAR_
section's raw data, so that the archive's byte sum no longer matches.

usage: flip_archive_byte.py IN.exe OUT.exe
Prints the file offset of the flipped byte; exits 1 when there is no such section.
"""
import struct
import sys


def archive_section(image):
    nt = struct.unpack_from("<I", image, 0x3C)[0]
    if image[nt:nt + 4] != b"PE\0\0":
        return None
    count = struct.unpack_from("<H", image, nt + 6)[0]
    optional_size = struct.unpack_from("<H", image, nt + 20)[0]
    table = nt + 24 + optional_size
    for i in range(count):
        header = table + 40 * i
        name = image[header:header + 8].rstrip(b"\0")
        raw_size, raw_offset = struct.unpack_from("<II", image, header + 16)
        if name == b"_RAR_" and raw_size > 0:
            return raw_offset, raw_size
    return None


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        image = bytearray(f.read())
    found = archive_section(image)
    if found is None:
        print("%s: no _RAR_ section" % sys.argv[1], file=sys.stderr)
        return 1
    offset = found[0] + found[1] // 2
    image[offset] ^= 0x5A
    with open(sys.argv[2], "wb") as f:
        f.write(image)
    print(offset)
    return 0


if __name__ == "__main__":
    sys.exit(main())
