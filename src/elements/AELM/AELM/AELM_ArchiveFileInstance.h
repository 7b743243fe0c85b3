#pragma once
// One file or folder of a task: a registered file found by a parser, an
// unregistered file of an owned folder, or a file read back from the
// catalogue. It carries the file's identities, the path the catalogue
// knows it by (archived path) and the path it is reached by now (the file
// information's), what was recorded when it was archived, its processing
// state in the current medium operation with the status that explains it,
// and its online and archive state as the catalogue knows them.
//
// Processing states: 1 pending, 2 done, 3 skipped or confirmed, 4 failed,
// 5 failed before it was processed. Online status: 0 not determined, 1
// found, 2 online as recorded, 3 found inaccessible, 4 offline as
// recorded. Archive status: 0 not archived, 1 changed since archived, 2
// archived (the catalogue codes 1 and 2 the other way round).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "ARCH/ARCH_ErrorCode.h"
#include "COMN/COMN_CountedPointer.h"
#include "COMN/COMN_Guid.h"
#include "FLSY/FLSY_FileInfo.h"
#include "locations/AMDM_MediumLocation.h"
#include "rwtools/RWTime.h"
#include "rwtools/RWWString.h"

class LFIL_NameBeneath;
struct LFIL_CheckedFile;
struct LFIL_NameAt;

class AELM_ArchiveFileInstance {
public:
    // Counted in the instance: a task may hold an instance of every file of
    // its job at once, and a separate count would take a block of its own.
    typedef COMN_CountedPointer<AELM_ArchiveFileInstance> Ptr;

    enum State { kPending = 1, kDone = 2, kSkipped = 3, kFailed = 4, kSaveSetFailed = 5 };
    enum OnlineStatus { kUnknown = 0, kFound = 1, kOnline = 2, kInaccessible = 3, kOffline = 4 };
    enum RegistrationKind { kCopyOnly = 1, kRegistered = 2 };

    // A blank instance for the catalogue's files.
    AELM_ArchiveFileInstance(bool isFile, int32_t registrationKind);
    // A registered file as a parser finds it.
    AELM_ArchiveFileInstance(const std::wstring& archivedPath, bool isFile, uint64_t pathId, const COMN_Guid& fileId,
                             int32_t onlineStatus, const std::wstring& accessPath);

    void InitFromCatalogue(const COMN_Guid& fileId, uint64_t pathId, const std::wstring& path, bool isFile);
    // The same with the path as the catalogue's UTF-8 text.
    void InitFromCatalogueUtf8(const COMN_Guid& fileId, uint64_t pathId, std::string_view path, bool isFile);

    const COMN_Guid& GetFileId() const { return m_fileId; }
    void SetFileId(const COMN_Guid& id) { m_fileId = id; }
    uint64_t GetPathId() const { return m_pathId; }
    void SetPathId(uint64_t id) { m_pathId = id; }
    bool IsFile() const { return m_isFile; }
    bool isFolder() const { return !m_isFile; }
    // The archived path, made afresh at every call (the access path is held
    // as UTF-8: FLSY_FileInfo).
    RWWString pathName() const { return m_archivedIsAccess ? m_fileInfo.GetPath() : *ArchivedPathKept(); }
    // Whether the archived path is this text, with no copy of an ASCII path.
    bool PathNameIs(std::wstring_view path) const
    {
        return m_archivedIsAccess ? m_fileInfo.PathIs(path) : ArchivedPathKept()->std() == path;
    }
    // The access path, made afresh at every call.
    std::wstring GetPath() const { return std::move(m_fileInfo.GetPath().std()); }
    // A new access path (the archived path stays).
    void SetPath(const std::wstring& path);
    // The archive of the copy the file was found in (none: the nil id).
    const COMN_Guid& GetPhysicalArchiveId() const;
    void setPhysicalArchiveId(const COMN_Guid& id);

