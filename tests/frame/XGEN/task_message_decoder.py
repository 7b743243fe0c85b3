#!/usr/bin/env python3
"""Decodes a task message's byte form (hex on the command line) into JSON.

Written from the format alone: the narrow text (padded with one blank to
an even length), the unit 0x0001, eight hex digits of the code, the
severity and flag digits, two hex digits of the object kind, 32 hex digits
of the object id when the kind is not 0, each parameter as the unit 0x0006
and its UTF-16LE units, and the unit 0x0000. "a85" on the command line
instead prints the Ascii85 of the UTF-16LE bytes of each further argument.
"""
import base64
import json
import sys
import uuid


def decode(data):
    start = data.index(b"\x01\x00")
    while start % 2:
        start = data.index(b"\x01\x00", start + 1)
    text = data[:start]
    if len(text) % 2:
        raise ValueError("odd text without its blank")
    pos = start + 2
    code = int(data[pos:pos + 8], 16)
    severity = data[pos + 8] - ord("0")
    flag = data[pos + 9] - ord("0")
    kind = int(data[pos + 10:pos + 12], 16)
    pos += 12
    object_id = None
    if kind:
        object_id = data[pos:pos + 32].decode("ascii")
        pos += 32
    parameters = []
    while True:
        unit = data[pos:pos + 2]
        pos += 2
        if unit == b"\x00\x00":
            break
        if unit != b"\x06\x00":
            raise ValueError("unexpected unit %r at %d" % (unit, pos - 2))
        end = pos
        while data[end:end + 2] not in (b"\x06\x00", b"\x00\x00"):
            end += 2
        parameters.append(data[pos:end].decode("utf-16-le"))
        pos = end
    if pos != len(data):
        raise ValueError("bytes after the closing unit")
    return {"text": text.decode("latin-1"), "code": code, "severity": severity, "flag": flag, "kind": kind,
            "id": object_id, "parameters": parameters}


def main():
    if sys.argv[1] == "a85":
        for text in sys.argv[2:]:
            print(base64.a85encode(text.encode("utf-16-le")).decode("ascii"))
        return
    if sys.argv[1] == "uuid":
        print(uuid.UUID(sys.argv[2]).bytes_le.hex())
        return
    print(json.dumps(decode(bytes.fromhex(sys.argv[1]))))


if __name__ == "__main__":
    main()
