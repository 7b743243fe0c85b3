#pragma once
// Where each field of the format's structures lies: the byte offsets of
// the descriptor blocks (from the block's first byte, so a fixed part's
// fields start at 52), of the stream header, of the on-medium catalogue's
// entries and of the soft file mark table. Numbers are little-endian; a
// string field is a TAPE_ADDRESS (u16 size, u16 offset from the start of
// its block or entry); a date is the 5-byte packed form of CMTF_DateTime.
// Each structure lists its fields in order, its End (the size of header
// and fixed part) and, checked at compile time, that every field ends
// where the next one starts.
#include <cstdint>

#include "SEQM/SEQM_MtfLayout.h"

namespace CMTF_Layout {
// The common block header, the TAPE_ADDRESS and the SFMB body, which the
// .bkf device reads too (SEQM/SEQM_MtfLayout.h).
using SEQM_MtfLayout::Contiguous;
using SEQM_MtfLayout::kAddressSize;
namespace Address = SEQM_MtfLayout::Address;
namespace Header = SEQM_MtfLayout::Header;
namespace SoftFileMarks = SEQM_MtfLayout::SoftFileMarks;

constexpr uint32_t kDateSize = 5;

// TAPE: the medium header.
namespace Tape {
constexpr uint32_t FamilyId = 52, Attributes = 56, Sequence = 60, PasswordAlgorithm = 62, SoftFileMarkBlockSize = 64,
                   CatalogType = 66, MediaName = 68, MediaLabel = 72, Password = 76, Software = 80,
                   FormatLogicalBlockSize = 84, VendorId = 86, Date = 88, MajorVersion = 93, End = 94;
constexpr uint32_t kFields[][2] = {{FamilyId, 4},
                                   {Attributes, 4},
                                   {Sequence, 2},
                                   {PasswordAlgorithm, 2},
                                   {SoftFileMarkBlockSize, 2},
                                   {CatalogType, 2},
                                   {MediaName, kAddressSize},
                                   {MediaLabel, kAddressSize},
                                   {Password, kAddressSize},
                                   {Software, kAddressSize},
                                   {FormatLogicalBlockSize, 2},
                                   {VendorId, 2},
                                   {Date, kDateSize},
                                   {MajorVersion, 1}};
static_assert(Contiguous(kFields, End) && End - Header::End == 42);
}  // namespace Tape

// SSET: the start of a save set.
namespace SSet {
constexpr uint32_t Attributes = 52, PasswordAlgorithm = 56, Compression = 58, VendorId = 60, DataSetNumber = 62,
                   Name = 64, Description = 68, Password = 72, UserName = 76, PhysicalBlockAddress = 80, WriteDate = 88,
                   SoftwareMajor = 93, SoftwareMinor = 94, TimeZone = 95, MtfMinor = 96, CatalogVersion = 97, End = 98;
constexpr uint32_t kFields[][2] = {{Attributes, 4},
                                   {PasswordAlgorithm, 2},
                                   {Compression, 2},
                                   {VendorId, 2},
                                   {DataSetNumber, 2},
                                   {Name, kAddressSize},
                                   {Description, kAddressSize},
                                   {Password, kAddressSize},
                                   {UserName, kAddressSize},
                                   {PhysicalBlockAddress, 8},
                                   {WriteDate, kDateSize},
                                   {SoftwareMajor, 1},
                                   {SoftwareMinor, 1},
                                   {TimeZone, 1},
                                   {MtfMinor, 1},
                                   {CatalogVersion, 1}};
static_assert(Contiguous(kFields, End) && End - Header::End == 46);
}  // namespace SSet

// VOLB: the volume the following folders and files come from.
namespace Volb {
constexpr uint32_t Attributes = 52, DeviceName = 56, VolumeName = 60, MachineName = 64, WriteDate = 68, End = 73;
constexpr uint32_t kFields[][2] = {{Attributes, 4},
                                   {DeviceName, kAddressSize},
                                   {VolumeName, kAddressSize},
                                   {MachineName, kAddressSize},
                                   {WriteDate, kDateSize}};
static_assert(Contiguous(kFields, End) && End - Header::End == 21);
}  // namespace Volb

// DIRB and FILE share their first fields; FILE adds its id before its name.
namespace Object {
constexpr uint32_t Attributes = 52, ModificationDate = 56, CreationDate = 61, BackupDate = 66, AccessDate = 71,
                   DirectoryId = 76;
}
namespace Dirb {
constexpr uint32_t Name = 80, End = 84;
constexpr uint32_t kFields[][2] = {{Object::Attributes, 4},
                                   {Object::ModificationDate, kDateSize},
                                   {Object::CreationDate, kDateSize},
                                   {Object::BackupDate, kDateSize},
                                   {Object::AccessDate, kDateSize},
                                   {Object::DirectoryId, 4},
                                   {Name, kAddressSize}};
static_assert(Contiguous(kFields, End) && End - Header::End == 32);
}  // namespace Dirb
namespace File {
constexpr uint32_t FileId = 80, Name = 84, End = 88;
constexpr uint32_t kFields[][2] = {{Object::Attributes, 4},
                                   {Object::ModificationDate, kDateSize},
                                   {Object::CreationDate, kDateSize},
                                   {Object::BackupDate, kDateSize},
                                   {Object::AccessDate, kDateSize},
                                   {Object::DirectoryId, 4},
                                   {FileId, 4},
                                   {Name, kAddressSize}};
static_assert(Contiguous(kFields, End) && End - Header::End == 36);
}  // namespace File

// CFIL: the report of a corrupt file.
namespace Cfil {
constexpr uint32_t Attributes = 52, Reserved = 56, StreamOffset = 64, StreamNumber = 72, End = 74;
constexpr uint32_t kFields[][2] = {{Attributes, 4}, {Reserved, 8}, {StreamOffset, 8}, {StreamNumber, 2}};
static_assert(Contiguous(kFields, End) && End - Header::End == 22);
}  // namespace Cfil

// ESET: the end of a save set.
namespace ESet {
constexpr uint32_t Attributes = 52, CorruptFileCount = 56, SetMapAddress = 60, FddAddress = 68, FddSequence = 76,
                   DataSetNumber = 78, WriteDate = 80, End = 85;
constexpr uint32_t kFields[][2] = {{Attributes, 4},  {CorruptFileCount, 4}, {SetMapAddress, 8},    {FddAddress, 8},
                                   {FddSequence, 2}, {DataSetNumber, 2},    {WriteDate, kDateSize}};
static_assert(Contiguous(kFields, End) && End - Header::End == 33);
}  // namespace ESet

// The header of every stream.
namespace Stream {
constexpr uint32_t Id = 0, FileSystemAttributes = 4, MediaFormatAttributes = 6, Length = 8, Encryption = 16,
                   Compression = 18, Checksum = 20, End = 22;
constexpr uint32_t kFields[][2] = {{Id, 4},      {FileSystemAttributes, 2}, {MediaFormatAttributes, 2},
                                   {Length, 8},  {Encryption, 2},           {Compression, 2},
                                   {Checksum, 2}};
static_assert(Contiguous(kFields, End));
}  // namespace Stream

// The header of a backup stream as the file layer's backup reader gives it
// (WIN32_STREAM_ID without its name).
namespace BackupStream {
constexpr uint32_t Id = 0, Attributes = 4, Size = 8, NameSize = 16, End = 20;
constexpr uint32_t kFields[][2] = {{Id, 4}, {Attributes, 4}, {Size, 8}, {NameSize, 4}};
static_assert(Contiguous(kFields, End));
}  // namespace BackupStream

// The header of every entry of the file/directory detail (TFDD).
namespace FddEntry {
constexpr uint32_t Length = 0, Type = 2, Format = 6, Reserved = 8, FormatLogicalAddress = 12, DisplayableSize = 20,
                   Link = 28, OsId = 32, OsVersion = 33, StringType = 34, Pad = 35, End = 36;
constexpr uint32_t kFields[][2] = {{Length, 2},
                                   {Type, 4},
                                   {Format, 2},
                                   {Reserved, 4},
                                   {FormatLogicalAddress, 8},
                                   {DisplayableSize, 8},
                                   {Link, 4},
                                   {OsId, 1},
                                   {OsVersion, 1},
                                   {StringType, 1},
                                   {Pad, 1}};
static_assert(Contiguous(kFields, End));
}  // namespace FddEntry

// The volume entry of the detail (and of every set map entry).
namespace FddVolb {
constexpr uint32_t Attributes = 36, DeviceName = 40, VolumeName = 44, MachineName = 48, Reserved = 52, WriteDate = 56,
                   End = 61;
constexpr uint32_t kFields[][2] = {
    {Attributes, 4}, {DeviceName, kAddressSize}, {VolumeName, kAddressSize}, {MachineName, kAddressSize},
    {Reserved, 4},   {WriteDate, kDateSize}};
static_assert(Contiguous(kFields, End) && End - FddEntry::End == 25);
}  // namespace FddVolb

// The folder and file entries of the detail: four dates (modification,
// creation, backup, last access), attributes, name, four reserved bytes.
namespace FddFile {
constexpr uint32_t Dates = 36, Attributes = 56, Name = 60, Reserved = 64, End = 68;
constexpr uint32_t kFields[][2] = {{Dates, 4 * kDateSize}, {Attributes, 4}, {Name, kAddressSize}, {Reserved, 4}};
static_assert(Contiguous(kFields, End) && End - FddEntry::End == 32);
}  // namespace FddFile

// The header of the set map (TSMP) body.
namespace SetMap {
constexpr uint32_t FamilyId = 0, Count = 4, Reserved = 6, End = 8;
constexpr uint32_t kFields[][2] = {{FamilyId, 4}, {Count, 2}, {Reserved, 2}};
static_assert(Contiguous(kFields, End));
}  // namespace SetMap

// One entry of the set map; its set's volume entry follows its strings.
namespace SetMapEntry {
constexpr uint32_t Length = 0, Format = 2, BlockAttributes = 4, SetAttributes = 8, SetAddress = 12, FddAddress = 20,
                   Sequence = 28, DataSetNumber = 30, Reserved = 32, Directories = 40, Files = 44, CorruptFiles = 48,
                   DiskSize = 52, VolumeCount = 60, Reserved2 = 62, Name = 64, Password = 68, Description = 72,
                   UserName = 76, WriteDate = 80, TimeZone = 85, OsId = 86, OsVersion = 87, StringType = 88,
                   FormatMinor = 89, CatalogVersion = 90, End = 91;
constexpr uint32_t kFields[][2] = {{Length, 2},
                                   {Format, 2},
                                   {BlockAttributes, 4},
                                   {SetAttributes, 4},
                                   {SetAddress, 8},
                                   {FddAddress, 8},
                                   {Sequence, 2},
                                   {DataSetNumber, 2},
                                   {Reserved, 8},
                                   {Directories, 4},
                                   {Files, 4},
                                   {CorruptFiles, 4},
                                   {DiskSize, 8},
                                   {VolumeCount, 2},
                                   {Reserved2, 2},
                                   {Name, kAddressSize},
                                   {Password, kAddressSize},
                                   {Description, kAddressSize},
                                   {UserName, kAddressSize},
                                   {WriteDate, kDateSize},
                                   {TimeZone, 1},
                                   {OsId, 1},
                                   {OsVersion, 1},
                                   {StringType, 1},
                                   {FormatMinor, 1},
                                   {CatalogVersion, 1}};
static_assert(Contiguous(kFields, End));
}  // namespace SetMapEntry
}  // namespace CMTF_Layout
