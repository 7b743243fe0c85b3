/*
 * Keeps the state of one file or folder of an archive task: its path, what was recorded when it
 * was archived, whether it is online and how it failed. State that many instances can do without
 * sits in two parts allocated on demand, Rare and Recorded: getters answer defaults while a part
 * is absent, and TrimRare frees Rare once nothing in it is needed. Looks at the disk change the
 * online status in memory; the Update methods carry a status to the catalogue, for registered
 * files only. The deletes all run through DeleteOnline, which marks a deleted file offline.
 * Details of the archive are read from the catalogue on first request and held until the physical
 * archive id is set again.
 */
#include "AELM/AELM_ArchiveFileInstance.h"

#include <cwctype>
#include <deque>

#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Win32Exception.h"
#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_QueryArchive.h"
#include "DBAR/DBAR_RegisteredFileUpdates.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "LFIL/LFIL_DirectoryTree.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_NameAt.h"
#include "LFIL/LFIL_NotFound.h"
#include "LFIL/LFIL_PathName.h"
#include "LTIM/LTIM_FiletimeToRwtime.h"
#include "diag/DIAG_Assert.h"
#include "private/iAELM_Log.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Time.h"

namespace {

constexpr const wchar_t* kFile = L"AELM_ArchiveFileInstance";

// What a file of which nothing was recorded answers for its times.
const RWTime& NoTime()
{
    // Static because the getters hand it out by reference, which has to stay valid after the call.
    static const RWTime none(0UL);
    return none;
}

// The catalogue's archive state: 1 and 2 the other way round.
int32_t CatalogueArchiveState(int32_t archiveStatus)
{
    // UpdateArchiveOnlineStatus, for example, sets 2 here and so stores 1 in the catalogue; 0
    // passes through unchanged.
    return archiveStatus == 1 ? 2 : archiveStatus == 2 ? 1 : archiveStatus;
}

// A path that names one place whatever the current folder: a UNC path, a
// drive path from its root or a Linux path, with no "." or ".." among its
// names.
bool IsPlainAbsolutePath(const std::wstring& path)
{
    // The separator after the colon is required: "C:x" depends on the drive's current folder and
    // is refused, "C:\x" is accepted.
    const bool drive =
        path.size() >= 3 && std::iswalpha(static_cast<wint_t>(path[0])) && path[1] == L':' && LFIL_IsSeparator(path[2]);
    const bool linuxPath =
        !path.empty() && LFIL_IsSeparator(path[0]) && (path.size() < 2 || !LFIL_IsSeparator(path[1]));
    if (!LFIL_IsUNCPath(path.c_str()) && !drive && !linuxPath) {
        return false;
    }
    // The first component is left out of the check, so in "C:\a\..\b" it is the ".." among the
    // later names that refuses the path.
    std::deque<std::wstring> components = LFIL_PathName(path).GetComponents();
    components.pop_front();
    for (const std::wstring& name : components) {
        if (name == L"." || name == L"..") {
            return false;
        }
    }
    return true;
}

LFIL_NameAt NameAtOf(const LFIL_NameBeneath& name)
{
    return LFIL_NameAt{name.Folder(), name.Name().std(), name.Path().std()};
}

std::wstring ExceptionText(const COMN_Exception& exception)
{
    // A null text becomes an empty string, since building a std::wstring from a null pointer is
    // undefined.
    const wchar_t* text = exception.GetText();
    return text != nullptr ? text : L"";
}

}  // namespace

// A task may hold an instance of every file of its job at once: with
// malloc's 8-byte header this is its 160-byte block.
static_assert(sizeof(AELM_ArchiveFileInstance) <= 152, "a file instance outgrows its 160-byte block");

// What LoadArchiveInfo took from the catalogue's archive record. Instances share it through
// pointers to const, which is why its reference count has to be mutable.
struct AELM_ArchiveFileInstance::ArchiveInfo {
    RWTime createTime;
    COMN_Guid jacketId;
    RWWString jacketName;
    // Counted in itself, so that the rare part holds one pointer to it:
    // with a failed file's error the part stays 72 bytes (malloc's 80-byte
    // block).
    mutable COMN_ReferenceCount m_references;
};

