/*
 * Caches one file's attributes, size and times, and reads them only when a getter first needs
 * them. A getter takes m_lock and calls EnsureRead, which goes through Open to Refresh, where
 * m_information is filled and m_valid set. While m_valid is false, the contents of m_information
 * must not be handed out. The path is kept in one compact buffer, either NUL-terminated UTF-8 or a
 * mark, a count and raw wide characters, and is decoded again on demand. Resetting the path,
 * invalidating, or setting the file times clears m_valid, so the next getter reads the file again.
 */
#include "LFIL/LFIL_FileInfo.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <utility>

#include "COMN/COMN_Win32Exception.h"
#include "LCMN/LCMN_AutoHandles.h"
#include "LCMN/LCMN_SmallCriticalSectionLock.h"
#include "LFIL/LFIL_CreateFile.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_FoldersBeneath.h"
#include "LTIM/LTIM_FiletimeToRwtime.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32Find.h"

namespace {

const wchar_t* const kSource = L"LFIL_FileInfo";

bool IsZero(const FILETIME& time) { return time.dwLowDateTime == 0 && time.dwHighDateTime == 0; }

// The mark before a path held as its wide characters' bytes.
const char kWideMark = static_cast<char>(0xFF);

// The bytes of the path's UTF-8 form, or 0 when a character has none (not a
// Unicode scalar value) or is NUL, which the held form ends with.
size_t Utf8Bytes(const wchar_t* text, size_t length)
{
    // The total leaves out the terminator. For the two characters 'a' and U+00E9 it is 1 + 2 = 3.
    size_t bytes = 0;
    for (size_t i = 0; i < length; ++i) {
        const char32_t c = static_cast<char32_t>(text[i]);
        if (c == 0) {
            return 0;
        } else if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return 0;
        } else if (c < 0x10000) {
            bytes += 3;
        } else if (c <= 0x10FFFF) {
            bytes += 4;
        } else {
            return 0;
        }
    }
    return bytes;
}

// The wide form's count of characters, behind its mark.
uint32_t WideCount(const char* held)
{
    uint32_t count;
    // The count sits at offset 1, which is not aligned for a uint32_t, so it is copied out rather
    // than read through a cast pointer.
    std::memcpy(&count, held + 1, sizeof(count));
    return count;
}

// The bytes of a held path's buffer (see m_path).
size_t HeldBytes(const char* held)
{
    if (held == nullptr) return 0;
    // Mark, count, then characters: three characters of four bytes each take 1 + 4 + 12 = 17
    // bytes. This form has no terminator, so strlen must not be used on it.
    if (*held == kWideMark) return 1 + sizeof(uint32_t) + WideCount(held) * sizeof(wchar_t);
    return std::strlen(held) + 1;
}

std::unique_ptr<char[]> HeldCopy(const char* held)
{
    if (held == nullptr) return nullptr;
    const size_t bytes = HeldBytes(held);
    std::unique_ptr<char[]> copy(new char[bytes]);
    std::memcpy(copy.get(), held, bytes);
    return copy;
}

// The held form of a path (see m_path), in a buffer of its exact size.
std::unique_ptr<char[]> HeldPath(const wchar_t* text, size_t length)
{
    if (length == 0) return nullptr;
    const size_t bytes = Utf8Bytes(text, length);
    // The length is not zero here, so a count of 0 can only mean that UTF-8 cannot hold this text
    // exactly. The raw characters are kept instead, and GetPath gives them back unchanged. The
    // mark byte 0xFF never occurs in UTF-8, so the two forms cannot be confused.
    if (bytes == 0) {
        const uint32_t count = static_cast<uint32_t>(length);
        std::unique_ptr<char[]> held(new char[1 + sizeof(count) + length * sizeof(wchar_t)]);
        held[0] = kWideMark;
        std::memcpy(held.get() + 1, &count, sizeof(count));
        std::memcpy(held.get() + 1 + sizeof(count), text, length * sizeof(wchar_t));
        return held;
    }
    std::unique_ptr<char[]> held(new char[bytes + 1]);
    // Every character outside ASCII adds at least two bytes, so the two numbers are equal only
    // when all characters are below 0x80.
    if (bytes == length) {
        // ASCII, as most paths are: each character its byte.
        for (size_t i = 0; i < length; ++i)
            held[i] = static_cast<char>(text[i]);
        held[length] = '\0';
        return held;
    }
    std::string utf8;
    utf8.reserve(bytes);
    PlatformAppendUtf8(utf8, text, length);
    // The extra byte copied is the terminator from c_str(). The copy relies on the encoder
    // producing exactly as many bytes as Utf8Bytes counted.
    std::memcpy(held.get(), utf8.c_str(), bytes + 1);
    return held;
}

