#!/usr/bin/env python3
"""Reads and writes Velmo 1.0 tape images (SIMH .tap files of 16384-byte
blocks) with struct alone, from the format's tables, not from our code.

  dump IMAGE         one line per structure found, walking block by block
  old VERSION KIND IMAGE
                     writes an image with an older (3 or 4) medium header,
                     a mark, a file record and a medium trailer of that
                     version (blocks 0, 1, 2 and 3);
                     also writes IMAGE.label with the header bytes
"""
import base64
import struct
import sys

MAGIC = 0x5645534B
BLOCK = 16384
RECORD = 2948


def tap_entries(data):
    at = 0
    while at + 4 <= len(data):
        (word,) = struct.unpack_from("<I", data, at)
        if word == 0:
            yield None
            at += 4
            continue
        if word == 0xFFFFFFFF:
            return
        length = word & 0x00FFFFFF
        yield data[at + 4:at + 4 + length]
        at += 8 + length + (length & 1)


def blocks_of(data):
    """The medium as a list of 16384-byte blocks and None for marks."""
    out = []
    for entry in tap_entries(data):
        if entry is None:
            out.append(None)
            continue
        for i in range(0, len(entry), BLOCK):
            out.append(entry[i:i + BLOCK])
    return out


def wide(b, off, units=260):
    raw = b[off:off + 2 * units]
    text = raw.decode("utf-16-le")
    return text.split("\0", 1)[0]


# The save-set header's user data: (first character, width) of the jacket
# id, logical archive id, jacket type, next medium id and next medium name.
# A field fills its width; a shorter text is followed by NULs.
USER_FIELDS = ((0, 20), (20, 36), (56, 10), (73, 36), (109, 64))


def user_field(ud, field):
    """The field's text, or "<bad ...>" when a NUL stands inside it."""
    start, width = field
    text = ud[start:start + width].rstrip("\0")
    return text if "\0" not in text else "<bad %r>" % text


def narrow(b, off):
    return b[off:off + 260].split(b"\0", 1)[0].decode("utf-8")


def u32(b, off):
    return struct.unpack_from("<I", b, off)[0]


def dump(path):
    blocks = blocks_of(open(path, "rb").read())
    h = blocks[0]
    magic, version, three, arch, length = struct.unpack_from("<5I", h, 0)
    idtext = wide(h, 20)
    print("header magic=%08x version=%d three=%d arch=%s length=%d" % (magic, version, three, h[12:16].decode(), length))
    print("header id=%s guid=%s" % (idtext, base64.a85decode(idtext.encode()).hex()))
    print("header kind=%d block=%d fixed=%s name=%s zeros=%s" % (
        u32(h, 552), u32(h, 576), [u32(h, o) for o in (8, 548, 580, 584, 588, 592, 596)], wide(h, 600),
        h[1120:] == bytes(len(h) - 1120) and len(h) == BLOCK))
    p = 1
    while p < len(blocks):
        b = blocks[p]
        if b is None:
            print("%d mark" % p)
            p += 1
            continue
        if u32(b, 260) != MAGIC:
            print("%d other" % p)
            p += 1
            continue
        t = u32(b, 276)
        hs = narrow(b, 0)
        line = "%d record type=%d str=%s version=%d length=%d name=%s seq=%d" % (
            p, t, hs, u32(b, 264), u32(b, 272), wide(b, 280), u32(b, 1360))
        nxt = p + 1
        if t == 0:
            ud = b[2428:2428 + 346].decode("utf-16-le")
            line += " job=%s ud=%d,%d jacket=%s logical=%s type=%s next=%s nextname=%s" % (
                (wide(b, 800), u32(b, 2420), u32(b, 2424)) + tuple(user_field(ud, f) for f in USER_FIELDS))
        if t == 1:
            line += " total=%d" % ((u32(b, 1320) << 32) | u32(b, 1324))
        if t in (123, 125, 127):
            size = (u32(b, 1320) << 32) | u32(b, 1324)
            hdr = u32(b, 1328)
            total = size + hdr
            line += " size=%d header=%d attr=%x path=%s" % (size, hdr, u32(b, 1356), wide(b, 1892))
            if total <= BLOCK - RECORD:
                data = b[RECORD:RECORD + total]
                line += " shared"
                nxt = p + 1
            else:
                n = (total + BLOCK - 1) // BLOCK
                data = b"".join(blocks[p + 1:p + 1 + n])[:total]
                nxt = p + 1 + n
            line += " blocks=%d" % (nxt - p)
            if t == 125:
                sid, _, ssize = struct.unpack_from("<IIQ", data, 0)
                line += " stream=%d,%s" % (sid, ssize == total - 20)
                print(line)
                for text in data[20 + u32(data, 16):].decode("utf-16-le").split("\r\n"):
                    if text:
                        print("  line " + text)
                p = nxt
                continue
        print(line)
        p = nxt


def put_narrow(b, off, text):
    raw = text.encode("utf-8")[:259]
    b[off:off + len(raw)] = raw


def old(version, kind, path):
    h = bytearray(BLOCK)
    struct.pack_into("<4I", h, 0, MAGIC, version, 3, 0x49494949)
    put_narrow(h, 20, "0123456789abcdefghij")
    struct.pack_into("<Q", h, 280, 0x01D6B1F2A0000000)
    struct.pack_into("<3I", h, 288, 1, kind, 0)
    struct.pack_into("<I", h, 320, BLOCK)
    put_narrow(h, 344, "Old tape")
    trailer = bytearray(BLOCK)
    put_narrow(trailer, 0, "End of Tape")
    struct.pack_into("<5I", trailer, 260, MAGIC, version, 3, 0, 2)
    put_narrow(trailer, 280, "0123456789abcdefghij")
    record = bytearray(BLOCK)
    put_narrow(record, 0, "a.txt")
    struct.pack_into("<5I", record, 260, MAGIC, version, 3, 0, 127)
    put_narrow(record, 280, "a.txt")
    out = bytearray()
    for b in (h, None, record, trailer):
        if b is None:
            out += struct.pack("<I", 0)
        else:
            out += struct.pack("<I", len(b)) + b + struct.pack("<I", len(b))
    open(path, "wb").write(out)
    open(path + ".label", "wb").write(bytes(h[:604]))


if __name__ == "__main__":
    if sys.argv[1] == "dump":
        dump(sys.argv[2])
    else:
        old(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
