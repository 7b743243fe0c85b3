/*
 * Reads which medium a job ticket refers to and lists the physical archives the database holds for
 * it. The read step checks the ticket, parses the medium ID, queries the archives and sorts them
 * by start location. The size, first-archive and block-range queries work on that sorted list, so
 * they give useful answers only after a successful read. The copy variant adds checks on workspace
 * and pools and fetches its options from the ticket at each call, so the ticket must outlive the
 * object. The verify variant adds the selection of archives by tape block range.
 */
#include "AELM/AELM_MediumInfo.h"

#include <algorithm>

#include "COMN/COMN_Exception.h"
#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_ArchiveRecord.h"
#include "DBAR/DBAR_QueryArchive.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "LFIL/LFIL_FileUtils.h"
#include "XTRM/XTRM_ExtensionList.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_JobTicket.h"
#include "locations/SEQM_TapeLocationWithSize.h"
#include "private/iAELM_Log.h"

namespace {

constexpr const wchar_t* kFile = L"AELM_MediumInfo";
constexpr uint32_t kInvalidMedia = 4300;  // ERROR_INVALID_MEDIA
// This many pools are still accepted: 8 pass the check in AELM_CopyInfo::IsValid, 9 fail it.
constexpr size_t kMaxTargetPools = 8;

// The ticket's entry of a registered key: its presence is HasValue.
template <class Entry>
Entry& Key(XTRM_JobTicket* ticket, const char* key)
{
    return ticket->GetEntry<Entry>(key);
}

// Builds a new location by a round trip through the stored text, so that a copied entry gets a
// location of its own instead of the source's pointer. Null stays null.
AMDM_MediumLocation::Ptr Rebuilt(const AMDM_MediumLocation::Ptr& location)
{
    if (location.Get() == nullptr) return AMDM_MediumLocation::Ptr();
    return AMDM_MediumLocation::Create(location->ToStoredForm());
}

// Returns null for an absent location as well as for a kind other than the two tape kinds, so
// callers need only one test. The result points into the object held by the argument and must not
// outlive it.
const SEQM_TapeLocation* TapeLocation(const AMDM_MediumLocation::Ptr& location)
{
    if (location.Get() == nullptr) return nullptr;
    const ARCH_MediumKind kind = location->type();
    if (kind != ARCH_TapeBlock && kind != ARCH_TapeItem) return nullptr;
    return dynamic_cast<const SEQM_TapeLocation*>(location.Get());
}

const wchar_t* TrueFalse(bool value) { return value ? L"true" : L"false"; }

}  // namespace

// ---- AELM_PhysicalArchiveEntry -------------------------------------------------

AELM_PhysicalArchiveEntry::AELM_PhysicalArchiveEntry() : m_createTime(RWTime::now()) {}

// The start location is parsed from the row's stored text. Ordering and block getters allow for a
// null location, so an entry without one can stay in the list.
AELM_PhysicalArchiveEntry::AELM_PhysicalArchiveEntry(const DBAR_ArchiveRecord& row)
    : m_jacketId(row.jacketId), m_jacketName(row.jacketName), m_createTime(row.logicalArchiveCreateTime),
      m_physicalArchiveId(row.physicalArchiveId), m_startLocation(AMDM_MediumLocation::Create(row.startLocation.std())),
      m_size(row.archiveSize)
{
}

AELM_PhysicalArchiveEntry::AELM_PhysicalArchiveEntry(const AELM_PhysicalArchiveEntry& other)
    : m_jacketId(other.m_jacketId), m_jacketName(other.m_jacketName), m_createTime(other.m_createTime),
      m_physicalArchiveId(other.m_physicalArchiveId), m_startLocation(Rebuilt(other.m_startLocation)),
      m_size(other.m_size)
{
}

AELM_PhysicalArchiveEntry& AELM_PhysicalArchiveEntry::operator=(const AELM_PhysicalArchiveEntry& other)
{
    // Self-assignment would only rebuild the location needlessly, so it returns early.
    if (this == &other) return *this;
    m_jacketId = other.m_jacketId;
    m_jacketName = other.m_jacketName;
    m_createTime = other.m_createTime;
    m_physicalArchiveId = other.m_physicalArchiveId;
    m_startLocation = Rebuilt(other.m_startLocation);
    m_size = other.m_size;
    return *this;
}

AELM_PhysicalArchiveEntry::~AELM_PhysicalArchiveEntry() = default;

// Orders by position on the medium, with entries that lack a location at the end. When both lack
// one the first test answers false in either direction, so they count as equivalent and the
// ordering stays valid for sorting.
bool AELM_PhysicalArchiveEntry::operator<(const AELM_PhysicalArchiveEntry& other) const
{
    if (m_startLocation.Get() == nullptr) return false;
    if (other.m_startLocation.Get() == nullptr) return true;
    return m_startLocation->isBefore(*other.m_startLocation);
}

