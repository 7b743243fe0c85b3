/*
 * Writes, verifies, retrieves and discards archives kept as file copies on a disk medium, in
 * folders named medium\job\number. WriteArchive claims a numbered folder, notes it in m_started,
 * writes two metadata files beside it and copies the pending files; VerifyArchive and
 * RetrieveArchive read the copies back and compare CRCs. All three pass a Copy to
 * CopyFileWithStreams, which moves the data and reports size, CRC and times. ClaimArchiveDirectory
 * or CheckArchiveDirectory must set the folder members before a path inside the archive is built.
 * DiscardArchive removes only what m_started says this object's last write made.
 */
#include "EDSK/EDSK_RawDiskIO.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "AELM/AELM_SaveSet.h"
#include "AMDM/AMDM_SaveSetNotifyGuard.h"
#include "ARCH/ARCH_ErrorInjector.h"
#include "ARCH/ARCH_Messages.h"
#include "EDSK/EDSK_DiskMedium.h"
#include "FLSY/FLSY_BackupFactory.h"
#include "FLSY/FLSY_RestoreTarget.h"
#include "LFIL/LFIL_CreateFile.h"
#include "LFIL/LFIL_DirectoryTree.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_FolderTimes.h"
#include "LFIL/LFIL_FoldersBeneath.h"
#include "LFIL/LFIL_NotFound.h"
#include "LFIL/LFIL_PathName.h"
#include "LTIM/LTIM_FiletimeToRwtime.h"
#include "locations/EDSK_DiskLocation.h"
#include "private/iEDSK_Log.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Time.h"
#include "win32/Win32Volume.h"

namespace {

const wchar_t kFile[] = L"EDSK_RawDiskIO";
constexpr DWORD kEncryptedAttribute = 0x4000;
constexpr DWORD kPersistentAcls = 0x8;
// Makings of the job's folder one claim tries when it finds it missing.
constexpr int kJobDirectoryTries = 3;

std::mutex g_setupLock;
std::function<void(ARCH_ErrorInjector&)> g_injectorSetup;

std::wstring StatusText(const ARCH_ErrorCode& status) { return PlatformUtf8ToWide(status.ToString()); }

std::wstring Combine(const std::wstring& first, const std::wstring& second)
{
    return LFIL_CombinePath(first.c_str(), second.c_str(), L'\\').std();
}

// A zero time stands for "not given": CopyFileWithStreams then takes the source's own last-write
// time.
bool IsZero(const FILETIME& time) { return time.dwLowDateTime == 0 && time.dwHighDateTime == 0; }

FILETIME FileTimeOf(const RWTime& time) { return PlatformFileTimeFromValue(LTIM_RwtimeToFiletime(time)); }

// The RWTime of a file time, clipped into range with the warning.
RWTime Clipped(const FILETIME& time, const wchar_t* what, const std::wstring& path)
{
    bool failed = false;
    RWTime converted = LTIM_FiletimeToRwtime(time, &failed);
    if (failed) {
        iEDSK_Log('W', kFile, __LINE__,
                  std::wstring(what) + L" of file " + path + L" out of range. Clipping to nearest in-range value.");
    }
    return converted;
}

// The private error-injection entry of one copy; tests may arm it.
class PrivateInjector {
public:
    PrivateInjector()
    {
        m_entry.InitPrivate(nullptr);
        // The setup runs with the lock held, so it must not call SetInjectorSetup itself: the
        // mutex is not recursive.
        std::lock_guard<std::mutex> hold(g_setupLock);
        if (g_injectorSetup) {
            g_injectorSetup(m_entry);
        }
    }
    ~PrivateInjector() { m_entry.AssertPrivate(); }
    ARCH_ErrorInjector* Get() { return &m_entry; }

private:
    ARCH_ErrorInjector m_entry{};
};

// The result of a pass whose files were all handled: some failed, some
// only warned, or none.
ARCH_ErrorCode Overall(uint32_t failed, uint32_t warned)
{
    // Failures outrank warnings: one failed and five warned files give the failure message.
    if (failed > 0) {
        return ARCH_ErrorCode(ARCH_MSG_SOME_FILES_FAILED, ARCH_KindLogic);
    }
    return warned > 0 ? ARCH_ErrorCode(ARCH_MSG_SOME_FILES_WARNED, ARCH_KindLogic) : ARCH_ErrorCode();
}

const EDSK_DiskLocation* DiskLocation(const AMDM_MediumLocation::Ptr& location)
{
    return dynamic_cast<const EDSK_DiskLocation*>(location.Get());
}

// The archived last-write time of a folder: its copy's, unless the copy's
// differs from the catalogue's to the second, as in archives written while
// a copied folder's time still moved as the archive's files went into it;
// then the catalogue's.
FILETIME ArchivedFolderTime(const FILETIME& copyTime, const AELM_ArchiveFileInstance& file)
{
    // WriteFiles sets the CRC and the modified date together, so without a CRC there is no
    // recorded date to compare with and the copy's time is taken.
    if (!file.HasCrc() || LTIM_IsRecordedTime(copyTime, file.modifiedDateWhenArchived())) {
        return copyTime;
    }
    return FileTimeOf(file.modifiedDateWhenArchived());
}

// Sets the folders' recorded times now that their contents are in place.
void SetFolderTimes(LFIL_FolderTimes& folders, const wchar_t* what)
{
    for (const LFIL_FolderTimes::Failure& failure : folders.Apply()) {
        iEDSK_Log('E', kFile, __LINE__,
                  std::wstring(what) + failure.path + L", but couldn't set its last-write time." +
                      StatusText(ARCH_ErrorCode(failure.error, ARCH_KindDisk)));
    }
}

// A name or folder that is not there (any more).
bool IsMissing(const ARCH_ErrorCode& status)
{
    // The kind is checked first because a message code of another kind could have the same number
    // as a Windows "not found" error.
    return status.IsDiskError() && LFIL_IsNotFound(static_cast<DWORD>(status.GetCode()));
}

// Tests hold a raw write at its start, before it claims its folder, as
// they hold a tape's or a .bkf's: delay point 0 of the error-injection
// entry named by the medium (\\server\share\, with its backslash: the
// disk medium's .bkf media I/O holds the entry of its folder without it
// from mount to dismount). Inert unless the configuration allows the test
// tool's table.
void WaitAtArchiveDelayPoint(const std::wstring& medium)
{
    ARCH_ErrorInjector* entry = ARCH_ErrorInjector::Attach(medium.c_str(), false);
    entry->Delay(ARCH_DelayArchive).Wait();
    ARCH_ErrorInjector::Detach(entry);
}

// what: the file itself, or its fork file (its path given).
ARCH_ErrorCode OverwriteDenied(const std::wstring& path, const std::wstring& what = L"the file")
{
    iEDSK_Log('W', kFile, __LINE__,
              L"Cannot write to file " + path + L" because " + what + L" already exists and overwrite is disabled.");
    return ARCH_ErrorCode(ARCH_MSG_OVERWRITE_DENIED, ARCH_KindLogic);
}

}  // namespace

