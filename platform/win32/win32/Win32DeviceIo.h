#pragma once
// Device controls. A tape drive bound to an image answers the SCSI address
// (port 0, path 0, target N of TapeN, LUN 0), the adapter's capabilities and
// SCSI commands passed through to one emulated drive: vendor "VELMO",
// product "ULTRIUM-TD3" (or "VIRTUAL-TAPE" when the binding says the drive
// is unknown), a unit serial number page, LOG SENSE of the tape capacity
// page (0x31, megabytes) and of the write and read error counter pages (0x02
// and 0x03: parameters 3 to 6, with the bytes the drive moved and the
// errors a test added), MODE SENSE(6) and REQUEST SENSE; other commands end
// in CHECK CONDITION (illegal request). Other handles answer
// ERROR_INVALID_FUNCTION, an unbound tape device ERROR_NOT_SUPPORTED.
// The structures have their natural 64-bit layout.
#include "win32/Win32File.h"

typedef unsigned char UCHAR;

#define IOCTL_SCSI_GET_CAPABILITIES 0x00041010
#define IOCTL_SCSI_GET_ADDRESS 0x00041018
#define IOCTL_SCSI_PASS_THROUGH_DIRECT 0x0004D014

#define SCSI_IOCTL_DATA_OUT 0
#define SCSI_IOCTL_DATA_IN 1
#define SCSI_IOCTL_DATA_UNSPECIFIED 2

struct SCSI_ADDRESS {
    ULONG Length;
    UCHAR PortNumber;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
};

struct IO_SCSI_CAPABILITIES {
    ULONG Length;
    ULONG MaximumTransferLength;
    ULONG MaximumPhysicalPages;
    ULONG SupportedAsynchronousEvents;
    ULONG AlignmentMask;
    BYTE TaggedQueuing;
    BYTE AdapterScansDown;
    BYTE AdapterUsesPio;
};

struct SCSI_PASS_THROUGH_DIRECT {
    USHORT Length;
    UCHAR ScsiStatus;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR CdbLength;
    UCHAR SenseInfoLength;
    UCHAR DataIn;
    ULONG DataTransferLength;
    ULONG TimeOutValue;
    PVOID DataBuffer;
    ULONG SenseInfoOffset;
    UCHAR Cdb[16];
};

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD bytesReturned, LPOVERLAPPED overlapped);