// Zero can mean a real block 0 or the absence of a tape location; a caller that must tell them
// apart has to look at the location itself.
uint64_t AELM_PhysicalArchiveEntry::GetStartBlock() const
{
    const SEQM_TapeLocation* tape = TapeLocation(m_startLocation);
    return tape == nullptr ? 0 : static_cast<uint64_t>(tape->GetBlock());
}

// Computes the end in units of the caller's block size, rounding down. A start of 100 with
// 1,000,000 bytes and a block size of 65536 gives 100 + 15 = 115.
uint64_t AELM_PhysicalArchiveEntry::GetEndBlock(uint32_t blockSize) const
{
    const SEQM_TapeLocation* tape = TapeLocation(m_startLocation);
    if (tape == nullptr) return 0;
    const uint64_t start = static_cast<uint64_t>(tape->GetBlock());
    // Avoids the division by zero below; the archive then appears to end where it starts.
    if (blockSize == 0) return start;
    if (tape->type() == ARCH_TapeBlock) return start + m_size / blockSize;
    // TapeLocation lets only two kinds through and the block kind has returned above, so the item
    // kind is left and the cast relies on that. The extent comes from the location, not from
    // m_size: size 10 with item block size 32768 is 327680 bytes, or 5 blocks of 65536.
    const auto* item = static_cast<const SEQM_TapeLocationWithSize*>(tape);
    return start + item->GetSize() * item->GetBlockSize() / blockSize;
}

bool AELM_PhysicalArchiveEntry::HasItemLocation() const
{
    return m_startLocation.Get() != nullptr && m_startLocation->type() == ARCH_TapeItem;
}

// ---- AELM_MediumInfoBase -------------------------------------------------------

AELM_MediumInfoBase::AELM_MediumInfoBase(XTRM_JobTicket* jobTicket) : m_jobTicket(jobTicket) {}

AELM_MediumInfoBase::~AELM_MediumInfoBase() = default;

// Requires an ID made of ASCII characters only, because ReadMedium narrows it character by
// character. Whether the text forms a proper ID is left to the parse there.
bool AELM_MediumInfoBase::IsValid()
{
    XTRM_ExtensionString& id = Key<XTRM_ExtensionString>(m_jobTicket, "KVR_ArchiveMediumId");
    if (!id.HasValue()) {
        iAELM_Log('E', kFile, __LINE__, L"Got a job-ticket with no medium-ID.");
        return false;
    }
    const std::wstring text = id.GetValue().std();
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0 && c < 0x80; });
}

uint32_t AELM_MediumInfoBase::ReadFromJobTicket()
{
    if (!IsValid()) {
        iAELM_Log('E', kFile, __LINE__, L"Got a job-ticket with no medium-ID.");
        return kInvalidMedia;
    }
    return ReadMedium();
}

// Common read path for the copy and verify variants, with the caller's wording for a refused
// ticket. A refusal returns before ReadMedium, so the medium ID and archive list keep their former
// content.
uint32_t AELM_MediumInfoBase::ReadChecked(const wchar_t* invalidLine)
{
    if (!IsValid()) {
        iAELM_Log('E', kFile, __LINE__, invalidLine);
        return kInvalidMedia;
    }
    const uint32_t result = ReadMedium();
    if (result != 0) {
        iAELM_Log('E', kFile, __LINE__, L"Got a job-ticket with a bad medium-ID. Error = " + std::to_wstring(result));
    }
    return result;
}

// Expects that IsValid has accepted the ticket. Only a failed ID parse becomes a return code;
// exceptions from the database query pass through to the caller.
uint32_t AELM_MediumInfoBase::ReadMedium()
{
    const std::wstring text = Key<XTRM_ExtensionString>(m_jobTicket, "KVR_ArchiveMediumId").GetValue().std();
    try {
        // A parse failure throws before the assignment, so the previous ID and list both survive
        // it.
        m_mediumId = COMN_Guid(std::string(text.begin(), text.end()).c_str());
    } catch (const COMN_Exception& failure) {
        iAELM_Log('E', kFile, __LINE__,
                  std::wstring(L"Got a job-ticket with a bad medium-ID. Exception = ") + failure.GetText());
        return kInvalidMedia;
    }
    // Without this a second read would append to the archives of the first.
    m_archives.clear();
    DBAR_QueryArchive query(DBIF_DatabaseFactory::GetDatabase(), CORB_ObjectId(m_mediumId).AsIdl(),
                            DBAR_QueryArchive::kByMedium);
    for (DBAR_ArchiveRecord row; query.GetNext(&row);) {
        m_archives.emplace_back(row);
    }
    // Uses the entry's operator<, which puts entries without a location last.
    // GetFirstArchiveStartBlock, GetFirstArchiveSize and GetArchivesInBlockRange depend on this
    // order.
    m_archives.sort();  // stable
    return 0;
}