    uint64_t fileSize() const { return m_fileSize; }
    void setFileSize(uint64_t size) { m_fileSize = size; }
    // What was recorded of the file when it was archived, kept with where
    // its copy lies: the invalid time, no CRC and CRC 0 until set (a file
    // of an archive's parse has none until it is written).
    const RWTime& modifiedDateWhenArchived() const;
    void setModifiedDateWhenArchived(const RWTime& time);
    const RWTime& GetCreationDateWhenArchived() const;
    void SetCreationDateWhenArchived(const RWTime& time);
    uint32_t crcWhenArchived() const;
    bool HasCrc() const;
    void SetCrc(uint32_t crc);
    void ClearCrc();
    bool isIncluded() const { return m_included; }
    void setIncluded(bool included) { m_included = included; }
    bool IncludesSecurity() const { return m_includesSecurity; }
    void SetIncludesSecurity(bool includes) { m_includesSecurity = includes; }
    AMDM_MediumLocation::Ptr GetLocation() const;
    void SetLocation(const AMDM_MediumLocation::Ptr& location);
    // Rebuilds the location from its stored form (empty when it names none).
    void SetLocationFromText(const std::wstring& stored);
    int32_t registrationKind() const { return m_registrationKind; }
    // A file the parser found in a folder of the job that has no
    // registration yet: the archive registers it before writing it.
    bool IsMiscellaneous() const { return m_miscellaneous; }
    void SetMiscellaneous(bool miscellaneous) { m_miscellaneous = miscellaneous; }
    int32_t GetOnlineStatus() const { return m_onlineStatus; }
    int32_t GetArchiveStatus() const { return m_archiveStatus; }
    void SetArchiveStatus(int32_t status) { m_archiveStatus = status; }

    // The online file.
    RWTime GetModifiedTime();
    // Its last-write time to the file system's own precision.
    FILETIME GetModifiedFileTime();
    // Sets the online file's last-write time (the information is read
    // afresh afterwards); COMN_Win32Exception when that fails. With a root
    // the file is reached from it without passing a symbolic link and is no
    // link itself (LFIL_FileInfo::SetFileTimes).
    void SetModifiedTime(const RWTime& time, const std::wstring& root = std::wstring());
    // Whether the online file's last-write time is not the recorded time at
    // the catalogue's resolution (LTIM_IsRecordedTime): below the whole
    // second nothing counts.
    bool IsModifiedSince(const RWTime& time);
    // Forgets the information (and the CRC), to be read afresh when next
    // asked; once only, after KeepRestoredInfo, keeps it instead.
    void RefreshFileInfo();
    // Where a restore reads the information of the file it put in place,
    // through the restored file itself (FLSY_RestoreTarget::Finish).
    FLSY_FileInfo& RestoredInfo() { return m_fileInfo; }
    // The information now held (or, when unread, read when asked) is of
    // the restored file at the online name: the next RefreshFileInfo keeps
    // it instead of opening the file again.
    // It also marks the file restored (WasRestored).
    void KeepRestoredInfo()
    {
        m_keepRestoredInfo = true;
        m_restored = true;
    }
    // Whether a restore put the file at its online name since it was last
    // queued (KeepRestoredInfo), whatever its check found afterwards.
    bool WasRestored() const { return m_restored; }
    uint32_t GetOnlineCrc() { return m_fileInfo.GetCRC(); }
    // Reads the online file afresh through one open: its information and,
    // unless it was modified since the time (IsModifiedSince), its CRC
    // (GetOnlineCrc), so that both describe one file. False when it was
    // modified (its CRC is not read). checked, when given, receives what
    // the CRC was read of (FLSY_FileInfo::RefreshWithCRC), for
    // DeleteCheckedFile.
    bool ReadOnlineCrcUnlessModifiedSince(const RWTime& time, LFIL_CheckedFile* checked = nullptr);
    uint64_t GetArchiveSize() { return m_fileInfo.GetArchiveSize(m_includesSecurity); }
    // The online file's current size (its primary data).
    uint64_t GetOnlineSize() { return m_fileInfo.GetSize(); }
    // Whether the access path exists (a file or a folder); error receives
    // the Win32 error of the test otherwise.
    bool CheckAccessible(uint32_t* error = nullptr);
    // Whether the error of a failed check says nothing of the file itself
    // (neither 0 nor its missing, 2 or 3): its share or server is down, or
    // a folder on the way cannot be examined. The file may well be there:
    // its recorded state does not change, and a task that needs it cannot
    // take it for a file that is gone.
    static bool SaysNothingOfTheFile(uint32_t error);
    // Records the file as CheckAccessible records one it finds, from the
    // information an open of it read (GetArchiveSize, GetOnlineSize): no
    // second look at its path. COMN_Win32Exception when that information
    // cannot be read.
    void MarkFoundAsRead();
    // Deletes the online file or folder after archiving: 0, or the error of
    // an access check that failed otherwise than by the file missing.
    // COMN_Win32Exception when the deletion fails or the path is relative
    // or climbs (123).
    uint32_t DeleteOnlineFile();
    // The same through the name of the access path as the caller found it
    // (LFIL_NameBeneath, opened inside the job folder): the deletion goes
    // to the name in the folder that was found, never through a link put
    // in place of one of its folders since.
    uint32_t DeleteOnlineFile(const LFIL_NameBeneath& name);
    // The same for the file as the check read it (checked: the identity,
    // size, last-write and change time of what its CRC was read of, and the
    // companion its forks came from), but only while the name still names
    // that very file unchanged: a new version saved in its place since
    // (written under another name and renamed over it, say), a named stream
    // written since or a companion saved, replaced or removed since stays
    // with the file, and the answer is ERROR_FILE_INVALID
    // (ForceDeleteCheckedFile). A folder goes as above.
    uint32_t DeleteCheckedFile(const LFIL_NameBeneath& name, const LFIL_CheckedFile& checked);
    // The same for a name that the caller found as a walk from the job
    // folder finds it now, in a folder it holds open
    // (LFIL_FoldersBeneath::OpenNameAsNow): a file's path is not looked at
    // again, what the deletion finds under the name decides (nothing there:
    // the file is gone).
    uint32_t DeleteCheckedFile(const LFIL_NameAt& name, const LFIL_CheckedFile& checked);
    void UpdateOnlineStatus(bool checkFirst);
    void UpdateOnlineArchiveStatus(bool changedSinceArchive);
    void UpdateArchiveOnlineStatus();

