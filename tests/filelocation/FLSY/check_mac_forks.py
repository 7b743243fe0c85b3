#!/usr/bin/env python3
"""Checks the AppleDouble and Helios readers and writers from outside:
companions laid out as other software writes them are built here with
struct and read into streams by the probe; the companions and resource
files the probe writes are compared with files built here; CRCs with
zlib's.

usage: check_mac_forks.py PROBE SCRATCH_PARENT
"""
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

PROBE = None
SCRATCH_PARENT = None
PREFIX = "user.DosStream."
SUFFIX = ":$DATA"
CREATED = 1577836800  # the probe's file times: 2020-01-01 00:00:00 UTC


def probe(*steps):
    done = subprocess.run([PROBE] + ["|".join(str(f) for f in step) for step in steps],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return [dict(part.split("=", 1) for part in line.split() if "=" in part)
            for line in done.stdout.splitlines()]


def record(sid, name, content):
    encoded = name.encode("utf-16-le")
    return struct.pack("<IIqI", sid, 0, len(content), len(encoded)) + encoded + content


def named(name, content):
    return record(4, ":" + name + SUFFIX, content)


def parse_stream(data):
    """(id, name, content) of each record."""
    records = []
    at = 0
    while at < len(data):
        sid, _, size, name_size = struct.unpack_from("<IIqI", data, at)
        at += 20
        name = data[at:at + name_size].decode("utf-16-le")
        at += name_size
        records.append((sid, name, data[at:at + size]))
        at += size
    return records


def afp_info(finder, backup=0x80000000):
    return struct.pack("<IIII32s6s6s", 0x00504641, 0x00010000, 0, backup, finder, b"", b"")


def apple_double(entries, body_size=None):
    """A companion: header, descriptors (id, offset, length), and data."""
    head = struct.pack(">II16sH", 0x00051607, 0x00020000, b"", len(entries))
    head += b"".join(struct.pack(">III", *e[:3]) for e in entries)
    return head


class MacForks(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(dir=SCRATCH_PARENT)
        self.root = self.scratch.name
        self.rng = random.Random(11)

    def tearDown(self):
        self.scratch.cleanup()

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def write(self, name, data):
        os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def test_companion_laid_out_by_other_software(self):
        data = self.rng.randbytes(5000)
        target = self.write("f", data)
        # Entry 9 at 50 with the length such software gives it (Finder
        # information and more), the resource fork at 3810, 4096 bytes.
        companion = bytearray(apple_double([(9, 50, 3760), (2, 3810, 286)]))
        companion += self.rng.randbytes(4096 - len(companion))
        self.write("._f", bytes(companion))
        result = probe(("read", "appledouble", target, self.path("stream")))[0]
        self.assertEqual(result["error"], "0")
        records = parse_stream(self.read("stream"))
        finder = bytes(companion[50:82])
        fork = bytes(companion[3810:4096])
        self.assertEqual(records, [(1, "", data), (4, ":AFP_AfpInfo:$DATA", afp_info(finder, 0)),
                                   (4, ":AFP_Resource:$DATA", fork)])
        self.assertEqual(int(result["crc"], 16), zlib.crc32(data + fork))

    def test_descriptor_past_the_end_ends_the_stream(self):
        target = self.write("f", b"data")
        companion = apple_double([(2, 100, 1 << 30)])
        self.write("._f", companion + bytes(200 - len(companion)))
        result = probe(("read", "appledouble", target, self.path("stream")))[0]
        self.assertEqual(result["error"], "11")

    def test_own_streams_without_companion_are_kept(self):
        target = self.write("f", b"data")
        info = afp_info(b"TEXTttxt")
        os.setxattr(target, PREFIX + "AFP_AfpInfo" + SUFFIX, info + b"\0")
        os.setxattr(target, PREFIX + "AFP_Resource" + SUFFIX, b"fork\0")
        result = probe(("read", "appledouble", target, self.path("stream")))[0]
        self.assertEqual(result["error"], "0")
        self.assertEqual(parse_stream(self.read("stream")),
                         [(1, "", b"data"), (4, ":AFP_AfpInfo:$DATA", info), (4, ":AFP_Resource:$DATA", b"fork")])

    def test_appledouble_writer(self):
        finder = b"TEXTttxt" + bytes([0x40, 0]) + self.rng.randbytes(22)
        fork = self.rng.randbytes(1000)
        stream = record(1, "", b"data fork") + named("AFP_AfpInfo", afp_info(finder)) + named("AFP_Resource", fork)
        self.write("in", stream)
        self.write("in-plain", record(1, "", b"plain"))
        target = self.path("f")
        self.write("._f", b"the old companion")
        # Ended after Open: the old companion stays byte for byte.
        result = probe(("write", "appledouble", target, self.path("in"), "abort"))[0]
        self.assertEqual(result["error"], "0")
        self.assertEqual(self.read("._f"), b"the old companion")

        result = probe(("write", "appledouble", target, self.path("in")))[0]
        self.assertEqual(result["error"], "0")
        expected = apple_double([(9, 50, 32), (2, 82, 1000)]) + finder + fork
        self.assertEqual(self.read("._f"), expected)
        self.assertEqual(self.read("f"), b"data fork")
        self.assertEqual([n for n in os.listxattr(target) if n.startswith(PREFIX)], [])
        self.assertEqual(int(result["crc"], 16), zlib.crc32(b"data fork" + fork))

        # No Macintosh stream: no companion.
        result = probe(("write", "appledouble", target, self.path("in-plain")))[0]
        self.assertEqual(result["error"], "0")
        self.assertFalse(os.path.exists(self.path("._f")))
        self.assertEqual(sorted(os.listdir(self.root)), ["f", "in", "in-plain"])

    def test_helios_writer(self):
        finder = b"TEXTttxt" + bytes([0x40, 0]) + self.rng.randbytes(22)
        fork = self.rng.randbytes(1000)
        # The record the Helios server leaves, with its own field at 20.
        server_record = bytearray(64)
        struct.pack_into(">I", server_record, 20, 0xCAFEBABE)
        self.write(os.path.join(".rsrc", "f"), bytes(server_record))
        self.write(os.path.join(".rsrc", "g"), bytes(server_record))
        self.write("in", record(1, "", b"data") + named("AFP_AfpInfo", afp_info(finder))
                   + named("AFP_Resource", fork))
        self.write("in-info", record(1, "", b"data") + named("AFP_AfpInfo", afp_info(finder, 12345)))
        results = probe(("write", "helios", self.path("f"), self.path("in")),
                        ("write", "helios", self.path("g"), self.path("in-info")))
        self.assertEqual([r["error"] for r in results], ["0", "0"])

        full = self.read(os.path.join(".rsrc", "f"))
        self.assertEqual(len(full), 512 + 1000)
        (magic, magic2, version, invisible, server, creation, backup) = struct.unpack_from(">IIHH8xIII", full)
        self.assertEqual((magic, magic2, version, invisible), (0x03681093, 0x12345678, 0x0102, 1))
        self.assertEqual((server, creation, backup), (0xCAFEBABE, CREATED, 0))
        self.assertEqual(full[32:64], finder)
        self.assertEqual(full[64:512], bytes(448))
        self.assertEqual(full[512:], fork)
        self.assertEqual(self.read("f"), b"data")
        self.assertEqual(os.stat(self.path(".rsrc", "f")).st_mtime, CREATED)
        self.assertEqual(int(results[0]["crc"], 16), zlib.crc32(b"data" + fork))

        short = self.read(os.path.join(".rsrc", "g"))
        self.assertEqual(len(short), 64)
        self.assertEqual(struct.unpack_from(">I", short, 28)[0], 12345)
        self.assertEqual(short[32:64], finder)


if __name__ == "__main__":
    PROBE, SCRATCH_PARENT = sys.argv[1], sys.argv[2]
    os.makedirs(SCRATCH_PARENT, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=2)