void EDSK_RawDiskIO::SetInjectorSetup(std::function<void(ARCH_ErrorInjector&)> setup)
{
    // Guards against a copy that is just calling the setup in its PrivateInjector.
    std::lock_guard<std::mutex> hold(g_setupLock);
    g_injectorSetup = std::move(setup);
}

EDSK_RawDiskIO::EDSK_RawDiskIO(const std::wstring& mediumDirectory) : m_mediumDirectory(mediumDirectory) {}

EDSK_RawDiskIO::~EDSK_RawDiskIO() = default;

uint64_t EDSK_RawDiskIO::EstimateArchiveSize(uint64_t bytes, uint32_t files, uint32_t directories)
{
    // One entry more than files and folders is counted, so 3 files and 2 folders cost 6 times
    // kEntryOverhead on top of their bytes. The counts are widened first, so their sum cannot wrap
    // at 32 bits.
    return bytes + uint64_t(kEntryOverhead) * (uint64_t(files) + directories + 1);
}

uint64_t EDSK_RawDiskIO::GetSpaceLeftAfterArchive(uint64_t bytes, uint32_t files, uint32_t directories,
                                                  uint64_t available)
{
    const uint64_t need = EstimateArchiveSize(bytes, files, directories) + kBlockSize;
    // Never wraps below zero: with 100 bytes available and a need of 150 the answer is 0. One more
    // block is kept back beyond the estimate.
    return available > need ? available - need : 0;
}

uint32_t EDSK_RawDiskIO::GetLabelSize(uint32_t& size)
{
    size = kBlockSize;
    return 0;
}

uint32_t EDSK_RawDiskIO::GetRemainingCapacity(uint64_t& bytes)
{
    bytes = 0;
    return 0;
}

uint32_t EDSK_RawDiskIO::SetDevice(const wchar_t* device, bool forWrite)
{
    // Only a device to be written is probed; for reading, or without a name, the call succeeds
    // without touching the disk.
    if (!forWrite || device == nullptr) {
        return 0;
    }
    return EDSK_DiskMedium::ProbeWritable(device);
}

// Makes a job name into a single path component, so that the job's folder lies directly in the
// medium's: "a\b:c" becomes "a_b_c" and ".." becomes "_". Different names may end up the same, as
// "a:b" and "a/b" do; their archives then share a job folder under different numbers.
std::wstring EDSK_RawDiskIO::SafeFolderName(const std::wstring& name)
{
    if (name.empty() || name == L"." || name == L"..") {
        return L"_";
    }
    std::wstring safe = name;
    for (wchar_t& c : safe) {
        if (c == L'\\' || c == L'/' || c == L':' || c < 0x20 || c == 0x7F) {
            c = L'_';
        }
    }
    return safe;
}

// Accepts only paths that stay below the folder they are joined to. "a\b" passes; "\a", "c:a",
// "a\..\b" and "a\\b" do not. The copy paths of write, verify and retrieve all depend on this
// check.
bool EDSK_RawDiskIO::IsPlainRelativePath(const std::wstring& path)
{
    if (path.empty() || LFIL_IsSeparator(path.front()) || path.find(L':') != std::wstring::npos) {
        return false;
    }
    size_t start = 0;
    // The end position itself is included so that a trailing separator is seen: for "a\" the
    // second turn starts at 2, finds an empty part and refuses the path.
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !LFIL_IsSeparator(path[end])) {
            ++end;
        }
        const std::wstring part = path.substr(start, end - start);
        if (part.empty() || part == L"." || part == L"..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Asks for the length first and converts in a second call. The text's length is passed, so no
// terminator is counted. An empty result means either empty input or a failed conversion, which is
// logged.
std::string EDSK_RawDiskIO::ToUtf8(const std::wstring& text)
{
    if (text.empty()) {
        return std::string();
    }
    const int needed =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(needed > 0 ? static_cast<size_t>(needed) : 0, '\0');
    if (needed < 1 || ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                                            needed, nullptr, nullptr) != needed) {
        iEDSK_Log('E', kFile, __LINE__, L"Unable to convert to UTF-8, error " + std::to_wstring(::GetLastError()));
        return std::string();
    }
    return bytes;
}

