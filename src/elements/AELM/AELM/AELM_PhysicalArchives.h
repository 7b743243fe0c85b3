#pragma once
// Physical archives: the part of one logical archive (one archive run of a
// jacket) that lies on one medium, as a save set.
//
// AELM_NewArchive is filled by the archive and logical-copy services,
// written by a medium thread, then registered in the catalogue and recorded
// in the archive log. AELM_ExistingArchive is one the catalogue holds: built
// from its ids, it reads its medium and start location the first time its
// medium is asked for.
//
// The archive log ("ArchiveLogFile" of section "AELM" below the home
// directory) is UTF-16LE text with a byte-order mark, one line per
// physical archive written: the logical archive's creation time ("%c",
// local time), the jacket name, the pool name, the medium's catalogue name
// (its UUID when the catalogue has none), the physical archive's UUID,
// "<n> Files" (files in state 3) and the status word, joined by ", " and
// ended by CR LF.
#include <cstdint>
#include <string>
#include <utility>

#include "AELM/AELM_SaveSet.h"
#include "COMN/COMN_ReferenceCountPointer.h"
#include "DBAR/DBAR_LogicalArchive.h"
#include "DBAR/DBAR_PhysicalArchiveInfo.h"
#include "rwtools/RWTime.h"
#include "rwtools/RWWString.h"

class AELM_ArchiveBase : public AELM_SaveSet {
public:
    typedef COMN_ReferenceCountPointer<AELM_ArchiveBase> Ptr;

    AELM_ArchiveBase(const COMN_Guid& physicalArchiveId, const COMN_Guid& logicalArchiveId, const RWTime& archiveTime,
                     const COMN_Guid& mediumId, const COMN_Guid& jacketId, int32_t jacketType,
                     const RWWString& jacketName);
    ~AELM_ArchiveBase() override;

    RWTime GetArchiveTime() const { return m_archiveTime; }
    COMN_Guid GetJacketId() const { return m_jacketId; }
    int32_t GetJacketType() const { return m_jacketType; }
    RWWString GetJacketName() const { return m_jacketName; }

    // Where the archive starts on its medium.
    virtual void SetLocation(const AMDM_MediumLocation::Ptr& location);

private:
    RWTime m_archiveTime;
    COMN_Guid m_jacketId;
    int32_t m_jacketType;
    RWWString m_jacketName;
};

class AELM_NewArchive : public AELM_ArchiveBase {
public:
    enum ArchiveStatus { kSuccessful = 1, kWarning = 2, kError = 3, kAborted = 4 };

    // A new physical archive id; the catalogue record carries the logical
    // archive's id and time and one physical archive on the medium.
    AELM_NewArchive(const COMN_Guid& logicalArchiveId, const RWTime& archiveTime, const COMN_Guid& mediumId,
                    const RWWString& poolName, const COMN_Guid& jacketId, int32_t jacketType,
                    const RWWString& jacketName);
    // An empty archive for the files of `other` that must be written again:
    // the same logical archive, time, medium, jacket, pool and share root,
    // and a physical archive of its own (it is registered on its own).
    explicit AELM_NewArchive(AELM_NewArchive& other);
    ~AELM_NewArchive() override;

    // Adds the file's backup-stream size to the total, which removing a
    // file never lowers.
    void AddFile(const AELM_ArchiveFileInstance& file) override;
    // The same, taking the instance over rather than copying it.
    void AddFile(AELM_ArchiveFileInstance&& file);
    uint64_t GetTotalFileBytes() const { return m_totalFileBytes; }
    RWWString GetPoolName() const { return m_poolName; }

    void SetNextMedium(const COMN_Guid& mediumId, const RWWString& mediumName);
    COMN_Guid nextMediumId() const { return m_nextMediumId; }
    RWWString nextMediumName() const { return m_nextMediumName; }
    void SetShareRoot(const std::wstring& root) { m_shareRoot = root; }
    std::wstring GetShareRoot() const { return m_shareRoot; }

    // Registers the archive and its files in state 3 in the catalogue, on
    // the save set's medium; needs the start location (1054013 without).
    // Catalogue failures are logged and passed on (CORB::idlFailure 1004001
    // when the physical archive is there already). The record keeps no file
    // rows afterwards, whatever the outcome.
    void RegisterArchive();
    // Appends the archive's line to the archive log; COMN_Win32Exception
    // when the file cannot be made, opened or written.
    void WriteArchiveLogEntry(ArchiveStatus status);

    // The catalogue record as RegisterArchive fills it (without its file
    // rows once registered).
    DBAR_LogicalArchive& GetCatalogueRecord() { return m_record; }

private:
    std::wstring LogLine(ArchiveStatus status);

    DBAR_LogicalArchive m_record;
    RWWString m_poolName;
    COMN_Guid m_nextMediumId;
    RWWString m_nextMediumName;
    uint64_t m_totalFileBytes = 0;
    std::wstring m_shareRoot;
};

class AELM_ExistingArchive : public AELM_ArchiveBase {
public:
    AELM_ExistingArchive(const COMN_Guid& physicalArchiveId, const RWTime& archiveTime, const COMN_Guid& jacketId,
                         int32_t jacketType, const RWWString& jacketName);
    ~AELM_ExistingArchive() override;

    void AddFile(const AELM_ArchiveFileInstance& file) override;
    // The same, the file taken over rather than copied.
    void AddFile(AELM_ArchiveFileInstance&& file) { TakeFile(std::move(file)); }
    // Reads the catalogue the first time (after a failure, again at the
    // next call).
    COMN_Guid GetMediumId() override;
    // Also sets the medium kind: (1, kind) for locations of kinds 1 and 8,
    // (2, kind) for the others.
    void SetLocation(const AMDM_MediumLocation::Ptr& location) override;

private:
    void LoadFromCatalogue();

    bool m_loaded = false;
    DBAR_PhysicalArchiveInfo m_info;
};

// The archive service's limits, section "Archiver", read once.
// "MaxGigabytesPerArchive" (default 10) in bytes: decimal gigabytes.
uint64_t AELM_GetMaxBytesPerArchive();
// "MaxFilesPerArchive" (default 4096).
uint32_t AELM_GetMaxFilesPerArchive();
// "MaxMediaPerArchive" (default 2).
uint32_t AELM_GetMaxMediaPerArchive();
// The archive log's path: the home directory, a backslash and
// "ArchiveLogFile" of section "AELM", read at each call.
RWWString AELM_GetArchiveLogPath();
