#pragma once
// The task parameters of a verify ("MediumVerify") or logical-copy
// ("MediumLogicalCopy") task: the source medium its ticket names, checked,
// with the physical archives the catalogue records on it sorted by where
// they start; for a copy also the temporary disk workspace, the verify and
// skip options and the target and source media pools.
//
// ReadFromJobTicket answers 0, or 4300 (ERROR_INVALID_MEDIA) when the
// ticket names no usable medium or misses a copy parameter; catalogue
// failures pass on.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "COMN/COMN_Guid.h"
#include "locations/AMDM_MediumLocation.h"
#include "rwtools/RWTime.h"
#include "rwtools/RWWString.h"

class XTRM_JobTicket;
struct DBAR_ArchiveRecord;

// One physical archive on the medium, from its catalogue row. A stored
// start location that cannot be rebuilt leaves the entry without one: it
// sorts after every entry with a location and its blocks are 0.
class AELM_PhysicalArchiveEntry {
public:
    AELM_PhysicalArchiveEntry();
    explicit AELM_PhysicalArchiveEntry(const DBAR_ArchiveRecord& row);
    // Copies own a location of their own, rebuilt from its stored form.
    AELM_PhysicalArchiveEntry(const AELM_PhysicalArchiveEntry& other);
    AELM_PhysicalArchiveEntry& operator=(const AELM_PhysicalArchiveEntry& other);
    ~AELM_PhysicalArchiveEntry();

    bool operator<(const AELM_PhysicalArchiveEntry& other) const;

    const COMN_Guid& GetJacketId() const { return m_jacketId; }
    const RWWString& GetJacketName() const { return m_jacketName; }
    const RWTime& GetCreateTime() const { return m_createTime; }
    const COMN_Guid& GetPhysicalArchiveId() const { return m_physicalArchiveId; }
    const AMDM_MediumLocation::Ptr& GetStartLocation() const { return m_startLocation; }
    uint64_t GetSize() const { return m_size; }

    // The start block of a tape block (kind 3) or tape item (kind 7)
    // location; 0 otherwise.
    uint64_t GetStartBlock() const;
    // Kind 3: start + size / block size; kind 7: start + item size × item
    // block size / block size; 0 otherwise. Block size 0: the start block.
    uint64_t GetEndBlock(uint32_t blockSize) const;
    bool HasItemLocation() const;

private:
    COMN_Guid m_jacketId;
    RWWString m_jacketName;
    RWTime m_createTime;
    COMN_Guid m_physicalArchiveId;
    AMDM_MediumLocation::Ptr m_startLocation;
    uint64_t m_size = 0;
};

class AELM_MediumInfoBase {
public:
    typedef std::list<AELM_PhysicalArchiveEntry> Archives;

    explicit AELM_MediumInfoBase(XTRM_JobTicket* jobTicket);
    virtual ~AELM_MediumInfoBase();
    AELM_MediumInfoBase(const AELM_MediumInfoBase&) = delete;
    AELM_MediumInfoBase& operator=(const AELM_MediumInfoBase&) = delete;

    virtual uint32_t ReadFromJobTicket();
    // The ticket names its medium in ASCII text.
    virtual bool IsValid();

    COMN_Guid GetMediumId() const { return m_mediumId; }
    XTRM_JobTicket* GetJobTicket() const { return m_jobTicket; }

    size_t GetArchiveCount() const { return m_archives.size(); }
    uint64_t GetTotalArchiveBytes() const;
    uint64_t GetLargestArchiveSize() const;
    uint64_t GetFirstArchiveStartBlock() const;
    uint64_t GetFirstArchiveSize() const;
    Archives::const_iterator ArchivesBegin() const { return m_archives.begin(); }
    Archives::const_iterator ArchivesEnd() const { return m_archives.end(); }

protected:
    // The most-derived check (the line logged when it fails, 4300), then
    // the medium's read, whose failure is logged with its status.
    uint32_t ReadChecked(const wchar_t* invalidLine);

private:
    uint32_t ReadMedium();

    COMN_Guid m_mediumId;
    XTRM_JobTicket* m_jobTicket;
    Archives m_archives;
};

class AELM_CopyInfo : public AELM_MediumInfoBase {
public:
    explicit AELM_CopyInfo(XTRM_JobTicket* jobTicket);
    ~AELM_CopyInfo() override;

    uint32_t ReadFromJobTicket() override;
    // Every check logs; a workspace limit that is missing or negative, a
    // workspace folder that is missing or no folder, and no, none or more
    // than 8 target pools make the ticket invalid.
    bool IsValid() override;

    // The workspace limit (GiB in the ticket) in bytes; 0 without one.
    int64_t GetMaxSpace() const;
    std::wstring GetTempLocation() const;
    bool GetVerify() const;
    bool GetSkipOnError() const;
    size_t GetNumArchivePools() const;
    std::wstring GetArchivePoolName(size_t index) const;
    size_t GetNumRetrievePools() const;
    // Empty for an index out of range.
    std::wstring GetRetrievePoolName(size_t index) const;
    const std::vector<std::wstring>& GetRetrievePools() const { return m_sourcePools; }
    const std::vector<std::wstring>& GetArchivePools() const { return m_targetPools; }

private:
    std::vector<std::wstring> m_sourcePools;
    std::vector<std::wstring> m_targetPools;
};

class AELM_VerifyInfo : public AELM_MediumInfoBase {
public:
    explicit AELM_VerifyInfo(XTRM_JobTicket* jobTicket);
    ~AELM_VerifyInfo() override;

    uint32_t ReadFromJobTicket() override;
    // The archives that the blocks [from, to] (in units of blockSize)
    // touch, in medium order.
    void GetArchivesInBlockRange(uint64_t from, uint64_t to, uint32_t blockSize,
                                 std::list<AELM_PhysicalArchiveEntry>& out) const;
};
