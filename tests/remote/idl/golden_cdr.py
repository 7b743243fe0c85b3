#!/usr/bin/env python3
"""Writes the CDR bytes of a few values of the workflow's IDL types, built
with struct from the member tables alone (no IDL compiler involved), so that
the generated marshalling code can be checked against an outside reader.

Output: one line per value, "<name> <hex bytes>". Byte order is little-endian
(the order a CDR stream of this machine writes); alignment is counted from
the start of the stream, as in a stream that holds only the value.

The C++ test builds the same values; keep both in step.
"""
import struct
import sys


class Cdr:
    def __init__(self):
        self.data = bytearray()

    def align(self, n):
        while len(self.data) % n:
            self.data.append(0)

    def octet(self, v):
        self.data += struct.pack('<B', v)

    def boolean(self, v):
        self.octet(1 if v else 0)

    def short(self, v):
        self.align(2)
        self.data += struct.pack('<h', v)

    def ulong(self, v):
        self.align(4)
        self.data += struct.pack('<I', v)

    def ulonglong(self, v):
        self.align(8)
        self.data += struct.pack('<Q', v)

    def double(self, v):
        self.align(8)
        self.data += struct.pack('<d', v)

    def enum(self, position):
        self.ulong(position)

    def units(self, text):
        """A sequence of 16-bit UTF-16 units: count, then the units."""
        encoded = text.encode('utf-16-le')
        self.ulong(len(encoded) // 2)
        self.align(2)
        self.data += encoded

    def string(self, text):
        """A narrow string: length with the terminating NUL, bytes, NUL."""
        encoded = text.encode('utf-8') + b'\0'
        self.ulong(len(encoded))
        self.data += encoded

    def object_id(self, octets):
        assert len(octets) == 16
        self.data += bytes(octets)


ZERO_ID = bytes(16)
COUNTING_ID = bytes(range(1, 17))


# PFIL::idlFileLocation: fileservername, sharename, pathname, zone (bounded
# unit sequences), kind (enumeration), translationErrorCode (unsigned long),
# id (16 octets).
def file_location(c, server, share, path, zone, kind, error, object_id):
    c.units(server)
    c.units(share)
    c.units(path)
    c.units(zone)
    c.enum(kind)
    c.ulong(error)
    c.object_id(object_id)


def golden_file_location():
    c = Cdr()
    file_location(c, 'S', 'X', 'a\\b', '', 3, 0, ZERO_ID)
    return c.data


# PFIL::idlFileInfo: location, pathKind (unsigned long), size (unsigned long
# long, on an 8-octet boundary: here after 4 octets of padding), fileSize,
# createTime, lastModTime.
def golden_file_info():
    c = Cdr()
    file_location(c, 'SRV', 'X', 'a', '', 3, 0, COUNTING_ID)
    c.ulong(1)
    c.ulonglong(2**32 + 5)
    c.ulong(5)
    c.ulong(0x01020304)
    c.ulong(0x0A0B0C0D)
    return c.data


# ELMD::idlSubPageGeometry: offsetDefined, offset (two doubles),
# trimSizeDefined, trimSize (two doubles), xScaleDefined, xScale,
# yScaleDefined, yScale, orientationDefined, orientation (short), setByUser,
# setByUserDTM (unsigned long).
def golden_sub_page_geometry():
    c = Cdr()
    c.boolean(True)
    c.double(1.5)
    c.double(-2.25)
    c.boolean(False)
    c.double(595.0)
    c.double(842.0)
    c.boolean(True)
    c.double(0.5)
    c.boolean(False)
    c.double(2.0)
    c.boolean(True)
    c.short(-90)
    c.boolean(True)
    c.ulong(0x12345678)
    return c.data


# STAT::idlApproval: state (enumeration; 2 is STAT_ApprovalStateRejected),
# commentSpecified, comment (at most 128 units), which travels also when it
# is not specified.
def golden_approval():
    c = Cdr()
    c.enum(2)
    c.boolean(False)
    c.units('ok')
    return c.data


# JCKD::idlJacketInfo: info (ELMD::idlGeneralInfo: id, dbRowVersion,
# procStateDBRowVersion), name, nameUCBeforeRename, creationDateTime,
# rootFolder, locationListSeq (JCKD::idlLocationList: kind, locationSeq),
# pageType, isLayeredPdfVersioningJob, maxSPEAssignedToPENum, kind,
# APAbehaviourOnRIP.
def golden_jacket_info():
    c = Cdr()
    c.object_id(COUNTING_ID)
    c.ulong(7)
    c.ulong(9)
    c.units('Job1')
    c.units('JOB1')
    c.ulong(1000)
    file_location(c, 'SRV', 'Jobs', 'Job1', '', 3, 0, ZERO_ID)
    c.ulong(2)  # two location lists
    c.enum(0)   # JCKD_ImageInclusionLocationList
    c.ulong(2)
    file_location(c, 'SRV', 'Images', '', '', 3, 0, ZERO_ID)
    file_location(c, 'Mac', 'Vol', 'a:b', '*', 5, 17, COUNTING_ID)
    c.enum(1)   # JCKD_FontInclusionLocationList
    c.ulong(0)
    c.enum(1)   # JCKD_CTLW
    c.boolean(True)
    c.ulong(12)
    c.enum(2)   # JCKD_JobKindPreJob
    c.enum(2)   # JCKD_APANone
    return c.data


# JCKD_SeparationNameResult: id, then JCKD_SeparationNameInfo: name (at most
# 255 units), three unsigned longs, colour (COLR::idlColor: discriminator as
# an unsigned long, 1 = spot, then the narrow spot name).
def golden_separation_name():
    c = Cdr()
    c.object_id(COUNTING_ID)
    c.units('Sep')
    c.ulong(1)
    c.ulong(2)
    c.ulong(3)
    c.enum(1)
    c.string('PANTONE 123 C')
    return c.data


GOLDEN = [
    ('FileLocation', golden_file_location),
    ('FileInfo', golden_file_info),
    ('SubPageGeometry', golden_sub_page_geometry),
    ('Approval', golden_approval),
    ('JacketInfo', golden_jacket_info),
    ('SeparationName', golden_separation_name),
]


def main():
    lines = ['%s %s\n' % (name, make().hex()) for name, make in GOLDEN]
    with open(sys.argv[1], 'w') as out:
        out.writelines(lines)


if __name__ == '__main__':
    main()
