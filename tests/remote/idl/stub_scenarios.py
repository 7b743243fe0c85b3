"""Scenarios of the GIOP responder (tests/support/giop_responder.py) for the
client stubs of the jacket directory, registered-file, file-daemon,
medium-database, spool-server, front-end-manager and job-launcher
interfaces: the requests the programs send, with their argument bytes
built from the interfaces' tables, and replies that the stubs must decode
or refuse.

Idl_StubWireTest.cpp makes the calls in the same order with the same
values; keep both in step.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from golden_cdr import COUNTING_ID, ZERO_ID, file_location, global_hot_folder, registered_file_info  # noqa: E402

MEDIUM_ID = bytes(range(0xA0, 0xB0))
FILE_IDS = tuple(bytes(range(17 + 16 * i, 33 + 16 * i)) for i in range(3))
ITERATOR_KEY = 'JacketFiles-1'
JOB_SERVER_KEY = 'JobServer-1'

BASE_IDS = ('IDL:CORB/idlBaseInterface:1.0', 'IDL:CORB/idlInterfaceVersion:1.0')
OBJECTS = {
    'JacketDirectoryObject': ('IDL:JKDR/idlJacketDirectory:1.0',) + BASE_IDS,
    'RegisteredFileServiceObject': ('IDL:RFIL/idlRegisteredFile:1.0',) + BASE_IDS,
    'FileServerObject': ('IDL:FILx/idlFile:1.0',) + BASE_IDS,
    'ArchiveServerObject': ('IDL:ARCD/idlMediumDatabase:1.0',) + BASE_IDS,
    ITERATOR_KEY: ('IDL:RFIL/idlJacketFileInfoIterator:1.0', 'IDL:CORB/idlBaseIterator:1.0'),
    'SpoolServerObject': ('IDL:SPLS/idlSpoolServer:1.0',) + BASE_IDS,
    'DFEManagerObject': ('IDL:DFEM/idlDFEManager:1.0',) + BASE_IDS,
    'JobLauncherObject': ('IDL:JOBL/idlJobLauncher:1.0',) + BASE_IDS,
    JOB_SERVER_KEY: ('IDL:Test/idlJobServer:1.0',) + BASE_IDS,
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


# -- the spool server ----------------------------------------------------

HOT_FOLDERS = [('SRV', 'hot1', '', '', NT_KIND, 0, ZERO_ID), ('SRV', 'hot2', 'in', '', NT_KIND, 0, COUNTING_ID)]

# CreateGlobalHotFolder (inout hotFolder): the caller's record goes out, the
# server's comes back in its place.
SENT_HOT_FOLDER = (ZERO_ID, ('SRV', 'hot', 'new', '', NT_KIND, 0, ZERO_ID), COUNTING_ID, 'Name', '', None,
                   [('a', 'b', 'c')], True)
CREATED_HOT_FOLDER = (bytes(range(0x40, 0x50)), ('SRV', 'hot', 'new', '', NT_KIND, 0, MEDIUM_ID), COUNTING_ID,
                      'Name', 'made', COUNTING_ID, [], False)


def other_exception(c):
    """A user exception that no operation declares."""
    c.string('IDL:Test/idlNotAFailure:1.0')


def job_id(c):
    c.object_id(COUNTING_ID)


def boolean_reply(value):
    return lambda c, responder: c.boolean(value)


def spool_server(scenario):
    add_objects(scenario)
    spool = 'SpoolServerObject'

    def locations_reply(c, responder):
        c.ulong(len(HOT_FOLDERS))
        for location in HOT_FOLDERS:
            file_location(c, *location)
    scenario.expect(spool, 'GetAllHotfolderLocations', job_id, locations_reply)
    scenario.expect(spool, 'EnableAllVirtualPrinters', job_id, boolean_reply(True))
    scenario.expect(spool, 'DisableAllVirtualPrinters', job_id, boolean_reply(False))
    # Oneway: no reply goes back.
    scenario.expect(spool, 'InitHotfolder', lambda c: c.units('HF1'))
    scenario.expect(spool, 'CreateGlobalHotFolder', lambda c: global_hot_folder(c, *SENT_HOT_FOLDER),
                    lambda c, responder: global_hot_folder(c, *CREATED_HOT_FOLDER))
    scenario.expect(spool, 'GetAllHotfolderLocations', job_id, lambda c, responder: failure(c), status=1)
    scenario.expect(spool, 'GetGlobalHotFolderLocationsAssociatedWithJob', job_id,
                    lambda c, responder: failure(c), status=1)
    scenario.expect(spool, 'GetAllHotfolderLocations', job_id, lambda c, responder: other_exception(c), status=1)


# -- the front-end manager -------------------------------------------------

# DFEM::idlDFEInfo: dfeId, dfeName, value1, text1, inetAddr (16 narrow
# characters, no alignment), value2, text2, valueSeq, value3.
DFES = [
    (bytes(range(0x10, 0x20)), 'DFE1', 0, 'first', b'10.0.0.1', 7, 'a', [], 1),
    (bytes(range(0x20, 0x30)), '', 1, '', b'', 0, '', [1, 2, 3], 0),
    (bytes(range(0x30, 0x40)), 'dfe3', 0, 'third', b'fe80::1234:5678a', 2**32 - 1, 'ccc', [2**32 - 1], 3),
]


def dfe_info(c, dfe_id, name, value1, text1, inet, value2, text2, values, value3):
    c.object_id(dfe_id)
    c.units(name)
    c.ulong(value1)
    c.units(text1)
    c.octets(inet.ljust(16, b'\0'))
    c.ulong(value2)
    c.units(text2)
    c.ulong(len(values))
    for value in values:
        c.ulong(value)
    c.ulong(value3)


def front_end(scenario):
    add_objects(scenario)

    def dfes_reply(c, responder):
        c.ulong(len(DFES))
        for dfe in DFES:
            dfe_info(c, *dfe)
    scenario.expect('DFEManagerObject', 'GetDFEInfo', None, dfes_reply)
    scenario.expect('DFEManagerObject', 'GetDFEInfo', None, lambda c, responder: failure(c), status=1)

    # GetProcessTemplateGroupInfo (in id1, in id2; out groups): the boolean
    # result comes first, then the out sequence of DFEM::idlTemplateGroupInfo
    # (id, name, value, id2, id3, data, text).
    def ids(c):
        c.object_id(COUNTING_ID)
        c.object_id(MEDIUM_ID)

    def groups_reply(c, responder):
        c.boolean(True)
        c.ulong(1)
        c.object_id(COUNTING_ID)
        c.units('Group')
        c.ulong(5)
        c.object_id(ZERO_ID)
        c.object_id(MEDIUM_ID)
        c.octet_sequence(b'\x01\x02\x03')
        c.units('text')
    scenario.expect('DFEManagerObject', 'GetProcessTemplateGroupInfo', ids, groups_reply)


# -- the jacket-server record ----------------------------------------------

# JKDR::idlJacketServerInfo: a name of at most 31 units, a text of at most
# 48, then the addresses of 16 narrow characters each.
def jacket_server_info(name, text, addresses):
    def build(c, responder):
        c.units(name)
        c.units(text)
        c.ulong(len(addresses))
        for address in addresses:
            c.octets(address.ljust(16, b'\0'))
    return build


def jacket_server(scenario):
    add_objects(scenario)
    jacket = 'JacketDirectoryObject'
    scenario.expect(jacket, 'GetJacketServerInfo', job_id, jacket_server_info('', '', []))
    scenario.expect(jacket, 'GetJacketServerInfo', job_id,
                    jacket_server_info('S' * 31, 'T' * 48, [b'192.168.1.10', b'0123456789abcdef']))
    scenario.expect(jacket, 'GetJacketServerInfo', job_id, jacket_server_info('S' * 32, '', []))
    scenario.expect(jacket, 'GetJacketServerInfo', job_id, lambda c, responder: failure(c), status=1)


# -- the job launcher ------------------------------------------------------

def job_launcher(scenario):
    add_objects(scenario)
    launcher = 'JobLauncherObject'
    scenario.expect(launcher, 'GetObjReferenceForJob', job_id,
                    lambda c, responder: responder.reference(c, JOB_SERVER_KEY))
    scenario.expect(launcher, 'GetObjReferenceForJob', job_id, lambda c, responder: c.reference(''))
    scenario.expect(launcher, 'JobServerIsLaunched', job_id, boolean_reply(True))
    scenario.expect(launcher, 'GetObjReferenceForJob', job_id, lambda c, responder: failure(c), status=1)
    scenario.expect(launcher, 'GetObjReferenceForJob', job_id, lambda c, responder: other_exception(c), status=1)


SCENARIOS = {
    'requests': requests,
    'replies': replies,
    'spool_server': spool_server,
    'front_end': front_end,
    'jacket_server': jacket_server,
    'job_launcher': job_launcher,
}
