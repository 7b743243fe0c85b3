#pragma once
// The backup calls: a file or folder read and written as one Win32 backup
// stream (records of a 20-byte header, a UTF-16LE name and content, all
// little-endian), over a file handle opened with FILE_FLAG_BACKUP_SEMANTICS.
//
// What a stream holds here (see docs/design.md, "Backup streams"):
// - id 1, the data of a regular file. A file with holes gives an id-1
//   header with the sparse attribute and size 0, one id-9 block per data
//   extent (8-byte offset, then the data) and always a last id-9 block of
//   size 8 whose offset is the file's length.
// - id 4, one named stream per extended attribute
//   "user.DosStream.<name>:$DATA" (the stream's bytes and a zero byte), in
//   name order, named ":<name>:$DATA". A folder has only these. A stream
//   has no times of its own: as on NTFS, writing one (BackupWrite) sets the
//   last-write time of its file or folder. A program that writes the
//   extended attribute itself moves only the file's change time
//   (FILE_BASIC_INFO's ChangeTime).
// - No Windows access lists exist: no id-3 stream is read; one written is
//   consumed and ignored. Ids 2 and 5 to 8 are refused by BackupWrite with
//   ERROR_NOT_SUPPORTED.
#include "win32/Win32Types.h"

#define BACKUP_INVALID 0x00000000
#define BACKUP_DATA 0x00000001
#define BACKUP_EA_DATA 0x00000002
#define BACKUP_SECURITY_DATA 0x00000003
#define BACKUP_ALTERNATE_DATA 0x00000004
#define BACKUP_LINK 0x00000005
#define BACKUP_PROPERTY_DATA 0x00000006
#define BACKUP_OBJECT_ID 0x00000007
#define BACKUP_REPARSE_DATA 0x00000008
#define BACKUP_SPARSE_BLOCK 0x00000009

#define STREAM_NORMAL_ATTRIBUTE 0x00000000
#define STREAM_MODIFIED_WHEN_READ 0x00000001
#define STREAM_CONTAINS_SECURITY 0x00000002
#define STREAM_CONTAINS_PROPERTIES 0x00000004
#define STREAM_SPARSE_ATTRIBUTE 0x00000008

// The header as it lies in the stream: 20 bytes, then the name.
#pragma pack(push, 4)
struct WIN32_STREAM_ID {
    DWORD dwStreamId;
    DWORD dwStreamAttributes;
    LONGLONG Size;  // bytes of content after the name
    DWORD dwStreamNameSize;
    uint16_t cStreamName[1];  // UTF-16LE, no terminator
};
#pragma pack(pop)
inline constexpr DWORD PlatformStreamHeaderSize = 20;

// The longest value a named stream may hold: an extended attribute holds
// at most 65536 bytes, one of them the zero byte.
inline constexpr ULONGLONG PlatformLargestNamedStream = 65535;

// Reads the next bytes of the object's stream; 0 bytes read is its end.
// *context is 0 before the first call; abort TRUE releases it (and sets it
// to 0) without reading. A call may cross from one record to the next.
BOOL BackupRead(HANDLE file, BYTE* buffer, DWORD bytesToRead, LPDWORD bytesRead, BOOL abort, BOOL processSecurity,
                LPVOID* context);
// Skips content of the current record only: FALSE with ERROR_SEEK when the
// record ends before the count; *seekedLow/High tell what was skipped.
BOOL BackupSeek(HANDLE file, DWORD lowBytesToSeek, DWORD highBytesToSeek, LPDWORD lowBytesSeeked,
                LPDWORD highBytesSeeked, LPVOID* context);
// Consumes the next bytes of a stream, split anywhere. A header that cannot
// be kept fails at once and is dropped whole (the caller then drops its
// content); a named stream is set when its content is complete, so that its
// failure comes with the last byte: ERROR_NOT_SUPPORTED where the file
// system keeps no user extended attributes, ERROR_FILE_TOO_LARGE over
// PlatformLargestNamedStream or what the file system takes, ERROR_DISK_FULL
// without room, ERROR_FILENAME_EXCED_RANGE for a name the attribute cannot
// hold. A failed content write still counts its bytes as consumed, so the
// records keep their places.
BOOL BackupWrite(HANDLE file, BYTE* buffer, DWORD bytesToWrite, LPDWORD bytesWritten, BOOL abort, BOOL processSecurity,
                 LPVOID* context);

// For tests: the next BackupRead calls whose bytes would reach past the
// stream position (every byte delivered or skipped since the context began
// counts) fail with the error, times times, after passing over the bytes up
// to that position unseen (the context is then worth nothing but aborting).
// times 0 disarms.
void PlatformFailBackupReadAt(ULONGLONG position, DWORD error, int times);
