#pragma once
// Tape drives over tape image files. A drive \\.\TapeN that the tape-drive
// table binds is an image in the SIMH standard format (a missing file is a
// blank tape); an unbound drive is the Linux device the share table names
// (/dev/nstN by default), on which the tape calls answer ERROR_NOT_SUPPORTED.
//
// CreateFileW opens a bound drive for the whole machine at once: a second
// open, in this process or another, answers ERROR_SHARING_VIOLATION until
// every handle of the first (duplicates included) is closed; a drive without
// a tape answers ERROR_NO_MEDIA_IN_DRIVE. Positions count records and marks
// from 0. A read in fixed-block mode stops before a mark (the data so far,
// ERROR_FILEMARK_DETECTED, the position behind the mark), at the end of the
// data (ERROR_NO_DATA_DETECTED) or at a record of another length
// (ERROR_INVALID_BLOCK_LENGTH); in variable-block mode it reads one record.
// A write cuts the image off at the position first; one that would pass the
// drive's capacity answers ERROR_END_OF_MEDIA and writes nothing; a
// write-protected drive or an image the process may not write answers
// ERROR_WRITE_PROTECT. WriteTapemark with 0 marks writes the image through
// to the disk. See docs/design.md, "Tape drives".
#include <memory>
#include <string>

#include "win32/Win32Types.h"

typedef BYTE BOOLEAN;

#define TAPE_REWIND 0L
#define TAPE_ABSOLUTE_BLOCK 1L
#define TAPE_LOGICAL_BLOCK 2L
#define TAPE_SPACE_END_OF_DATA 4L
#define TAPE_SPACE_RELATIVE_BLOCKS 5L
#define TAPE_SPACE_FILEMARKS 6L

#define TAPE_ABSOLUTE_POSITION 0L
#define TAPE_LOGICAL_POSITION 1L

#define TAPE_SETMARKS 0L
#define TAPE_FILEMARKS 1L
#define TAPE_SHORT_FILEMARKS 2L
#define TAPE_LONG_FILEMARKS 3L

#define GET_TAPE_MEDIA_INFORMATION 0
#define GET_TAPE_DRIVE_INFORMATION 1
#define SET_TAPE_MEDIA_INFORMATION 0
#define SET_TAPE_DRIVE_INFORMATION 1

#define TAPE_DRIVE_FIXED 0x00000001
#define TAPE_DRIVE_ERASE_LONG 0x00000020
#define TAPE_DRIVE_TAPE_CAPACITY 0x00000100
#define TAPE_DRIVE_TAPE_REMAINING 0x00000200
#define TAPE_DRIVE_FIXED_BLOCK 0x00000400
#define TAPE_DRIVE_VARIABLE_BLOCK 0x00000800
#define TAPE_DRIVE_WRITE_PROTECT 0x00001000
#define TAPE_DRIVE_GET_ABSOLUTE_BLK 0x00100000
#define TAPE_DRIVE_GET_LOGICAL_BLK 0x00200000
#define TAPE_DRIVE_HIGH_FEATURES 0x80000000

struct TAPE_GET_MEDIA_PARAMETERS {
    LARGE_INTEGER Capacity;
    LARGE_INTEGER Remaining;
    DWORD BlockSize;
    DWORD PartitionCount;
    BOOLEAN WriteProtected;
};

struct TAPE_GET_DRIVE_PARAMETERS {
    BOOLEAN ECC;
    BOOLEAN Compression;
    BOOLEAN DataPadding;
    BOOLEAN ReportSetmarks;
    DWORD DefaultBlockSize;
    DWORD MaximumBlockSize;
    DWORD MinimumBlockSize;
    DWORD MaximumPartitionCount;
    DWORD FeaturesLow;
    DWORD FeaturesHigh;
    DWORD EOTWarningZoneSize;
};

struct TAPE_SET_MEDIA_PARAMETERS {
    DWORD BlockSize;
};

struct TAPE_SET_DRIVE_PARAMETERS {
    BOOLEAN ECC;
    BOOLEAN Compression;
    BOOLEAN DataPadding;
    BOOLEAN ReportSetmarks;
    DWORD EOTWarningZoneSize;
};