uint64_t AELM_MediumInfoBase::GetTotalArchiveBytes() const
{
    uint64_t total = 0;
    for (const AELM_PhysicalArchiveEntry& entry : m_archives) total += entry.GetSize();
    return total;
}

uint64_t AELM_MediumInfoBase::GetLargestArchiveSize() const
{
    uint64_t largest = 0;
    for (const AELM_PhysicalArchiveEntry& entry : m_archives) largest = std::max(largest, entry.GetSize());
    return largest;
}

// The front of the sorted list is the earliest archive on the medium; an empty list gives 0.
uint64_t AELM_MediumInfoBase::GetFirstArchiveStartBlock() const
{
    return m_archives.empty() ? 0 : m_archives.front().GetStartBlock();
}

uint64_t AELM_MediumInfoBase::GetFirstArchiveSize() const
{
    return m_archives.empty() ? 0 : m_archives.front().GetSize();
}

// ---- AELM_CopyInfo ---------------------------------------------------------------

AELM_CopyInfo::AELM_CopyInfo(XTRM_JobTicket* jobTicket) : AELM_MediumInfoBase(jobTicket) {}

AELM_CopyInfo::~AELM_CopyInfo() = default;

// Runs through all checks instead of stopping at the first failure, so one attempt logs every
// problem with the ticket. Missing verify and skip options only cause warnings, since their
// getters supply a default.
bool AELM_CopyInfo::IsValid()
{
    XTRM_JobTicket* ticket = GetJobTicket();
    bool valid = true;
    auto invalid = [&](const std::wstring& text) {
        iAELM_Log('E', kFile, __LINE__, text);
        valid = false;
    };
    if (!AELM_MediumInfoBase::IsValid()) invalid(L"Failed base class validity.");
    XTRM_ExtensionInt& limit = Key<XTRM_ExtensionInt>(ticket, "KVR_MaxCopyDiskWorkspace");
    if (!limit.HasValue()) {
        invalid(L"No temp disk space limit set.");
    } else if (limit.GetValue() < 0) {
        // Zero is accepted as a limit; only values below it are refused.
        invalid(L"No temp disk space limit set. The limit " + std::to_wstring(limit.GetValue()) + L" is negative.");
    }
    XTRM_ExtensionPath& folder = Key<XTRM_ExtensionPath>(ticket, "KVR_DiskWorkspaceLocation");
    if (!folder.HasValue()) {
        invalid(L"No temp disk location set.");
    } else if (!LFIL_IsDirectory(folder.GetValueChars())) {
        invalid(L"Temp disk location does not exist. Path = " + folder.GetValue().std());
    }
    if (!Key<XTRM_ExtensionBool>(ticket, "KVR_VerifyArchive").HasValue()) {
        iAELM_Log('W', kFile, __LINE__, L"Verify option not set. Will use default.");
    }
    if (!Key<XTRM_ExtensionBool>(ticket, "KVR_SkipRemainingFiles").HasValue()) {
        iAELM_Log('W', kFile, __LINE__, L"Skip remaining files on error not set, will use default.");
    }
    if (!ticket->HasArchiveMediaPoolNames()) {
        invalid(L"Target pools not set.");
    } else if (ticket->GetNumArchiveMediaPoolNames() == 0) {
        invalid(L"Target pools list is empty.");
    } else if (ticket->GetNumArchiveMediaPoolNames() > kMaxTargetPools) {
        invalid(L"Too many target pools.");
    }
    return valid;
}

// Reads the medium first and touches the pool lists only on success, so after an error they still
// hold what an earlier call left there.
uint32_t AELM_CopyInfo::ReadFromJobTicket()
{
    const uint32_t result = ReadChecked(L"Got an invalid job-ticket.");
    if (result != 0) return result;
    iAELM_Log('i', kFile, __LINE__,
              L"LogicalTapeCopy task parameters are MaxSpace = " + std::to_wstring(GetMaxSpace()) +
                  L" TempLocation = " + GetTempLocation() + L" Verify = " + TrueFalse(GetVerify()) +
                  L" SkipOnError = " + TrueFalse(GetSkipOnError()) +
                  L" NumArchivePools = " + std::to_wstring(GetNumArchivePools()) +
                  L" NumRetrievePools = " + std::to_wstring(GetNumRetrievePools()));
    m_sourcePools.clear();
    for (size_t i = 0; i < GetNumRetrievePools(); ++i) m_sourcePools.push_back(GetRetrievePoolName(i));
    m_targetPools.clear();
    for (size_t i = 0; i < GetNumArchivePools(); ++i) m_targetPools.push_back(GetArchivePoolName(i));
    return 0;
}

