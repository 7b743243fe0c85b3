#pragma once
// What the tape calls, the transfers and the drive's SCSI answers share: the
// drive's process-wide test state and counters, one open of a drive (its
// image, lock, position and block size) and the handles on it.
#include <memory>
#include <mutex>
#include <string>

#include "private/iWin32Descriptor.h"
#include "private/iWin32TapeImage.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Tape.h"

// Kept per drive name for the process's life.
struct iWin32TapeDriveState {
    DWORD failure[static_cast<int>(PlatformTapeCall::Count)] = {};
    DWORD failures[static_cast<int>(PlatformTapeCall::Count)] = {};
    ULONGLONG bytes[2] = {};  // read, written
    DWORD corrected[2] = {};
    DWORD uncorrected[2] = {};
    ULONGLONG reportedCapacity = 0;
    ULONGLONG reportedRemaining = 0;
};

// Runs work on the drive's state under the one lock of all drive states.
template <typename Work>
auto iWin32WithTapeState(const std::wstring& drive, Work work);
std::mutex& iWin32TapeStateMutex();
iWin32TapeDriveState& iWin32TapeStateLocked(const std::wstring& drive);

template <typename Work>
auto iWin32WithTapeState(const std::wstring& drive, Work work)
{
    std::lock_guard<std::mutex> lock(iWin32TapeStateMutex());
    return work(iWin32TapeStateLocked(drive));
}

// One open of a bound drive, shared by the handle and its duplicates.
class iWin32TapeMedium {
public:
    std::wstring drive;  // "TAPE0"
    DWORD number = 0;    // N of TapeN
    PlatformTapeBinding binding;
    iWin32TapeImage image;
    std::mutex mutex;  // the calls on the medium, one at a time
    uint64_t position = 0;
    DWORD blockSize = PlatformTapeDefaultBlockSize;  // 0: variable blocks

    // The injected failure of the call, or 0.
    DWORD Injected(PlatformTapeCall call);
    bool WriteProtected() const { return binding.writeProtected || !image.Writable(); }
    ULONGLONG Capacity() const;
    ULONGLONG Remaining() const;

    DWORD Read(BYTE* data, DWORD size, DWORD& done);
    DWORD Write(const BYTE* data, DWORD size, DWORD& done);
    DWORD WriteMarks(DWORD count);
    DWORD Position(DWORD method, LONGLONG offset);
};

class iWin32TapeHandle : public PlatformKernelObject {
public:
    std::shared_ptr<iWin32TapeMedium> medium;
    bool canRead = false;
    bool canWrite = false;
    bool overlapped = false;

    std::shared_ptr<PlatformKernelObject> Duplicate(DWORD access, bool sameAccess) override;
};

// Opens \\.\TapeN when the table binds the drive: true with the handle (or
// INVALID_HANDLE_VALUE and the last error); false for any other device.
bool iWin32OpenTape(LPCWSTR fileName, bool read, bool write, DWORD flags, HANDLE& handle);
// ReadFile and WriteFile on the object of a handle: true with the call's
// result when it is a tape handle.
bool iWin32TapeTransfer(const std::shared_ptr<PlatformKernelObject>& object, void* data, DWORD size, LPDWORD done,
                        LPOVERLAPPED overlapped, bool write, BOOL& result);
// The tape handle, or null with the tape call's answer: ERROR_NOT_SUPPORTED
// for a device the table does not bind, ERROR_INVALID_HANDLE for the rest.
std::shared_ptr<iWin32TapeHandle> iWin32TapeHandleOf(HANDLE device, DWORD& status);

// Completes an overlapped transfer at once: the record holds the status
// (Internal) and bytes (InternalHigh), its event is set, and the call
// answers FALSE with ERROR_IO_PENDING, as every overlapped transfer does.
BOOL iWin32CompleteOverlapped(LPOVERLAPPED overlapped, DWORD status, DWORD bytes);
