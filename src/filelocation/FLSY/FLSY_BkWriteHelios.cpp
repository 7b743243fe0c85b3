#include "FLSY/FLSY_BkWriteHelios.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "COMN/COMN_MessageText.h"
#include "FLSY/FLSY_Settings.h"
#include "private/iFLSY_Companions.h"
#include "private/iFLSY_ForkFile.h"
#include "private/iFLSY_HeldTemporaries.h"
#include "private/iFLSY_MacStreams.h"
#include "private/iFLSY_Report.h"
#include "win32/Win32Backup.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"

namespace {

const wchar_t kFile[] = L"FLSY_BkWriteHelios";
constexpr int kRecordAttempts = 16;
constexpr DWORD kRecordRetrySleep = 335;
// Where the zeros of a gap in a kept fork may end at the furthest: 16 MiB.
constexpr uint64_t kLargestGapEnd = uint64_t{1} << 24;

// The ".rsrc" folders this process made, by path (a Helios server makes
// them otherwise, as files appear in their folder): no server has written a
// record in them, and none is waited for there. The latest 4,096: a
// retrieve goes through its folders one after another.
class MadeResourceFolders {
public:
    bool Has(const std::wstring& folder)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_folders.count(folder) != 0;
    }
    void Add(const std::wstring& folder)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_folders.insert(folder).second) {
            return;
        }
        m_order.push_back(folder);
        if (m_order.size() > kKept) {
            m_folders.erase(m_order.front());
            m_order.pop_front();
        }
    }

private:
    static constexpr size_t kKept = 4096;
    std::mutex m_lock;
    std::unordered_set<std::wstring> m_folders;
    std::deque<std::wstring> m_order;
};

MadeResourceFolders& MadeFolders()
{
    static MadeResourceFolders* folders = new MadeResourceFolders();
    return *folders;
}

uint64_t NowMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

FLSY_BkWriteHelios::FLSY_BkWriteHelios() = default;

FLSY_BkWriteHelios::~FLSY_BkWriteHelios() { FLSY_BkWriteHelios::Close(); }

void FLSY_BkWriteHelios::Open(const LFIL_NameAt& target, DWORD attributes, bool, bool calculateCRC, bool isFile,
                              ARCH_ErrorInjector* injector)
{
    FLSY_BkWriteSFM::Open(target, attributes, false, calculateCRC, isFile, injector);
    m_openTime = NowMs();
}

FLSY_BkWriteSFM::Disposition FLSY_BkWriteHelios::Dispose(const BYTE* header, const wchar_t*& reason)
{
    const FLSY_StreamHeader fields = FLSY_StreamHeader::From(header);
    if (fields.id == BACKUP_SPARSE_BLOCK && m_lastKept != 0) {
        return ExtendKept(header, fields, reason);
    }
    m_lastKept = 0;
    if (fields.id == BACKUP_DATA || fields.id == BACKUP_SECURITY_DATA || fields.id == BACKUP_SPARSE_BLOCK) {
        return Disposition::Write;
    }
    if (fields.id != BACKUP_ALTERNATE_DATA) {
        reason = L"got unrecognized stream type";
        return Disposition::Skip;
    }
    const uint32_t entryId = iFLSY_MacStreamEntryId(header);
    reason = entryId == 0 ? L"got unrecognized alternate data stream" : iFLSY_RefusedMacStream(header, entryId);
    if (reason != nullptr) {
        return Disposition::Skip;
    }
    m_collecting = entryId;
    m_collected.clear();
    return Disposition::Keep;
}

