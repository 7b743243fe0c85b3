// Tape drives over image files: the drive table, opening a drive, the tape
// calls and the transfers on a tape handle.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cwctype>
#include <map>

#include "private/iWin32FileObject.h"
#include "private/iWin32Tape.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32PathMap.h"
#include "win32/Win32Security.h"

// ---- the drive table ------------------------------------------------------

PlatformTapeDriveTable::~PlatformTapeDriveTable() = default;

// Drives by upper-case name, so tape0 and TAPE0 are one entry; the mutex guards the map.
struct PlatformMemoryTapeDriveTable::Data {
    std::mutex mutex;
    std::map<std::wstring, PlatformTapeBinding> drives;
};

PlatformMemoryTapeDriveTable::PlatformMemoryTapeDriveTable() : m_data(std::make_unique<Data>()) {}

// Defined here because Data is complete only from this point on, and unique_ptr needs the full
// type to delete it.
PlatformMemoryTapeDriveTable::~PlatformMemoryTapeDriveTable() = default;

DWORD PlatformMemoryTapeDriveTable::Find(const std::wstring& drive, PlatformTapeBinding& binding)
{
    std::lock_guard<std::mutex> lock(m_data->mutex);
    auto it = m_data->drives.find(PlatformUpperCase(drive));
    if (it == m_data->drives.end()) {
        return ERROR_FILE_NOT_FOUND;
    }
    binding = it->second;
    return ERROR_SUCCESS;
}

void PlatformMemoryTapeDriveTable::Bind(const std::wstring& drive, PlatformTapeBinding binding)
{
    std::lock_guard<std::mutex> lock(m_data->mutex);
    m_data->drives[PlatformUpperCase(drive)] = std::move(binding);
}

void PlatformMemoryTapeDriveTable::Unbind(const std::wstring& drive)
{
    std::lock_guard<std::mutex> lock(m_data->mutex);
    m_data->drives.erase(PlatformUpperCase(drive));
}

namespace {

// The installed flag is kept apart from the table because a null table may be installed too, and
// that must also keep a later default out.
struct TableSlot {
    std::mutex mutex;
    std::shared_ptr<PlatformTapeDriveTable> table;
    bool installed = false;
};

// Never destroyed: drives may be opened from static destructors.
TableSlot& Slot()
{
    static TableSlot* slot = new TableSlot();
    return *slot;
}

// "Tape3" -> 3; false for any other name.
bool TapeNumber(const std::wstring& device, DWORD& number)
{
    if (device.size() < 5 || !PlatformNamesEqual(device.substr(0, 4), L"TAPE")) {
        return false;
    }
    number = 0;
    for (size_t i = 4; i < device.size(); ++i) {
        // The limit is tested before the multiplication, so number cannot pass 1000009 and the
        // DWORD does not overflow: Tape1000000 is taken, one more digit is refused.
        if (!std::iswdigit(static_cast<wint_t>(device[i])) || number > 100000) {
            return false;
        }
        number = number * 10 + static_cast<DWORD>(device[i] - L'0');
    }
    return true;
}

}  // namespace

// Hands back the table that was installed before, so a caller can put it back later. After a null
// table no drive is found.
std::shared_ptr<PlatformTapeDriveTable> PlatformSetTapeDriveTable(std::shared_ptr<PlatformTapeDriveTable> table)
{
    TableSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.installed = true;
    std::swap(slot.table, table);
    return table;
}

void PlatformSetDefaultTapeDriveTable(std::shared_ptr<PlatformTapeDriveTable> table)
{
    TableSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.installed) {
        slot.installed = true;
        slot.table = std::move(table);
    }
}

bool PlatformFindTapeBinding(const std::wstring& device, PlatformTapeBinding& binding, DWORD& status)
{
    DWORD number = 0;
    status = ERROR_FILE_NOT_FOUND;
    if (!TapeNumber(device, number)) {
        return false;
    }
    // The slot's lock is held just to copy the pointer. The copy keeps the table alive if another
    // is installed meanwhile, and Find runs outside the lock.
    std::shared_ptr<PlatformTapeDriveTable> table;
    {
        TableSlot& slot = Slot();
        std::lock_guard<std::mutex> lock(slot.mutex);
        table = slot.table;
    }
    if (!table) {
        return false;
    }
    status = table->Find(PlatformUpperCase(device), binding);
    return status == ERROR_SUCCESS;
}

