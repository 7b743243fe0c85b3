#!/usr/bin/env python3
"""Lists the descriptor blocks and streams of a Microsoft Tape Format 1.00a
data set image (a .bkf file, or tape records joined), one line per item,
checking the header and stream checksums.

Written from the published format description: common block header
(MTF_DB_HDR, 52 bytes), the fixed parts of TAPE, SSET, VOLB, DIRB, FILE,
CFIL, ESPB, ESET and SFMB, stream headers (MTF_STREAM_HDR, 22 bytes, 4-byte
alignment after each stream), TAPE_ADDRESS strings and DATE_TIME.

Usage: mtf_decode.py FILE [LOGICAL_BLOCK_SIZE]
"""
import struct
import sys


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def u64(b, o):
    return struct.unpack_from("<Q", b, o)[0]


def xor16(b, start, words):
    s = 0
    for i in range(words):
        s ^= u16(b, start + 2 * i)
    return s


def date_time(raw):
    # 14-bit year, 4-bit month, 5-bit day, 5-bit hour, 6-bit minute,
    # 6-bit second, most significant bit first.
    v = int.from_bytes(raw, "big")
    if v == 0:
        return "0"
    sec = v & 0x3F
    minute = (v >> 6) & 0x3F
    hour = (v >> 12) & 0x1F
    day = (v >> 17) & 0x1F
    month = (v >> 22) & 0xF
    year = (v >> 26) & 0x3FFF
    return "%04d/%02d/%02d.%02d:%02d:%02d" % (year, month, day, hour, minute, sec)


def tape_string(blk, o, string_type, path=False):
    size, off = u16(blk, o), u16(blk, o + 2)
    if size == 0:
        return "(%d,%d)" % (size, off), ""
    raw = blk[off:off + size]
    if string_type == 2:
        text = raw.decode("utf-16-le", "surrogatepass")
    else:
        text = raw.decode("latin-1")
    if path:
        text = text.replace("\0", "\\0")
    return "(%d,%d)" % (size, off), text


FIXED = {
    # name: list of (field, offset, kind); kind: u8 u16 u32 u64 date ta path raw<n>
    "TAPE": [("family", 52, "u32"), ("tape_attr", 56, "x32"), ("seq", 60, "u16"), ("pwd_alg", 62, "u16"),
             ("sfm_size", 64, "u16"), ("catalog_type", 66, "u16"), ("name", 68, "ta"),
             ("description", 72, "ta"), ("password", 76, "ta"), ("software", 80, "ta"),
             ("flbs", 84, "u16"), ("vendor", 86, "x16"), ("date", 88, "date"), ("major", 93, "u8")],
    "SSET": [("sset_attr", 52, "x32"), ("pwd_alg", 56, "u16"), ("compression", 58, "u16"),
             ("vendor", 60, "x16"), ("set_number", 62, "u16"), ("name", 64, "ta"), ("description", 68, "ta"),
             ("password", 72, "ta"), ("user", 76, "ta"), ("pba", 80, "u64"), ("date", 88, "date"),
             ("sw_major", 93, "u8"), ("sw_minor", 94, "u8"), ("zone", 95, "s8"), ("mtf_minor", 96, "u8"),
             ("catalog_version", 97, "u8")],
    "VOLB": [("volb_attr", 52, "x32"), ("device", 56, "ta"), ("volume", 60, "ta"), ("machine", 64, "ta"),
             ("date", 68, "date")],
    "DIRB": [("dirb_attr", 52, "x32"), ("modified", 56, "date"), ("created", 61, "date"),
             ("backup", 66, "date"), ("accessed", 71, "date"), ("dir_id", 76, "u32"), ("name", 80, "path")],
    "FILE": [("file_attr", 52, "x32"), ("modified", 56, "date"), ("created", 61, "date"),
             ("backup", 66, "date"), ("accessed", 71, "date"), ("dir_id", 76, "u32"), ("file_id", 80, "u32"),
             ("name", 84, "ta")],
    "CFIL": [("cfil_attr", 52, "x32"), ("reserved", 56, "u64"), ("stream_offset", 64, "u64"),
             ("stream_number", 72, "u16")],
    "ESPB": [],
    "ESET": [("eset_attr", 52, "x32"), ("corrupt_files", 56, "u32"), ("setmap_pba", 60, "u64"),
             ("fdd_pba", 68, "u64"), ("fdd_seq", 76, "u16"), ("set_number", 78, "u16"), ("date", 80, "date")],
}