// A sparse block belongs to the stream before it: one that follows a kept
// Macintosh stream carries more of that stream, at its offset, with zeros
// for the gap. The stream goes back to collecting.
FLSY_BkWriteSFM::Disposition FLSY_BkWriteHelios::ExtendKept(const BYTE* header, const FLSY_StreamHeader& fields,
                                                            const wchar_t*& reason)
{
    uint64_t offset = 0;
    for (int i = 7; i >= 0; --i) {
        offset = (offset << 8) | header[PlatformStreamHeaderSize + fields.nameSize + i];
    }
    const uint64_t largest = m_lastKept == FLSY_EntryFinderInfo ? sizeof(AfpInfo) : UINT32_MAX;
    // The zeros of a gap are held here until the fork is written: a gap may
    // end no further than a resource fork's data reaches (offsets of 24
    // bits), so that a few bytes of stream cannot make the writer hold
    // gigabytes. Bytes that come are kept up to a fork's largest size.
    const bool gapTooFar = offset > KeptBuffer(m_lastKept).size() && offset > kLargestGapEnd;
    if (gapTooFar || offset > largest || fields.size - 8 > largest - offset) {
        reason = L"it would make its Macintosh fork too large";
        return Disposition::Skip;
    }
    m_collecting = m_lastKept;
    m_lastKept = 0;
    m_collected.swap(KeptBuffer(m_collecting));
    m_collected.resize(std::max<uint64_t>(m_collected.size(), offset), 0);
    return Disposition::Keep;
}

std::vector<BYTE>& FLSY_BkWriteHelios::KeptBuffer(uint32_t entryId)
{
    switch (entryId) {
    case FLSY_EntryFinderInfo:
        return m_afpInfo;
    case FLSY_EntryComment:
        return m_comment;
    default:
        return m_resourceFork;
    }
}

void FLSY_BkWriteHelios::Keep(const BYTE* data, size_t count)
{
    // The buffer grows with the bytes that come, whatever the header said.
    m_collected.insert(m_collected.end(), data, data + count);
    if (m_collecting == FLSY_EntryResourceFork && GetCalculateCRC()) {
        UpdateCRC(data, count);
    }
}

void FLSY_BkWriteHelios::Kept()
{
    switch (m_collecting) {
    case FLSY_EntryFinderInfo:
        m_hasAfpInfo = true;
        break;
    case FLSY_EntryComment:
        // UTF-16 units: an odd last byte is no character.
        m_collected.resize(m_collected.size() / 2 * 2);
        m_hasComment = true;
        break;
    case FLSY_EntryResourceFork:
        m_hasResourceFork = true;
        break;
    default:
        m_collected.clear();
        m_collecting = 0;
        return;
    }
    KeptBuffer(m_collecting).swap(m_collected);
    m_collected.clear();
    m_lastKept = m_collecting;
    m_collecting = 0;
}

std::wstring FLSY_BkWriteHelios::ShownPath() const { return FLSY_GetHeliosResourcePath(GetPath()); }

std::wstring FLSY_BkWriteHelios::Shown() const { return L"the resource file " + ShownPath(); }

bool FLSY_BkWriteHelios::ReadServerRecord(const LFIL_NameAt& resource, HeliosInfo& record, size_t& size)
{
    size = 0;
    for (int attempt = 1; attempt <= kRecordAttempts; ++attempt) {
        const iFLSY_ForkFile file = iFLSY_OpenForkFile(resource, L"resource file");
        DWORD error = file.error;
        if (error == ERROR_CANT_ACCESS_FILE) {
            // Not one the server is yet to write: it is not waited for.
            FailForks(error, file.fault);
            return false;
        }
        DWORD got = 0;
        if (file.handle != INVALID_HANDLE_VALUE) {
            if (!::ReadFile(file.handle, &record, sizeof record, &got, nullptr)) {
                error = ::GetLastError();
            } else if (got < HeliosInfo::kShortSize) {
                error = ERROR_BAD_FORMAT;
            }
            ::CloseHandle(file.handle);
        }
        if (error == 0) {
            size = got;
            return true;
        }
        // A record the server has not written (yet) is no failure of the
        // write: the resource file is written without the server's field,
        // and the writer's error stays for what it could not write.
        if (attempt == 1 || attempt == kRecordAttempts) {
            iFLSY_Log(attempt == 1 ? 'W' : 'E', kFile, __LINE__,
                      L"Failed to read Helios resource file, " + ShownPath() + L", rc = " + std::to_wstring(error));
        }
        if (attempt < kRecordAttempts) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kRecordRetrySleep));
        }
    }
    return true;
}

bool FLSY_BkWriteHelios::WaitForServerRecord(const LFIL_NameAt& resource, HeliosInfo& record, size_t& size)
{
    const uint64_t elapsed = NowMs() - m_openTime;
    if (FLSY_WaitBeforeReadingHeliosResourceFork() > elapsed) {
        iFLSY_Debug(kFile, __LINE__,
                    L"FLSY_BkWriteHelios::Write() for " + GetPath() + L" took " + std::to_wstring(elapsed) +
                        L" milli-seconds.");
        std::this_thread::sleep_for(std::chrono::milliseconds(FLSY_WaitBeforeReadingHeliosResourceFork()));
    }
    return ReadServerRecord(resource, record, size);
}