    int32_t GetState() const { return m_state; }
    bool isPending() const { return m_state == kPending; }
    bool isDone() const { return m_state == kDone; }
    bool isSkipped() const { return m_state == kSkipped; }
    bool isFailed() const { return m_state == kFailed; }
    bool isSaveSetFailed() const { return m_state == kSaveSetFailed; }
    // Pending again, its error cleared (a file queued once more): nothing of
    // it counts as restored until a restore puts it back again.
    void setPending()
    {
        SetState(kPending, ARCH_ErrorCode());
        m_restored = false;
    }
    void setDone() { SetState(kDone, ARCH_ErrorCode()); }
    void setSkipped() { SetState(kSkipped, ARCH_ErrorCode()); }
    void setFailed(const ARCH_ErrorCode& status) { SetState(kFailed, status); }
    void setSaveSetFailed(const ARCH_ErrorCode& status) { SetState(kSaveSetFailed, status); }
    // Failed with ARCH_MSG_OVERWRITE_DENIED: a retrieve that may not
    // overwrite found the file's online name taken or, with forkFile, only
    // its fork file (a "._" companion or Helios resource file), which the
    // report then names.
    void setOverwriteDenied(bool forkFile);
    // Whether the file is failed for its fork file (until its state changes).
    bool IsForkFileInTheWay() const { return m_forkFileInTheWay; }
    // Failed with the status because its restore could not write its forks
    // where its share keeps them (FLSY_RestoreTarget::GetForkFault): fault
    // says what is wrong, naming the fork file; the report gives it.
    void setForkNotWritten(const ARCH_ErrorCode& status, const std::wstring& fault);
    // That fault, until the state changes; empty otherwise.
    std::wstring GetForkFault() const;
    // The error that explains the state (none: no error).
    ARCH_ErrorCode GetStatus() const { return m_rare.Get() != nullptr ? RareStatus() : ARCH_ErrorCode(); }
    // A word the task keeps with the file (the logical copy: the target
    // pools that hold it in bits 0 to 7, its source archive above).
    uint32_t GetPoolInfo() const { return m_poolInfo; }
    void SetPoolInfo(uint32_t info) { m_poolInfo = info; }

    void SetOwner(const Ptr& owner);
    // Puts the file first in the chain of files found in this folder.
    void InsertOwnedFile(const Ptr& file);
    const Ptr& GetNextOwned() const;
    // Unlinks the chain of files found in this folder, link by link (the
    // files hold their folder: the chain would keep them all alive).
    void ReleaseOwnedFiles();
    void SetOwnerPathId(uint64_t id);
    bool HasOwner() const;
    uint64_t GetOwnerPathId() const;

