#!/usr/bin/env python3
"""Writes the CDR bytes of a few values of the workflow's IDL types, built
with struct from the member tables alone (no IDL compiler involved), so that
the generated marshalling code can be checked against an outside reader.

Output: one line per value, "<name> <hex bytes>". Byte order is little-endian
(the order a CDR stream of this machine writes); alignment is counted from
the start of the stream, as in a stream that holds only the value.

The C++ test builds the same values; keep both in step.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'support'))
from cdr import Cdr  # noqa: E402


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
def jacket_info(c):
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


def golden_jacket_info():
    c = Cdr()
    jacket_info(c)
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


# RFIL::idlRegisteredFileInfo: kind, fileInfo (PFIL::idlFileInfo: location,
# pathKind, size on an 8-octet boundary, fileSize, createTime, lastModTime),
# archivalInfo (archivalState, archivedTime), fileState.
def registered_file_info(c, kind, location, attributes, size, words, archival_state, archived_time, file_state):
    c.ulong(kind)
    file_location(c, *location)
    c.ulong(attributes)
    c.ulonglong(size)
    for word in words:
        c.ulong(word)
    c.enum(archival_state)
    c.ulong(archived_time)
    c.enum(file_state)


# The size after the attribute word lies at offset 84 and is padded to 88.
def golden_registered_file_info():
    c = Cdr()
    registered_file_info(c, 9, ('SRV', 'jobs', 'a\\b\\c.pdf', '', 3, 0, COUNTING_ID), 0x20, 2**40 + 3,
                         (7, 8, 9), 2, 0, 1)
    return c.data


# RFIL::idlOwnerAndOwnedFileInfo: owner (jacketId, ownerId, ownerKind), then
# the count and the idlFileAndUsageInfo elements (an idlRegisteredFileInfo,
# fileKind, usageKind). ownerKind 27 is RFIL_NumberOfFileOwnerKinds.
def golden_owner_and_owned_file_info():
    c = Cdr()
    c.object_id(COUNTING_ID)
    c.object_id(ZERO_ID)
    c.enum(27)
    c.ulong(2)
    for index in range(2):
        registered_file_info(c, index, ('S', 'X', 'f%d' % index, '', 3, 0, ZERO_ID), 1, 100 + index,
                             (0, 0, 0), 0, 0, 0)
        c.ulong(4)
        c.ulong(5 + index)
    return c.data


# ARCD::idlMediumInfo: id, text, three unsigned long longs (each on an
# 8-octet boundary), text, two optional times (flag octet, then the time on
# a 4-octet boundary), id, text, text, two unsigned longs, text.
def golden_medium_info():
    c = Cdr()
    c.object_id(COUNTING_ID)
    c.units('Tape 1')
    c.ulonglong(1)
    c.ulonglong(2**33)
    c.ulonglong(2**64 - 1)
    c.units('LTO')
    c.boolean(False)
    c.ulong(0)
    c.boolean(True)
    c.ulong(123456)
    c.object_id(ZERO_ID)
    c.units('')
    c.units('pool')
    c.ulong(3)
    c.ulong(4)
    c.units('x')
    return c.data


# JKDR::idlGroupMemberDetail: member (memberId, memberName, value1,
# relatedId, value2, value3), jacketInfo (JKDR::idlCompleteJacketInfo: the
# JCKD::idlJacketInfo of golden_jacket_info, then JCKD::idlAdditionalJacketInfo:
# customerId (flag, id), customerName, proofDueDateTime, finalOutputDueDateTime
# (flag, time), activeState, activeStateDateTime, jobCode, jobStatus), then
# statistic (jacketId, JCKD::idlJacketStatisticInfo: six unsigned longs,
# lastFinalOutputDateTime, two unsigned longs, onlineState,
# lastArchiveDateTime). The statistics start where the location lists end.
def golden_group_member_detail():
    c = Cdr()
    c.object_id(COUNTING_ID)
    c.units('Job1')
    c.ulong(1)
    c.object_id(ZERO_ID)
    c.ulong(2)
    c.ulong(3)
    jacket_info(c)
    c.boolean(True)
    c.object_id(COUNTING_ID)
    c.units('Customer')
    c.boolean(False)
    c.ulong(0)
    c.boolean(True)
    c.ulong(5000)
    c.enum(2)
    c.ulong(6000)
    c.units('J-1')
    c.enum(4)
    c.object_id(COUNTING_ID)
    for number in range(1, 7):
        c.ulong(number)
    c.boolean(True)
    c.ulong(7000)
    c.ulong(8)
    c.ulong(9)
    c.enum(2)
    c.boolean(False)
    c.ulong(0)
    return c.data


# FWKT::idlWorkType: category (memberItemType, mnemonic of at most 15
# units, name of at most 100), then the item: its discriminator (the
# enumeration's position) and the active branch. Discriminator 1 is the
# alteration item: info (id, desc of at most 150 units), creatorLoginInfo
# (FCMN::idlPrePressLogin: source, name), pageInfo
# (FCMN::idlOptionalFennicPageInfo: defined, then id and element name, also
# when not defined), authorizedBy (FCMN::idlBasicPerson: givenName,
# surname), created (unsigned long). Every other discriminator carries the
# default item: info only.
def work_type_category(c, item_type, mnemonic, name):
    c.enum(item_type)
    c.units(mnemonic)
    c.units(name)


def golden_work_type_default():
    c = Cdr()
    work_type_category(c, 0, 'PRF', 'Proofs')
    c.enum(0)
    c.ulong(7)
    c.units('Soft proof')
    return c.data


def golden_work_type_alteration():
    c = Cdr()
    work_type_category(c, 1, 'ALT', 'Alterations')
    c.enum(1)
    c.ulong(9)
    c.units('Colour fix')
    c.enum(3)  # FCMN_PrepressUserLoginSourcePellimor
    c.units('jdoe')
    c.boolean(True)
    c.object_id(COUNTING_ID)
    c.units('Page 4')
    c.units('Ann')
    c.units('Lee')
    c.ulong(1234567890)
    return c.data


# Discriminator 2 (FWKT_NumberOfWorkTypeCategoryItems) takes the default
# branch.
def golden_work_type_count():
    c = Cdr()
    work_type_category(c, 2, '', '')
    c.enum(2)
    c.ulong(0xFFFFFFFF)
    c.units('')
    return c.data


# DFEM::idlNumberAndValues: number, then the DFEM::idlTaggedValue sequence:
# a tag (unsigned long); tag 2 is followed by its unsigned long, any other
# tag by the next field at once.
def golden_tagged_values():
    c = Cdr()
    c.ulong(4)
    c.ulong(3)
    c.ulong(2)
    c.ulong(70)
    c.ulong(5)
    c.ulong(2)
    c.ulong(80)
    return c.data


# SPLS::idlNameSet (code, name of at most 30 units, longName of at most
# 256) and SPLS::idlNameSet2 (codedName {code, name}, longName): one form.
def golden_name_set():
    c = Cdr()
    c.ulong(12)
    c.units('A4')
    c.units('A4 portrait, 210 x 297 mm')
    return c.data


# SPLS::idlGlobalHotFolder: id1, location, id2, text1, text2, optionalId
# (defined, id), entries (SPLS::idlTextTriple: three texts), flag. Empty
# texts are a zero count and no units; optional_id None is an undefined id,
# which travels as zeros.
def global_hot_folder(c, id1, location, id2, text1, text2, optional_id, entries, flag):
    c.object_id(id1)
    file_location(c, *location)
    c.object_id(id2)
    c.units(text1)
    c.units(text2)
    c.boolean(optional_id is not None)
    c.object_id(optional_id or ZERO_ID)
    c.ulong(len(entries))
    for entry in entries:
        for text in entry:
            c.units(text)
    c.boolean(flag)


def golden_global_hot_folder():
    c = Cdr()
    global_hot_folder(c, COUNTING_ID, ('SRV', 'hot', '', '', 3, 0, ZERO_ID), ZERO_ID, '', '', None,
                      [('', '', '')], True)
    return c.data


# TNOT::idlNotificationSeq: the count, then each idlNotification:
# elementKind (RFIL::idlFileOwnerKind), elementId (16 octets),
# notificationKind, and the changed values (count, then valueName, newValue,
# oldValue of each).
def golden_notifications():
    c = Cdr()
    c.ulong(2)
    c.enum(14)
    c.object_id(COUNTING_ID)
    c.enum(3)
    c.ulong(1)
    c.units('State')
    c.units('Archived \u00e9')
    c.units('')
    c.enum(0)
    c.object_id(ZERO_ID)
    c.enum(0)
    c.ulong(0)
    return c.data


GOLDEN = [
    ('FileLocation', golden_file_location),
    ('FileInfo', golden_file_info),
    ('SubPageGeometry', golden_sub_page_geometry),
    ('Approval', golden_approval),
    ('JacketInfo', golden_jacket_info),
    ('SeparationName', golden_separation_name),
    ('RegisteredFileInfo', golden_registered_file_info),
    ('OwnerAndOwnedFileInfo', golden_owner_and_owned_file_info),
    ('MediumInfo', golden_medium_info),
    ('GroupMemberDetail', golden_group_member_detail),
    ('WorkTypeDefault', golden_work_type_default),
    ('WorkTypeAlteration', golden_work_type_alteration),
    ('WorkTypeCount', golden_work_type_count),
    ('TaggedValues', golden_tagged_values),
    ('NameSet', golden_name_set),
    ('GlobalHotFolder', golden_global_hot_folder),
    ('Notifications', golden_notifications),
]


def main():
    lines = ['%s %s\n' % (name, make().hex()) for name, make in GOLDEN]
    with open(sys.argv[1], 'w') as out:
        out.writelines(lines)


if __name__ == '__main__':
    main()