void FLSY_BkWriteHelios::WriteResourceFile()
{
    iFLSY_Companions companions(FLSY_BackupFactory::KindHelios);
    LFIL_NameAt resource;
    bool made = false;
    if (!companions.MakeOf(GetTarget(), resource, made)) {
        const DWORD error = ::GetLastError();
        FailForks(error, companions.FolderFault(GetTarget(), GetPath(), error));
        return;
    }
    // A folder this process made holds no record of a server: none is
    // waited for there.
    const std::wstring folder = resource.path.substr(0, resource.path.find_last_of(L"\\/") + 1);
    HeliosInfo serverRecord{};
    size_t serverBytes = 0;
    if (made) {
        MadeFolders().Add(folder);
    } else if (!MadeFolders().Has(folder) && !WaitForServerRecord(resource, serverRecord, serverBytes)) {
        return;
    }

    DWORD error = 0;
    HANDLE file = CreateFileForBackup(resource, false, true, true, error, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        FailForks(error, Shown() + L" cannot be written: " + COMN_SystemText(error));
        return;
    }
    if (PlatformKindOfOpened(file) != PlatformOpenedFile) {
        ::CloseHandle(file);
        FailForks(ERROR_CANT_ACCESS_FILE, Shown() + L" is not a regular file");
        return;
    }
    // The restore of a file whose resource file lies in a ".rsrc" folder
    // that has become a link since puts nothing in place.
    iFLSY_NoteForksWritten(GetTarget());
    AfpInfo afpInfo;
    afpInfo.Init();
    std::copy_n(m_afpInfo.begin(), std::min(m_afpInfo.size(), sizeof afpInfo), reinterpret_cast<BYTE*>(&afpInfo));
    std::u16string comment(m_comment.size() / 2, u'\0');
    std::copy_n(m_comment.begin(), comment.size() * 2, reinterpret_cast<BYTE*>(comment.data()));
    HeliosInfo record{};
    const size_t recordSize = FLSY_AfpInfoToHeliosInfo(afpInfo, comment.data(), static_cast<int>(comment.size()),
                                                       m_resourceFork.size(), GetCreationTime(), record);
    if (serverBytes > 0) {
        std::memcpy(record.serverField, serverRecord.serverField, sizeof record.serverField);
    }
    std::vector<BYTE> bytes(reinterpret_cast<const BYTE*>(&record),
                            reinterpret_cast<const BYTE*>(&record) + recordSize);
    if (!m_resourceFork.empty()) {
        bytes.resize(HeliosInfo::kResourceForkOffset, 0);
        bytes.insert(bytes.end(), m_resourceFork.begin(), m_resourceFork.end());
    }
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        const DWORD writeError = ::GetLastError() != 0 ? ::GetLastError() : ERROR_DISK_FULL;
        iFLSY_Log('E', kFile, __LINE__,
                  L"Disk write error, file " + ShownPath() + L"." + iFLSY_StatusText(writeError));
        FailForks(writeError, Shown() + L" could not be written whole: " + COMN_SystemText(writeError));
    }
    ApplyFileTimes(file);
    if (!::CloseHandle(file)) {
        const DWORD closeError = ::GetLastError();
        FailForks(closeError, Shown() + L" could not be written whole: " + COMN_SystemText(closeError));
    }
}

void FLSY_BkWriteHelios::Finish()
{
    if (!IsOpen()) {
        return;
    }
    if (m_hasAfpInfo || m_hasComment || m_hasResourceFork) {
        WriteResourceFile();
    }
    FLSY_BkWriteSFM::Finish();
}

void FLSY_BkWriteHelios::Close()
{
    m_collecting = 0;
    m_lastKept = 0;
    m_collected.clear();
    m_afpInfo.clear();
    m_comment.clear();
    m_resourceFork.clear();
    m_hasAfpInfo = m_hasComment = m_hasResourceFork = false;
    FLSY_BkWriteSFM::Close();
}