// ---- process-wide drive state ---------------------------------------------

std::mutex& iWin32TapeStateMutex()
{
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

// Takes no lock itself: the caller must hold iWin32TapeStateMutex for as long as it uses the
// reference. A drive seen for the first time gets a default state, and entries are not removed, so
// the state outlives an open handle.
iWin32TapeDriveState& iWin32TapeStateLocked(const std::wstring& drive)
{
    static auto* states = new std::map<std::wstring, iWin32TapeDriveState>();
    return (*states)[PlatformUpperCase(drive)];
}

// The next count calls of this kind on the drive fail with code. A new setting replaces the old
// one, and a count of 0 ends it. With a count of 2, Injected answers code twice and then
// ERROR_SUCCESS.
void PlatformTapeInjectFailure(const std::wstring& drive, PlatformTapeCall call, DWORD code, DWORD count)
{
    iWin32WithTapeState(drive, [&](iWin32TapeDriveState& state) {
        state.failure[static_cast<int>(call)] = code;
        state.failures[static_cast<int>(call)] = count;
    });
}

void PlatformTapeAddErrorCounts(const std::wstring& drive, bool write, DWORD corrected, DWORD uncorrected)
{
    iWin32WithTapeState(drive, [&](iWin32TapeDriveState& state) {
        state.corrected[write ? 1 : 0] += corrected;
        state.uncorrected[write ? 1 : 0] += uncorrected;
    });
}

// These figures change what is reported, not what fits: Write and WriteMarks still measure against
// the binding's capacity. Passing 0 for both goes back to the computed values.
void PlatformTapeReportSpace(const std::wstring& drive, ULONGLONG capacity, ULONGLONG remaining)
{
    iWin32WithTapeState(drive, [&](iWin32TapeDriveState& state) {
        state.reportedCapacity = capacity;
        state.reportedRemaining = remaining;
    });
}

void PlatformTapeResetTestState(const std::wstring& drive)
{
    iWin32WithTapeState(drive, [&](iWin32TapeDriveState& state) { state = iWin32TapeDriveState(); });
}

// ---- the medium -------------------------------------------------------------

DWORD iWin32TapeMedium::Injected(PlatformTapeCall call)
{
    return iWin32WithTapeState(drive, [&](iWin32TapeDriveState& state) -> DWORD {
        int i = static_cast<int>(call);
        if (state.failures[i] == 0) {
            return ERROR_SUCCESS;
        }
        --state.failures[i];
        return state.failure[i];
    });
}

ULONGLONG iWin32TapeMedium::Capacity() const
{
    ULONGLONG reported = iWin32WithTapeState(drive, [](iWin32TapeDriveState& s) { return s.reportedCapacity; });
    return reported != 0 ? reported : binding.capacity;
}

ULONGLONG iWin32TapeMedium::Remaining() const
{
    bool reported = false;
    ULONGLONG remaining = iWin32WithTapeState(drive, [&](iWin32TapeDriveState& s) {
        // Either figure being set counts as a report, so a capacity with 0 remaining describes a
        // full tape.
        reported = s.reportedCapacity != 0 || s.reportedRemaining != 0;
        return s.reportedRemaining;
    });
    if (reported) {
        return remaining;
    }
    ULONGLONG used = image.BytesUsed();
    // The image may already be larger than the binding's capacity; a plain difference would then
    // wrap round to a huge number.
    return used < binding.capacity ? binding.capacity - used : 0;
}

namespace {

void CountBytes(const std::wstring& drive, bool write, DWORD bytes)
{
    iWin32WithTapeState(drive, [&](iWin32TapeDriveState& state) { state.bytes[write ? 1 : 0] += bytes; });
}

}  // namespace

// Moves over the records it delivers and gives the bytes in done even together with an error. With
// 512-byte blocks, a request for 2048 that meets two records and then a mark gives 1024 and
// ERROR_FILEMARK_DETECTED.
DWORD iWin32TapeMedium::Read(BYTE* data, DWORD size, DWORD& done)
{
    done = 0;
    DWORD status = Injected(PlatformTapeCall::Read);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    if (blockSize != 0 && size % blockSize != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    // Without this, an empty request would still enter the loop and could answer with a mark or
    // the end of the data.
    if (blockSize != 0 && size == 0) {
        return ERROR_SUCCESS;
    }
    // Variable blocks: one record; fixed blocks: records of the block size
    // until the request is full.
    for (;;) {
        if (position >= image.EndOfData()) {
            status = ERROR_NO_DATA_DETECTED;
            break;
        }
        iWin32TapeImage::Entry entry = image.At(position);
        if (entry.IsMark()) {
            // The mark is passed over, so the next read starts with what lies behind it.
            ++position;
            status = ERROR_FILEMARK_DETECTED;
            break;
        }
        // The position stays in front of the record, so it can be read again after the block size
        // is changed.
        if (blockSize != 0 && entry.Length() != blockSize) {
            status = ERROR_INVALID_BLOCK_LENGTH;
            break;
        }
        DWORD take = std::min<DWORD>(entry.Length(), size - done);
        status = image.ReadRecord(entry, data + done, take);
        if (status != ERROR_SUCCESS) {
            break;
        }
        ++position;
        done += take;
        // A flagged record is still delivered and passed over, then answered with ERROR_CRC, which
        // goes before ERROR_MORE_DATA.
        if (entry.IsFlagged()) {
            status = ERROR_CRC;
        } else if (take < entry.Length()) {
            // Happens with variable blocks only, as a fixed request has room for whole blocks. A
            // 1000-byte record read into 300 bytes gives its first 300; the next read starts at
            // the following entry, not at the remaining 700.
            status = ERROR_MORE_DATA;
        }
        if (status != ERROR_SUCCESS || blockSize == 0 || done >= size) {
            break;
        }
    }
    CountBytes(drive, false, done);
    return status;
}

// Writing ends the tape at the new data: whatever lay at or behind the position is cut off first.
// On return done is either 0 or size.
DWORD iWin32TapeMedium::Write(const BYTE* data, DWORD size, DWORD& done)
{
    done = 0;
    DWORD status = Injected(PlatformTapeCall::Write);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    if (WriteProtected()) {
        return ERROR_WRITE_PROTECT;
    }
    DWORD record = blockSize != 0 ? blockSize : size;
    // Must come before the division below: with variable blocks an empty request makes record 0.
    if (size == 0) {
        return ERROR_SUCCESS;
    }
    if (size % record != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    // The new data begins at the entry under the position, or at the end of the data. The room is
    // checked before Truncate, so a write that does not fit leaves the old data in place.
    uint64_t start = position < image.EndOfData() ? image.At(position).offset : image.BytesUsed();
    if (start + iWin32TapeImage::RecordBytes(size, record) > binding.capacity) {
        return ERROR_END_OF_MEDIA;
    }
    status = image.Truncate(position);
    if (status == ERROR_SUCCESS) {
        status = image.AppendRecords(data, size, record);
    }
    // Set after an error too, since the image may have been cut short by then and the old position
    // could lie beyond its end.
    position = image.EndOfData();
    if (status == ERROR_SUCCESS) {
        done = size;
        CountBytes(drive, true, done);
    }
    return status;
}

DWORD iWin32TapeMedium::WriteMarks(DWORD count)
{
    if (WriteProtected()) {
        return ERROR_WRITE_PROTECT;
    }
    // Zero marks write nothing and only flush; the position and the data behind it stay as they
    // are.
    if (count == 0) {
        return image.Flush();
    }
    uint64_t start = position < image.EndOfData() ? image.At(position).offset : image.BytesUsed();
    // A mark is counted as four bytes of the image. The 64-bit factor keeps the product from
    // wrapping for a large count: 4 times 0x40000000 would be 0 in 32 bits.
    if (start + 4ull * count > binding.capacity) {
        return ERROR_END_OF_MEDIA;
    }
    DWORD status = image.Truncate(position);
    if (status == ERROR_SUCCESS) {
        status = image.AppendMarks(count);
    }
    position = image.EndOfData();
    return status;
}

// Positions count entries, and a mark is an entry like a record. The moves can change the position
// even when they answer with an error, so a caller must not assume it stayed where it was.
DWORD iWin32TapeMedium::Position(DWORD method, LONGLONG offset)
{
    uint64_t end = image.EndOfData();
    switch (method) {
    case TAPE_REWIND:
        position = 0;
        return ERROR_SUCCESS;
    case TAPE_ABSOLUTE_BLOCK:
    case TAPE_LOGICAL_BLOCK:
        // A negative offset becomes a huge unsigned number here and so stops at the end of the
        // data.
        if (static_cast<uint64_t>(offset) > end) {
            position = end;
            return ERROR_NO_DATA_DETECTED;
        }
        position = static_cast<uint64_t>(offset);
        return ERROR_SUCCESS;
    case TAPE_SPACE_END_OF_DATA:
        position = end;
        return ERROR_SUCCESS;
    case TAPE_SPACE_RELATIVE_BLOCKS:
        if (offset >= 0) {
            // Forwards: a mark on the way stops the spacing behind it.
            uint64_t mark = image.NextMark(position);
            // With the position at 5 and a mark at 7, spacing by 2 stops at 7 in front of the
            // mark; spacing by 3 has a target of 8, crosses the mark and ends at 8 with
            // ERROR_FILEMARK_DETECTED.
            uint64_t target = position + static_cast<uint64_t>(offset);
            if (mark < end && mark < target) {
                position = mark + 1;
                return ERROR_FILEMARK_DETECTED;
            }
            position = std::min(target, end);
            return target > end ? ERROR_NO_DATA_DETECTED : ERROR_SUCCESS;
        } else {
            // Backwards: a mark on the way stops the spacing before it.
            uint64_t back = static_cast<uint64_t>(-offset);
            uint64_t mark = 0;
            // From 8 with a mark at 7, spacing back by 3 finds the mark at a distance of 1 and
            // stops at 7, in front of it.
            if (image.PreviousMark(position, mark) && position - mark <= back) {
                position = mark;
                return ERROR_FILEMARK_DETECTED;
            }
            if (back > position) {
                position = 0;
                return ERROR_BEGINNING_OF_MEDIA;
            }
            position -= back;
            return ERROR_SUCCESS;
        }
    case TAPE_SPACE_FILEMARKS:
        // At most one of the two loops runs, by the sign of offset. Forwards ends behind the last
        // mark counted, backwards in front of it, so 1 followed by -1 ends at the mark that was
        // crossed, not where it began.
        for (LONGLONG i = 0; i < offset; ++i) {
            uint64_t mark = image.NextMark(position);
            if (mark >= end) {
                position = end;
                return ERROR_NO_DATA_DETECTED;
            }
            position = mark + 1;
        }
        for (LONGLONG i = 0; i > offset; --i) {
            uint64_t mark = 0;
            if (!image.PreviousMark(position, mark)) {
                position = 0;
                return ERROR_BEGINNING_OF_MEDIA;
            }
            position = mark;
        }
        return ERROR_SUCCESS;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

// ---- handles ------------------------------------------------------------------

std::shared_ptr<PlatformKernelObject> iWin32TapeHandle::Duplicate(DWORD access, bool sameAccess)
{
    auto copy = std::make_shared<iWin32TapeHandle>();
    // The copy shares the medium, so both handles move one position and use one block size.
    copy->medium = medium;
    copy->overlapped = overlapped;
    if (sameAccess) {
        copy->canRead = canRead;
        copy->canWrite = canWrite;
    } else {
        copy->canRead = (access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
        copy->canWrite = (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
    }
    return copy;
}

namespace {

// Opens the image, creating a blank one where it may; a binding that
// protects the tape opens it for reading only, and so does an image the
// process may not write. A missing image that cannot be made is a blank,
// read-only tape.
DWORD OpenImage(iWin32TapeMedium& medium, iWin32Descriptor& fd, bool& writable)
{
    const char* path = medium.binding.image.c_str();
    writable = false;
    // A file without write permission is a protected tape, also for root
    // (the file calls keep that Windows rule).
    struct stat st;
    // A write bit for owner, group or others is enough to keep the file from counting as
    // read-only. A file that does not exist does not count as read-only either, so it can be
    // created below.
    bool readOnlyFile = ::stat(path, &st) == 0 && (st.st_mode & 0222) == 0;
    if (!medium.binding.writeProtected && !readOnlyFile) {
        fd.Reset(::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
        writable = fd.IsOpen();
    }
    if (!fd.IsOpen()) {
        fd.Reset(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    }
    if (!fd.IsOpen() && errno == ENOENT) {
        fd.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        return fd.IsOpen() ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
    }
    if (!fd.IsOpen()) {
        return Win32ErrorFromErrno(errno);
    }
    // One open of the drive at a time on the whole machine.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        // The lock goes with the open file, so a second open of the image is refused even within
        // this process. It lasts until the descriptor is closed.
        return errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : Win32ErrorFromErrno(errno);
    }
    return ERROR_SUCCESS;
}

}  // namespace

// The return value says whether the name was a bound tape drive; false leaves the name to the
// caller. Success or failure shows in handle, which stays INVALID_HANDLE_VALUE on an error.
bool iWin32OpenTape(LPCWSTR fileName, bool read, bool write, DWORD flags, HANDLE& handle)
{
    if (!PlatformIsDevicePath(fileName)) {
        return false;
    }
    PlatformWindowsPath parsed = PlatformParseWindowsPath(fileName != nullptr ? fileName : L"");
    PlatformTapeBinding binding;
    DWORD status = ERROR_SUCCESS;
    if (parsed.kind != PlatformPathKind::Device || !PlatformFindTapeBinding(parsed.device, binding, status)) {
        return false;
    }
    handle = INVALID_HANDLE_VALUE;
    auto medium = std::make_shared<iWin32TapeMedium>();
    medium->drive = PlatformUpperCase(parsed.device);
    medium->number = static_cast<DWORD>(std::wcstoul(parsed.device.c_str() + 4, nullptr, 10));
    medium->binding = std::move(binding);
    status = medium->Injected(PlatformTapeCall::Open);
    if (status == ERROR_SUCCESS && medium->binding.image.empty()) {
        status = ERROR_NO_MEDIA_IN_DRIVE;
    }
    iWin32Descriptor fd;
    bool writable = false;
    if (status == ERROR_SUCCESS) {
        status = OpenImage(*medium, fd, writable);
    }
    if (status == ERROR_SUCCESS) {
        status = medium->image.Open(std::move(fd), writable);
    }
    if (status != ERROR_SUCCESS) {
        iWin32Fail(status);
        return true;
    }
    auto object = std::make_shared<iWin32TapeHandle>();
    object->medium = std::move(medium);
    // An open that asks for neither right may read; one that asks only for writing may not.
    object->canRead = read || !write;
    object->canWrite = write;
    object->overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
    handle = PlatformInsertHandle(std::move(object));
    SetLastError(ERROR_SUCCESS);
    return true;
}

std::shared_ptr<iWin32TapeHandle> iWin32TapeHandleOf(HANDLE device, DWORD& status)
{
    std::shared_ptr<PlatformKernelObject> object = PlatformReferenceHandle(device);
    auto tape = std::dynamic_pointer_cast<iWin32TapeHandle>(object);
    if (tape) {
        status = ERROR_SUCCESS;
        return tape;
    }
    status = std::dynamic_pointer_cast<iWin32FileObject>(object) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE;
    return nullptr;
}

// False means the object is no tape and nothing was done; the outcome of a transfer is in result.
bool iWin32TapeTransfer(const std::shared_ptr<PlatformKernelObject>& object, void* data, DWORD size, LPDWORD done,
                        LPOVERLAPPED overlapped, bool write, BOOL& result)
{
    auto tape = std::dynamic_pointer_cast<iWin32TapeHandle>(object);
    if (!tape) {
        return false;
    }
    DWORD moved = 0;
    DWORD status = ERROR_ACCESS_DENIED;
    if (write ? tape->canWrite : tape->canRead) {
        std::lock_guard<std::mutex> lock(tape->medium->mutex);
        status = write ? tape->medium->Write(static_cast<const BYTE*>(data), size, moved)
                       : tape->medium->Read(static_cast<BYTE*>(data), size, moved);
    }
    if (done != nullptr) {
        *done = moved;
    }
    // The transfer has already run to its end here; the overlapped case only reports it. A handle
    // opened for overlapped use but called without a structure gets the plain answer.
    if (tape->overlapped && overlapped != nullptr) {
        result = iWin32CompleteOverlapped(overlapped, status, moved);
        return true;
    }
    SetLastError(status);
    result = status == ERROR_SUCCESS ? TRUE : FALSE;
    return true;
}

// ---- the tape calls -------------------------------------------------------------

namespace {

// Runs a tape call on the medium under its lock; the answer is also the
// last error.
template <typename Work>
DWORD OnMedium(HANDLE device, PlatformTapeCall call, Work work)
{
    DWORD status = ERROR_SUCCESS;
    std::shared_ptr<iWin32TapeHandle> tape = iWin32TapeHandleOf(device, status);
    if (tape) {
        // Held through the injected failure and the work, so calls on duplicated handles take
        // turns on the position and block size.
        std::lock_guard<std::mutex> lock(tape->medium->mutex);
        // An injected failure comes before the work, so the medium stays untouched and the call's
        // other arguments are not looked at.
        status = tape->medium->Injected(call);
        if (status == ERROR_SUCCESS) {
            status = work(*tape);
        }
    }
    SetLastError(status);
    return status;
}

}  // namespace

DWORD GetTapeParameters(HANDLE device, DWORD operation, LPDWORD size, LPVOID information)
{
    return OnMedium(device, PlatformTapeCall::GetParameters, [&](iWin32TapeHandle& tape) -> DWORD {
        iWin32TapeMedium& medium = *tape.medium;
        if (size == nullptr || information == nullptr || operation > GET_TAPE_DRIVE_INFORMATION) {
            return ERROR_INVALID_PARAMETER;
        }
        if (operation == GET_TAPE_MEDIA_INFORMATION) {
            // Too small a buffer gets the size it needs and ERROR_MORE_DATA, with nothing written
            // to information.
            if (*size < sizeof(TAPE_GET_MEDIA_PARAMETERS)) {
                *size = sizeof(TAPE_GET_MEDIA_PARAMETERS);
                return ERROR_MORE_DATA;
            }
            auto* media = static_cast<TAPE_GET_MEDIA_PARAMETERS*>(information);
            *media = TAPE_GET_MEDIA_PARAMETERS();
            media->Capacity.QuadPart = static_cast<LONGLONG>(medium.Capacity());
            media->Remaining.QuadPart = static_cast<LONGLONG>(medium.Remaining());
            media->BlockSize = medium.blockSize;
            media->PartitionCount = 1;
            media->WriteProtected = medium.WriteProtected() ? 1 : 0;
            *size = sizeof(TAPE_GET_MEDIA_PARAMETERS);
            return ERROR_SUCCESS;
        }
        if (*size < sizeof(TAPE_GET_DRIVE_PARAMETERS)) {
            *size = sizeof(TAPE_GET_DRIVE_PARAMETERS);
            return ERROR_MORE_DATA;
        }
        auto* drive = static_cast<TAPE_GET_DRIVE_PARAMETERS*>(information);
        *drive = TAPE_GET_DRIVE_PARAMETERS();
        drive->DefaultBlockSize = PlatformTapeDefaultBlockSize;
        drive->MaximumBlockSize = PlatformTapeMaximumBlockSize;
        drive->MinimumBlockSize = PlatformTapeMinimumBlockSize;
        drive->FeaturesLow = TAPE_DRIVE_FIXED_BLOCK | TAPE_DRIVE_VARIABLE_BLOCK | TAPE_DRIVE_TAPE_CAPACITY |
                             TAPE_DRIVE_TAPE_REMAINING | TAPE_DRIVE_WRITE_PROTECT | TAPE_DRIVE_GET_ABSOLUTE_BLK |
                             TAPE_DRIVE_GET_LOGICAL_BLK;
        drive->FeaturesHigh = TAPE_DRIVE_HIGH_FEATURES;
        *size = sizeof(TAPE_GET_DRIVE_PARAMETERS);
        return ERROR_SUCCESS;
    });
}

DWORD SetTapeParameters(HANDLE device, DWORD operation, LPVOID information)
{
    return OnMedium(device, PlatformTapeCall::SetParameters, [&](iWin32TapeHandle& tape) -> DWORD {
        if (information == nullptr || operation > SET_TAPE_DRIVE_INFORMATION) {
            return ERROR_INVALID_PARAMETER;
        }
        // Accepted without effect: the drive information is not looked at.
        if (operation == SET_TAPE_DRIVE_INFORMATION) {
            return ERROR_SUCCESS;
        }
        DWORD size = static_cast<TAPE_SET_MEDIA_PARAMETERS*>(information)->BlockSize;
        // A size of 0 selects variable blocks and is let past the range check. The new size also
        // counts for handles duplicated from this one.
        if (size != 0 && (size < PlatformTapeMinimumBlockSize || size > PlatformTapeMaximumBlockSize)) {
            return ERROR_INVALID_PARAMETER;
        }
        tape.medium->blockSize = size;
        return ERROR_SUCCESS;
    });
}

DWORD SetTapePosition(HANDLE device, DWORD method, DWORD, DWORD offsetLow, DWORD offsetHigh, BOOL)
{
    return OnMedium(device, PlatformTapeCall::SetPosition, [&](iWin32TapeHandle& tape) {
        // The two halves make one signed number, so a move backwards needs the high half filled:
        // 0xFFFFFFFF and 0xFFFFFFFE give -2, while 0 and 0xFFFFFFFE give 4294967294.
        LONGLONG offset = static_cast<LONGLONG>((static_cast<ULONGLONG>(offsetHigh) << 32) | offsetLow);
        return tape.medium->Position(method, offset);
    });
}

// Both position types give the same entry number; they differ only in the partition, 1 for the
// logical and 0 for the absolute one.
DWORD GetTapePosition(HANDLE device, DWORD positionType, LPDWORD partition, LPDWORD offsetLow, LPDWORD offsetHigh)
{
    return OnMedium(device, PlatformTapeCall::GetPosition, [&](iWin32TapeHandle& tape) -> DWORD {
        if (partition == nullptr || offsetLow == nullptr || offsetHigh == nullptr ||
            positionType > TAPE_LOGICAL_POSITION) {
            return ERROR_INVALID_PARAMETER;
        }
        *partition = positionType == TAPE_LOGICAL_POSITION ? 1 : 0;
        *offsetLow = static_cast<DWORD>(tape.medium->position);
        *offsetHigh = static_cast<DWORD>(tape.medium->position >> 32);
        return ERROR_SUCCESS;
    });
}

DWORD WriteTapemark(HANDLE device, DWORD type, DWORD count, BOOL)
{
    return OnMedium(device, PlatformTapeCall::WriteTapemark, [&](iWin32TapeHandle& tape) -> DWORD {
        // Setmarks are refused; the other types are written as one kind of mark.
        if (type == TAPE_SETMARKS) {
            return ERROR_INVALID_FUNCTION;
        }
        if (!tape.canWrite) {
            return ERROR_ACCESS_DENIED;
        }
        return tape.medium->WriteMarks(count);
    });
}