// The ticket holds the limit in units of 2^30 bytes: 5 becomes 5368709120. The value is widened
// before the shift so that the product is computed in 64 bits. A missing limit yields 0.
int64_t AELM_CopyInfo::GetMaxSpace() const
{
    XTRM_ExtensionInt& limit = Key<XTRM_ExtensionInt>(GetJobTicket(), "KVR_MaxCopyDiskWorkspace");
    return limit.HasValue() ? int64_t(limit.GetValue()) << 30 : 0;
}

std::wstring AELM_CopyInfo::GetTempLocation() const
{
    XTRM_ExtensionPath& folder = Key<XTRM_ExtensionPath>(GetJobTicket(), "KVR_DiskWorkspaceLocation");
    return folder.HasValue() ? folder.GetValue().std() : std::wstring();
}

// Verification is on unless the ticket says otherwise.
bool AELM_CopyInfo::GetVerify() const
{
    XTRM_ExtensionBool& verify = Key<XTRM_ExtensionBool>(GetJobTicket(), "KVR_VerifyArchive");
    return verify.HasValue() ? verify.GetValue() : true;
}

bool AELM_CopyInfo::GetSkipOnError() const
{
    XTRM_ExtensionBool& skip = Key<XTRM_ExtensionBool>(GetJobTicket(), "KVR_SkipRemainingFiles");
    return skip.HasValue() ? skip.GetValue() : true;
}

size_t AELM_CopyInfo::GetNumArchivePools() const
{
    return GetJobTicket()->HasArchiveMediaPoolNames() ? GetJobTicket()->GetNumArchiveMediaPoolNames() : 0;
}

std::wstring AELM_CopyInfo::GetArchivePoolName(size_t index) const
{
    return index < GetNumArchivePools() ? GetJobTicket()->GetArchiveMediaPoolName(index).std() : std::wstring();
}

size_t AELM_CopyInfo::GetNumRetrievePools() const
{
    XTRM_ExtensionStringArray& pools = Key<XTRM_ExtensionStringArray>(GetJobTicket(), "KVR_RetrieveMediaPoolList");
    return pools.HasValue() ? pools.GetCount() : 0;
}

std::wstring AELM_CopyInfo::GetRetrievePoolName(size_t index) const
{
    // The bound is 0 when the key is absent, so this test also keeps GetValue from being called on
    // a missing list.
    if (index >= GetNumRetrievePools()) return std::wstring();
    return Key<XTRM_ExtensionStringArray>(GetJobTicket(), "KVR_RetrieveMediaPoolList")
        .GetValue(static_cast<uint32_t>(index))
        .std();
}

// ---- AELM_VerifyInfo ---------------------------------------------------------------

AELM_VerifyInfo::AELM_VerifyInfo(XTRM_JobTicket* jobTicket) : AELM_MediumInfoBase(jobTicket) {}

AELM_VerifyInfo::~AELM_VerifyInfo() = default;

uint32_t AELM_VerifyInfo::ReadFromJobTicket() { return ReadChecked(L"Got a job-ticket with no medium-ID."); }

// Replaces the content of out with copies of the archives that touch the blocks from..to. The walk
// finds the last archive starting at or before from, decides whether it reaches into the range,
// then adds those that start later but not after to. With starts 100, 200 and 300 and the range
// 250..300, the candidate is 200 and 300 is added by the last loop.
void AELM_VerifyInfo::GetArchivesInBlockRange(uint64_t from, uint64_t to, uint32_t blockSize,
                                              std::list<AELM_PhysicalArchiveEntry>& out) const
{
    out.clear();
    // Entries without a location sort last and lie nowhere: no range
    // touches them.
    const Archives::const_iterator end = std::find_if(ArchivesBegin(), ArchivesEnd(), [](const auto& entry) {
        return entry.GetStartLocation().Get() == nullptr;
    });
    // The value end stands for no archive starting at or before from.
    Archives::const_iterator previous = end;
    Archives::const_iterator stop = ArchivesBegin();
    for (; stop != end && stop->GetStartBlock() <= from; ++stop) {
        previous = stop;
    }
    // Nothing starts after from, and the last archive, if there is one, ends before it: the range
    // lies behind all archives.
    if (stop == end && (previous == end || from > previous->GetEndBlock(blockSize))) {
        return;
    }
    // An item location has an exact extent, so its archive is dropped if it ends at or before
    // from. For a block location the end is derived from the byte size, so the archive is kept
    // even if that end falls short of from.
    if (previous != end && (!previous->HasItemLocation() || previous->GetEndBlock(blockSize) > from)) {
        out.push_back(*previous);
    }
    for (; stop != end && stop->GetStartBlock() <= to; ++stop) {
        out.push_back(*stop);
    }
}