// The tape calls answer 0 or a Win32 error (they also set the last error).
DWORD GetTapeParameters(HANDLE device, DWORD operation, LPDWORD size, LPVOID information);
DWORD SetTapeParameters(HANDLE device, DWORD operation, LPVOID information);
DWORD SetTapePosition(HANDLE device, DWORD method, DWORD partition, DWORD offsetLow, DWORD offsetHigh, BOOL immediate);
DWORD GetTapePosition(HANDLE device, DWORD positionType, LPDWORD partition, LPDWORD offsetLow, LPDWORD offsetHigh);
DWORD WriteTapemark(HANDLE device, DWORD type, DWORD count, BOOL immediate);

// The emulated drive's limits: block sizes 1 to 1 MiB, 65536 by default.
inline constexpr DWORD PlatformTapeMinimumBlockSize = 1;
inline constexpr DWORD PlatformTapeMaximumBlockSize = 1u << 20;
inline constexpr DWORD PlatformTapeDefaultBlockSize = 65536;

// What a drive is bound to.
struct PlatformTapeBinding {
    std::string image;            // the image's Linux path; empty: no tape in the drive
    ULONGLONG capacity = 0;       // bytes the medium holds
    bool writeProtected = false;  // the drive refuses writes
    bool unknownDrive = false;    // the drive answers an inquiry no driver knows
};

// The source of the bindings (tests install one of their own; programs get
// the removable-storage library's by linking platform/shares or platform/ntmsapi, ntmsapi/NtmsStore.h).
class PlatformTapeDriveTable {
public:
    virtual ~PlatformTapeDriveTable();
    // Fills the binding of the drive ("TAPE0", upper case) and answers 0,
    // ERROR_FILE_NOT_FOUND when the drive is not bound, or the error that
    // kept the table from being read.
    virtual DWORD Find(const std::wstring& drive, PlatformTapeBinding& binding) = 0;
};

class PlatformMemoryTapeDriveTable : public PlatformTapeDriveTable {
public:
    PlatformMemoryTapeDriveTable();
    ~PlatformMemoryTapeDriveTable() override;
    DWORD Find(const std::wstring& drive, PlatformTapeBinding& binding) override;
    // drive as "Tape0" in any case.
    void Bind(const std::wstring& drive, PlatformTapeBinding binding);
    void Unbind(const std::wstring& drive);

private:
    struct Data;
    std::unique_ptr<Data> m_data;
};

// Installs the table every later open uses and answers the one it replaces.
std::shared_ptr<PlatformTapeDriveTable> PlatformSetTapeDriveTable(std::shared_ptr<PlatformTapeDriveTable> table);
// Installs the table when none was installed yet.
void PlatformSetDefaultTapeDriveTable(std::shared_ptr<PlatformTapeDriveTable> table);
// The binding of a device name after \\.\ ("Tape3"); false when unbound.
bool PlatformFindTapeBinding(const std::wstring& device, PlatformTapeBinding& binding, DWORD& status);

// Test hooks of the drive, named as after \\.\ ("Tape0"), kept for the
// process's life.
enum class PlatformTapeCall {
    Open,
    Read,
    Write,
    GetParameters,
    SetParameters,
    SetPosition,
    GetPosition,
    WriteTapemark,
    Count
};
// The next count calls of the kind on the drive answer code and do nothing.
void PlatformTapeInjectFailure(const std::wstring& drive, PlatformTapeCall call, DWORD code, DWORD count);
// Adds errors to what the drive's error counters report (read or write).
void PlatformTapeAddErrorCounts(const std::wstring& drive, bool write, DWORD corrected, DWORD uncorrected);
// Makes the drive report this capacity and remaining space (bytes) instead
// of the image's, to GetTapeParameters and its capacity log page; both 0
// return to the image's.
void PlatformTapeReportSpace(const std::wstring& drive, ULONGLONG capacity, ULONGLONG remaining);
// Forgets the drive's injected failures, counts and reported space.
void PlatformTapeResetTestState(const std::wstring& drive);