// State that few instances need. It must exist whenever m_archivedIsAccess is false, because the
// archived path is then held only here.
struct AELM_ArchiveFileInstance::Rare {
    // Kept apart once the access path moved (m_archivedIsAccess false).
    RWWString archivedPath;
    // The owned files form a singly linked list: the owner's nextOwned is its head, and each
    // file's own nextOwned leads to the next one.
    Ptr owner;
    Ptr nextOwned;
    // Stands in for the owner when only its id is known; GetOwnerPathId prefers the owner instance
    // if there is one.
    uint64_t ownerPathId = 0;
    // Read when first asked for; copies of the instance share it.
    COMN_CountedPointer<const ArchiveInfo> archiveInfo;
    // The error of a failed file (none once the file succeeds or is queued
    // again).
    ARCH_ErrorCode status;
    // With it, what kept its forks from being written (setForkNotWritten).
    std::wstring forkFault;

    // Whether it holds nothing but perhaps an archived path no longer kept.
    bool IsEmpty() const
    {
        // The archived path is not looked at here: whether it still counts is told by
        // m_archivedIsAccess, which TrimRare checks as well.
        return owner.Get() == nullptr && nextOwned.Get() == nullptr && ownerPathId == 0 &&
               archiveInfo.Get() == nullptr && !status.IsError() && forkFault.empty();
    }
};

// What is known of the file from the time it was archived. The part is made by the first setter
// with something to store.
struct AELM_ArchiveFileInstance::Recorded {
    COMN_Guid physicalArchiveId;
    AMDM_MediumLocation::Ptr location;
    // Both times start at zero, as NoTime() answers, so a part made for the sake of another field
    // gives the same times as no part at all.
    RWTime modified{0UL};
    RWTime created{0UL};
    uint32_t crc = 0;
    bool hasCrc = false;
};

// The members are defined here rather than in the class because Rare and Recorded are complete
// types only in this place, and destroying or copying a part needs the complete type.
template <typename Part>
AELM_ArchiveFileInstance::PartPtr<Part>::PartPtr() = default;
// Copies the part itself, so that two instances never write to the same one; counted pointers
// inside it, such as archiveInfo, still lead to the same object.
template <typename Part>
AELM_ArchiveFileInstance::PartPtr<Part>::PartPtr(const PartPtr& other)
    : m_part(other.m_part ? std::make_unique<Part>(*other.m_part) : nullptr)
{
}
template <typename Part>
AELM_ArchiveFileInstance::PartPtr<Part>::PartPtr(PartPtr&& other) noexcept = default;
template <typename Part>
AELM_ArchiveFileInstance::PartPtr<Part>& AELM_ArchiveFileInstance::PartPtr<Part>::operator=(const PartPtr& other)
{
    // The new copy is built before the old part is released, so an allocation that throws leaves
    // this pointer as it was.
    if (this != &other) m_part = other.m_part ? std::make_unique<Part>(*other.m_part) : nullptr;
    return *this;
}
template <typename Part>
AELM_ArchiveFileInstance::PartPtr<Part>& AELM_ArchiveFileInstance::PartPtr<Part>::operator=(
    PartPtr&& other) noexcept = default;
template <typename Part>
AELM_ArchiveFileInstance::PartPtr<Part>::~PartPtr() = default;
template <typename Part>
void AELM_ArchiveFileInstance::PartPtr<Part>::Reset()
{
    m_part.reset();
}
template <typename Part>
Part& AELM_ArchiveFileInstance::PartPtr<Part>::Make()
{
    // An existing part is returned with its contents, so setters can call this without losing the
    // other fields.
    if (!m_part) m_part = std::make_unique<Part>();
    return *m_part;
}

// Instantiated explicitly so that code which sees only the class declaration can link against
// these members; this has to follow the definitions of both parts.
template class AELM_ArchiveFileInstance::PartPtr<AELM_ArchiveFileInstance::Rare>;
template class AELM_ArchiveFileInstance::PartPtr<AELM_ArchiveFileInstance::Recorded>;

// Meaningful only while m_archivedIsAccess is false; otherwise the archived path is the access
// path in m_fileInfo.
const RWWString* AELM_ArchiveFileInstance::ArchivedPathKept() const
{
    static const RWWString none;
    const Rare* rare = m_rare.Get();
    return rare != nullptr ? &rare->archivedPath : &none;
}

