"""Reads a raw archive as an outside reader would and checks it against
what the test says was archived.

Usage: check_raw_archive.py SPEC.json

SPEC: {"medium": folder of the disk medium, "location": the archive's
location ("J\\N"), "metadata": [key, value, ...], "root": common root,
"entries": [{"source": online path, "location": R, "isFile": bool,
"crc": recorded CRC, "hasFork": bool}]}.

Checks: M/J/N/R exists for every entry and nothing else lies in M/J/N; a
file's data and extended attributes equal its source's; the recorded CRC is
zlib.crc32 of the data followed by the resource fork; meta1.N.txt and
rootpath.N.txt hold exactly the UTF-8 bytes with BOM and CR LF lines.
Prints "ok" or the first difference and exits 1."""
import json
import os
import sys
import zlib

RESOURCE = "user.DosStream.AFP_Resource:$DATA"


def fail(text):
    print(text)
    sys.exit(1)


def xattrs(path):
    return {name: os.getxattr(path, name) for name in sorted(os.listxattr(path)) if name.startswith("user.DosStream.")}


def fork(path):
    try:
        value = os.getxattr(path, RESOURCE)
    except OSError:
        return b""
    return value[:-1] if value.endswith(b"\0") else value


def main():
    spec = json.load(open(sys.argv[1], encoding="utf-8"))
    job, number = spec["location"].split("\\")
    if job in ("", ".", "..") or "/" in job or not number.isdigit():
        fail("location %r is not J\\N" % spec["location"])
    job_folder = os.path.join(spec["medium"], job)
    archive = os.path.join(job_folder, number)
    if not os.path.isdir(archive):
        fail("no archive folder " + archive)
    if os.path.realpath(os.path.dirname(job_folder)) != os.path.realpath(spec["medium"]):
        fail("the job folder lies outside the medium")
    wanted = set()
    for entry in spec["entries"]:
        relative = entry["location"]
        if not relative or relative.startswith("\\") or ".." in relative.split("\\"):
            fail("location %r is not relative" % relative)
        path = os.path.join(archive, *relative.split("\\"))
        wanted.add(os.path.relpath(path, archive))
        if entry["isFile"]:
            if not os.path.isfile(path):
                fail("no file " + path)
            data = open(path, "rb").read()
            if data != open(entry["source"], "rb").read():
                fail("data of %s differ" % path)
            if xattrs(path) != xattrs(entry["source"]):
                fail("streams of %s differ: %r" % (path, xattrs(path)))
            if entry["hasFork"] != bool(fork(path)):
                fail("fork of %s" % path)
            crc = zlib.crc32(data + fork(path))
            if crc != entry["crc"]:
                fail("CRC of %s: recorded %d, zlib %d" % (path, entry["crc"], crc))
        elif not os.path.isdir(path):
            fail("no folder " + path)
    found = set()
    for folder, folders, files in os.walk(archive):
        for name in folders + files:
            found.add(os.path.relpath(os.path.join(folder, name), archive))
    if found != wanted:
        fail("archive holds %r, expected %r" % (sorted(found), sorted(wanted)))
    meta = spec["metadata"]
    text = "".join("%s=%s\r\n" % (meta[i], meta[i + 1]) for i in range(0, len(meta) - 1, 2))
    expected = b"\xef\xbb\xbf" + text.encode("utf-8")
    got = open(os.path.join(job_folder, "meta1.%s.txt" % number), "rb").read()
    if got != expected:
        fail("meta1 holds %r, expected %r" % (got, expected))
    expected = b"\xef\xbb\xbf" + (spec["root"] + "\r\n").encode("utf-8")
    got = open(os.path.join(job_folder, "rootpath.%s.txt" % number), "rb").read()
    if got != expected:
        fail("rootpath holds %r, expected %r" % (got, expected))
    print("ok")


main()
