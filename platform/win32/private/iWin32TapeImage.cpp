#include "private/iWin32TapeImage.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "win32/Win32Error.h"

namespace {

const size_t kScanWindow = 64 * 1024;

uint32_t WordAt(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

void PutWord(BYTE* p, uint32_t word)
{
    p[0] = static_cast<BYTE>(word);
    p[1] = static_cast<BYTE>(word >> 8);
    p[2] = static_cast<BYTE>(word >> 16);
    p[3] = static_cast<BYTE>(word >> 24);
}

// Reads the image's words through one window, so that a scan of many small
// records costs one read per window.
class WordReader {
public:
    WordReader(int fd, uint64_t size) : m_fd(fd), m_size(size), m_window(kScanWindow) {}

    // False at the end of the file or when fewer than four bytes remain.
    bool Read(uint64_t at, uint32_t& word)
    {
        if (at + 4 > m_size) {
            return false;
        }
        if (at < m_start || at + 4 > m_start + m_length) {
            ssize_t got = ::pread(m_fd, m_window.data(), m_window.size(), static_cast<off_t>(at));
            if (got < 4) {
                return false;
            }
            m_start = at;
            m_length = static_cast<size_t>(got);
        }
        word = WordAt(m_window.data() + (at - m_start));
        return true;
    }

private:
    int m_fd;
    uint64_t m_size;
    std::vector<BYTE> m_window;
    uint64_t m_start = 0;
    size_t m_length = 0;
};

DWORD WriteAll(int fd, const struct iovec* parts, int count, uint64_t at)
{
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        total += parts[i].iov_len;
    }
    ssize_t written = ::pwritev(fd, parts, count, static_cast<off_t>(at));
    if (written < 0) {
        return Win32ErrorFromErrno(errno);
    }
    return static_cast<size_t>(written) == total ? ERROR_SUCCESS : ERROR_DISK_FULL;
}

}  // namespace

uint32_t iWin32TapeImage::StepOf(uint32_t word)
{
    if (word == kMark) {
        return 4;
    }
    uint32_t length = word & kLengthMask;
    return 8 + length + (length & 1);
}

void iWin32TapeImage::Add(uint64_t offset, uint32_t word)
{
    uint32_t step = StepOf(word);
    if (!m_runs.empty()) {
        Run& last = m_runs.back();
        if (last.word == word && last.offset + last.count * last.step == offset) {
            ++last.count;
            ++m_count;
            m_end = offset + step;
            return;
        }
    }
    m_runs.push_back(Run{m_count, 1, offset, word, step});
    ++m_count;
    m_end = offset + step;
}

DWORD iWin32TapeImage::Open(iWin32Descriptor fd, bool writable)
{
    m_fd = std::move(fd);
    m_writable = writable;
    m_runs.clear();
    m_count = 0;
    m_end = 0;
    return Scan();
}

DWORD iWin32TapeImage::Scan()
{
    struct stat st;
    if (::fstat(m_fd.Get(), &st) != 0) {
        return Win32ErrorFromErrno(errno);
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    WordReader reader(m_fd.Get(), size);
    uint64_t at = 0;
    uint32_t word = 0;
    while (reader.Read(at, word) && word != kEndOfMedium) {
        if (word != kMark) {
            uint32_t trailer = 0;
            uint32_t step = StepOf(word);
            // Only the standard classes (good and flagged data) are records;
            // a record whose closing length is missing or differs was torn.
            if ((word & ~(kErrorFlag | kLengthMask)) != 0 || !reader.Read(at + step - 4, trailer) || trailer != word) {
                break;
            }
        }
        Add(at, word);
        at = m_end;
    }
    return ERROR_SUCCESS;
}

size_t iWin32TapeImage::RunOf(uint64_t address) const
{
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), address,
                               [](uint64_t a, const Run& run) { return a < run.first; });
    return static_cast<size_t>(it - m_runs.begin()) - 1;
}