// May free the part, so a Rare pointer or reference taken earlier must not be used after this
// call.
void AELM_ArchiveFileInstance::TrimRare()
{
    if (m_archivedIsAccess && m_rare.Get() != nullptr && m_rare.Get()->IsEmpty()) m_rare.Reset();
}

void AELM_ArchiveFileInstance::SetStatus(const ARCH_ErrorCode& status)
{
    // Without a rare part there is no error to clear, so a success does not allocate one.
    if (!status.IsError() && m_rare.Get() == nullptr) return;
    Rare& rare = m_rare.Make();
    rare.status = status;
    // The fault belongs to the previous error, so each new status drops it.
    rare.forkFault.clear();
    TrimRare();
}

// Reads the rare part without a check: call it only when there is one.
ARCH_ErrorCode AELM_ArchiveFileInstance::RareStatus() const { return m_rare.Get()->status; }

void AELM_ArchiveFileInstance::setForkNotWritten(const ARCH_ErrorCode& status, const std::wstring& fault)
{
    setFailed(status);
    // Stored after the failure is set, because SetStatus clears the fork fault. An empty fault
    // leaves nothing to store.
    if (!fault.empty()) {
        m_rare.Make().forkFault = fault;
    }
}

std::wstring AELM_ArchiveFileInstance::GetForkFault() const
{
    return m_rare.Get() != nullptr ? m_rare.Get()->forkFault : std::wstring();
}

void AELM_ArchiveFileInstance::setOverwriteDenied(bool forkFile)
{
    setFailed(ARCH_ErrorCode(ARCH_MSG_OVERWRITE_DENIED, ARCH_KindLogic));
    m_forkFileInTheWay = forkFile;
}

AELM_ArchiveFileInstance::AELM_ArchiveFileInstance(bool isFile, int32_t registrationKind)
    : m_fileInfo(L""), m_registrationKind(static_cast<uint8_t>(registrationKind)), m_isFile(isFile)
{
}

AELM_ArchiveFileInstance::AELM_ArchiveFileInstance(const std::wstring& archivedPath, bool isFile, uint64_t pathId,
                                                   const COMN_Guid& fileId, int32_t onlineStatus,
                                                   const std::wstring& accessPath)
    : m_fileId(fileId), m_pathId(pathId), m_fileInfo(accessPath.c_str()), m_onlineStatus(onlineStatus),
      m_registrationKind(kRegistered), m_isFile(isFile), m_archivedIsAccess(archivedPath == accessPath)
{
    // The path is stored a second time only when the two differ; equal paths share the one in
    // m_fileInfo.
    if (!m_archivedIsAccess) m_rare.Make().archivedPath = archivedPath;
}

void AELM_ArchiveFileInstance::InitFromCatalogue(const COMN_Guid& fileId, uint64_t pathId, const std::wstring& path,
                                                 bool isFile)
{
    m_fileInfo.Reset(RWWString(path));
    InitCatalogueFields(fileId, pathId, isFile);
}

void AELM_ArchiveFileInstance::InitFromCatalogueUtf8(const COMN_Guid& fileId, uint64_t pathId, std::string_view path,
                                                     bool isFile)
{
    m_fileInfo.ResetUtf8(path);
    InitCatalogueFields(fileId, pathId, isFile);
}

// Prepares an instance, possibly one used before, for a row of the catalogue. The online and
// archive status, the error, the archive info and the recorded id, location and times are not
// touched here.
void AELM_ArchiveFileInstance::InitCatalogueFields(const COMN_Guid& fileId, uint64_t pathId, bool isFile)
{
    m_fileId = fileId;
    m_pathId = pathId;
    m_isFile = isFile;
    m_archivedIsAccess = true;
    m_fileSize = 0;
    ClearCrc();
    m_included = false;
    m_includesSecurity = false;
    if (Rare* rare = m_rare.Get()) {
        rare->archivedPath = RWWString();
        rare->owner = nullptr;
        rare->nextOwned = nullptr;
        rare->ownerPathId = 0;
        // Comes last, since it judges the fields just cleared and may free what rare points to.
        TrimRare();
    }
}