namespace {

// A metadata file of an archive: <job folder>\<name>.<archive number>.txt.
std::wstring MetadataPath(const std::wstring& jobDirectory, const wchar_t* name, const std::wstring& number)
{
    // For number 3 the name "meta1" gives meta1.3.txt in the job's folder, next to the archive
    // folder 3 and not inside it.
    return Combine(jobDirectory, name) + L"." + number + L".txt";
}

// The order matters: the first name takes the header metadata and carries the mark set in
// MakeArchiveDirectory, the second takes the root path.
const wchar_t* const kMetadataNames[] = {L"meta1", L"rootpath"};
// The header metadata's key whose value is the archive's id.
const wchar_t kArchiveIdKey[] = L"Physical Archive Id";

// Whether the header metadata names the archive by its id.
bool NamesArchive(const std::vector<std::wstring>& metadata, const std::wstring& archiveId)
{
    // The list alternates keys and values; a last key without a value is not looked at.
    for (size_t i = 0; i + 1 < metadata.size(); i += 2) {
        if (metadata[i] == kArchiveIdKey && metadata[i + 1] == archiveId) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Tries the numbers from 1 upwards and takes the first one whose folder it can create itself.
// Creating a folder succeeds for only one caller, so of two writers after the same number one gets
// ERROR_ALREADY_EXISTS and goes on to the next. Any other error ends the search.
ARCH_ErrorCode EDSK_RawDiskIO::ClaimArchiveDirectory(const std::wstring& name, bool& madeJobDirectory)
{
    m_jobDirectory = Combine(m_mediumDirectory, name);
    madeJobDirectory = false;
    // Shared by all the numbers of this claim, not renewed for each, which bounds how often the
    // job's folder is made again.
    int jobDirectoryTries = kJobDirectoryTries;
    for (int i = 1; i <= kMaxArchives; ++i) {
        m_archiveNumber = std::to_wstring(i);
        m_archiveDirectory = Combine(m_jobDirectory, m_archiveNumber);
        // Metadata left behind by a folder that is gone also makes the number taken:
        // WriteMetadataFile creates its files with CREATE_NEW and would fail on them after the
        // claim.
        if (MetadataExists()) {
            continue;
        }
        const DWORD error = CreateArchiveDirectory(jobDirectoryTries, madeJobDirectory);
        if (error == ERROR_SUCCESS) {
            return ARCH_ErrorCode();
        }
        if (error != ERROR_ALREADY_EXISTS) {
            iEDSK_Log('E', kFile, __LINE__,
                      L"Unable to create archive directory " + m_archiveDirectory +
                          StatusText(ARCH_ErrorCode(error, ARCH_KindDisk)));
            return ARCH_ErrorCode(ARCH_MSG_ARCHIVE_NOT_CREATED, ARCH_KindLogic);
        }
    }
    iEDSK_Log('E', kFile, __LINE__,
              L"Unable to create new archive directory. Last name tried was " + m_archiveDirectory);
    return ARCH_ErrorCode(ARCH_MSG_ARCHIVE_EXISTS, ARCH_KindLogic);
}

DWORD EDSK_RawDiskIO::CreateArchiveDirectory(int& jobDirectoryTries, bool& madeJobDirectory)
{
    // The job's folder may go between its making and the archive folder's
    // (the discard of another writer's archive removes it when empty).
    while (!::CreateDirectoryW(m_archiveDirectory.c_str(), nullptr)) {
        const DWORD error = ::GetLastError();
        // Counted down after the comparison: starting from 3, the job's folder is made up to three
        // times and the archive folder is tried up to four times. An error other than a missing
        // folder returns at once.
        if (!LFIL_IsNotFound(error) || jobDirectoryTries-- <= 0) {
            return error;
        }
        if (!MakeJobDirectory(madeJobDirectory)) {
            // Relies on the last error as MakeJobDirectory left it, so no other call may come
            // between the two.
            return ::GetLastError();
        }
    }
    return ERROR_SUCCESS;
}

// Succeeds when the folder is there afterwards, whoever made it. The flag is only ever raised:
// over several tries it tells whether this write made the folder at least once, and a folder found
// in place leaves it as it was.
bool EDSK_RawDiskIO::MakeJobDirectory(bool& made)
{
    if (::CreateDirectoryW(m_jobDirectory.c_str(), nullptr)) {
        made = true;
        return true;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
        return true;
    }
    // The medium's folder itself is missing: made with the job's.
    if (LFIL_IsNotFound(error) && LFIL_CreateDirectoryTree(m_jobDirectory.c_str())) {
        made = true;
        return true;
    }
    return false;
}

bool EDSK_RawDiskIO::MetadataExists() const
{
    for (const wchar_t* name : kMetadataNames) {
        if (LFIL_Exists(MetadataPath(m_jobDirectory, name, m_archiveNumber).c_str())) {
            return true;
        }
    }
    return false;
}

// Makes sure the archive folder is still the one this write created, or creates it again under the
// same number. Moving to another number is not possible here, since the save set's location
// already names this one.
bool EDSK_RawDiskIO::ReclaimArchiveDirectory()
{
    if (m_started.StillMade()) {
        return true;
    }
    // The job's folder may have gone with the archive folder, and may go
    // again while it is made: the claim's tries.
    int jobDirectoryTries = kJobDirectoryTries;
    bool madeJobDirectory = false;
    const DWORD error = CreateArchiveDirectory(jobDirectoryTries, madeJobDirectory);
    // ERROR_ALREADY_EXISTS is a failure here, unlike in the claim: a folder now at that name was
    // made by somebody else.
    if (error != ERROR_SUCCESS) {
        iEDSK_Log('E', kFile, __LINE__,
                  L"The archive directory " + m_archiveDirectory +
                      L" went during the write and is not this write's any more" +
                      StatusText(ARCH_ErrorCode(error, ARCH_KindDisk)));
        return false;
    }
    // The new folder has an identity of its own, so the one noted before must be replaced and
    // recorded again.
    NoteMade(madeJobDirectory);
    return true;
}

void EDSK_RawDiskIO::NoteMade(bool madeJobDirectory)
{
    // The job's folder is noted as parent only if this write made it; one that was there before is
    // not claimed as this write's own.
    if (m_started.SetMade(m_archiveDirectory) && (!madeJobDirectory || m_started.SetParent(m_jobDirectory))) {
        RecordStart();
        return;
    }
    // Without its identity nothing of the write can be told from what
    // another put in its place: the write names nothing it made, nor keeps
    // the record of a folder made before (gone, its name leads elsewhere
    // now), and a discard removes nothing.
    const DWORD error = ::GetLastError();
    iEDSK_Log('W', kFile, __LINE__,
              L"Unable to examine the archive directory " + m_archiveDirectory + L" just made" +
                  StatusText(ARCH_ErrorCode(error, ARCH_KindDisk)));
    // Read out before m_started is replaced, because the old record is still to be forgotten under
    // this id.
    const std::wstring archiveId = m_started.GetArchiveId();
    m_started = AMDM_StartedArchive(archiveId, m_mediumDirectory);
    AMDM_StartedArchive::Forget(archiveId);
}

void EDSK_RawDiskIO::RecordStart() const
{
    // Both metadata paths go into a copy of the notes, before the files exist, so the stored
    // record already covers what the write will create. m_started itself learns of each file only
    // when WriteMetadataFile has created it.
    AMDM_StartedArchive recorded = m_started;
    std::vector<std::wstring> metadata;
    for (const wchar_t* name : kMetadataNames) {
        metadata.push_back(MetadataPath(m_jobDirectory, name, m_archiveNumber));
    }
    recorded.SetCompanions(std::move(metadata));
    recorded.Record();
}

// Takes a recorded location apart and sets the three folder members from it, as
// ClaimArchiveDirectory does for a new archive. Succeeds only if the folder exists now.
bool EDSK_RawDiskIO::CheckArchiveDirectory(const std::wstring& name, const std::wstring& location)
{
    // The recorded location must name a folder exactly two levels below
    // the medium's: "J\N" of plain names.
    const size_t split = location.find_last_of(L"\\/");
    // First and last separator must be the same one: "Job\3" gives the job folder "Job" and number
    // "3", while "Job\3\x" and a lone "Job" are refused.
    const bool plain =
        split != std::wstring::npos && IsPlainRelativePath(location) && location.find_first_of(L"\\/") == split;
    // Set even for a location that is refused, since the message below names it.
    m_archiveDirectory = Combine(m_mediumDirectory, location);
    if (plain) {
        m_jobDirectory = Combine(m_mediumDirectory, location.substr(0, split));
        m_archiveNumber = location.substr(split + 1);
        if (LFIL_IsDirectory(m_archiveDirectory.c_str())) {
            return true;
        }
    }
    iEDSK_Log('E', kFile, __LINE__,
              L"Unable to verify archive directory " + m_archiveDirectory + L" for job " + name + L" on device " +
                  m_mediumDirectory);
    return false;
}

// Writes UTF-8 with a byte order mark, one item per line. With keyValue the items are taken in
// pairs: A, 1, B, 2 gives the lines A=1 and B=2. An existing file is never overwritten.
ARCH_ErrorCode EDSK_RawDiskIO::WriteMetadataFile(const wchar_t* name, const std::vector<std::wstring>& list,
                                                 bool keyValue)
{
    const std::wstring path = MetadataPath(m_jobDirectory, name, m_archiveNumber);
    HANDLE file =
        LFIL_CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr, true);
    if (file == INVALID_HANDLE_VALUE) {
        return ARCH_ErrorCode(::GetLastError(), ARCH_KindTape);
    }
    // Noted as soon as the file exists, before anything is in it, so that a discard also knows of
    // a half-written one.
    m_started.AddCompanion(path);
    std::string bytes = "\xEF\xBB\xBF";
    ARCH_ErrorCode status;
    for (size_t i = 0; i < list.size(); ++i) {
        bytes += ToUtf8(list[i]);
        if (keyValue) {
            // Steps on to the value. An odd count leaves a key without one: the loop ends, what
            // was gathered is still written, and the call returns ERROR_BAD_FORMAT.
            if (++i == list.size()) {
                status.Set(ERROR_BAD_FORMAT, ARCH_KindLogic);
                break;
            }
            bytes += "=" + ToUtf8(list[i]);
        }
        bytes += "\r\n";
    }
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        // A short write may come without an error code; it is then reported as a full disk, so
        // that a failure never carries code 0.
        const DWORD error = ::GetLastError() != 0 ? ::GetLastError() : ERROR_DISK_FULL;
        ::CloseHandle(file);
        return ARCH_ErrorCode(error, ARCH_KindTape);
    }
    // A failed close counts as a failed write, although all the bytes were accepted before.
    if (!::CloseHandle(file)) {
        return ARCH_ErrorCode(::GetLastError(), ARCH_KindTape);
    }
    return status;
}

// Decides whether copies carry security information. If the volume cannot be asked the answer is
// false: the pass goes on without it instead of failing.
bool EDSK_RawDiskIO::VolumeKeepsAcls()
{
    const std::wstring root =
        LFIL_StripTrailingBackslashes(LFIL_GetPathRoot(m_mediumDirectory.c_str()).data()).std() + L"\\";
    wchar_t volumeName[128];
    wchar_t systemName[64];
    DWORD serial = 0;
    DWORD longest = 0;
    DWORD flags = 0;
    if (!::GetVolumeInformationW(root.c_str(), volumeName, 128, &serial, &longest, &flags, systemName, 64)) {
        iEDSK_Log('E', kFile, __LINE__,
                  L"Failed to get volume info for " + root +
                      StatusText(ARCH_ErrorCode(::GetLastError(), ARCH_KindDisk)));
        return false;
    }
    return (flags & kPersistentAcls) != 0;
}

// Copies copy.source to copy.target with its streams and fills in the times, byte count, CRC and
// skipped streams. Used in all directions: into the archive, out of it, and for verifying, where
// the target is left at its default and only the count and CRC are looked at. An error before the
// copy loop leaves count and CRC as they were.
ARCH_ErrorCode EDSK_RawDiskIO::CopyFileWithStreams(Copy& copy)
{
    PrivateInjector injector;
    std::unique_ptr<FLSY_BackupRead> reader = FLSY_BackupFactory::CreateReader(copy.source.c_str());
    if (!reader) {
        iEDSK_Log('E', kFile, __LINE__, L"Got a NULL reader pointer.");
        return ARCH_ErrorCode(ARCH_MSG_NO_FILE_SYSTEM_ACCESS, ARCH_KindConfig);
    }
    reader->Open(copy.source.c_str(), copy.includeSecurity ? FLSY_BackupRead::kIncludeSecurity : 0, false,
                 injector.Get());
    if (reader->IsError()) {
        return ARCH_ErrorCode(reader->GetLastError(), ARCH_KindDisk);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // Asked of the reader's open handle and not of the path, so attributes and times belong to the
    // very file being read.
    if (!::GetFileInformationByHandle(reader->GetHandle(), &info)) {
        const ARCH_ErrorCode status(::GetLastError(), ARCH_KindDisk);
        iEDSK_Log('E', kFile, __LINE__,
                  L"SEQM_GetFileInfo() failed for file '" + copy.source + L"'." + StatusText(status));
        return status;
    }
    if ((info.dwFileAttributes & kEncryptedAttribute) != 0) {
        iEDSK_Log('E', kFile, __LINE__, L"Encrypted files cannot be archived (yet). File path: " + copy.source);
        return ARCH_ErrorCode(ARCH_MSG_ENCRYPTED_FILE, ARCH_KindLogic);
    }
    // A time set by the caller wins: WriteFiles presets it for files that already have a recorded
    // date. Either way the copy gets this time and the caller finds it here afterwards.
    if (IsZero(copy.lastWrite)) {
        copy.lastWrite = info.ftLastWriteTime;
    }
    copy.creation = info.ftCreationTime;
    std::unique_ptr<FLSY_BackupWrite> writer = FLSY_BackupFactory::CreateWriter(copy.target.path.c_str());
    if (!writer) {
        iEDSK_Log('E', kFile, __LINE__, L"Got a NULL writer pointer.");
        return ARCH_ErrorCode(ARCH_MSG_NO_FILE_SYSTEM_ACCESS, ARCH_KindConfig);
    }
    writer->Open(copy.target, info.dwFileAttributes, copy.includeSecurity, true, copy.isFile, injector.Get());
    if (writer->IsError()) {
        return ARCH_ErrorCode(writer->GetLastError(), ARCH_KindDisk);
    }
    writer->SetFileTimes(info.ftCreationTime, info.ftLastAccessTime, copy.lastWrite);

    ARCH_ErrorCode status;
    // Made with the first copy and kept for the following ones. Leaving it uninitialised is
    // enough, as only the bytes just read are passed on.
    if (!m_copyBuffer) {
        m_copyBuffer = std::make_unique_for_overwrite<BYTE[]>(kCopyBuffer);
    }
    BYTE* const buffer = m_copyBuffer.get();
    while (reader->IsMoreData()) {
        const DWORD got = reader->Read(kCopyBuffer, buffer);
        // A Helios file without a resource file ends with error 38 and no
        // more data, as the tape formats take it: its last bytes are written.
        if (!reader->EndedNormally()) {
            status.Set(reader->GetLastError(), ARCH_KindDisk);
            break;
        }
        // An empty read is a proper end only if the reader also says it has no more; otherwise the
        // loop would turn forever without progress.
        if (got == 0) {
            if (!reader->IsMoreData()) {
                break;
            }
            // More data claimed but none delivered: the stream ends here.
            status.Set(ERROR_HANDLE_EOF, ARCH_KindDisk);
            break;
        }
        writer->Write(got, buffer);
        if (writer->IsError()) {
            status.Set(writer->GetLastError(), ARCH_KindDisk);
            break;
        }
    }
    // Finished after a failed read or write as well, so the byte count and CRC are set for every
    // copy that reached the loop.
    copy.bytes = writer->FinishAndGetBytes();
    // The first error is the one reported; a writer's error from finishing counts only if nothing
    // failed before.
    if (!status.IsError() && writer->IsError()) {
        status.Set(writer->GetLastError(), ARCH_KindDisk);
    }
    copy.crc = writer->GetCRC();
    copy.skipped = writer->GetSkippedStreams();
    return status;
}

ARCH_ErrorCode EDSK_RawDiskIO::ArchiveOneFile(AELM_ArchiveFileInstance& file, size_t rootLength, bool includeSecurity,
                                              std::unique_ptr<LFIL_FoldersBeneath>& targets, Copy& copy)
{
    const std::wstring archived = file.pathName().std();
    // The root's length is cut off: with the root "C:\Data\" of 8 characters, "C:\Data\a\b.txt"
    // becomes "a\b.txt". A path no longer than the root gives an empty string, which the check
    // below refuses.
    const std::wstring relative = rootLength < archived.size() ? archived.substr(rootLength) : std::wstring();
    // WriteFiles has just given the file this location, so changing it here does not touch one
    // recorded earlier.
    auto* location = const_cast<EDSK_DiskLocation*>(DiskLocation(file.GetLocation()));
    if (location == nullptr) {
        iEDSK_Log('E', kFile, __LINE__, L"Failed dynamic cast of file location.");
        return ARCH_ErrorCode(ARCH_MSG_INVALID_LOCATION_RECORD, ARCH_KindLogic);
    }
    if (!IsPlainRelativePath(relative)) {
        iEDSK_Log('E', kFile, __LINE__, L"Archived path " + archived + L" does not lie below the archive's root.");
        return ARCH_ErrorCode(ARCH_MSG_INVALID_LOCATION_RECORD, ARCH_KindLogic);
    }
    // Kept relative to the archive folder; ArchivedCopyPath joins the two again for verifying and
    // retrieving.
    location->SetPath(relative);
    copy.source = file.GetPath();
    copy.includeSecurity = includeSecurity;
    copy.isFile = file.IsFile();
    // On this first try a missing folder is returned without a log entry, because it may be cured
    // below; the second try logs it.
    const ARCH_ErrorCode status = CopyIntoArchive(*targets, relative, archived, copy, true);
    if (!IsMissing(status)) {
        return status;
    }
    // A folder the walk holds was removed: the folders are reached (and
    // made) again from the archive folder's path, as for a new write, while
    // that folder is this write's own.
    if (!ReclaimArchiveDirectory()) {
        return status;
    }
    targets = std::make_unique<LFIL_FoldersBeneath>(m_archiveDirectory);
    return CopyIntoArchive(*targets, relative, archived, copy, false);
}

// Opens the target's folder, refuses a name already taken, copies, and cleans up after a failure.
// With triedAgainWhenMissing set, a missing folder is left to the caller to deal with.
ARCH_ErrorCode EDSK_RawDiskIO::CopyIntoArchive(LFIL_FoldersBeneath& targets, const std::wstring& relative,
                                               const std::wstring& archived, Copy& copy, bool triedAgainWhenMissing)
{
    // The target is named in its folder, held open from the archive folder
    // down (and made on the way): files come sorted by path, so most find
    // their folder held by the file before. What lies at the name, in any
    // letter case, comes with it.
    const std::wstring target = Combine(m_archiveDirectory, relative);
    DWORD kind = INVALID_FILE_ATTRIBUTES;
    if (!targets.OpenBelowRoot(relative, target, true, copy.target, &kind)) {
        const ARCH_ErrorCode status(::GetLastError(), ARCH_KindDisk);
        if (triedAgainWhenMissing && IsMissing(status)) {
            return status;
        }
        iEDSK_Log('E', kFile, __LINE__,
                  L"Unable to create directory within archive. Directory was " + LFIL_PathName(target).GetDirectory() +
                      L" File was " + archived + StatusText(status));
        return status;
    }
    // The archive folder is new: only an earlier entry of this archive can
    // have made the target (a folder also by holding an earlier file).
    const bool existed = m_written.count(relative) != 0 || (!copy.isFile && kind != INVALID_FILE_ATTRIBUTES);
    // The name must be free or belong to a folder. Two files of one save set that map to the same
    // name therefore do not overwrite each other: the second one fails.
    if (kind != INVALID_FILE_ATTRIBUTES && kind != FILE_ATTRIBUTE_DIRECTORY) {
        return OverwriteDenied(target);
    }
    const ARCH_ErrorCode status = CopyFileWithStreams(copy);
    if (status.IsError() && !existed) {
        // Only what this copy made goes; a file or folder of an earlier
        // entry stays.
        LFIL_Delete(copy.target);
    }
    if (!status.IsError()) {
        // Only entries copied whole are remembered, so what a failed one left does not pass for an
        // earlier entry's work.
        m_written.insert(relative);
    }
    return status;
}

// Runs the whole write: claim the folder, write the metadata, copy the files, report the end. A
// failure before WriteFiles ends the job; failures of single files are counted and the pass goes
// on.
ARCH_ErrorCode EDSK_RawDiskIO::WriteArchive(AELM_SaveSet& saveSet, const AMDM_MediumLocation::Ptr&)
{
    ARCH_ErrorCode status;
    std::wstring detail;
    // The guard is given the address of status, so the early returns assign to it before they
    // leave.
    AMDM_SaveSetNotifyGuard guard(&saveSet, &status, AELM_WriteStarted, AELM_WriteEnded);
    // Cleared before anything can fail: if this write makes nothing, DiscardArchive must not find
    // the folder of an earlier one.
    m_started = AMDM_StartedArchive();
    const std::wstring name = SafeFolderName(saveSet.GetName());
    uint64_t pendingBytes = 0;
    if (saveSet.CountFilesAndBytes(AELM_ArchiveFileInstance::kPending, pendingBytes) == 0) {
        iEDSK_Log('E', kFile, __LINE__, L"Request to archive 0 files is not reasonable! Job " + saveSet.GetName());
        return status = ARCH_ErrorCode(ARCH_MSG_ARCHIVE_NOT_CREATED, ARCH_KindLogic);
    }
    WaitAtArchiveDelayPoint(m_mediumDirectory);
    status = MakeArchiveDirectory(saveSet, name);
    if (status.IsError()) {
        return status;
    }
    const bool includeSecurity = VolumeKeepsAcls();
    // The names belong to one archive; those of an earlier write by this object would make new
    // targets look like existing ones.
    m_written.clear();
    saveSet.SortByArchivedPath();
    const std::wstring root = saveSet.GetCommonRootPath(false);

    guard.StartSent();
    WriteCounts counts;
    counts.answer = saveSet.NotifyProgress(AELM_WriteStarted, 0, status, detail, nullptr);
    status = WriteSetMetadata(saveSet, root);
    if (status.IsError()) {
        saveSet.AbortUnfinishedFiles();
        return status;
    }
    status = WriteFiles(saveSet, root, includeSecurity, counts);
    // Only a full disk sets stop, and then its error stays the job's result. Otherwise the last
    // file's status is replaced by one for all files.
    if (!counts.stop) {
        status = Overall(counts.failed, counts.warned);
    }
    guard.EndSent();
    saveSet.NotifyProgress(AELM_WriteEnded, counts.total, status, detail, nullptr);
    saveSet.SetTotalBytes(counts.total);
    return status;
}

// Claims the folder and ties it to the save set by location and archive id. Without a claim the
// save set is left unchanged.
ARCH_ErrorCode EDSK_RawDiskIO::MakeArchiveDirectory(AELM_SaveSet& saveSet, const std::wstring& name)
{
    bool madeJobDirectory = false;
    const ARCH_ErrorCode status = ClaimArchiveDirectory(name, madeJobDirectory);
    if (status.IsError()) {
        return status;
    }
    auto* archiveLocation = new EDSK_DiskLocation;
    saveSet.SetLocation(AMDM_MediumLocation::Ptr(archiveLocation));
    saveSet.SetBlockSize(kBlockSize);
    // Stored relative to the medium, for example "Job\3", the form that CheckArchiveDirectory
    // takes apart again.
    archiveLocation->SetPath(Combine(name, m_archiveNumber));
    const std::wstring archiveId = saveSet.GetPhysicalArchiveId().ToUuidWString();
    m_started = AMDM_StartedArchive(archiveId, m_mediumDirectory);
    if (NamesArchive(saveSet.GetMetadata(), archiveId)) {
        // The header metadata tells this archive's folder from another's
        // that got the same file number after this one's folder went.
        m_started.SetMark(MetadataPath(m_jobDirectory, kMetadataNames[0], m_archiveNumber),
                          std::wstring(kArchiveIdKey) + L"=" + archiveId);
    }
    // Comes last because it stores the record: the archive id and the mark must be in m_started by
    // then.
    NoteMade(madeJobDirectory);
    return ARCH_ErrorCode();
}

ARCH_ErrorCode EDSK_RawDiskIO::WriteSetMetadata(const AELM_SaveSet& saveSet, const std::wstring& root)
{
    ARCH_ErrorCode status = WriteMetadataFile(kMetadataNames[0], saveSet.GetMetadata(), true);
    if (status.IsError()) {
        iEDSK_Log('E', kFile, __LINE__,
                  L"Failed to write save set header metadata." + StatusText(status) + L", job " + saveSet.GetName());
        return status;
    }
    status = WriteMetadataFile(kMetadataNames[1], {root}, false);
    if (status.IsError()) {
        iEDSK_Log('E', kFile, __LINE__,
                  L"Failed to write save set header rootpath." + StatusText(status) + L", job " + saveSet.GetName());
    }
    return status;
}

// Copies the pending files in order, updating state and counters after each. The returned status
// is just that of the last file handled; WriteArchive uses it only when the pass was stopped.
ARCH_ErrorCode EDSK_RawDiskIO::WriteFiles(AELM_SaveSet& saveSet, const std::wstring& root, bool includeSecurity,
                                          WriteCounts& counts)
{
    ARCH_ErrorCode status;
    std::wstring detail;
    // Every target is reached from the archive folder without passing a
    // link (ArchiveOneFile); a copied folder takes its time once the files
    // below it are written.
    auto targets = std::make_unique<LFIL_FoldersBeneath>(m_archiveDirectory);
    LFIL_FolderTimes folders;
    saveSet.ResetIterator();
    AELM_ArchiveFileInstance* file = nullptr;
    while (!counts.stop && counts.answer == AELM_GoOn && saveSet.NextFile(file)) {
        if (!file->isPending()) {
            continue;
        }
        file->SetLocation(AMDM_MediumLocation::Ptr(new EDSK_DiskLocation));
        Copy copy;
        // A file that already has a CRC was recorded before: its copy gets the recorded date, and
        // the result is compared with the record below instead of replacing it.
        if (file->HasCrc()) {
            copy.lastWrite = FileTimeOf(file->modifiedDateWhenArchived());
        }
        detail.clear();
        status = ArchiveOneFile(*file, root.size(), includeSecurity, targets, copy);
        const std::wstring archived = file->pathName().std();
        if (status.IsError()) {
            iEDSK_Log('E', kFile, __LINE__, L"Failed to archive file " + archived + StatusText(status));
            file->setFailed(status);
            ++counts.failed;
            // With the disk full the remaining files are failed at once instead of each being
            // tried.
            if (status.GetCode() == ERROR_DISK_FULL) {
                counts.stop = true;
                saveSet.FailPendingFiles(ARCH_ErrorCode(ARCH_MSG_ABORTED_BEFORE_START, ARCH_KindLogic));
            }
        } else {
            if (!file->IsFile()) {
                // Only noted here; setting the time now would be undone by the files still to be
                // written into the folder.
                folders.Record(copy.target.path, copy.lastWrite);
            }
            file->SetCreationDateWhenArchived(Clipped(copy.creation, L"Creation time", archived));
            const RWTime modified = Clipped(copy.lastWrite, L"Last modified time", archived);
            file->setFileSize(copy.bytes);
            // Set before the comparisons, so that a mismatch can still turn the file to failed.
            file->setDone();
            if (file->HasCrc()) {
                if (copy.crc != file->crcWhenArchived()) {
                    status.Set(ARCH_MSG_ARCHIVE_CRC_MISMATCH, ARCH_KindLogic);
                } else if (modified != file->modifiedDateWhenArchived()) {
                    status.Set(ARCH_MSG_ARCHIVE_DATE_MISMATCH, ARCH_KindLogic);
                }
                if (status.IsError()) {
                    file->setFailed(status);
                    ++counts.failed;
                }
            } else {
                file->SetCrc(copy.crc);
                file->setModifiedDateWhenArchived(modified);
            }
            // Skipped streams are a warning and count only for a file that has not failed, so no
            // file is counted twice.
            if (!status.IsError() && !copy.skipped.empty()) {
                status.Set(ARCH_MSG_STREAMS_SKIPPED, ARCH_KindDisk);
                ++counts.warned;
            }
        }
        counts.answer = saveSet.NotifyProgress(AELM_FileWritten, copy.bytes, status, detail, file);
        // Bytes of a failed copy count too, as far as it got.
        counts.total += copy.bytes;
        // Any answer but AELM_GoOn ends the loop; only this one also fails the files not yet
        // started, the others stay pending.
        if (counts.answer == AELM_AbortPass) {
            saveSet.FailPendingFiles(ARCH_ErrorCode(ARCH_MSG_ABORTED_BEFORE_START, ARCH_KindLogic));
        }
    }
    // Reached after a full disk or an abort as well, so the folders copied so far still get their
    // times.
    SetFolderTimes(folders, L"Archived folder ");
    return status;
}

// Removes what the last write made, provided it was for this very save set; otherwise it does
// nothing and reports success.
ARCH_ErrorCode EDSK_RawDiskIO::DiscardArchive(AELM_SaveSet& saveSet)
{
    if (m_started.IsEmpty() || m_started.GetArchiveId() != saveSet.GetPhysicalArchiveId().ToUuidWString()) {
        return ARCH_ErrorCode();
    }
    // Taken out of the member before the removal, so a second call does nothing, even if this one
    // fails.
    const AMDM_StartedArchive started = std::move(m_started);
    m_started = AMDM_StartedArchive();
    const ARCH_ErrorCode status = started.Discard();
    if (status.IsError()) {
        iEDSK_Log('E', kFile, __LINE__,
                  L"Unable to remove the unrecorded archive " + started.GetMade().path + StatusText(status));
    }
    return status;
}

// The location comes from the record and is checked again before it is joined to the archive
// folder. An empty string means it cannot be used; the callers turn that into a failure of the
// file.
std::wstring EDSK_RawDiskIO::ArchivedCopyPath(const AELM_ArchiveFileInstance& file) const
{
    const EDSK_DiskLocation* location = DiskLocation(file.GetLocation());
    if (location == nullptr || !IsPlainRelativePath(location->GetPath())) {
        iEDSK_Log('E', kFile, __LINE__, L"Location of archived file " + file.pathName().std() + L" is not usable.");
        return std::wstring();
    }
    return Combine(m_archiveDirectory, location->GetPath());
}

// Reads every file marked done back from the archive and compares size and CRC with the record.
// Nothing is compared with the original files.
ARCH_ErrorCode EDSK_RawDiskIO::VerifyArchive(AELM_SaveSet& saveSet, bool, bool continueAfterHardReadError)
{
    ARCH_ErrorCode status;
    std::wstring detail;
    AMDM_SaveSetNotifyGuard guard(&saveSet, &status, AELM_VerifyStarted, AELM_VerifyEnded);
    const EDSK_DiskLocation* location = DiskLocation(saveSet.GetLocation());
    if (location == nullptr || !CheckArchiveDirectory(saveSet.GetName(), location->GetPath())) {
        saveSet.AbortUnfinishedFiles();
        return status = ARCH_ErrorCode(ARCH_MSG_INVALID_LOCATION_RECORD, ARCH_KindLogic);
    }
    guard.StartSent();
    int32_t answer = saveSet.NotifyProgress(AELM_VerifyStarted, saveSet.GetTotalBytes(), status, detail, nullptr);
    const bool includeSecurity = VolumeKeepsAcls();
    uint32_t failed = 0;
    uint64_t total = 0;
    bool stop = false;
    saveSet.ResetIterator();
    AELM_ArchiveFileInstance* file = nullptr;
    while (!stop && answer == AELM_GoOn && saveSet.NextFile(file)) {
        if (!file->isDone()) {
            continue;
        }
        Copy copy;
        copy.source = ArchivedCopyPath(*file);
        copy.includeSecurity = includeSecurity;
        copy.isFile = file->IsFile();
        detail.clear();
        status = copy.source.empty() ? ARCH_ErrorCode(ARCH_MSG_INVALID_LOCATION_RECORD, ARCH_KindLogic)
                                     : CopyFileWithStreams(copy);
        if (status.IsError()) {
            file->setFailed(status);
            ++failed;
            // This is Windows' error for data the device could not read correctly, not a
            // difference in the computed CRC. The file keeps the raw error, while the job and the
            // notification get the message for a read error.
            if (status.GetCode() == ERROR_CRC) {
                status.Set(ARCH_MSG_VERIFY_READ_ERROR, ARCH_KindTape);
                if (!continueAfterHardReadError) {
                    saveSet.FailPendingFiles(status);
                    stop = true;
                }
            }
        } else if (copy.bytes != file->fileSize()) {
            status.Set(ARCH_MSG_VERIFY_SIZE_MISMATCH, ARCH_KindLogic);
            file->setFailed(status);
            ++failed;
        } else if (copy.crc != file->crcWhenArchived()) {
            status.Set(ARCH_MSG_VERIFY_CRC_MISMATCH, ARCH_KindLogic);
            file->setFailed(status);
            ++failed;
        } else {
            total += file->fileSize();
            // Takes a verified file out of the done state, so that those still done are the ones
            // not yet verified.
            file->setSkipped();
        }
        answer = saveSet.NotifyProgress(AELM_FileVerified, file->fileSize(), status, detail, file);
    }
    if (stop) {
        // The files after the read error were not verified: they fail too,
        // never left looking written and unread.
        while (saveSet.NextFile(file)) {
            if (file->isDone()) {
                file->setSaveSetFailed(status);
            }
        }
    }
    if (answer == AELM_AbortPass) {
        iEDSK_Log('i', kFile, __LINE__, L"Verify cancelled by user task abort.");
        saveSet.AbortUnfinishedFiles();
        return status = ARCH_ErrorCode(ARCH_MSG_ABORTED_BEFORE_START, ARCH_KindLogic);
    }
    // After a stop the read error remains the result; the overall status and the end notice here
    // are for a pass that was not stopped.
    if (!stop) {
        status = Overall(failed, 0);
        guard.EndSent();
        saveSet.NotifyProgress(AELM_VerifyEnded, total, status, detail, nullptr);
    }
    return status;
}

// Copies one entry out of the archive. A folder is written in place and its CRC compared
// afterwards; a file goes through FLSY_RestoreTarget. Without an error the caller marks the entry
// done.
ARCH_ErrorCode EDSK_RawDiskIO::RetrieveOneFile(AELM_ArchiveFileInstance& file, const LFIL_NameAt& target,
                                               FLSY_BackupFactory::Kind forks, bool includeSecurity,
                                               std::wstring& skipped, LFIL_FolderTimes& folders,
                                               std::wstring& forkFault)
{
    Copy copy;
    copy.source = ArchivedCopyPath(file);
    if (copy.source.empty()) {
        return ARCH_ErrorCode(ARCH_MSG_INVALID_LOCATION_RECORD, ARCH_KindLogic);
    }
    copy.includeSecurity = includeSecurity;
    copy.isFile = file.IsFile();
    if (!file.IsFile()) {
        // Folders are opened in place.
        copy.target = target;
        ARCH_ErrorCode status = CopyFileWithStreams(copy);
        skipped = copy.skipped;
        if (!status.IsError() && copy.crc != file.crcWhenArchived()) {
            status.Set(ARCH_MSG_RETRIEVED_CRC_MISMATCH, ARCH_KindLogic);
        }
        if (!status.IsError()) {
            // The time was left zero before the copy, so CopyFileWithStreams has put the archived
            // folder's own time there.
            folders.Record(target.path, ArchivedFolderTime(copy.lastWrite, file));
        }
        return status;
    }
    // A file goes to a name of its own first and replaces the online file
    // only when it was read whole with the recorded CRC.
    FLSY_RestoreTarget restore(target, forks);
    copy.target = restore.GetTemporary();
    ARCH_ErrorCode status = CopyFileWithStreams(copy);
    skipped = copy.skipped;
    // Told whether the copy succeeded and given both CRCs, it decides whether the temporary file
    // takes the target's place.
    switch (restore.Finish(!status.IsError(), copy.crc, file.crcWhenArchived(), &file.RestoredInfo())) {
    case FLSY_RestoreTarget::Restored:
        file.KeepRestoredInfo();
        return status;
    // The copy itself failed, and its status already tells why.
    case FLSY_RestoreTarget::Incomplete:
        return status;
    case FLSY_RestoreTarget::CrcMismatch:
        return ARCH_ErrorCode(ARCH_MSG_RETRIEVED_CRC_MISMATCH, ARCH_KindLogic);
    // Falls through to the target's own last error below; the fault text also makes the caller
    // mark the file as one whose forks were not written.
    case FLSY_RestoreTarget::ForkNotWritten:
        forkFault = restore.GetForkFault();
        break;
    case FLSY_RestoreTarget::RenameFailed:
        break;
    }
    return ARCH_ErrorCode(restore.GetLastError(), ARCH_KindDisk);
}

// Brings the pending files back to their online paths. One file's failure does not stop the
// others; a full disk or an abort does, and fails all that are left.
ARCH_ErrorCode EDSK_RawDiskIO::RetrieveArchive(AELM_SaveSet& saveSet, bool overwriteExisting, bool)
{
    ARCH_ErrorCode status;
    std::wstring detail;
    AMDM_SaveSetNotifyGuard guard(&saveSet, &status, AELM_RetrieveStarted, AELM_RetrieveEnded);
    const EDSK_DiskLocation* location = DiskLocation(saveSet.GetLocation());
    if (location == nullptr || !CheckArchiveDirectory(saveSet.GetName(), location->GetPath())) {
        status = ARCH_ErrorCode(ARCH_MSG_INVALID_LOCATION_RECORD, ARCH_KindLogic);
        saveSet.FailAllFiles(status);
        return status;
    }
    guard.StartSent();
    int32_t answer = saveSet.NotifyProgress(AELM_RetrieveStarted, 0, status, detail, nullptr);
    const bool includeSecurity = VolumeKeepsAcls();
    uint32_t failed = 0;
    uint32_t warned = 0;
    uint64_t total = 0;
    bool stop = false;
    // Each file's folder is reached from the target root without passing a
    // link and held open; a restored folder takes its archived time once
    // its files are back.
    LFIL_FoldersBeneath targets(saveSet.GetTargetRoot());
    // Holds a pointer to targets and is declared after it, so it is destroyed first.
    LFIL_FolderTimes folders(&targets);
    saveSet.ResetIterator();
    AELM_ArchiveFileInstance* file = nullptr;
    while (!stop && answer == AELM_GoOn && saveSet.NextFile(file)) {
        if (!file->isPending()) {
            continue;
        }
        detail.clear();
        const std::wstring path = file->GetPath();
        LFIL_NameAt target;
        DWORD kind = INVALID_FILE_ATTRIBUTES;
        if (!targets.OpenName(path, true, target, &kind)) {
            // A refusal may leave no Windows error behind; a code is put in so the status counts
            // as an error.
            status.Set(::GetLastError() != 0 ? ::GetLastError() : ERROR_PATH_NOT_FOUND, ARCH_KindDisk);
            iEDSK_Log('E', kFile, __LINE__,
                      L"Not restoring " + path + L": its folder cannot be reached or made inside " +
                          LFIL_FoldersBeneath::RootOf(path, targets.GetRoot()) + L" without passing a link." +
                          StatusText(status));
            file->setFailed(status);
            saveSet.NotifyProgress(AELM_FileRetrieved, file->fileSize(), status, detail, file);
            ++failed;
            continue;
        }
        const FLSY_BackupFactory::Kind forks = FLSY_BackupFactory::GetFileSystemKind(path.c_str());
        // With overwriting allowed nothing is searched for. Otherwise an existing file or fork
        // file keeps the entry from being copied at all.
        const FLSY_RestoreTarget::InTheWay inTheWay =
            overwriteExisting ? FLSY_RestoreTarget::NothingInTheWay
                              : FLSY_RestoreTarget::FindInTheWay(target, kind, forks, file->IsFile());
        const bool forkFile = inTheWay == FLSY_RestoreTarget::ForkFileInTheWay;
        std::wstring skipped;
        std::wstring forkFault;
        if (inTheWay == FLSY_RestoreTarget::NothingInTheWay) {
            status = RetrieveOneFile(*file, target, forks, includeSecurity, skipped, folders, forkFault);
        } else {
            status = forkFile
                         ? OverwriteDenied(path, L"its fork file " + FLSY_RestoreTarget::CompanionPath(path, forks))
                         : OverwriteDenied(path);
        }
        if (!status.IsError()) {
            // Done although a warning may follow: the file is back, and only some of its streams
            // were left out.
            file->setDone();
            if (!skipped.empty()) {
                status.Set(ARCH_MSG_STREAMS_SKIPPED, ARCH_KindDisk);
                ++warned;
            }
        } else {
            iEDSK_Log('E', kFile, __LINE__,
                      L"Failed to get file " + file->GetPath() + L" from archive" + StatusText(status) +
                          (forkFault.empty() ? L"" : L" Its forks: " + forkFault));
            // Three kinds of failure are kept apart on the file: forks not written, an ordinary
            // error, and a target that must not be overwritten.
            if (!forkFault.empty()) {
                file->setForkNotWritten(status, forkFault);
            } else if (inTheWay == FLSY_RestoreTarget::NothingInTheWay) {
                file->setFailed(status);
            } else {
                file->setOverwriteDenied(forkFile);
            }
            ++failed;
            // The kind is checked as well, since codes of other kinds are numbered on their own.
            if (status.IsDiskError() && status.GetCode() == ERROR_DISK_FULL) {
                saveSet.FailPendingFiles(status);
                stop = true;
            }
        }
        answer = saveSet.NotifyProgress(AELM_FileRetrieved, file->fileSize(), status, detail, file);
        // Adds the recorded size of files that failed or were refused as well; only those whose
        // folder could not be opened are left out.
        total += file->fileSize();
        if (answer == AELM_AbortPass) {
            saveSet.FailPendingFiles(ARCH_ErrorCode(ARCH_MSG_ABORTED_BEFORE_START, ARCH_KindLogic));
            stop = true;
        }
    }
    // Must follow the last file, since putting files into a folder changes its last-write time.
    SetFolderTimes(folders, L"Restored folder ");
    // After a stop the status of the last file handled stands as the job's result.
    if (!stop) {
        status = Overall(failed, warned);
    }
    guard.EndSent();
    saveSet.NotifyProgress(AELM_RetrieveEnded, total, status, detail, nullptr);
    return status;
}
