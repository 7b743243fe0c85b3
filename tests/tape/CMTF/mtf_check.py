#!/usr/bin/env python3
"""Checks a Microsoft Tape Format 1.00a medium: a .bkf file (soft file
marks) or a SIMH tape image (records are physical blocks, tape marks are
file marks). Imports nothing but the standard library.

Written from the published MTF 1.00a description. It walks every
descriptor block and stream of every data item between file marks and
checks: header and stream checksums; OS id 14 and version 0..2; string
types 0..2; offset to first event aligned to 4 and inside the block;
TAPE_ADDRESS strings inside the block's header area; blocks on 1024-byte
boundaries; the format logical address (FLA) of every block but ESET equal
to the 1024-byte units since the last file mark; streams 4-byte aligned;
SPAD/OTCP bodies zero and ending on a 1024-byte boundary; the TAPE block
first with the media label attribute, soft file mark attributes that match
the medium, format logical block size 1024; SFMB tables listing marks
that are SFMB blocks; the SSET physical block address equal to its block
+ 1.

Prints one line per block ("TAPE", "mark", "SSET", ...), then "layout:"
with the whole sequence, then "errors: N". Exit status 1 when N > 0.

Usage: mtf_check.py FILE [--tape]
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mtf_decode import u16, u32, u64, xor16  # noqa: E402  (the field readers of the decoder)

OS_ID = 14
KNOWN_STREAMS = {"STAN", "SPAD", "NACL", "ADAT", "CRPT", "VESK", "SPAR", "NTEA", "NTPR", "NTOI", "NTRP",
                 "NTED", "OTCP", "TFDD", "TSMP", "CSUM", "NTQU", "MQCI", "NSPN"}
KNOWN_BLOCKS = {"TAPE", "SSET", "VOLB", "DIRB", "FILE", "CFIL", "ESPB", "ESET", "EOTM", "SFMB"}
STRINGS = {
    "TAPE": [68, 72, 76, 80],
    "SSET": [64, 68, 72, 76],
    "VOLB": [56, 60, 64],
    "DIRB": [80],
    "FILE": [84],
}


class Checker:
    def __init__(self):
        self.errors = 0
        self.layout = []

    def error(self, text):
        self.errors += 1
        print("ERROR: " + text)

    def check_block(self, item, pos, first_block, block_size, item_index):
        """Checks the block at pos of the item; returns the offset behind it
        and its streams."""
        hdr = item[pos:pos + 52]
        kind = hdr[0:4].decode("latin-1")
        where = "%s in item %d at %d" % (kind, item_index, pos)
        self.layout.append(kind)
        print("block " + where)
        if kind not in KNOWN_BLOCKS:
            self.error("unknown block type at item %d offset %d" % (item_index, pos))
            return None
        if xor16(hdr, 0, 25) != u16(hdr, 50):
            self.error("header checksum of " + where)
            return None
        if pos % 1024:
            self.error(where + " does not start on a 1024-byte boundary")
        if hdr[10] != OS_ID or hdr[11] > 2:
            self.error("%s OS id/version %d/%d" % (where, hdr[10], hdr[11]))
        if hdr[48] > 2:
            self.error("%s string type %d" % (where, hdr[48]))
        first = u16(hdr, 8)
        if first < 52 or first % 4:
            self.error("%s offset to first event %d" % (where, first))
        fla = u64(hdr, 20)
        if kind != "ESET" and fla != pos // 1024:
            self.error("%s FLA %d, expected %d" % (where, fla, pos // 1024))
        for slot in STRINGS.get(kind, []) + [44]:
            size, off = u16(item, pos + slot), u16(item, pos + slot + 2)
            if size and (off < 52 or off + size > first):
                self.error("%s string at %d (%d,%d) outside the block" % (where, slot, size, off))
        if kind == "TAPE":
            self.check_tape(item, pos, block_size, where)
        elif kind == "SSET":
            pba = u64(item, pos + 80)
            if pba != first_block + pos // block_size + 1:
                self.error("%s PBA %d, its block + 1 is %d" % (where, pba, first_block + pos // block_size + 1))
        elif kind == "SFMB":
            n = u32(item, pos + 52)
            if 60 + 4 * n != block_size:
                self.error("%s of %d entries does not fill one physical block" % (where, n))
            return pos + 60 + 4 * n
        return self.walk_streams(item, pos + first, kind, where)

    def check_tape(self, item, pos, block_size, where):
        attributes = u32(item, pos + 56)
        if not attributes & 2:
            self.error(where + " lacks the media label attribute")
        soft = bool(attributes & 1)
        if soft != self.soft_marks:
            self.error("%s soft file mark attribute %d on a medium %s soft marks" %
                       (where, soft, "with" if self.soft_marks else "without"))
        sfm_size = u16(item, pos + 64)
        if soft and sfm_size != block_size // 1024:
            self.error("%s soft file mark block size %d" % (where, sfm_size))
        if u16(item, pos + 84) != 1024:
            self.error("%s format logical block size %d" % (where, u16(item, pos + 84)))

    def walk_streams(self, item, s, kind, where):
        while True:
            if s % 4:
                self.error("stream of %s at %d not 4-byte aligned" % (where, s))
            if s + 22 > len(item):
                self.error("%s: item ends inside its streams" % where)
                return None
            sh = item[s:s + 22]
            sid = sh[0:4].decode("latin-1")
            length = u64(sh, 8)
            if xor16(sh, 0, 10) != u16(sh, 20):
                self.error("stream checksum at %d of %s" % (s, where))
                return None
            if sid not in KNOWN_STREAMS:
                self.error("unknown stream %r at %d of %s" % (sid, s, where))
                return None
            end = s + 22 + length
            if end > len(item):
                self.error("stream %s of %s runs past its item" % (sid, where))
                return None
            print("  stream %s length %d" % (sid, length))
            if sid in ("SPAD", "OTCP"):
                if any(item[s + 22:end]):
                    self.error("%s of %s holds non-zero bytes" % (sid, where))
                if end % 1024:
                    self.error("%s of %s ends at %d, not on a 1024-byte boundary" % (sid, where, end))
            s = (end + 3) // 4 * 4
            if sid == "SPAD":
                return s

    def check_item(self, item, first_block, block_size, item_index):
        pos = 0
        while pos < len(item):
            if not any(item[pos:pos + 52]):
                self.error("zero bytes at item %d offset %d" % (item_index, pos))
                return
            pos = self.check_block(item, pos, first_block, block_size, item_index)
            if pos is None:
                return

    def check_bkf(self, data):
        self.soft_marks = True
        block_size = 1024
        start = 0
        index = 0
        sfmbs = set()
        pos = 0
        # Items end behind each SFMB, which is the mark.
        while pos < len(data):
            kind = data[pos:pos + 4]
            if kind == b"SFMB":
                sfmbs.add(pos // block_size)
                self.check_item(data[start:pos], start // block_size, block_size, index)
                self.check_sfmb(data, pos, block_size, sfmbs)
                self.layout.append("mark")
                pos += block_size
                start = pos
                index += 1
                continue
            pos += block_size
        if start < len(data):
            self.check_item(data[start:], start // block_size, block_size, index)

    def check_sfmb(self, data, pos, block_size, sfmbs):
        hdr = data[pos:pos + 52]
        if xor16(hdr, 0, 25) != u16(hdr, 50):
            self.error("header checksum of the SFMB at %d" % pos)
            return
        n, used = u32(data, pos + 52), u32(data, pos + 56)
        if 60 + 4 * n != block_size or used > n:
            self.error("SFMB at %d: %d entries, %d used" % (pos, n, used))
            return
        marks = [u32(data, pos + 60 + 4 * i) for i in range(used)]
        if marks != sorted(marks, reverse=True):
            self.error("SFMB at %d lists marks out of order: %s" % (pos, marks))
        for mark in marks:
            if mark not in sfmbs or mark >= pos // block_size:
                self.error("SFMB at %d lists block %d, which is no earlier SFMB" % (pos, mark))

    def check_tape_image(self, data):
        self.soft_marks = False
        pos = 0
        block = 0
        item = bytearray()
        item_start = 0
        block_size = None
        index = 0
        while pos + 4 <= len(data):
            length = u32(data, pos)
            if length == 0xFFFFFFFF:
                break
            if length == 0:
                if item:
                    self.check_item(bytes(item), item_start, block_size or 1024, index)
                    index += 1
                self.layout.append("mark")
                pos += 4
                block += 1
                item = bytearray()
                item_start = block
                continue
            size = length & 0x7FFFFFFF
            if block_size is None:
                block_size = size
            elif size != block_size and pos + 8 + size < len(data):
                self.error("record of %d bytes in a medium of %d-byte blocks" % (size, block_size))
            item += data[pos + 4:pos + 4 + size]
            pos += 8 + size + (size & 1)
            block += 1
        if item:
            self.check_item(bytes(item), item_start, block_size or 1024, index)


def main():
    data = open(sys.argv[1], "rb").read()
    checker = Checker()
    if "--tape" in sys.argv[2:]:
        checker.check_tape_image(data)
    else:
        checker.check_bkf(data)
    if not checker.layout or checker.layout[0] != "TAPE":
        checker.error("the medium does not start with a TAPE block")
    print("layout: " + " ".join(checker.layout))
    print("errors: %d" % checker.errors)
    return 1 if checker.errors else 0


if __name__ == "__main__":
    sys.exit(main())
