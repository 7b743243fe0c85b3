/*
 * Models physical archives from creation to registration and looks up existing ones. A new archive
 * generates its own physical ID, collects files, and needs a start location before RegisterArchive
 * turns its files into rows and hands the record to the database. WriteArchiveLogEntry then
 * appends a summary line to a text log, with a lock shared by all archives. An existing archive
 * starts with little more than its ID and reads medium and location from the catalogue on first
 * demand. The limits for archive size, file count and media count, and the log path, come from
 * configuration.
 */
#include "AELM/AELM_PhysicalArchives.h"

#include <ctime>
#include <cwchar>

#include "ARCH/ARCH_Messages.h"
#include "CNFG/CNFG_GetDirectoryFunctions.h"
#include "CNFG/CNFG_RegNamedValue.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_ScopeGuard.h"
#include "COMN/COMN_Win32Exception.h"
#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_ArchiveFile.h"
#include "DBAR/DBAR_ArchiveRegistration.h"
#include "DBAR/DBAR_GetPhysicalArchiveInfo.h"
#include "DBAR/DBAR_Medium.h"
#include "DBAR/DBAR_Messages.h"
#include "DBAR/DBAR_PhysicalArchive.h"
#include "DBAR/DBAR_QueryMedium.h"
#include "DBIF/DBIF_DBException.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBIF/DBIF_Messages.h"
#include "LCMN/LCMN_ExceptionInfo.h"
#include "LCMN/LCMN_StaticCriticalSection.h"
#include "LCMN/LCMN_StaticCriticalSectionLock.h"
#include "LFIL/LFIL_CreateFile.h"
#include "LFIL/LFIL_DirectoryTree.h"
#include "LFIL/LFIL_FileUtils.h"
#include "idl/CORB.hh"
#include "private/iAELM_Log.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"