    // What the catalogue holds of the archive with the physical archive id;
    // COMN_Exception 1054047 when it holds no such archive.
    RWTime GetArchiveTime();
    COMN_Guid GetArchivedJacketId();
    RWWString GetArchivedJacketName();

private:
    // A catalogue row's fields but the path, the rest as nothing is known.
    void InitCatalogueFields(const COMN_Guid& fileId, uint64_t pathId, bool isFile);
    // The status is kept in the rare part: only a failed file has one, and
    // a success clears it without a look at the part when there is none.
    void SetState(int32_t state, const ARCH_ErrorCode& status)
    {
        m_state = static_cast<int8_t>(state);
        m_forkFileInTheWay = false;
        if (status.IsError() || m_rare.Get() != nullptr) SetStatus(status);
    }
    void SetStatus(const ARCH_ErrorCode& status);
    ARCH_ErrorCode RareStatus() const;
    void MarkFound(bool isFolder);
    void RefreshArchiveInfo();
    void LoadArchiveInfo();
    void RecordAfterArchive(const RWTime& modified, const wchar_t* warning);
    // Keeps the archived path apart before the access path changes.
    void KeepArchivedPath();
    // DeleteOnlineFile, of the checked file when checked is given; a file
    // found in a held folder (heldName) is not looked for by its path first.
    uint32_t DeleteOnline(const LFIL_NameAt& name, const LFIL_CheckedFile* checked, bool heldName);

    // A part of the instance that only some files need, made on first use;
    // a copy of the instance copies it.
    template <typename Part>
    class PartPtr {
    public:
        PartPtr();
        PartPtr(const PartPtr& other);
        PartPtr(PartPtr&& other) noexcept;
        PartPtr& operator=(const PartPtr& other);
        PartPtr& operator=(PartPtr&& other) noexcept;
        ~PartPtr();
        Part* Get() const { return m_part.get(); }
        Part& Make();
        void Reset();

    private:
        std::unique_ptr<Part> m_part;
    };
    // What few files need: an archived path kept apart from the access
    // path, the owner chain of an owned folder's files, the catalogue's
    // record of the file's archive, the error of a failed file. A job's
    // files mostly carry none. Only the thread that holds the instance
    // makes or drops it (a state change included): a parse's instance is
    // its parser's until the pools copy it or take it over, an archive's
    // files go to one medium thread and back with their archive.
    struct ArchiveInfo;
    struct Rare;
    // Where a copy of the file lies (its archive and its place on the
    // medium) and what was recorded of the file then (its times and CRC),
    // for the files read back from the catalogue and those written. The
    // files of an archive task's parse carry none.
    struct Recorded;
    const RWWString* ArchivedPathKept() const;
    // Drops the rare part once nothing in it is held.
    void TrimRare();

    COMN_Guid m_fileId;
    uint64_t m_pathId = 0;
    uint64_t m_fileSize = ~uint64_t(0);
    PartPtr<Rare> m_rare;
    PartPtr<Recorded> m_recorded;
    FLSY_FileInfo m_fileInfo;
    uint32_t m_poolInfo = 0;
    // The codes above, a byte each: a task may hold an instance of every
    // file of its job at once (152 bytes, malloc's 160-byte block).
    int8_t m_onlineStatus = kUnknown;
    int8_t m_state = kPending;
    int8_t m_archiveStatus = 0;
    // Set once, by the thread that makes the instance before any other
    // sees it (the parse), so they can share one byte.
    uint8_t m_registrationKind : 2;
    bool m_included : 1 = false;
    bool m_miscellaneous : 1 = false;
    bool m_isFile;
    // Whether the archived path is the access path, as for most files (no
    // second copy of it kept).
    bool m_archivedIsAccess = true;
    bool m_includesSecurity = true;
    // Set by the one thread that holds the file at the time (the medium
    // thread during its restore, the service between archives), so they
    // can share one byte.
    bool m_keepRestoredInfo : 1 = false;
    bool m_forkFileInTheWay : 1 = false;
    bool m_restored : 1 = false;
    // In what would be the instance's padding; a copy has its own.
    COMN_ReferenceCount m_references;
    friend class COMN_CountedPointer<AELM_ArchiveFileInstance>;
};