// The path held from its UTF-8 text: an ASCII text is the held form as
// it stands; any other is decoded and held as its wide text is.
std::unique_ptr<char[]> HeldUtf8Path(std::string_view text)
{
    // The held UTF-8 form ends at its first NUL, so the text is cut there. Without a NUL, find
    // gives npos and substr keeps everything.
    text = text.substr(0, text.find('\0'));
    if (text.empty()) return nullptr;
    bool ascii = true;
    for (const char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii) {
        std::wstring wide;
        PlatformAppendWide(wide, text.data(), text.size());
        return HeldPath(wide.data(), wide.size());
    }
    std::unique_ptr<char[]> held(new char[text.size() + 1]);
    std::memcpy(held.get(), text.data(), text.size());
    held[text.size()] = '\0';
    return held;
}

std::unique_ptr<char[]> HeldPath(const wchar_t* text)
{
    return text != nullptr ? HeldPath(text, std::wcslen(text)) : nullptr;
}

[[noreturn]] void Throw(DWORD error, const wchar_t* what, const RWWString& path, int line)
{
    std::wstring text = std::wstring(what) + L" failed for file '" + path.std() + L"'";
    throw COMN_Win32Exception(static_cast<int32_t>(error), text.c_str(), kSource, line);
}

}  // namespace

LFIL_FileInfo::LFIL_FileInfo(const wchar_t* path) : m_path(HeldPath(path)), m_valid(false)
{
    // The zeros are only a defined starting state; m_valid is false, so the first getter replaces
    // them.
    std::memset(&m_information, 0, sizeof(m_information));
}

LFIL_FileInfo::LFIL_FileInfo(const LFIL_FileInfo& other)
    : m_path(HeldCopy(other.m_path.get())), m_information(other.m_information), m_valid(other.m_valid)
{
}

LFIL_FileInfo::LFIL_FileInfo(LFIL_FileInfo&& other)
    : m_path(std::move(other.m_path)), m_information(other.m_information), m_valid(other.m_valid)
{
    // The path has moved away, so the source must no longer offer the information that belonged to
    // it.
    other.m_valid = false;
}

LFIL_FileInfo& LFIL_FileInfo::operator=(const LFIL_FileInfo& other)
{
    if (this != &other) {
        // The copy is made before the old buffer is released, so a failed allocation leaves this
        // object as it was.
        m_path = HeldCopy(other.m_path.get());
        m_information = other.m_information;
        m_valid = other.m_valid;
    }
    return *this;
}

LFIL_FileInfo::~LFIL_FileInfo() = default;

RWWString LFIL_FileInfo::GetPath() const
{
    const char* held = m_path.get();
    std::wstring path;
    if (held == nullptr) return RWWString(std::move(path));
    if (*held == kWideMark) {
        path.resize(WideCount(held));
        std::memcpy(path.data(), held + 1 + sizeof(uint32_t), path.size() * sizeof(wchar_t));
        return RWWString(std::move(path));
    }
    const size_t bytes = std::strlen(held);
    // UTF-8 never has fewer bytes than the decoded text has wide characters, so this reserve is
    // large enough.
    path.reserve(bytes);
    PlatformAppendWide(path, held, bytes);
    return RWWString(std::move(path));
}