// Moves the access path while the archived path stays what it was. With "/a" archived,
// SetPath("/b") keeps "/a" in the rare part; a later SetPath("/a") finds them equal, drops the
// kept copy and shares the path again.
void AELM_ArchiveFileInstance::SetPath(const std::wstring& path)
{
    // Has to run before m_fileInfo is reset, because it copies the old access path from there.
    if (m_archivedIsAccess && m_fileInfo.GetPath().std() != path) KeepArchivedPath();
    RWWString access(path);
    if (!m_archivedIsAccess && *ArchivedPathKept() == access) {
        // Back to the archived path: shared again.
        m_rare.Get()->archivedPath = RWWString();
        m_archivedIsAccess = true;
        TrimRare();
    }
    m_fileInfo.Reset(std::move(access));
}

void AELM_ArchiveFileInstance::KeepArchivedPath()
{
    m_rare.Make().archivedPath = m_fileInfo.GetPath();
    m_archivedIsAccess = false;
}

const COMN_Guid& AELM_ArchiveFileInstance::GetPhysicalArchiveId() const
{
    static const COMN_Guid none;
    const Recorded* recorded = m_recorded.Get();
    return recorded != nullptr ? recorded->physicalArchiveId : none;
}

void AELM_ArchiveFileInstance::setPhysicalArchiveId(const COMN_Guid& id)
{
    // A null id is what the getter answers without a part, so it does not make one.
    if (m_recorded.Get() != nullptr || !id.IsNull()) m_recorded.Make().physicalArchiveId = id;
    if (Rare* rare = m_rare.Get()) {
        // The held archive info describes the previous id; dropping it makes the next request read
        // the new archive's record.
        rare->archiveInfo = nullptr;
        TrimRare();
    }
}

const RWTime& AELM_ArchiveFileInstance::modifiedDateWhenArchived() const
{
    const Recorded* recorded = m_recorded.Get();
    return recorded != nullptr ? recorded->modified : NoTime();
}

void AELM_ArchiveFileInstance::setModifiedDateWhenArchived(const RWTime& time) { m_recorded.Make().modified = time; }

const RWTime& AELM_ArchiveFileInstance::GetCreationDateWhenArchived() const
{
    const Recorded* recorded = m_recorded.Get();
    return recorded != nullptr ? recorded->created : NoTime();
}

void AELM_ArchiveFileInstance::SetCreationDateWhenArchived(const RWTime& time) { m_recorded.Make().created = time; }

// Returns 0 both for no CRC and for a CRC that is 0; HasCrc tells them apart.
uint32_t AELM_ArchiveFileInstance::crcWhenArchived() const
{
    const Recorded* recorded = m_recorded.Get();
    return recorded != nullptr ? recorded->crc : 0;
}

bool AELM_ArchiveFileInstance::HasCrc() const
{
    const Recorded* recorded = m_recorded.Get();
    return recorded != nullptr && recorded->hasCrc;
}

void AELM_ArchiveFileInstance::SetCrc(uint32_t crc)
{
    Recorded& recorded = m_recorded.Make();
    recorded.crc = crc;
    recorded.hasCrc = true;
}

void AELM_ArchiveFileInstance::ClearCrc()
{
    // Only the mark is cleared: crcWhenArchived keeps returning the old value, so ask HasCrc
    // first.
    if (Recorded* recorded = m_recorded.Get()) recorded->hasCrc = false;
}

AMDM_MediumLocation::Ptr AELM_ArchiveFileInstance::GetLocation() const
{
    const Recorded* recorded = m_recorded.Get();
    return recorded != nullptr ? recorded->location : AMDM_MediumLocation::Ptr();
}

void AELM_ArchiveFileInstance::SetLocation(const AMDM_MediumLocation::Ptr& location)
{
    // Clearing the location of an instance without a recorded part needs no allocation, since
    // GetLocation already answers null.
    if (m_recorded.Get() != nullptr || location.Get() != nullptr) m_recorded.Make().location = location;
}

void AELM_ArchiveFileInstance::SetLocationFromText(const std::wstring& stored)
{
    SetLocation(AMDM_MediumLocation::Create(stored));
}

