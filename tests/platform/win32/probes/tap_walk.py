#!/usr/bin/env python3
"""Lists a tape image in the SIMH standard format, one line per entry:
"record LENGTH" (with " flagged" for a record marked bad), "mark", and
"end" at the end of the medium word, or "torn" when the file ends inside
an entry. Written from the format's description, not from our code."""
import struct
import sys


def walk(data):
    at = 0
    while at < len(data):
        if at + 4 > len(data):
            yield "torn"
            return
        (word,) = struct.unpack_from("<I", data, at)
        if word == 0:
            yield "mark"
            at += 4
            continue
        if word == 0xFFFFFFFF:
            yield "end"
            return
        length = word & 0x00FFFFFF
        padded = length + (length & 1)
        if at + 8 + padded > len(data):
            yield "torn"
            return
        (trailer,) = struct.unpack_from("<I", data, at + 4 + padded)
        if trailer != word:
            yield "torn"
            return
        yield "record %d%s" % (length, " flagged" if word & 0x80000000 else "")
        at += 8 + padded


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        for line in walk(f.read()):
            print(line)
