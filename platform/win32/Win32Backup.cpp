// The backup calls: a file's data, holes and named streams (extended
// attributes) read and written as one Win32 backup stream.
#include "win32/Win32Backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "private/iWin32FileObject.h"
#include "win32/Win32CodePage.h"

namespace {

const char kStreamPrefix[] = "user.DosStream.";
const size_t kStreamPrefixLength = sizeof(kStreamPrefix) - 1;
const char kStreamSuffix[] = ":$DATA";
const size_t kStreamSuffixLength = sizeof(kStreamSuffix) - 1;
// The longest name of an extended attribute Linux takes.
constexpr size_t kLargestAttributeName = 255;
// The longest stream name a header may announce; longer ones break the stream.
constexpr DWORD kLargestStreamName = 1024;

void PutLittleEndian(std::string& out, ULONGLONG value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

ULONGLONG GetLittleEndian(const unsigned char* bytes, int count)
{
    ULONGLONG value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

std::string RecordHead(DWORD id, DWORD attributes, ULONGLONG size, const std::u16string& name)
{
    std::string head;
    head.reserve(PlatformStreamHeaderSize + name.size() * 2);
    PutLittleEndian(head, id, 4);
    PutLittleEndian(head, attributes, 4);
    PutLittleEndian(head, size, 8);
    PutLittleEndian(head, name.size() * 2, 4);
    for (char16_t unit : name) {
        PutLittleEndian(head, unit, 2);
    }
    return head;
}

// Both kinds of context live behind the caller's LPVOID.
struct BackupContext {
    virtual ~BackupContext() = default;
};

// One record of a stream being read: its header and name, then content
// from memory, then content from the file.
struct Record {
    std::string head;
    std::string memory;
    ULONGLONG fileOffset = 0;
    ULONGLONG fileLength = 0;
    ULONGLONG position = 0;  // bytes of the record delivered or skipped

    ULONGLONG Size() const { return head.size() + memory.size() + fileLength; }
    ULONGLONG Left() const { return Size() - position; }
};

enum class ReadPhase { Data, Sparse, Streams, End };

struct ReadContext : BackupContext {
    ReadPhase phase = ReadPhase::Data;
    Record record;
    ULONGLONG fileSize = 0;
    ULONGLONG nextExtent = 0;  // where the search for the next data extent starts
    std::vector<std::string> streams;
    size_t nextStream = 0;
    bool listed = false;
    ULONGLONG position = 0;  // bytes delivered or skipped since the start
};

// The named streams' attributes among attribute names, in name order.
std::vector<std::string> StreamsAmong(const std::string& names)
{
    std::vector<std::string> streams;
    for (size_t at = 0; at < names.size();) {
        std::string name(names.c_str() + at);
        at += name.size() + 1;
        bool stream = name.size() > kStreamPrefixLength + kStreamSuffixLength &&
                      name.compare(0, kStreamPrefixLength, kStreamPrefix) == 0 &&
                      name.compare(name.size() - kStreamSuffixLength, kStreamSuffixLength, kStreamSuffix) == 0;
        if (stream) {
            streams.push_back(std::move(name));
        }
    }
    std::sort(streams.begin(), streams.end());
    return streams;
}

// The named streams' attributes of a file, in name order: from the names
// its information question read through this handle when they are still
// up to date, else read now. A file system without user extended
// attributes has none.
std::vector<std::string> ListStreams(int fd, iWin32FileObject& object)
{
    std::string names;
    if (!object.kept.TakeNames(names)) {
        names = iWin32AttributeNamesOf(fd);
    }
    return StreamsAmong(names);
}

// The record of a named stream; false when its attribute went meanwhile.
bool StreamRecord(int fd, const std::string& attribute, Record& record, DWORD& error)
{
    std::string value(PlatformLargestNamedStream + 1, '\0');
    ssize_t size = ::fgetxattr(fd, attribute.c_str(), value.data(), value.size());
    if (size < 0) {
        if (errno == ENODATA) {
            return false;
        }
        error = Win32ErrorFromErrno(errno);
        return false;
    }
    value.resize(static_cast<size_t>(size));
    // The stream's bytes and a zero byte; a value without it is taken whole.
    if (!value.empty() && value.back() == '\0') {
        value.pop_back();
    }
    std::string stream = attribute.substr(kStreamPrefixLength - 1);
    stream[0] = ':';
    record = Record{};
    record.head = RecordHead(BACKUP_ALTERNATE_DATA, STREAM_NORMAL_ATTRIBUTE, value.size(),
                             PlatformWideToUtf16(PlatformUtf8ToWide(stream)));
    record.memory = std::move(value);
    return true;
}

void SparseBlockRecord(ULONGLONG offset, ULONGLONG length, Record& record)
{
    record = Record{};
    record.head = RecordHead(BACKUP_SPARSE_BLOCK, STREAM_NORMAL_ATTRIBUTE, 8 + length, u"");
    PutLittleEndian(record.memory, offset, 8);
    record.fileOffset = offset;
    record.fileLength = length;
}

// The main data's first record: dense, or the header of the sparse blocks.
DWORD DataRecord(int fd, iWin32FileObject& object, ReadContext& context)
{
    iWin32FileStatus status;
    if (!object.kept.Take(iWin32OpenStatus::Backup, status) && !iWin32ExamineDescriptor(fd, status)) {
        return Win32ErrorFromErrno(errno);
    }
    context.fileSize = status.size;
    off_t hole = context.fileSize == 0 ? 0 : ::lseek(fd, 0, SEEK_HOLE);
    bool sparse = hole >= 0 && static_cast<ULONGLONG>(hole) < context.fileSize;
    context.record = Record{};
    if (sparse) {
        context.record.head = RecordHead(BACKUP_DATA, STREAM_SPARSE_ATTRIBUTE, 0, u"");
        context.phase = ReadPhase::Sparse;
        return ERROR_SUCCESS;
    }
    context.record.head = RecordHead(BACKUP_DATA, STREAM_NORMAL_ATTRIBUTE, context.fileSize, u"");
    context.record.fileLength = context.fileSize;
    context.phase = ReadPhase::Streams;
    return ERROR_SUCCESS;
}

// The next data extent, or the last block at the file's length.
void NextSparseRecord(int fd, ReadContext& context)
{
    off_t data =
        context.nextExtent < context.fileSize ? ::lseek(fd, static_cast<off_t>(context.nextExtent), SEEK_DATA) : -1;
    if (data < 0 || static_cast<ULONGLONG>(data) >= context.fileSize) {
        SparseBlockRecord(context.fileSize, 0, context.record);
        context.phase = ReadPhase::Streams;
        return;
    }
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    ULONGLONG end = hole < 0 ? context.fileSize : std::min<ULONGLONG>(static_cast<ULONGLONG>(hole), context.fileSize);
    SparseBlockRecord(static_cast<ULONGLONG>(data), end - static_cast<ULONGLONG>(data), context.record);
    context.nextExtent = end;
}

// Moves to the next record; false at the end of the stream or on failure
// (error set then).
bool NextRecord(int fd, iWin32FileObject& object, ReadContext& context, DWORD& error)
{
    for (;;) {
        switch (context.phase) {
        case ReadPhase::Data:
            if (!object.regular) {
                context.phase = ReadPhase::Streams;
                continue;
            }
            error = DataRecord(fd, object, context);
            return error == ERROR_SUCCESS;
        case ReadPhase::Sparse:
            NextSparseRecord(fd, context);
            return true;
        case ReadPhase::Streams:
            if (!context.listed) {
                context.streams = ListStreams(fd, object);
                context.listed = true;
            }
            while (context.nextStream < context.streams.size()) {
                if (StreamRecord(fd, context.streams[context.nextStream++], context.record, error)) {
                    return true;
                }
                if (error != ERROR_SUCCESS) {
                    return false;
                }
            }
            context.phase = ReadPhase::End;
            continue;
        case ReadPhase::End:
            return false;
        }
    }
}

// Copies (or, without a buffer, passes over) up to count bytes of the
// stream; done tells how many. False with error set on failure.
bool TransferStream(int fd, iWin32FileObject& object, ReadContext& context, BYTE* buffer, ULONGLONG count,
                    ULONGLONG& done, DWORD& error)
{
    done = 0;
    while (done < count) {
        Record& record = context.record;
        if (record.Left() == 0 && !NextRecord(fd, object, context, error)) {
            return error == ERROR_SUCCESS;
        }
        ULONGLONG take = std::min(record.Left(), count - done);
        ULONGLONG headSize = record.head.size();
        ULONGLONG memoryEnd = headSize + record.memory.size();
        if (record.position < memoryEnd) {
            take = std::min(take, memoryEnd - record.position);
            if (buffer != nullptr) {
                const std::string& from = record.position < headSize ? record.head : record.memory;
                ULONGLONG at = record.position < headSize ? record.position : record.position - headSize;
                take = std::min<ULONGLONG>(take, from.size() - at);
                std::memcpy(buffer + done, from.data() + at, take);
            }
        } else if (buffer != nullptr) {
            ssize_t got =
                ::pread(fd, buffer + done, take, static_cast<off_t>(record.fileOffset + record.position - memoryEnd));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                // The file lost data it held when its record began.
                error = got < 0 ? Win32ErrorFromErrno(errno) : ERROR_READ_FAULT;
                return false;
            }
            take = static_cast<ULONGLONG>(got);
        }
        record.position += take;
        context.position += take;
        done += take;
    }
    return true;
}

template <typename Context>
Context* ContextOf(LPVOID* context)
{
    if (*context == nullptr) {
        *context = static_cast<BackupContext*>(new Context());
    }
    return dynamic_cast<Context*>(static_cast<BackupContext*>(*context));
}

BOOL ReleaseContext(LPVOID* context)
{
    delete static_cast<BackupContext*>(*context);
    *context = nullptr;
    return TRUE;
}

// The armed read fault of the tests.
struct ReadFault {
    std::mutex mutex;
    std::atomic<int> times{0};
    ULONGLONG position = 0;
    DWORD error = 0;
};
ReadFault& Fault()
{
    static ReadFault fault;
    return fault;
}

// The error of an armed fault that this read would reach, or 0.
DWORD FaultFor(const ReadContext& context, DWORD count, ULONGLONG& position)
{
    ReadFault& fault = Fault();
    if (fault.times.load(std::memory_order_relaxed) == 0) {
        return ERROR_SUCCESS;
    }
    std::lock_guard<std::mutex> lock(fault.mutex);
    if (fault.times == 0 || fault.position < context.position || fault.position >= context.position + count) {
        return ERROR_SUCCESS;
    }
    --fault.times;
    position = fault.position;
    return fault.error;
}

std::shared_ptr<iWin32FileObject> BackupObject(HANDLE file, bool writing)
{
    std::shared_ptr<iWin32FileObject> object = PlatformReferenceHandleAs<iWin32FileObject>(file);
    if (!object) {
        return nullptr;
    }
    bool allowed = !object->pathOnly && (object->directory || (writing ? object->canWrite : object->canRead));
    if (!allowed) {
        iWin32Fail(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return object;
}

// The stream being written: where its parse stands and what it gathered.
enum class WriteState { Header, Name, Offset, Content, Broken };

struct WriteContext : BackupContext {
    WriteState state = WriteState::Header;
    unsigned char head[PlatformStreamHeaderSize];
    size_t gathered = 0;  // bytes of the header, name or offset gathered
    std::string name;     // UTF-16LE bytes
    DWORD id = 0;
    DWORD nameSize = 0;
    ULONGLONG remaining = 0;
    ULONGLONG dataPosition = 0;  // where the next byte of the main data goes
    unsigned char offset[8];
    std::string attribute;  // the named stream's attribute
    std::string value;      // its bytes so far
};

DWORD RefusedAttributeCode(int error)
{
    switch (error) {
    case ENOTSUP:
        return ERROR_NOT_SUPPORTED;
    case ERANGE:
        return ERROR_FILENAME_EXCED_RANGE;
    default:
        return Win32ErrorFromErrno(error);
    }
}

// The attribute of a stream named ":<name>:$DATA"; 0 or the refusal.
DWORD AttributeOfStream(const std::string& utf16, std::string& attribute)
{
    std::u16string units(utf16.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(utf16[2 * i]) |
                                         (static_cast<unsigned char>(utf16[2 * i + 1]) << 8));
    }
    std::string name = PlatformWideToUtf8(PlatformUtf16ToWide(units));
    bool shaped = name.size() > 1 + kStreamSuffixLength && name[0] == ':' &&
                  ::strcasecmp(name.c_str() + name.size() - kStreamSuffixLength, kStreamSuffix) == 0;
    if (!shaped || name.find('\0') != std::string::npos) {
        return ERROR_INVALID_NAME;
    }
    attribute = kStreamPrefix + name.substr(1, name.size() - 1 - kStreamSuffixLength) + kStreamSuffix;
    return attribute.size() > kLargestAttributeName ? ERROR_FILENAME_EXCED_RANGE : ERROR_SUCCESS;
}

// Whether the file system keeps user extended attributes.
DWORD NamedStreamsWork(int fd)
{
    char probe;
    if (::fgetxattr(fd, "user.DosStream.velmo-probe:$DATA", &probe, sizeof probe) < 0 &&
        (errno == ENOTSUP || errno == EOPNOTSUPP)) {
        return ERROR_NOT_SUPPORTED;
    }
    return ERROR_SUCCESS;
}

// A header and name complete: what the record needs, or why it is refused.
DWORD BeginRecord(int fd, const iWin32FileObject& object, WriteContext& context)
{
    context.id = static_cast<DWORD>(GetLittleEndian(context.head, 4));
    ULONGLONG size = GetLittleEndian(context.head + 8, 8);
    context.remaining = size;
    context.state = WriteState::Content;
    switch (context.id) {
    case BACKUP_DATA:
        context.dataPosition = 0;
        return object.regular ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    case BACKUP_SPARSE_BLOCK:
        if (!object.regular) {
            return ERROR_ACCESS_DENIED;
        }
        if (size < 8) {
            return ERROR_INVALID_DATA;
        }
        context.remaining = size - 8;
        context.state = WriteState::Offset;
        context.gathered = 0;
        return ERROR_SUCCESS;
    case BACKUP_SECURITY_DATA:
        return ERROR_SUCCESS;
    case BACKUP_ALTERNATE_DATA: {
        DWORD status = AttributeOfStream(context.name, context.attribute);
        if (status == ERROR_SUCCESS && size > PlatformLargestNamedStream) {
            status = ERROR_FILE_TOO_LARGE;
        }
        if (status == ERROR_SUCCESS) {
            status = NamedStreamsWork(fd);
        }
        context.value.clear();
        return status;
    }
    case BACKUP_EA_DATA:
    case BACKUP_LINK:
    case BACKUP_PROPERTY_DATA:
    case BACKUP_OBJECT_ID:
    case BACKUP_REPARSE_DATA:
        return ERROR_NOT_SUPPORTED;
    default:
        return ERROR_INVALID_DATA;
    }
}

// The record's content is complete.
DWORD EndRecord(int fd, WriteContext& context)
{
    context.state = WriteState::Header;
    context.gathered = 0;
    if (context.id == BACKUP_ALTERNATE_DATA) {
        context.value.push_back('\0');
        int set = ::fsetxattr(fd, context.attribute.c_str(), context.value.data(), context.value.size(), 0);
        context.value.clear();
        if (set != 0) {
            return RefusedAttributeCode(errno);
        }
        // A stream has no times of its own: a write to any stream of a file
        // is a write to the file, as on NTFS.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        return ::futimens(fd, times) == 0 ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
    }
    if (context.id == BACKUP_SPARSE_BLOCK) {
        // A block without data marks the file's length.
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            return Win32ErrorFromErrno(errno);
        }
        if (static_cast<ULONGLONG>(st.st_size) < context.dataPosition &&
            ::ftruncate(fd, static_cast<off_t>(context.dataPosition)) != 0) {
            return Win32ErrorFromErrno(errno);
        }
    }
    return ERROR_SUCCESS;
}

DWORD WriteData(int fd, WriteContext& context, const BYTE* data, size_t size)
{
    DWORD status = ERROR_SUCCESS;
    for (size_t done = 0; done < size;) {
        ssize_t wrote = ::pwrite(fd, data + done, size - done, static_cast<off_t>(context.dataPosition + done));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            status = wrote < 0 ? Win32ErrorFromErrno(errno) : ERROR_DISK_FULL;
            break;
        }
        done += static_cast<size_t>(wrote);
    }
    context.dataPosition += size;
    return status;
}

DWORD WriteContent(int fd, WriteContext& context, const BYTE* data, size_t size)
{
    context.remaining -= size;
    DWORD status = ERROR_SUCCESS;
    if (context.id == BACKUP_DATA || context.id == BACKUP_SPARSE_BLOCK) {
        status = WriteData(fd, context, data, size);
    } else if (context.id == BACKUP_ALTERNATE_DATA) {
        context.value.append(reinterpret_cast<const char*>(data), size);
    }
    if (context.remaining == 0) {
        DWORD ended = EndRecord(fd, context);
        status = status != ERROR_SUCCESS ? status : ended;
    }
    return status;
}

// Gathers into a part of the context up to its size; true once complete.
bool Gather(unsigned char* into, size_t size, size_t& gathered, const BYTE* data, size_t left, size_t& used)
{
    used = std::min(size - gathered, left);
    std::memcpy(into + gathered, data, used);
    gathered += used;
    return gathered == size;
}

// Consumes what it can of the input; used tells how much. A record that
// ends here is finished (its named stream set).
DWORD WriteStep(int fd, const iWin32FileObject& object, WriteContext& context, const BYTE* data, size_t left,
                size_t& used)
{
    used = 0;
    switch (context.state) {
    case WriteState::Header:
        if (!Gather(context.head, PlatformStreamHeaderSize, context.gathered, data, left, used)) {
            return ERROR_SUCCESS;
        }
        context.nameSize = static_cast<DWORD>(GetLittleEndian(context.head + 16, 4));
        if (context.nameSize > kLargestStreamName || context.nameSize % 2 != 0) {
            context.state = WriteState::Broken;
            return ERROR_INVALID_DATA;
        }
        context.name.clear();
        context.state = WriteState::Name;
        break;
    case WriteState::Name:
        used = std::min<size_t>(context.nameSize - context.name.size(), left);
        context.name.append(reinterpret_cast<const char*>(data), used);
        break;
    case WriteState::Offset:
        if (Gather(context.offset, sizeof context.offset, context.gathered, data, left, used)) {
            context.dataPosition = GetLittleEndian(context.offset, 8);
            context.state = WriteState::Content;
            return context.remaining == 0 ? EndRecord(fd, context) : ERROR_SUCCESS;
        }
        return ERROR_SUCCESS;
    case WriteState::Content:
        used = static_cast<size_t>(std::min<ULONGLONG>(context.remaining, left));
        return WriteContent(fd, context, data, used);
    case WriteState::Broken:
        return ERROR_INVALID_DATA;
    }
    if (context.state != WriteState::Name || context.name.size() < context.nameSize) {
        return ERROR_SUCCESS;
    }
    DWORD status = BeginRecord(fd, object, context);
    if (status != ERROR_SUCCESS) {
        // The header is dropped whole; its content never comes.
        context.state = WriteState::Header;
        context.gathered = 0;
        return status;
    }
    if (context.state == WriteState::Content && context.remaining == 0) {
        return EndRecord(fd, context);
    }
    return ERROR_SUCCESS;
}

// What BackupRead and BackupWrite do before they move bytes: check the
// arguments, release the context on abort, find the file and the context.
// Answers the context to go on with, or null with result set.
template <typename Context>
Context* BeginTransfer(HANDLE file, const BYTE* buffer, DWORD count, LPDWORD done, BOOL abort, LPVOID* context,
                       bool writing, std::shared_ptr<iWin32FileObject>& object, BOOL& result)
{
    if (done != nullptr) {
        *done = 0;
    }
    result = FALSE;
    if (context == nullptr || (buffer == nullptr && count > 0 && !abort)) {
        iWin32Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (abort) {
        result = ReleaseContext(context);
        return nullptr;
    }
    object = BackupObject(file, writing);
    if (!object) {
        return nullptr;
    }
    Context* found = ContextOf<Context>(context);
    if (found == nullptr) {
        iWin32Fail(ERROR_INVALID_PARAMETER);
    }
    return found;
}

BOOL EndTransfer(LPDWORD done, ULONGLONG count)
{
    if (done != nullptr) {
        *done = static_cast<DWORD>(count);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace

uint64_t iWin32NamedStreamsDigest(int fd)
{
    // FNV-1a over each stream's attribute name and value, in name order.
    uint64_t digest = 14695981039346656037ULL;
    auto fold = [&digest](const char* bytes, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            digest = (digest ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ULL;
        }
    };
    std::string value;
    for (const std::string& attribute : StreamsAmong(iWin32AttributeNamesOf(fd))) {
        value.resize(PlatformLargestNamedStream + 1);
        const ssize_t size = ::fgetxattr(fd, attribute.c_str(), value.data(), value.size());
        value.resize(size < 0 ? 0 : static_cast<size_t>(size));
        fold(attribute.c_str(), attribute.size() + 1);
        const uint64_t length = size < 0 ? ~0ULL : static_cast<uint64_t>(size);
        fold(reinterpret_cast<const char*>(&length), sizeof length);
        fold(value.data(), value.size());
    }
    return digest;
}

BOOL BackupRead(HANDLE file, BYTE* buffer, DWORD bytesToRead, LPDWORD bytesRead, BOOL abort, BOOL, LPVOID* context)
{
    std::shared_ptr<iWin32FileObject> object;
    BOOL result = FALSE;
    ReadContext* reading =
        BeginTransfer<ReadContext>(file, buffer, bytesToRead, bytesRead, abort, context, false, object, result);
    if (reading == nullptr) {
        return result;
    }
    int fd = object->fd.Get();
    ULONGLONG done = 0;
    DWORD error = ERROR_SUCCESS;
    ULONGLONG faultAt = 0;
    DWORD fault = FaultFor(*reading, bytesToRead, faultAt);
    if (fault != ERROR_SUCCESS) {
        TransferStream(fd, *object, *reading, nullptr, faultAt - reading->position, done, error);
        return iWin32Fail(fault);
    }
    const bool read = TransferStream(fd, *object, *reading, buffer, bytesToRead, done, error);
    // The data read may have changed the file's access time.
    object->kept.Drop();
    if (!read) {
        return iWin32Fail(error);
    }
    return EndTransfer(bytesRead, done);
}

BOOL BackupSeek(HANDLE file, DWORD lowBytesToSeek, DWORD highBytesToSeek, LPDWORD lowBytesSeeked,
                LPDWORD highBytesSeeked, LPVOID* context)
{
    ULONGLONG skipped = 0;
    auto report = [&]() {
        if (lowBytesSeeked != nullptr) {
            *lowBytesSeeked = static_cast<DWORD>(skipped);
        }
        if (highBytesSeeked != nullptr) {
            *highBytesSeeked = static_cast<DWORD>(skipped >> 32);
        }
    };
    report();
    if (context == nullptr || *context == nullptr) {
        return iWin32Fail(ERROR_INVALID_PARAMETER);
    }
    if (!BackupObject(file, false)) {
        return FALSE;
    }
    ReadContext* reading = dynamic_cast<ReadContext*>(static_cast<BackupContext*>(*context));
    if (reading == nullptr) {
        return iWin32Fail(ERROR_INVALID_PARAMETER);
    }
    ULONGLONG wanted = (static_cast<ULONGLONG>(highBytesToSeek) << 32) | lowBytesToSeek;
    Record& record = reading->record;
    // Only content is passed over, never a header.
    if (record.position >= record.head.size()) {
        skipped = std::min(wanted, record.Left());
        record.position += skipped;
        reading->position += skipped;
    }
    report();
    if (skipped < wanted) {
        return iWin32Fail(ERROR_SEEK);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL BackupWrite(HANDLE file, BYTE* buffer, DWORD bytesToWrite, LPDWORD bytesWritten, BOOL abort, BOOL, LPVOID* context)
{
    std::shared_ptr<iWin32FileObject> object;
    BOOL result = FALSE;
    WriteContext* writing =
        BeginTransfer<WriteContext>(file, buffer, bytesToWrite, bytesWritten, abort, context, true, object, result);
    if (writing == nullptr) {
        return result;
    }
    int fd = object->fd.Get();
    iWin32NoteFileChange();
    size_t done = 0;
    while (done < bytesToWrite || writing->state == WriteState::Broken) {
        size_t used = 0;
        DWORD status = WriteStep(fd, *object, *writing, buffer + done, bytesToWrite - done, used);
        done += used;
        if (status != ERROR_SUCCESS) {
            if (bytesWritten != nullptr) {
                *bytesWritten = static_cast<DWORD>(done);
            }
            return iWin32Fail(status);
        }
    }
    return EndTransfer(bytesWritten, done);
}

void PlatformFailBackupReadAt(ULONGLONG position, DWORD error, int times)
{
    ReadFault& fault = Fault();
    std::lock_guard<std::mutex> lock(fault.mutex);
    fault.position = position;
    fault.error = error;
    fault.times = times;
}