iWin32TapeImage::Entry iWin32TapeImage::At(uint64_t address) const
{
    const Run& run = m_runs[RunOf(address)];
    return Entry{run.offset + (address - run.first) * run.step, run.word};
}

DWORD iWin32TapeImage::ReadRecord(const Entry& entry, BYTE* data, DWORD size) const
{
    size_t wanted = std::min<size_t>(size, entry.Length());
    size_t done = 0;
    while (done < wanted) {
        ssize_t got = ::pread(m_fd.Get(), data + done, wanted - done, static_cast<off_t>(entry.offset + 4 + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got < 0 ? Win32ErrorFromErrno(errno) : ERROR_CRC;
        }
        done += static_cast<size_t>(got);
    }
    return ERROR_SUCCESS;
}

DWORD iWin32TapeImage::Truncate(uint64_t address)
{
    if (address >= m_count) {
        return ERROR_SUCCESS;
    }
    uint64_t offset = address == 0 ? 0 : At(address).offset;
    if (::ftruncate(m_fd.Get(), static_cast<off_t>(offset)) != 0) {
        return Win32ErrorFromErrno(errno);
    }
    size_t keep = address == 0 ? 0 : RunOf(address);
    m_runs.resize(keep + (address == 0 ? 0 : 1));
    if (!m_runs.empty()) {
        Run& last = m_runs.back();
        last.count = address - last.first;
        if (last.count == 0) {
            m_runs.pop_back();
        }
    }
    m_count = address;
    m_end = offset;
    return ERROR_SUCCESS;
}

uint64_t iWin32TapeImage::RecordBytes(DWORD size, DWORD recordLength)
{
    if (recordLength == 0 || size == 0) {
        return 0;
    }
    uint64_t whole = size / recordLength;
    uint64_t rest = size % recordLength;
    return whole * StepOf(recordLength) + (rest != 0 ? StepOf(static_cast<uint32_t>(rest)) : 0);
}

DWORD iWin32TapeImage::AppendRecords(const BYTE* data, DWORD size, DWORD recordLength)
{
    // One vector write per record: length, data, pad, length.
    static const BYTE kPad = 0;
    uint64_t at = m_end;
    for (DWORD done = 0; done < size;) {
        uint32_t length = std::min<DWORD>(recordLength, size - done);
        BYTE head[4];
        PutWord(head, length);
        struct iovec parts[4] = {
            {head, 4}, {const_cast<BYTE*>(data + done), length}, {const_cast<BYTE*>(&kPad), length & 1u}, {head, 4}};
        DWORD status = WriteAll(m_fd.Get(), parts, 4, at);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        Add(at, length);
        at = m_end;
        done += length;
    }
    return ERROR_SUCCESS;
}

DWORD iWin32TapeImage::AppendMarks(DWORD count)
{
    for (DWORD i = 0; i < count; ++i) {
        BYTE word[4] = {0, 0, 0, 0};
        struct iovec part = {word, 4};
        DWORD status = WriteAll(m_fd.Get(), &part, 1, m_end);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        Add(m_end, kMark);
    }
    return ERROR_SUCCESS;
}

DWORD iWin32TapeImage::Flush()
{
    return ::fdatasync(m_fd.Get()) == 0 || errno == EINVAL ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
}

uint64_t iWin32TapeImage::NextMark(uint64_t from) const
{
    if (from >= m_count) {
        return m_count;
    }
    for (size_t i = RunOf(from); i < m_runs.size(); ++i) {
        if (m_runs[i].word == kMark) {
            return std::max(from, m_runs[i].first);
        }
    }
    return m_count;
}

bool iWin32TapeImage::PreviousMark(uint64_t before, uint64_t& mark) const
{
    if (before == 0 || m_runs.empty()) {
        return false;
    }
    uint64_t last = std::min(before, m_count) - 1;
    for (size_t i = RunOf(last) + 1; i-- > 0;) {
        const Run& run = m_runs[i];
        if (run.word == kMark) {
            mark = std::min(last, run.first + run.count - 1);
            return true;
        }
    }
    return false;
}
