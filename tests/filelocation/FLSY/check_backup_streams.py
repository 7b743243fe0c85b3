#!/usr/bin/env python3
"""Checks the backup-stream reader and writers from outside: fixtures made
with plain Python calls are read into streams by the probe, parsed here
with struct, written back elsewhere and compared (data, extended
attributes, holes, times), and their CRCs compared with zlib's. Then the
Macintosh records the probe writes are checked against their layouts.

usage: check_backup_streams.py PROBE SCRATCH_PARENT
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


def run_probe(*args):
    done = subprocess.run([PROBE] + [str(a) for a in args], capture_output=True, text=True)
    fields = dict(part.split("=", 1) for part in done.stdout.split())
    return done.returncode, fields, done.stderr


def parse_stream(data):
    """The records of a backup stream: (id, attributes, name, content, offset)."""
    records = []
    at = 0
    while at < len(data):
        sid, attributes, size, name_size = struct.unpack_from("<IIqI", data, at)
        at += 20
        name = data[at:at + name_size].decode("utf-16-le")
        at += name_size
        content = data[at:at + size]
        assert len(content) == size, "record cut short"
        at += size
        offset = None
        if sid == 9:
            offset = struct.unpack_from("<q", content)[0]
            content = content[8:]
        records.append((sid, attributes, name, content, offset))
    return records


def extents(path):
    """The data extents of a file as SEEK_DATA and SEEK_HOLE give them."""
    result = []
    with open(path, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        at = 0
        while at < size:
            try:
                start = os.lseek(f.fileno(), at, os.SEEK_DATA)
            except OSError:
                break
            end = os.lseek(f.fileno(), start, os.SEEK_HOLE)
            result.append((start, end))
            at = end
    return result


def attributes_of(path):
    return {name: os.getxattr(path, name, follow_symlinks=False) for name in sorted(os.listxattr(path))}


def set_stream(path, name, content):
    os.setxattr(path, PREFIX + name + SUFFIX, content + b"\0")


def write_at(path, pieces, length):
    with open(path, "wb") as f:
        for offset, data in pieces:
            f.seek(offset)
            f.write(data)
        f.truncate(length)


class BackupStreams(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(dir=SCRATCH_PARENT)
        cls.root = cls.scratch.name
        rng = random.Random(7)
        cls.fixtures = {}

        def fixture(name):
            path = os.path.join(cls.root, "src", name)
            cls.fixtures[name] = path
            return path

        os.makedirs(os.path.join(cls.root, "src"))
        with open(fixture("plain"), "wb") as f:
            f.write(rng.randbytes(30000))
        open(fixture("empty"), "wb").close()
        blocks = [(0, rng.randbytes(4096)), (65536, rng.randbytes(4096)), (4194304, rng.randbytes(5000))]
        write_at(fixture("sparse-data-end"), blocks, 4194304 + 5000)
        write_at(fixture("sparse-hole-end"), blocks, 8 * 1024 * 1024)
        mac = fixture("mac")
        with open(mac, "wb") as f:
            f.write(b"data fork")
        cls.afp_info = struct.pack("<IIII32s6s6s", 0x00504641, 0x00010000, 0, 0x80000000, b"TEXTttxt", b"", b"")
        cls.fork = rng.randbytes(1000)
        set_stream(mac, "AFP_AfpInfo", cls.afp_info)
        set_stream(mac, "AFP_Resource", cls.fork)
        set_stream(mac, "Comments", "Caf\u00e9 comment".encode("utf-16-le"))
        folder = fixture("folder")
        os.mkdir(folder)
        set_stream(folder, "Comments", "a folder".encode("utf-16-le"))
        accented = fixture("Caf\u00e9 \u00fcber \u3042.txt")
        with open(accented, "wb") as f:
            f.write(rng.randbytes(3000))
        set_stream(accented, "na\u00efve \u3042", b"stream of a non-ASCII name")
        os.makedirs(os.path.join(cls.root, "out"))

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def read(self, name, chunk=65536):
        out = os.path.join(self.root, "%s.%d.stream" % (name, chunk))
        code, fields, error = run_probe("read", self.fixtures[name], out, chunk)
        self.assertEqual(code, 0, (fields, error))
        with open(out, "rb") as f:
            return out, f.read(), int(fields["crc"], 16)

    def dense_and_fork(self, name):
        path = self.fixtures[name]
        data = b""
        if os.path.isfile(path):
            with open(path, "rb") as f:
                data = f.read()
        try:
            data += os.getxattr(path, PREFIX + "AFP_Resource" + SUFFIX)[:-1]
        except OSError:
            pass
        return data

    def check_records(self, name, records):
        path = self.fixtures[name]
        streams = {n[len(PREFIX):-len(SUFFIX)]: os.getxattr(path, n) for n in os.listxattr(path)
                   if n.startswith(PREFIX) and n.endswith(SUFFIX)}
        named = [r for r in records if r[0] == 4]
        main = [r for r in records if r[0] in (1, 9)]
        self.assertEqual([r[2] for r in named], [":" + n + SUFFIX for n in sorted(streams, key=lambda s: s.encode())])
        for sid, attributes, stream, content, _ in named:
            self.assertEqual(attributes, 0)
            self.assertEqual(content + b"\0", streams[stream[1:-len(SUFFIX)]])
        self.assertTrue(all(r[0] in (1, 4, 9) for r in records), records)
        if os.path.isdir(path):
            self.assertEqual(main, [])
            return
        self.assertEqual(main[0][0], 1)
        size = os.path.getsize(path)
        if len(main) == 1:
            self.assertEqual(main[0][1], 0)
            self.assertEqual(len(main[0][3]), size)
            return
        # Sparse: a sparse id-1 header of size 0, one block per extent, and
        # a last block of size 8 at the file's length.
        self.assertEqual((main[0][1], main[0][3]), (8, b""))
        blocks = main[1:]
        self.assertEqual([(b[4], b[4] + len(b[3])) for b in blocks[:-1]], extents(path))
        self.assertEqual((blocks[-1][4], blocks[-1][3]), (size, b""))
        with open(path, "rb") as f:
            for _, _, _, content, offset in blocks[:-1]:
                f.seek(offset)
                self.assertEqual(f.read(len(content)), content)

    def check_copy(self, name, target):
        source = self.fixtures[name]
        # Times first: reading the files below moves their access times.
        a, b = os.stat(source), os.stat(target)
        self.assertEqual(b.st_mtime_ns // 100, a.st_mtime_ns // 100)
        self.assertEqual(b.st_atime_ns // 100, a.st_atime_ns // 100)
        if os.path.isfile(source):
            with open(source, "rb") as a, open(target, "rb") as b:
                self.assertEqual(a.read(), b.read())
            self.assertEqual(extents(target), extents(source))
            self.assertEqual(os.path.getsize(target), os.path.getsize(source))
        self.assertEqual(attributes_of(target), attributes_of(source))

    def test_round_trip_of_every_fixture(self):
        for name in self.fixtures:
            with self.subTest(name=name):
                stream_path, stream, crc = self.read(name)
                self.check_records(name, parse_stream(stream))
                self.assertEqual(crc, zlib.crc32(self.dense_and_fork(name)))
                # One byte per Read gives the same bytes.
                self.assertEqual(self.read(name, 1)[1], stream)
                for chunk in (65536, 1):
                    target = os.path.join(self.root, "out", "%s.%d" % (name, chunk))
                    code, fields, error = run_probe("write", stream_path, target, self.fixtures[name], chunk)
                    self.assertEqual((code, fields["error"], fields["skipped"]), (0, "0", ""), error)
                    self.assertEqual(int(fields["crc"], 16), crc)
                    self.check_copy(name, target)
                    code, fields, error = run_probe("verify", stream_path, chunk)
                    self.assertEqual(code, 0, error)
                    self.assertEqual(int(fields["crc"], 16), crc)

    def test_sparse_fixtures_are_sparse(self):
        # The fixtures prove nothing on a file system that fills holes.
        self.assertEqual(len(extents(self.fixtures["sparse-hole-end"])), 3)


class MacintoshRecords(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(dir=SCRATCH_PARENT)
        code, _, error = run_probe("formats", cls.scratch.name)
        assert code == 0, error

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def load(self, name):
        with open(os.path.join(self.scratch.name, name), "rb") as f:
            return f.read()

    def test_afp_info_init(self):
        self.assertEqual(self.load("afpinfo.bin"), struct.pack("<III", 0x00504641, 0x00010000, 0) + bytes(48))

    def test_apple_double_layout(self):
        data = self.load("appledouble.bin")
        magic, version, filler, count = struct.unpack_from(">II16sH", data)
        self.assertEqual((magic, version, filler, count), (0x00051607, 0x00020000, bytes(16), 2))
        entries = [struct.unpack_from(">III", data, 26 + 12 * i) for i in range(count)]
        self.assertEqual(entries, [(9, 50, 32), (2, 82, 1000)])

    def check_helios_head(self, data):
        magic, magic2, version, invisible = struct.unpack_from(">IIHH", data)
        self.assertEqual((magic, magic2, version, invisible), (0x03681093, 0x12345678, 0x0102, 1))
        self.assertEqual(data[12:20], bytes(8))
        server, created, backup = struct.unpack_from(">III", data, 20)
        self.assertEqual((server, created, backup), (0, 1000000000, 0x12345678))
        self.assertEqual(data[32:64], b"T" + bytes(7) + b"\x40" + bytes(23))

    def test_helios_records(self):
        short = self.load("helios64.bin")
        self.assertEqual(len(short), 64)
        self.check_helios_head(short)
        full = self.load("helios316.bin")
        self.assertEqual(len(full), 316)
        self.check_helios_head(full)
        self.assertEqual(full[64:116], bytes(52))
        # The comment is cut to the 199 bytes the record holds.
        self.assertEqual(full[116], 199)
        self.assertEqual(full[117:], b"Caf\x8e _" + b"x" * 193)

    def test_mac_roman(self):
        units = self.load("roman-to-utf16.bin").decode("utf-16-le")
        expected = bytes(range(256)).decode("mac_roman")
        for byte in range(256):
            with self.subTest(byte=hex(byte)):
                wanted = {0xBD: "\u2126", 0xF0: "_"}.get(byte, expected[byte])
                self.assertEqual(units[byte], wanted)
        back = self.load("utf16-to-roman.bin")
        self.assertEqual(back[:0xF0], bytes(range(0xF0)))
        self.assertEqual(back[0xF0], ord("_"))
        self.assertEqual(back[0xF1:], bytes(range(0xF1, 256)))
        # U+3042, the Greek omega and the Apple logo have no byte here.
        self.assertEqual(self.load("sample-to-roman.bin"), b"Caf\x8e_\xbd_\xdb_")


if __name__ == "__main__":
    PROBE, SCRATCH_PARENT = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