bool LFIL_FileInfo::PathIs(std::wstring_view path) const
{
    const char* held = m_path.get();
    // With no held path GetPath gives an empty string, so only an empty argument matches.
    if (held == nullptr || *held == kWideMark) {
        return GetPath().std() == path;
    }
    // An ASCII byte is its character; the first other byte leaves the rest
    // to the decoded path.
    size_t i = 0;
    for (; held[i] != '\0'; ++i) {
        const auto byte = static_cast<unsigned char>(held[i]);
        if (byte >= 0x80) {
            return GetPath().std() == path;
        }
        // The length test comes first so that path[i] stays in range when the argument is shorter
        // than the held path.
        if (i == path.size() || path[i] != static_cast<wchar_t>(byte)) {
            return false;
        }
    }
    // A held path that is only a prefix ends the loop early: "ab" against "abc" stops at i = 2,
    // which is not 3, so the result is false.
    return i == path.size();
}

void LFIL_FileInfo::Open()
{
    LCMN_SmallCriticalSectionLock lock(m_lock);
    const RWWString path = GetPath();
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFile open a folder as well as a file.
    LCMN_AutoHandle file(LFIL_CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr, true));
    if (!file.IsValid()) {
        Throw(GetLastError(), L"LFIL_CreateFile", path, __LINE__);
    }
    Refresh(file.Get());
    // What was opened tells whether it is a folder: no look-up by path again.
    if ((m_information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        m_information.nFileSizeHigh = 0;
        m_information.nFileSizeLow = 0;
    }
}

void LFIL_FileInfo::Refresh(HANDLE file)
{
    // Open and RefreshIfUnread already hold m_lock when they call this, so the lock has to allow
    // the same thread to enter again.
    LCMN_SmallCriticalSectionLock lock(m_lock);
    if (!GetFileInformationByHandle(file, &m_information)) {
        Throw(GetLastError(), L"GetFileInformationByHandle", GetPath(), __LINE__);
    }
    m_valid = true;
    // One missing time is enough to replace all three with those of the directory entry, which is
    // looked up by path and not through the handle.
    if (IsZero(m_information.ftCreationTime) || IsZero(m_information.ftLastAccessTime) ||
        IsZero(m_information.ftLastWriteTime)) {
        WIN32_FIND_DATAW data;
        const RWWString path = GetPath();
        LCMN_AutoFindHandle find(FindFirstFileW(path, &data));
        if (!find.IsValid()) {
            // m_valid was set above, so it is withdrawn before throwing; otherwise the next getter
            // would return the incomplete times.
            m_valid = false;
            Throw(GetLastError(), L"FindFirstFile", path, __LINE__);
        }
        m_information.ftCreationTime = data.ftCreationTime;
        m_information.ftLastAccessTime = data.ftLastAccessTime;
        m_information.ftLastWriteTime = data.ftLastWriteTime;
    }
}

void LFIL_FileInfo::RefreshIfUnread(HANDLE file)
{
    LCMN_SmallCriticalSectionLock lock(m_lock);
    if (!m_valid) {
        Refresh(file);
    }
}

void LFIL_FileInfo::EnsureRead()
{
    // Takes no lock itself: callers hold m_lock across this check and their own read of
    // m_information. If the file cannot be opened or queried, the exception from Open passes
    // through the getter.
    if (!m_valid) {
        Open();
    }
}

void LFIL_FileInfo::GetInformation(BY_HANDLE_FILE_INFORMATION& information)
{
    LCMN_SmallCriticalSectionLock lock(m_lock);
    EnsureRead();
    information = m_information;
}

