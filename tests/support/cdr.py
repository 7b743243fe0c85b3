"""CDR (the encoding of GIOP) written and read with struct alone, so that the
tests can build and check the bytes of the workflow's IDL types without the
IDL compiler. Standard library only.

Alignment counts from the start of the buffer: a value alone in a buffer, a
GIOP 1.2 request or reply body (which starts on an 8-octet boundary of its
message) and an encapsulation all align that way. Padding carries no value:
senders may leave anything there (omniORB reuses its buffers), so matching
received bytes passes over the writer's padding.
"""
import struct


class Cdr:
    """Writes CDR into a byte array, little-endian unless told otherwise."""

    def __init__(self, little=True):
        self.little = little
        self.data = bytearray()
        self.padding = set()

    def _pack(self, fmt, v):
        self.data += struct.pack(('<' if self.little else '>') + fmt, v)

    def align(self, n):
        while len(self.data) % n:
            self.padding.add(len(self.data))
            self.data.append(0)

    def matches(self, received):
        """Whether received bytes are these, padding aside."""
        if len(received) != len(self.data):
            return False
        return all(a == b or i in self.padding for i, (a, b) in enumerate(zip(self.data, received)))

    def octet(self, v):
        self.data.append(v & 0xFF)

    def octets(self, raw):
        """Bytes as they stand: fixed arrays, object ids, padding."""
        self.data += bytes(raw)

    def boolean(self, v):
        self.octet(1 if v else 0)

    def short(self, v):
        self.align(2)
        self._pack('h', v)

    def ushort(self, v):
        self.align(2)
        self._pack('H', v)

    def ulong(self, v):
        self.align(4)
        self._pack('I', v)

    def ulonglong(self, v):
        self.align(8)
        self._pack('Q', v)

    def double(self, v):
        self.align(8)
        self._pack('d', v)

    def enum(self, position):
        self.ulong(position)

    def units(self, text):
        """A sequence of 16-bit UTF-16 units (the workflow's wide text):
        the count, then the units. A list of numbers is taken as units."""
        if isinstance(text, str):
            raw = text.encode('utf-16-le' if self.little else 'utf-16-be')
            values = struct.unpack(('<' if self.little else '>') + '%dH' % (len(raw) // 2), raw)
        else:
            values = list(text)
        self.ulong(len(values))
        for unit in values:
            self.ushort(unit)

    def string(self, text):
        """A narrow string: length with the terminating NUL, bytes, NUL."""
        encoded = text.encode('utf-8') + b'\0'
        self.ulong(len(encoded))
        self.data += encoded

    def octet_sequence(self, raw):
        self.ulong(len(raw))
        self.data += bytes(raw)

    def object_id(self, octets):
        assert len(octets) == 16
        self.data += bytes(octets)

    def encapsulation(self, build):
        """An encapsulation: its length, then a byte-order octet and what
        build(cdr) writes, aligned from that octet."""
        inner = Cdr(self.little)
        inner.octet(1 if self.little else 0)
        build(inner)
        self.octet_sequence(inner.data)

    def reference(self, type_id, host=None, port=0, key=b''):
        """An object reference (IOR) with one IIOP 1.2 profile; without a
        host the nil reference (an empty type id and no profile)."""
        if host is None:
            self.string('')
            self.ulong(0)
            return

        def profile(c):
            c.octet(1)
            c.octet(2)
            c.string(host)
            c.ushort(port)
            c.octet_sequence(key)
            c.ulong(0)  # no tagged components

        self.string(type_id)
        self.ulong(1)
        self.ulong(0)  # TAG_INTERNET_IOP
        self.encapsulation(profile)


class CdrReader:
    """Reads CDR from bytes; positions and alignment count from the start
    of the given buffer."""

    def __init__(self, data, little=True, position=0):
        self.data = bytes(data)
        self.little = little
        self.position = position

    def _unpack(self, fmt, size):
        if self.position + size > len(self.data):
            raise ValueError('CDR data end at %d, %d more octets wanted' % (len(self.data), size))
        value = struct.unpack_from(('<' if self.little else '>') + fmt, self.data, self.position)[0]
        self.position += size
        return value

    def align(self, n):
        self.position = (self.position + n - 1) // n * n

    def octet(self):
        return self._unpack('B', 1)

    def octets(self, count):
        if self.position + count > len(self.data):
            raise ValueError('CDR data end at %d, %d more octets wanted' % (len(self.data), count))
        value = self.data[self.position:self.position + count]
        self.position += count
        return value

    def boolean(self):
        return self.octet() != 0

    def short(self):
        self.align(2)
        return self._unpack('h', 2)

    def ushort(self):
        self.align(2)
        return self._unpack('H', 2)

    def ulong(self):
        self.align(4)
        return self._unpack('I', 4)

    def ulonglong(self):
        self.align(8)
        return self._unpack('Q', 8)

    def string(self):
        length = self.ulong()
        raw = self.octets(length)
        return raw[:-1].decode('utf-8', 'replace') if length else ''

    def octet_sequence(self):
        return self.octets(self.ulong())

    def rest(self):
        return self.data[self.position:]