RWTime AELM_ArchiveFileInstance::GetModifiedTime() { return m_fileInfo.GetLastWriteTime(); }

void AELM_ArchiveFileInstance::SetModifiedTime(const RWTime& time, const std::wstring& root)
{
    const FILETIME written = PlatformFileTimeFromValue(LTIM_RwtimeToFiletime(time));
    const DWORD error = m_fileInfo.SetFileTimes(nullptr, nullptr, &written, root.empty() ? nullptr : root.c_str());
    // Done before the error is examined, so that information cached before the attempt is not used
    // afterwards, whether it succeeded or not.
    m_fileInfo.Invalidate();
    if (error != 0) {
        throw COMN_Win32Exception(static_cast<int32_t>(error), GetPath().c_str(), kFile, __LINE__);
    }
}

FILETIME AELM_ArchiveFileInstance::GetModifiedFileTime()
{
    FILETIME written;
    m_fileInfo.GetLastWriteFileTime(written);
    return written;
}

void AELM_ArchiveFileInstance::RefreshFileInfo()
{
    // The flag spares one refresh only: this call keeps the information and clears the flag, and
    // the next one reads the file again.
    if (m_keepRestoredInfo) {
        m_keepRestoredInfo = false;
        return;
    }
    m_fileInfo.Refresh();
}

bool AELM_ArchiveFileInstance::IsModifiedSince(const RWTime& time)
{
    return !LTIM_IsRecordedTime(GetModifiedFileTime(), time);
}

// Applies the same test as IsModifiedSince, but to the information that RefreshWithCRC hands to
// the callback.
bool AELM_ArchiveFileInstance::ReadOnlineCrcUnlessModifiedSince(const RWTime& time, LFIL_CheckedFile* checked)
{
    // Captures nothing, so it can serve as a plain function pointer; the time reaches it through
    // the context argument.
    const auto unmodified = [](LFIL_FileInfo& information, const void* context) {
        FILETIME written;
        information.GetLastWriteFileTime(written);
        return LTIM_IsRecordedTime(written, *static_cast<const RWTime*>(context));
    };
    return m_fileInfo.RefreshWithCRC(unmodified, &time, checked);
}

// Error 0 and the not-found errors settle whether the file is there. Any other error leaves that
// open, and callers must not take the file for gone because of it.
bool AELM_ArchiveFileInstance::SaysNothingOfTheFile(uint32_t error) { return error != 0 && !LFIL_IsNotFound(error); }

