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
the medium, format logical block size 1024; SFMB tables listing every
earlier SFMB block, newest first; the SSET physical block address equal to its block
+ 1.

The catalogue behind the first ESET of a set: the TFDD stream is walked by
its entries' own lengths until its FEND, inside the stream's length; every
VOLB, DIRB and FILE entry names (by its format logical address) a block of
that type in its set; FILE entries link to the offset of a DIRB entry,
DIRB and VOLB entries to 0 or a later entry of their own type. The TSMP
stream holds the number of entries its header gives, each followed by its
volume entries, exactly filling the stream; each entry's SSET address
names an SSET block and its FDD address the block where a TFDD stream
starts. The second ESET's FDD and set map addresses name the blocks where
the TFDD and TSMP streams start. Addresses are physical blocks + 1, file
marks counted as blocks.

With --extract DIR every file's STAN data (its SPAR streams joined at
their offsets) is written to DIR/<folder>/<name> and each named stream
(ADAT) to DIR/<folder>/<name>:<stream name>; "file" and "named" lines list
them with their CRC-32.

Prints one line per block ("TAPE", "mark", "SSET", ...), then "layout:"
with the whole sequence, then "errors: N". Exit status 1 when N > 0.

Usage: mtf_check.py FILE [--tape] [--extract DIR]
"""
import os
import struct
import sys
import zlib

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
    def __init__(self, extract=None):
        self.errors = 0
        self.layout = []
        self.extract = extract
        self.blocks = {}        # physical block -> block type starting there
        self.streams = {}       # physical block -> stream id starting there
        self.addresses = []     # (what, recorded address, wanted kind, is stream)
        self.sets = []          # per item: {offset: block type}
        self.catalogues = []    # (item blocks, TFDD entries)
        self.folder = []
        self.current = None     # the file being extracted

    def note_address(self, what, recorded, kind, stream):
        self.addresses.append((what, recorded, kind, stream))

    def check_addresses(self):
        for what, recorded, kind, stream in self.addresses:
            table = self.streams if stream else self.blocks
            if table.get(recorded - 1) != kind:
                self.error("%s %d names block %d, where no %s starts (found %s)" %
                           (what, recorded, recorded - 1, kind, table.get(recorded - 1)))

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
        self.item_blocks[pos] = kind
        if pos % block_size == 0:
            self.blocks[first_block + pos // block_size] = kind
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
        elif kind == "ESET" and u64(item, pos + 68):
            self.note_address("ESET FDD address", u64(item, pos + 68), "TFDD", True)
            self.note_address("ESET set map address", u64(item, pos + 60), "TSMP", True)
        elif kind == "FILE":
            self.start_file(item, pos)
        elif kind == "DIRB":
            size, off = u16(item, pos + 80), u16(item, pos + 82)
            name = item[pos + off:pos + off + size].decode("utf-16-le")
            self.folder = [part for part in name.split("\0") if part]
        elif kind == "SFMB":
            n = u32(item, pos + 52)
            if 60 + 4 * n != block_size:
                self.error("%s of %d entries does not fill one physical block" % (where, n))
            return pos + 60 + 4 * n
        return self.walk_streams(item, pos + first, kind, where, first_block, block_size)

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

    def walk_streams(self, item, s, kind, where, first_block, block_size):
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
            if s % block_size == 0:
                self.streams[first_block + s // block_size] = sid
            if sid == "TFDD":
                self.check_fdd(item, s + 22, end, block_size, where)
            elif sid == "TSMP":
                self.check_set_map(item, s + 22, end, where)
            elif kind == "FILE" and sid in ("STAN", "SPAR", "ADAT"):
                self.extract_stream(sid, u16(sh, 4), item[s + 22:end])
            if sid in ("SPAD", "OTCP"):
                if any(item[s + 22:end]):
                    self.error("%s of %s holds non-zero bytes" % (sid, where))
                if end % 1024:
                    self.error("%s of %s ends at %d, not on a 1024-byte boundary" % (sid, where, end))
            s = (end + 3) // 4 * 4
            if sid == "SPAD":
                return s

    def check_item(self, item, first_block, block_size, item_index):
        self.item_blocks = {}
        self.sets.append(self.item_blocks)
        pos = 0
        while pos < len(item):
            if not any(item[pos:pos + 52]):
                self.error("zero bytes at item %d offset %d" % (item_index, pos))
                return
            pos = self.check_block(item, pos, first_block, block_size, item_index)
            if pos is None:
                return

    def check_fdd(self, item, body, end, block_size, where):
        """Walks the TFDD entries by their lengths to FEND."""
        set_blocks = self.sets[-2] if len(self.sets) > 1 else {}
        entries = {}
        links = []
        pos = body
        while True:
            if pos + 36 > end:
                self.error("TFDD of %s ends before its FEND entry" % where)
                return
            length, kind = u16(item, pos), item[pos + 2:pos + 6].decode("latin-1")
            offset = pos - body
            if kind == "FEND":
                print("  fdd FEND at %d length %d" % (offset, length))
                if pos + length != end:
                    self.error("TFDD FEND at %d with length %d does not fill the stream (%d bytes)" %
                               (offset, length, end - body))
                break
            if kind not in ("VOLB", "DIRB", "FILE"):
                self.error("TFDD entry %r at %d of %s" % (kind, offset, where))
                return
            if length < 36 or pos + length > end:
                self.error("TFDD %s entry at %d has length %d" % (kind, offset, length))
                return
            if item[pos + 32] != OS_ID or item[pos + 34] > 2:
                self.error("TFDD %s entry at %d OS id %d, string type %d" %
                           (kind, offset, item[pos + 32], item[pos + 34]))
            fla = u64(item, pos + 12)
            if set_blocks.get(fla * 1024) != kind:
                self.error("TFDD %s entry at %d: FLA %d names %s" % (kind, offset, fla, set_blocks.get(fla * 1024)))
            slots = [40, 44, 48, 52] if kind == "VOLB" else [60, 64]
            for slot in slots:
                size, off = u16(item, pos + slot), u16(item, pos + slot + 2)
                if size and (off < 36 or off + size > length):
                    self.error("TFDD %s entry at %d: string at %d outside the entry" % (kind, offset, slot))
            print("  fdd %s at %d fla %d link %d attr 0x%x" %
                  (kind, offset, fla, u32(item, pos + 28), u32(item, pos + (36 if kind == "VOLB" else 56))))
            entries[offset] = kind
            links.append((offset, kind, u32(item, pos + 28)))
            pos += length
        for offset, kind, link in links:
            if kind == "FILE" and entries.get(link) != "DIRB":
                self.error("TFDD FILE entry at %d links to %d, no DIRB entry" % (offset, link))
            if kind != "FILE" and link and (link <= offset or entries.get(link) != kind):
                self.error("TFDD %s entry at %d links to %d, no later %s entry" % (kind, offset, link, kind))

    def check_set_map(self, item, body, end, where):
        """Walks the TSMP entries and their volume entries."""
        count = u16(item, body + 4)
        pos = body + 8
        for number in range(count):
            if pos + 91 > end:
                self.error("TSMP of %s ends inside entry %d of %d" % (where, number + 1, count))
                return
            length, volumes = u16(item, pos), u16(item, pos + 2)
            if length < 91 or pos + length > end:
                self.error("TSMP entry %d has length %d" % (number + 1, length))
                return
            self.note_address("TSMP entry %d SSET address" % (number + 1), u64(item, pos + 12), "SSET", False)
            self.note_address("TSMP entry %d FDD address" % (number + 1), u64(item, pos + 20), "TFDD", True)
            print("  smap entry %d set %d dirs %d files %d corrupt %d" %
                  (number + 1, u16(item, pos + 30), u32(item, pos + 40), u32(item, pos + 44), u32(item, pos + 48)))
            pos += length
            for _ in range(volumes):
                vlength = u16(item, pos)
                if item[pos + 2:pos + 6] != b"VOLB" or vlength < 36 or pos + vlength > end:
                    self.error("TSMP entry %d: bad volume entry" % (number + 1))
                    return
                pos += vlength
        if pos != end:
            self.error("TSMP of %s: %d entries end at %d, the stream at %d" % (where, count, pos - body, end - body))
        print("  smap count %d" % count)

    def start_file(self, item, pos):
        self.finish_file()
        size, off = u16(item, pos + 84), u16(item, pos + 86)
        name = item[pos + off:pos + off + size].decode("utf-16-le")
        self.current = {"path": "/".join(self.folder + [name]), "data": bytearray(), "spar": [], "named": []}

    def extract_stream(self, sid, fs_attr, body):
        if self.current is None:
            return
        if sid == "STAN":
            self.current["data"] += body
        elif sid == "SPAR":
            self.current["spar"].append((u64(body, 0), body[8:]))
        else:
            size = u32(body, 0)
            self.current["named"].append((body[4:4 + size].decode("utf-16-le"), body[4 + size:]))

    def finish_file(self):
        f, self.current = self.current, None
        if f is None:
            return
        data = f["data"]
        if f["spar"]:
            size = max(offset + len(part) for offset, part in f["spar"])
            data = bytearray(size)
            for offset, part in f["spar"]:
                data[offset:offset + len(part)] = part
        print("file %s size %d crc %08x" % (f["path"], len(data), zlib.crc32(data)))
        self.write_out(f["path"], data)
        for name, part in f["named"]:
            print("named %s%s size %d crc %08x" % (f["path"], name, len(part), zlib.crc32(part)))
            self.write_out(f["path"] + name, part)

    def write_out(self, path, data):
        if not self.extract:
            return
        target = os.path.join(self.extract, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as out:
            out.write(data)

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
        earlier = sorted((m for m in sfmbs if m < pos // block_size), reverse=True)[:n]
        if marks != earlier:
            self.error("SFMB at %d lists %s, the earlier SFMBs are %s" % (pos, marks, earlier))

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
    args = sys.argv[2:]
    checker = Checker(args[args.index("--extract") + 1] if "--extract" in args else None)
    if "--tape" in args:
        checker.check_tape_image(data)
    else:
        checker.check_bkf(data)
    checker.finish_file()
    checker.check_addresses()
    if not checker.layout or checker.layout[0] != "TAPE":
        checker.error("the medium does not start with a TAPE block")
    print("layout: " + " ".join(checker.layout))
    print("errors: %d" % checker.errors)
    return 1 if checker.errors else 0


if __name__ == "__main__":
    sys.exit(main())