namespace {

constexpr const wchar_t* kFile = L"AELM_PhysicalArchives";

// Serialises the existence test, creation and write of the archive log.
LCMN_StaticCriticalSection s_archiveLogLock;

// Closes the log file on every path.
class HandleGuard {
public:
    explicit HandleGuard(HANDLE handle) : m_handle(handle) {}
    ~HandleGuard()
    {
        // The guard is built before the open result is tested, so it may hold the invalid value,
        // which must not be closed.
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    }
    // A copy would close the same handle a second time.
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// The exception records this helper's own line, not the caller's, so the text has to say which
// step failed.
[[noreturn]] void ThrowLogFailure(DWORD error, const std::wstring& text)
{
    throw COMN_Win32Exception(static_cast<int32_t>(error), text.c_str(), kFile, __LINE__);
}

// "%c" of the time in the local zone by the process's locale.
std::wstring LocalTimeText(const RWTime& time)
{
    struct tm fields {};
    time.extract(&fields);
    wchar_t text[128];
    // Returns 0 if the text does not fit, leaving the buffer contents unspecified; building the
    // string from this length then gives an empty text.
    const size_t length = std::wcsftime(text, sizeof text / sizeof text[0], L"%c", &fields);
    return std::wstring(text, length);
}

// A value outside the four cases is logged and raised as a fatal error, so there is no fallback
// word.
const wchar_t* StatusWord(AELM_NewArchive::ArchiveStatus status)
{
    switch (status) {
    case AELM_NewArchive::kSuccessful:
        return L"Successful";
    case AELM_NewArchive::kWarning:
        return L"Warning";
    case AELM_NewArchive::kError:
        return L"Error";
    case AELM_NewArchive::kAborted:
        return L"Aborted";
    }
    iAELM_Log('E', kFile, __LINE__,
              L"Illegal AELM_NewArchive::ArchiveStatus value: " + std::to_wstring(static_cast<int>(status)));
    LCMN_RaiseFatalError(L"AELM_NewArchive(507): FATAL ERROR");
}

// Leaves the quote around the logical ID open; each caller closes it at the start of the text it
// appends.
std::wstring RegistrationError(const COMN_Guid& physicalId, const COMN_Guid& logicalId)
{
    return L"Error registering physical archive '" + physicalId.ToAscii85WString() + L"' of logical archive '" +
           logicalId.ToAscii85WString();
}

// Callers name T explicitly, because a literal such as 10 would otherwise make it int instead of
// DWORD.
template <typename T>
T Setting(const wchar_t* name, T defaultValue, const wchar_t* description)
{
    return CNFG_RegNamedValue<T>(L"Archiver", name, defaultValue, description, true).Value();
}

}  // namespace

// ---- AELM_ArchiveBase --------------------------------------------------------

AELM_ArchiveBase::AELM_ArchiveBase(const COMN_Guid& physicalArchiveId, const COMN_Guid& logicalArchiveId,
                                   const RWTime& archiveTime, const COMN_Guid& mediumId, const COMN_Guid& jacketId,
                                   int32_t jacketType, const RWWString& jacketName)
    : AELM_SaveSet(physicalArchiveId, logicalArchiveId, mediumId, jacketName.data()), m_archiveTime(archiveTime),
      m_jacketId(jacketId), m_jacketType(jacketType), m_jacketName(jacketName)
{
}

AELM_ArchiveBase::~AELM_ArchiveBase() = default;

void AELM_ArchiveBase::SetLocation(const AMDM_MediumLocation::Ptr& location) { AELM_SaveSet::SetLocation(location); }

// ---- AELM_NewArchive ---------------------------------------------------------

AELM_NewArchive::AELM_NewArchive(const COMN_Guid& logicalArchiveId, const RWTime& archiveTime,
                                 const COMN_Guid& mediumId, const RWWString& poolName, const COMN_Guid& jacketId,
                                 int32_t jacketType, const RWWString& jacketName)
    : AELM_ArchiveBase(COMN_Guid(COMN_Guid::kCreate), logicalArchiveId, archiveTime, mediumId, jacketId, jacketType, jacketName),
      m_poolName(poolName)
{
    m_record.SetId(logicalArchiveId);
    m_record.SetCreateTime(archiveTime);
    // The physical archive must be added before it can be looked up on the next line.
    // RegisterArchive later finds it under the same ID.
    m_record.AddPhysicalArchive(GetPhysicalArchiveId());
    m_record.GetPhysicalArchive(GetPhysicalArchiveId()).SetMediumId(mediumId);
}

// Not an ordinary copy: it starts another physical archive of the same logical one. The delegated
// constructor generates a new physical ID, and files, byte total, location and next medium are not
// taken over.
AELM_NewArchive::AELM_NewArchive(AELM_NewArchive& other)
    : AELM_NewArchive(other.GetLogicalArchiveId(), other.GetArchiveTime(), other.GetMediumId(), other.GetPoolName(),
                      other.GetJacketId(), other.GetJacketType(), other.GetJacketName())
{
    // The delegated constructor does not set the UTC start, so it is carried over here to keep it
    // equal across the physical archives.
    m_record.SetUtcStart(other.m_record.GetUtcStart());
    m_shareRoot = other.m_shareRoot;
}

AELM_NewArchive::~AELM_NewArchive() = default;

// The total grows only after the base class has taken the file, so an exception there leaves it
// unchanged. The cast is there to call GetArchiveSize through a const reference.
void AELM_NewArchive::AddFile(const AELM_ArchiveFileInstance& file)
{
    AELM_SaveSet::AddFile(file);
    m_totalFileBytes += const_cast<AELM_ArchiveFileInstance&>(file).GetArchiveSize();
}

void AELM_NewArchive::AddFile(AELM_ArchiveFileInstance&& file)
{
    // The size must be read before the move, after which the file's content can no longer be
    // relied on. It is added only once TakeFile has returned.
    const uint64_t bytes = file.GetArchiveSize();
    TakeFile(std::move(file));
    m_totalFileBytes += bytes;
}

void AELM_NewArchive::SetNextMedium(const COMN_Guid& mediumId, const RWWString& mediumName)
{
    m_nextMediumId = mediumId;
    m_nextMediumName = mediumName;
}

// Fills the physical archive inside m_record with one row per file and registers the whole record
// under its jacket. Failures are logged and passed on as exceptions. SetLocation must have been
// called with a non-null location.
void AELM_NewArchive::RegisterArchive()
{
    const COMN_Guid physicalId = GetPhysicalArchiveId();
    // Checked before the record is changed, so a refused archive can be given a location and
    // registered later.
    if (GetLocation().Get() == nullptr) {
        const std::wstring text = RegistrationError(physicalId, m_record.GetId()) + L" 'in the database -- " +
                                  L" the archive has no start location";
        iAELM_Log('E', kFile, __LINE__, text);
        throw COMN_Exception(ARCH_MSG_INVALID_LOCATION_RECORD, text.c_str(), kFile, __LINE__);
    }
    // This is a reference into m_record, so everything set through it is part of what
    // DBAR_RegisterLogicalArchive receives.
    DBAR_PhysicalArchive& physical = m_record.GetPhysicalArchive(physicalId);
    physical.SetArchiveId(physicalId);
    physical.SetMediumId(GetMediumId());
    physical.SetStartLocation(RWWString(GetLocation()->ToStoredForm()));

    // The rows are needed for the registration only: an archive task
    // holds many archives at once.
    COMN_ScopeGuard release([&physical] { physical.ReleaseFiles(); });
    // The release guard is already in place here, so the rows are given up even if reserving,
    // filling or registering throws.
    physical.ReserveFiles(CountFilesInState3());
    uint64_t total = 0;
    // The position is kept in the save set, not in the loop; without the reset an earlier
    // iteration could make this one start midway and leave out files.
    ResetIterator();
    for (AELM_ArchiveFileInstance* file = nullptr; NextFileInState(AELM_ArchiveFileInstance::kSkipped, file);) {
        DBAR_ArchiveFile row;
        row.SetFileId(file->GetFileId());
        // Unlike the archive itself, a single file may lack a location; its row then goes without
        // one.
        if (file->GetLocation().Get() != nullptr) row.SetMediumLocation(RWWString(file->GetLocation()->ToStoredForm()));
        row.SetBytesWhenArchived(file->fileSize());
        row.SetUncPath(file->pathName());
        row.SetModifiedDateWhenArchive(file->modifiedDateWhenArchived());
        row.SetCreationDateWhenArchive(file->GetCreationDateWhenArchived());
        row.SetCrcWhenArchived(file->crcWhenArchived());
        row.SetSkipRegisteredFileUpdate(file->registrationKind() == AELM_ArchiveFileInstance::kCopyOnly);
        row.SetPathId(file->GetPathId());
        row.SetPrimaryDataSize(file->GetOnlineSize());
        if (file->HasOwner()) row.SetOwnerPathId(file->GetOwnerPathId());
        row.SetPathKind(file->IsFile() ? DBAR_ArchiveFile::kPathKindFile : DBAR_ArchiveFile::kPathKindFolder);
        physical.AddFile(row);
        // Sums fileSize(), the value stored in each row. m_totalFileBytes adds up GetArchiveSize()
        // instead, so the two totals need not agree.
        total += file->fileSize();
    }
    physical.SetTotalBytes(total);

    try {
        // Two unrelated exception types are handled below. Both are logged and rethrown unchanged,
        // so the caller still sees the original; a duplicate physical archive only gets its own
        // wording in the log.
        DBAR_RegisterLogicalArchive(CORB_ObjectId(GetJacketId()), GetJacketName(), m_record);
    } catch (const CORB::idlFailure& failure) {
        const std::wstring head = RegistrationError(physicalId, m_record.GetId());
        iAELM_Log('E', kFile, __LINE__,
                  failure.code == DBIF_MSG_DUPLICATE_DATA
                      ? head + L"' in the database -- " + L" physical archive already exists"
                      : head + L" 'in the database -- " + L" unexpected exception");
        throw;
    } catch (const COMN_Exception& failure) {
        iAELM_Log('E', kFile, __LINE__,
                  RegistrationError(physicalId, m_record.GetId()) + L" 'in the database -- " + failure.GetText());
        throw;
    }
}

// Builds one line of time, jacket, pool, medium, physical ID, file count and status, separated by
// comma and blank, such as a line ending in "12 Files, Successful" and CR LF.
std::wstring AELM_NewArchive::LogLine(ArchiveStatus status)
{
    // Taken first, so an illegal status is raised before the database is asked.
    const wchar_t* word = StatusWord(status);
    const COMN_Guid mediumId = GetMediumId();
    DBAR_Medium medium;
    std::wstring mediumName;
    if (DBAR_GetMediumById(DBIF_DatabaseFactory::GetDatabase(), mediumId, &medium)) {
        mediumName = medium.GetName().std();
    } else {
        // An unknown medium does not prevent the entry; its UUID takes the place of the name.
        mediumName = mediumId.ToUuidWString();
        iAELM_Log('W', kFile, __LINE__,
                  L"Unable to translate medium ID: " + mediumName +
                      L"-- UUID string will be logged instead of the medium name");
    }
    const std::wstring separator = L", ";
    return LocalTimeText(m_record.GetCreateTime()) + separator + GetJacketName().std() + separator +
           m_poolName.std() + separator + mediumName + separator + GetPhysicalArchiveId().ToUuidWString() + separator +
           std::to_wstring(CountFilesInState3()) + L" Files" + separator + word + L"\r\n";
}

void AELM_NewArchive::WriteArchiveLogEntry(ArchiveStatus status)
{
    // Built before the lock is taken, so other archives do not wait for the medium lookup in the
    // database.
    std::wstring line = LogLine(status);
    const RWWString path = AELM_GetArchiveLogPath();
    LCMN_StaticCriticalSectionLock lock(s_archiveLogLock);
    DWORD disposition = OPEN_EXISTING;
    if (!LFIL_IsFile(path.data())) {
        // The byte order mark belongs at the very start of the file, so it is added only when the
        // file is about to be created. The test and the creation share one lock, so two threads
        // cannot both find the file absent.
        line.insert(line.begin(), L'\xFEFF');
        RWWString failedPath;
        if (!LFIL_CreateDirectoryTree(LFIL_GetDirectoryPart(path.data()).data(), &failedPath)) {
            ThrowLogFailure(GetLastError(), L"Failed to archive log file dirctory '" + failedPath.std() + L"'");
        }
        // If another process creates the file after the test, CREATE_NEW fails instead of opening
        // it and writing a second mark in the middle.
        disposition = CREATE_NEW;
    }
    // Others may read the log while it is open here, but a second writer is refused.
    HandleGuard file(LFIL_CreateFile(path.data(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr, true));
    if (file.get() == INVALID_HANDLE_VALUE) {
        ThrowLogFailure(GetLastError(), L"Failed to open archive log file '" + path.std() + L"'");
    }
    // The failure value could also be a genuine low half of a position, so the last error decides
    // whether the move failed.
    if (SetFilePointer(file.get(), 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER && GetLastError() != 0) {
        ThrowLogFailure(GetLastError(), L"Failed to move to the end of the archive log file '" + path.std() + L"'");
    }
    std::string bytes;
    bytes.reserve(line.size() * 2);
    // Writes UTF-16 with the low byte first: 'A' (0x0041) becomes 41 00 and the mark becomes FF
    // FE.
    for (wchar_t unit : line) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    }
    DWORD written = 0;
    // A write that succeeds but stores fewer bytes than asked counts as a failure too.
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        ThrowLogFailure(GetLastError(), L"Failed to write archive summary to archive log file '" + path.std() + L"'");
    }
}

// ---- AELM_ExistingArchive ----------------------------------------------------

AELM_ExistingArchive::AELM_ExistingArchive(const COMN_Guid& physicalArchiveId, const RWTime& archiveTime,
                                           const COMN_Guid& jacketId, int32_t jacketType, const RWWString& jacketName)
    : AELM_ArchiveBase(physicalArchiveId, COMN_Guid(), archiveTime, COMN_Guid(), jacketId, jacketType, jacketName)
{
}

AELM_ExistingArchive::~AELM_ExistingArchive() = default;

void AELM_ExistingArchive::AddFile(const AELM_ArchiveFileInstance& file) { AELM_SaveSet::AddFile(file); }

// The constructor leaves the medium ID at its default, so it has to be loaded first. The first
// call may therefore access the database and throw.
COMN_Guid AELM_ExistingArchive::GetMediumId()
{
    LoadFromCatalogue();
    return AELM_SaveSet::GetMediumId();
}

// Keeps the medium kind in step with the location: the two disk kinds go with 1, all others with
// 2. A null location is stored too but leaves the kind as it was.
void AELM_ExistingArchive::SetLocation(const AMDM_MediumLocation::Ptr& location)
{
    AELM_ArchiveBase::SetLocation(location);
    if (location.Get() == nullptr) return;
    const ARCH_MediumKind kind = location->type();
    SetMediumKind(kind == ARCH_DiskMedium || kind == ARCH_DiskFileItem ? 1 : 2, kind);
}

// Reads the catalogue at most once with success. The result is gathered in locals, and members are
// changed only after the query and the parse of the location have succeeded.
void AELM_ExistingArchive::LoadFromCatalogue()
{
    if (m_loaded) return;
    const std::wstring head =
        L"Error reading physical archive '" + GetPhysicalArchiveId().ToAscii85WString() + L"' from the database -- ";
    DBAR_PhysicalArchiveInfo info;
    try {
        DBAR_GetPhysicalArchiveInfo(CORB_ObjectId(GetPhysicalArchiveId()), info);
    } catch (const DBIF_DBException& failure) {
        // An archive that is not found gets its own wording; either way the original exception
        // goes on to the caller.
        iAELM_Log('E', kFile, __LINE__,
                  failure.GetCode() == DBAR_MSG_PHYSICAL_ARCHIVE_NOT_FOUND ? head + L" physical not found"
                                                                           : head + failure.GetText());
        throw;
    } catch (const COMN_Exception& failure) {
        iAELM_Log('E', kFile, __LINE__, head + failure.GetText());
        throw;
    }
    AMDM_MediumLocation::Ptr location = AMDM_MediumLocation::Create(info.GetStartLocation().std());
    if (location.Get() == nullptr) {
        const std::wstring text = head + L"its start location '" + info.GetStartLocation().std() + L"' is not valid";
        iAELM_Log('E', kFile, __LINE__, text);
        throw COMN_Exception(ARCH_MSG_INVALID_LOCATION_RECORD, text.c_str(), kFile, __LINE__);
    }
    // Only a complete read counts: a failed one is tried again next time.
    m_info = info;
    SetPhysicalArchiveId(info.GetArchiveId());
    SetMediumId(info.GetMediumId());
    // Goes through this class's SetLocation, which also sets the medium kind.
    SetLocation(location);
    // Set last, so an exception from one of the setters above also leads to a new attempt.
    m_loaded = true;
}

// ---- settings ----------------------------------------------------------------

uint64_t AELM_GetMaxBytesPerArchive()
{
    // Read once per process, so a changed setting takes effect only after a restart. Gigabytes are
    // decimal here: 10 gives 10,000,000,000 bytes, which needs the widening to 64 bits before the
    // multiplication.
    static const uint64_t bytes =
        uint64_t(Setting<DWORD>(L"MaxGigabytesPerArchive", 10,
                                L"Maximum number of Gigabytes within one physical archive, default = 10")) *
        1000000000ull;
    return bytes;
}

uint32_t AELM_GetMaxFilesPerArchive()
{
    // Cached for the life of the process, like the byte limit.
    static const uint32_t files = Setting<DWORD>(L"MaxFilesPerArchive", 4096,
                                                 L"Maximum number of files within one physical archive, default = 4096");
    return files;
}

uint32_t AELM_GetMaxMediaPerArchive()
{
    static const uint32_t media = Setting<DWORD>(
        L"MaxMediaPerArchive", 2, L"Maximum number of unique media reference by one logical archive, default = 2");
    return media;
}

RWWString AELM_GetArchiveLogPath()
{
    // Not a static, unlike the limits above: the setting object is built anew on each call, and
    // its value is joined to the home directory.
    CNFG_RegNamedValue<RWWString> relative(L"AELM", L"ArchiveLogFile", RWWString(L"System\\ArchiveLog\\PhysicalArchives.txt"),
                                           L"File containing log of all physical archives, relative to velmo root",
                                           true);
    return LFIL_CombinePath(CNFG_GetHomeDirectory().data(), relative.Value().data(), L'\\');
}