// Looks at the path afresh and adjusts the status in memory, without touching the catalogue. The
// error is 0 when the file was found.
bool AELM_ArchiveFileInstance::CheckAccessible(uint32_t* error)
{
    if (error != nullptr) {
        *error = 0;
    }
    const std::wstring path = GetPath();
    const DWORD attributes = LFIL_GetAttributes(path.c_str());
    // Read straight after the look, before another call can overwrite the thread's last error.
    const DWORD lookError = ::GetLastError();
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        MarkFound((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
        return true;
    }
    // A file known to be offline stays so; failing to find it adds nothing new.
    if (m_onlineStatus != kOffline) {
        m_onlineStatus = kInaccessible;
    }
    if (error != nullptr) {
        *error = static_cast<uint32_t>(lookError);
    }
    return false;
}

// Has the effect of a successful CheckAccessible, but takes the attributes from m_fileInfo instead
// of looking at the path again.
void AELM_ArchiveFileInstance::MarkFoundAsRead()
{
    BY_HANDLE_FILE_INFORMATION information;
    m_fileInfo.GetInformation(information);
    MarkFound((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
}

void AELM_ArchiveFileInstance::MarkFound(bool isFolder)
{
    // Works in one direction only: a supposed file that proves to be a folder is corrected, while
    // an instance marked as a folder stays one.
    if (m_isFile && isFolder) {
        m_isFile = false;
    }
    // kOnline is not lowered to kFound; each other status, kOffline included, becomes kFound.
    if (m_onlineStatus != kOnline) {
        m_onlineStatus = kFound;
    }
}

// Marks the file offline here and in the catalogue. With checkFirst it does so only if a look
// shows that the file is not there; an inconclusive look is logged and leaves the catalogue alone.
void AELM_ArchiveFileInstance::UpdateOnlineStatus(bool checkFirst)
{
    if (m_onlineStatus == kOffline) {
        return;
    }
    if (checkFirst) {
        uint32_t error = 0;
        if (CheckAccessible(&error)) {
            return;
        }
        if (SaysNothingOfTheFile(error)) {
            iAELM_Log('W', kFile, __LINE__,
                      L"Unable to determine true online status, file inaccessible." +
                          PlatformUtf8ToWide(ARCH_ErrorCode(error, ARCH_KindDisk).ToString()));
            return;
        }
    }
    m_onlineStatus = kOffline;
    if (m_registrationKind != kRegistered) {
        return;
    }
    try {
        DBAR_SetRegisteredFileState(DBIF_DatabaseFactory::GetDatabase(), CORB_ObjectId(m_fileId));
    } catch (const COMN_Exception& exception) {
        // A catalogue failure is logged and goes no further, so the caller's work continues with
        // the file offline in memory.
        iAELM_Log('W', kFile, __LINE__,
                  L"Unable to update the online status of file: '" + GetPath() + L"' - " + ExceptionText(exception));
    }
}

void AELM_ArchiveFileInstance::UpdateOnlineArchiveStatus(bool changedSinceArchive)
{
    // Skips the catalogue when the file is online and the status already has the value computed
    // below. A status of 2 is never skipped.
    if (m_onlineStatus == kOnline &&
        ((!changedSinceArchive && m_archiveStatus == 0) || (changedSinceArchive && m_archiveStatus == 1))) {
        return;
    }
    // The condition groups as (changed or status 2) ? 1 : 0. An unchanged file goes from 2 to 1
    // and from 1 to 0; a changed one ends at 1, which the catalogue stores as 2.
    m_archiveStatus = changedSinceArchive || m_archiveStatus == 2 ? 1 : 0;
    m_onlineStatus = kOnline;
    // GetModifiedTime() is evaluated here, outside the try block of RecordAfterArchive, so an
    // exception from it would reach the caller.
    RecordAfterArchive(GetModifiedTime(), L"Unable to update the online/archive status of file: '");
}

void AELM_ArchiveFileInstance::UpdateArchiveOnlineStatus()
{
    if (m_onlineStatus == kOnline && m_archiveStatus == 2) {
        return;
    }
    m_onlineStatus = kOnline;
    m_archiveStatus = 2;
    // Records the modification time noted at archiving, not the one the online file has now.
    RecordAfterArchive(modifiedDateWhenArchived(), L"Unable to update the archive/online status of file: '");
}

void AELM_ArchiveFileInstance::RecordAfterArchive(const RWTime& modified, const wchar_t* warning)
{
    if (m_registrationKind != kRegistered) {
        return;
    }
    // Reading the size and creation time lies inside the try block too, so a COMN_Exception from
    // either is logged like one from the catalogue.
    try {
        DBAR_UpdateRegisteredFileAfterArchive(DBIF_DatabaseFactory::GetDatabase(), CORB_ObjectId(m_fileId),
                                              m_fileInfo.GetSize(), m_fileInfo.GetCreationTime(), modified,
                                              CatalogueArchiveState(m_archiveStatus));
    } catch (const COMN_Exception& exception) {
        iAELM_Log('W', kFile, __LINE__, warning + GetPath() + L"' - " + ExceptionText(exception));
    }
}

uint32_t AELM_ArchiveFileInstance::DeleteOnlineFile()
{
    const std::wstring path = GetPath();
    // The temporary lives to the end of the full expression, and so through the whole delete.
    return DeleteOnlineFile(LFIL_NameBeneath(path.c_str()));
}

uint32_t AELM_ArchiveFileInstance::DeleteOnlineFile(const LFIL_NameBeneath& name)
{
    return DeleteOnline(NameAtOf(name), nullptr, false);
}

uint32_t AELM_ArchiveFileInstance::DeleteCheckedFile(const LFIL_NameBeneath& name, const LFIL_CheckedFile& checked)
{
    return DeleteOnline(NameAtOf(name), &checked, false);
}

uint32_t AELM_ArchiveFileInstance::DeleteCheckedFile(const LFIL_NameAt& name, const LFIL_CheckedFile& checked)
{
    return DeleteOnline(name, &checked, true);
}

// Returns 0 when the file was deleted or was already gone, and marks it offline. Returns an error
// when the path could not be examined or the file changed after its check; other failures are
// logged and thrown. The checks and messages use the instance's path, while the delete itself
// works on the given name.
uint32_t AELM_ArchiveFileInstance::DeleteOnline(const LFIL_NameAt& name, const LFIL_CheckedFile* checked, bool heldName)
{
    const std::wstring path = GetPath();
    uint32_t error = 0;
    // Without this a relative path would be resolved against whatever folder is current; the error
    // set here ends in the throw below.
    if (!IsPlainAbsolutePath(path)) {
        // A file given by a held name skips the look at its path; a folder is looked at
        // regardless. The look may also turn m_isFile to false, so the branches below have to test
        // it afterwards.
        error = ERROR_INVALID_NAME;
    } else if (!(heldName && m_isFile) && !CheckAccessible(&error)) {
        // A share that is down (or a folder on the way that cannot be
        // examined) says nothing of the file: it stays as it is.
        if (SaysNothingOfTheFile(error)) {
            UpdateOnlineStatus(true);
            return error;
        }
        // The file is known to be absent, so it is marked offline without a second look and counts
        // as deleted.
        UpdateOnlineStatus(false);
        return 0;
    } else if (m_isFile) {
        const bool deleted =
            checked != nullptr ? ForceDeleteCheckedFile(name, *checked, 5, 100) : ForceDeleteFile(name, 5, 100);
        if (!deleted) {
            error = GetLastError();
        }
        // Returned rather than thrown, and the online status is left alone because the file still
        // exists.
        if (error == ERROR_FILE_INVALID) {
            iAELM_Log('W', kFile, __LINE__, L"File '" + path + L"' changed after its check: it stays");
            return error;
        }
    } else {
        const DWORD attributes = PlatformGetFileAttributesAt(name.folder, name.name.c_str());
        const DWORD guarded = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
        // A read-only folder cannot be removed on Windows, so these attributes are cleared first:
        // 0x11 (read-only folder) becomes 0x10.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & guarded) != 0) {
            PlatformSetFileAttributesAt(name.folder, name.name.c_str(), attributes & ~guarded);
        }
        if (!PlatformRemoveDirectoryAt(name.folder, name.name.c_str())) {
            error = GetLastError();
            // A folder that has vanished in the meantime counts as removed.
            error = LFIL_IsNotFound(error) ? 0 : error;
        }
    }
    if (error != 0) {
        COMN_Win32Exception exception(static_cast<int32_t>(error), nullptr, kFile, __LINE__);
        // A folder that still has contents is logged as a warning only, but it is thrown like the
        // other errors.
        const char category = !m_isFile && error == ERROR_DIR_NOT_EMPTY ? 'W' : 'E';
        iAELM_Log(category, kFile, __LINE__, L"Failed to delete file '" + path + L"' - " + ExceptionText(exception));
        throw exception;
    }
    UpdateOnlineStatus(false);
    return 0;
}

void AELM_ArchiveFileInstance::SetOwner(const Ptr& owner)
{
    if (owner.Get() == nullptr && m_rare.Get() == nullptr) return;
    m_rare.Make().owner = owner;
    TrimRare();
}

void AELM_ArchiveFileInstance::SetOwnerPathId(uint64_t id)
{
    if (id == 0 && m_rare.Get() == nullptr) return;
    m_rare.Make().ownerPathId = id;
    TrimRare();
}

bool AELM_ArchiveFileInstance::HasOwner() const
{
    const Rare* rare = m_rare.Get();
    return rare != nullptr && (rare->owner.Get() != nullptr || rare->ownerPathId != 0);
}

const AELM_ArchiveFileInstance::Ptr& AELM_ArchiveFileInstance::GetNextOwned() const
{
    static const Ptr none;
    const Rare* rare = m_rare.Get();
    return rare != nullptr ? rare->nextOwned : none;
}

// Puts the file at the head of this owner's list: with A in it, inserting B gives B, then A. A
// file has a single link, so it can be in only one list at a time.
void AELM_ArchiveFileInstance::InsertOwnedFile(const Ptr& file)
{
    // Held by value, because GetNextOwned returns a reference to the very field that is
    // overwritten below.
    const Ptr next = GetNextOwned();
    // A file that already has a rare part gets its link set even to null, which removes a link
    // left from an earlier list.
    if (next.Get() != nullptr || file->m_rare.Get() != nullptr) file->m_rare.Make().nextOwned = next;
    m_rare.Make().nextOwned = file;
    file->TrimRare();
}

// Takes the list apart one link at a time. Letting the head go at once could destroy the files
// recursively, one stack level for each, which a long list might not survive.
void AELM_ArchiveFileInstance::ReleaseOwnedFiles()
{
    Rare* rare = m_rare.Get();
    if (rare == nullptr) return;
    Ptr next = rare->nextOwned;
    rare->nextOwned = nullptr;
    TrimRare();
    while (next.Get() != nullptr) {
        Rare* link = next->m_rare.Get();
        if (link == nullptr) break;
        // Taken before the link is cleared and trimmed, since TrimRare may free the part that link
        // points to.
        Ptr after = link->nextOwned;
        link->nextOwned = nullptr;
        next->TrimRare();
        next = after;
    }
}

uint64_t AELM_ArchiveFileInstance::GetOwnerPathId() const
{
    const Rare* rare = m_rare.Get();
    if (rare == nullptr) return 0;
    // A held owner is asked for its present id, which takes precedence over the stored one.
    return rare->owner.Get() != nullptr ? rare->owner->GetPathId() : rare->ownerPathId;
}

void AELM_ArchiveFileInstance::LoadArchiveInfo()
{
    if (m_rare.Get() != nullptr && m_rare.Get()->archiveInfo.Get() != nullptr) {
        return;
    }
    DBAR_QueryArchive query(DBIF_DatabaseFactory::GetDatabase(), CORB_ObjectId(GetPhysicalArchiveId()).AsIdl(),
                            DBAR_QueryArchive::kByPhysicalArchive);
    DBAR_ArchiveRecord record;
    // An id without a record is an error of its own: it is logged and thrown as
    // ARCH_MSG_UNRECOVERABLE, and nothing is cached.
    if (!query.GetNext(&record)) {
        const std::wstring text = L"Invalid archive ID = " + GetPhysicalArchiveId().ToAscii85WString();
        iAELM_Log('E', kFile, __LINE__, text);
        throw COMN_Exception(static_cast<int32_t>(ARCH_MSG_UNRECOVERABLE), text.c_str(), kFile, __LINE__);
    }
    DBAR_ArchiveRecord second;
    // One physical archive id is expected to yield exactly one record, so a second one trips the
    // assertion.
    if (query.GetNext(&second)) {
        DIAG_OnAssertFailure(L"!query.Next(archiveInfo)", nullptr, kFile, __LINE__);
    }
    if (record.physicalArchiveId != GetPhysicalArchiveId()) {
        DIAG_OnAssertFailure(L"m_archiveId == archiveInfo.physicalArchiveId", nullptr, kFile, __LINE__);
    }
    m_rare.Make().archiveInfo =
        new ArchiveInfo{record.logicalArchiveCreateTime, record.jacketId, record.jacketName, {}};
}

// Queries the catalogue only if no info is held, whatever the message below suggests. When it
// returns, the rare part and its archiveInfo exist, and the three getters that follow rely on this
// when they dereference them unchecked.
void AELM_ArchiveFileInstance::RefreshArchiveInfo()
{
    try {
        LoadArchiveInfo();
    } catch (const COMN_Exception&) {
        iAELM_Log('E', kFile, __LINE__, L"Failed to get up-to-date archive info.");
        throw;
    }
}

RWTime AELM_ArchiveFileInstance::GetArchiveTime()
{
    RefreshArchiveInfo();
    return m_rare.Get()->archiveInfo->createTime;
}

COMN_Guid AELM_ArchiveFileInstance::GetArchivedJacketId()
{
    RefreshArchiveInfo();
    return m_rare.Get()->archiveInfo->jacketId;
}

RWWString AELM_ArchiveFileInstance::GetArchivedJacketName()
{
    RefreshArchiveInfo();
    return m_rare.Get()->archiveInfo->jacketName;
}