def describe_fixed(blk, kind, string_type):
    parts = []
    for name, off, t in FIXED.get(kind, []):
        if t == "u8":
            parts.append("%s=%d" % (name, blk[off]))
        elif t == "s8":
            parts.append("%s=%d" % (name, struct.unpack_from("<b", blk, off)[0]))
        elif t == "u16":
            parts.append("%s=%d" % (name, u16(blk, off)))
        elif t == "x16":
            parts.append("%s=0x%x" % (name, u16(blk, off)))
        elif t == "u32":
            parts.append("%s=%d" % (name, u32(blk, off)))
        elif t == "x32":
            parts.append("%s=0x%x" % (name, u32(blk, off)))
        elif t == "u64":
            parts.append("%s=%d" % (name, u64(blk, off)))
        elif t == "date":
            parts.append("%s=%s" % (name, date_time(blk[off:off + 5])))
        elif t in ("ta", "path"):
            addr, text = tape_string(blk, off, string_type, t == "path")
            parts.append("%s%s=%s" % (name, addr, text))
    return parts


def main():
    data = open(sys.argv[1], "rb").read()
    pos = 0
    while pos + 52 <= len(data):
        hdr = data[pos:pos + 52]
        kind = hdr[0:4].decode("latin-1")
        ok = xor16(hdr, 0, 25) == u16(hdr, 50)
        first = u16(hdr, 8)
        disp = u64(hdr, 12)
        print("block %s at %d attr=0x%x first=%d os=%d/%d disp=%d fla=%d cbid=%d osdata=(%d,%d) strtype=%d "
              "checksum=%s" % (kind, pos, u32(hdr, 4), first, hdr[10], hdr[11], disp, u64(hdr, 20),
                               u32(hdr, 36), u16(hdr, 44), u16(hdr, 46), hdr[48], "ok" if ok else "BAD"))
        if not ok:
            return 1
        blk = data[pos:pos + max(first, 52) + 4096]
        if kind == "SFMB":
            n, used = u32(data, pos + 52), u32(data, pos + 56)
            marks = [u32(data, pos + 60 + 4 * i) for i in range(used)]
            rest = data[pos + 60 + 4 * used:pos + 60 + 4 * n]
            print("  sfmb entries=%d used=%d marks=%s zero_rest=%s size=%d" % (
                n, used, ",".join(map(str, marks)), all(c == 0 for c in rest), 60 + 4 * n))
            pos += 60 + 4 * n
            continue
        fixed = describe_fixed(blk, kind, hdr[48])
        if fixed:
            print("  " + " ".join(fixed))
        osize, ooff = u16(hdr, 44), u16(hdr, 46)
        if osize:
            print("  osdata=" + blk[ooff:ooff + osize].hex())
        s = pos + first
        while True:
            if s + 22 > len(data):
                print("  end of data inside block")
                return 0
            sh = data[s:s + 22]
            sid = sh[0:4].decode("latin-1")
            length = u64(sh, 8)
            sok = xor16(sh, 0, 10) == u16(sh, 20)
            body = data[s + 22:s + 22 + length]
            line = "  stream %s at %d length=%d fsattr=0x%x checksum=%s" % (
                sid, s, length, u16(sh, 4), "ok" if sok else "BAD")
            if sid in ("SPAD", "OTCP"):
                line += " zero=%s end=%d" % (all(c == 0 for c in body), s + 22 + length)
            elif sid == "VESK":
                strings = body.decode("utf-16-le", "surrogatepass").split("\0")
                line += " strings=" + "|".join(strings)
            elif sid == "ADAT":
                nsize = u32(body, 0)
                line += " name=%s data=%s" % (body[4:4 + nsize].decode("utf-16-le", "surrogatepass"),
                                              body[4 + nsize:].hex()[:64])
            elif sid == "SPAR":
                line += " offset=%d data=%d" % (u64(body, 0), length - 8)
            elif length <= 32:
                line += " body=" + body.hex()
            print(line)
            if not sok:
                return 1
            s = s + 22 + length
            s = (s + 3) // 4 * 4
            if sid == "SPAD":
                break
        pos = s
    print("end at %d of %d" % (pos, len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
