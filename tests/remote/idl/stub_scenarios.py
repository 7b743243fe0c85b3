"""Scenarios of the GIOP responder (tests/support/giop_responder.py) for the
client stubs of the jacket directory, registered-file, file-daemon and
medium-database interfaces: the requests the programs send, with their
argument bytes built from the interfaces' tables, and replies that the
stubs must decode or refuse.

Idl_StubWireTest.cpp makes the calls in the same order with the same
values; keep both in step.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from golden_cdr import COUNTING_ID, ZERO_ID, file_location, registered_file_info  # noqa: E402

MEDIUM_ID = bytes(range(0xA0, 0xB0))
FILE_IDS = tuple(bytes(range(17 + 16 * i, 33 + 16 * i)) for i in range(3))
ITERATOR_KEY = 'JacketFiles-1'

BASE_IDS = ('IDL:CORB/idlBaseInterface:1.0', 'IDL:CORB/idlInterfaceVersion:1.0')
OBJECTS = {
    'JacketDirectoryObject': ('IDL:JKDR/idlJacketDirectory:1.0',) + BASE_IDS,
    'RegisteredFileServiceObject': ('IDL:RFIL/idlRegisteredFile:1.0',) + BASE_IDS,
    'FileServerObject': ('IDL:FILx/idlFile:1.0',) + BASE_IDS,
    'ArchiveServerObject': ('IDL:ARCD/idlMediumDatabase:1.0',) + BASE_IDS,
    ITERATOR_KEY: ('IDL:RFIL/idlJacketFileInfoIterator:1.0', 'IDL:CORB/idlBaseIterator:1.0'),
}

# PFIL_NTNativeLocationKind, the kind the programs ask for.
NT_KIND = 3


def add_objects(scenario):
    for key, ids in OBJECTS.items():
        scenario.object(key, *ids)


def ulong_reply(value):
    return lambda c, responder: c.ulong(value)


# GetJacketRootFolderEx (in jacketId, in locationKind, in flag).
def root_folder_arguments(c):
    c.object_id(COUNTING_ID)
    c.ulong(NT_KIND)
    c.boolean(False)


# QueryJacketFileInfo (in jacketId, in locationKind, in howMany; out
# firstBatch); the reply has the iterator first, then the batch.
def query_arguments(c):
    c.object_id(COUNTING_ID)
    c.ulong(NT_KIND)
    c.ulong(64)


# SetJacketOnlineState and SetJacketStatus (in accessToken, in jacketId, in
# state, in flag, in number; out resultNumber): a zero token, the id, the
# state as an unsigned long, TRUE as one octet, 100.
def state_arguments(state):
    def build(c):
        c.octets(bytes(16))
        c.object_id(COUNTING_ID)
        c.enum(state)
        c.boolean(True)
        c.ulong(100)
    return build


# -- the requests the programs send --------------------------------------

def requests(scenario):
    add_objects(scenario)
    jacket = 'JacketDirectoryObject'

    # GetJacketName (in jacketId): the 16 octets of the id.
    scenario.expect(jacket, 'GetJacketName', lambda c: c.object_id(COUNTING_ID),
                    lambda c, responder: c.units('Job 1'))

    scenario.expect(jacket, 'GetJacketRootFolderEx', root_folder_arguments,
                    lambda c, responder: file_location(c, 'SRV', 'jobs', 'Job 1', '', NT_KIND, 0, ZERO_ID))
    scenario.expect(jacket, 'SetJacketOnlineState', state_arguments(2), ulong_reply(0))  # fully purged
    scenario.expect(jacket, 'SetJacketStatus', state_arguments(4), ulong_reply(0))  # completed

    # GetNodeForkRepresentation (in CORB::idlNodeName): 15 units at most.
    scenario.expect('FileServerObject', 'GetNodeForkRepresentation', lambda c: c.units('FILESERVER12345'),
                    ulong_reply(2))

    def query_reply(c, responder):
        responder.reference(c, ITERATOR_KEY)
        c.ulong(0)
    scenario.expect('RegisteredFileServiceObject', 'QueryJacketFileInfo', query_arguments, query_reply)

    # next_n (in howMany; out batch) and the oneway destroy, which carries
    # nothing.
    scenario.expect(ITERATOR_KEY, 'next_n', lambda c: c.ulong(64), ulong_reply(0))
    scenario.expect(ITERATOR_KEY, 'destroy', lambda c: None)

    # GetFileInfo (in fileIds, in locationKind; out fileInfoSeq).
    def file_info_arguments(c):
        c.ulong(2)
        for file_id in FILE_IDS[:2]:
            c.object_id(file_id)
        c.ulong(NT_KIND)
    scenario.expect('RegisteredFileServiceObject', 'GetFileInfo', file_info_arguments, ulong_reply(0))

    # CompleteMedium (in mediumId); nothing comes back.
    scenario.expect('ArchiveServerObject', 'CompleteMedium', lambda c: c.object_id(MEDIUM_ID))


# -- replies the stubs decode or refuse -----------------------------------

# The sample failure of the remote tests (tests/support/testsupport/
# SampleFailure.h; keep both in step). Detail parameter j: 260 units, a
# character outside the Basic Multilingual Plane first (two units), then
# the letter, the digit j and the letter a + j up to the bound.
def detail_parameter(letter, j):
    return '\U0001F600' + letter + str(j) + chr(ord('a') + j) * 256


def failure(c):
    """CORB::idlFailure: its repository id, code, message, the detail
    parameters (at most 10) and the further failures (code, message,
    parameters)."""
    c.string('IDL:CORB/idlFailure:1.0')
    c.ulong(1054000)
    c.units('it failed \u20ac')
    c.ulong(10)
    for j in range(10):
        c.units(detail_parameter('A', j))
    c.ulong(2)
    c.ulong(1054001)
    c.units('first cause \u00e9')
    c.ulong(1)
    c.units(detail_parameter('B', 0))
    c.ulong(1054002)
    c.units('')
    c.ulong(0)


# The three records of the batch: 64-bit sizes, paths of 1 to 3 units, so
# that each size needs its own padding.
RECORDS = [
    (1, ('SRV', 'jobs', 'a', '', NT_KIND, 0, FILE_IDS[0]), 0x20, 2**32 + 1, (11, 12, 13), 1, 3000000000, 0),
    (2, ('SRV', 'jobs', 'ab', '', NT_KIND, 0, FILE_IDS[1]), 0x01, 2**40 + 2, (21, 22, 23), 2, 0, 1),
    (3, ('SRV', 'jobs', 'abc', '', NT_KIND, 0, FILE_IDS[2]), 0x80, 2**64 - 1, (31, 32, 33), 0, 0, 0),
]


def replies(scenario):
    add_objects(scenario)
    jacket = 'JacketDirectoryObject'

    scenario.expect(jacket, 'GetJacketRootFolderEx', root_folder_arguments,
                    lambda c, responder: file_location(c, 'SRV', 'jobs', 'Job 1\\sub', 'Z', NT_KIND, 7,
                                                       COUNTING_ID))

    def query_reply(c, responder):
        responder.reference(c, ITERATOR_KEY)
        c.ulong(len(RECORDS))
        for record in RECORDS:
            registered_file_info(c, *record)
    scenario.expect('RegisteredFileServiceObject', 'QueryJacketFileInfo', query_arguments, query_reply)

    # A name of 32 units: one over the bound of JCKD::idlJacketName.
    scenario.expect(jacket, 'GetJacketName', lambda c: c.object_id(COUNTING_ID),
                    lambda c, responder: c.units('J' * 32))

    # The same failure to an operation that lists it and to one that does not.
    scenario.expect(jacket, 'GetJacketName', lambda c: c.object_id(COUNTING_ID),
                    lambda c, responder: failure(c), status=1)

    scenario.expect(jacket, 'SetJacketOnlineState', state_arguments(1), lambda c, responder: failure(c), status=1)


SCENARIOS = {
    'requests': requests,
    'replies': replies,
}