bool LFIL_FileInfo::IsReadOnly()
{
    LCMN_SmallCriticalSectionLock lock(m_lock);
    EnsureRead();
    return (m_information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

ULONGLONG LFIL_FileInfo::GetSize()
{
    LCMN_SmallCriticalSectionLock lock(m_lock);
    EnsureRead();
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967296 + 5 = 4294967301.
    return (static_cast<ULONGLONG>(m_information.nFileSizeHigh) << 32) + m_information.nFileSizeLow;
}

void LFIL_FileInfo::GetCreationFileTime(FILETIME& time)
{
    LCMN_SmallCriticalSectionLock lock(m_lock);
    EnsureRead();
    time = m_information.ftCreationTime;
}

void LFIL_FileInfo::GetLastAccessFileTime(FILETIME& time)
{
    LCMN_SmallCriticalSectionLock lock(m_lock);
    EnsureRead();
    time = m_information.ftLastAccessTime;
}

void LFIL_FileInfo::GetLastWriteFileTime(FILETIME& time)
{
    LCMN_SmallCriticalSectionLock lock(m_lock);
    EnsureRead();
    time = m_information.ftLastWriteTime;
}

RWTime LFIL_FileInfo::GetCreationTime(bool* failed)
{
    FILETIME time;
    GetCreationFileTime(time);
    return LTIM_FiletimeToRwtime(time, failed);
}

RWTime LFIL_FileInfo::GetLastWriteTime(bool* failed)
{
    FILETIME time;
    GetLastWriteFileTime(time);
    return LTIM_FiletimeToRwtime(time, failed);
}

DWORD LFIL_FileInfo::SetFileTimes(const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite,
                                  const wchar_t* root)
{
    LCMN_SmallCriticalSectionLock lock(m_lock);
    FILETIME times[3];
    // The present times stand in for whichever arguments are null. They are fetched before the
    // file is opened for writing, because that open shares nothing and a read by path would then
    // be refused. A failure in this step throws, while the later ones are returned as error codes.
    GetCreationFileTime(times[0]);
    GetLastAccessFileTime(times[1]);
    GetLastWriteFileTime(times[2]);
    if (creation != nullptr) {
        times[0] = *creation;
    }
    if (lastAccess != nullptr) {
        times[1] = *lastAccess;
    }
    if (lastWrite != nullptr) {
        times[2] = *lastWrite;
    }
    LFIL_FoldersBeneath folders(root != nullptr ? root : L"");
    const RWWString path = GetPath();
    LFIL_NameAt name = LFIL_NameAt::OfPath(path.std());
    if (root != nullptr && !folders.OpenName(path.std(), false, name)) {
        return GetLastError();
    }
    // With a root, the name found through the folders is opened, and a reparse point at its end is
    // opened itself instead of being followed. Without one, the path is used directly and links
    // are followed.
    LCMN_AutoHandle file(LFIL_CreateFileAt(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                           root != nullptr ? FILE_FLAG_OPEN_REPARSE_POINT : 0, true));
    if (!file.IsValid()) {
        return GetLastError();
    }
    if (!SetFileTime(file.Get(), &times[0], &times[1], &times[2])) {
        return GetLastError();
    }
    // The cached times are now out of date, so the next getter reads what the file system actually
    // stored.
    m_valid = false;
    return ERROR_SUCCESS;
}

void LFIL_FileInfo::Reset(RWWString path)
{
    LCMN_SmallCriticalSectionLock lock(m_lock);
    // An empty path is held as null. The old information is cleared along with the path, as it
    // described another file.
    m_path = HeldPath(path.data(), path.length());
    std::memset(&m_information, 0, sizeof(m_information));
    m_valid = false;
}

void LFIL_FileInfo::ResetUtf8(std::string_view path)
{
    LCMN_SmallCriticalSectionLock lock(m_lock);
    // Unlike Reset, an ASCII path is stored here without a detour through wide characters.
    m_path = HeldUtf8Path(path);
    std::memset(&m_information, 0, sizeof(m_information));
    m_valid = false;
}

void LFIL_FileInfo::Invalidate()
{
    LCMN_SmallCriticalSectionLock lock(m_lock);
    // The path stays, so the next getter opens the same file and reads it afresh.
    m_valid = false;
}
