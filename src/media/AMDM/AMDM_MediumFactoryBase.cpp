/*
 * Picks, opens and counts the media that archives are written to and read from, behind one disk
 * factory and one factory for the other classes. Media in use live in a map by medium id, each
 * with a count of holders; one critical section guards this map and is taken again by nested
 * calls. Initialize has to succeed before media are handed out, and Shutdown refuses while some
 * are still held. An archive request goes down from AllocateForArchive through ChooseForArchive
 * and the catalogue scans to GetUsableMedium and CreateMediumObject, which checks and reserves the
 * space. Releasing a medium only lowers its count, and the object stays for reuse until a purge.
 */
#include "AMDM/AMDM_MediumFactoryBase.h"

#include <map>
#include <memory>

#include "AMDM/AMDM_FactoryBase.h"
#include "ARCH/ARCH_Messages.h"
#include "CNFG/CNFG_RegNamedValue.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_StreamOperators.h"
#include "DBAR/DBAR_Medium.h"
#include "DBAR/DBAR_MediumCatalogue.h"
#include "DBAR/DBAR_QueryMedium.h"
#include "DBIF/DBIF_DBException.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "LCMN/LCMN_StaticCriticalSection.h"
#include "LCMN/LCMN_StaticCriticalSectionLock.h"
#include "diag/DIAG_Assert.h"
#include "private/iAMDM_FactorySettings.h"
#include "private/iAMDM_Log.h"
#include "private/iAMDM_MediumQueries.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Wait.h"

namespace {

constexpr const wchar_t* kFile = L"AMDM_MediumFactoryBase";
// As the retry maximum this switches counting off, so InitializeRemovableFactory goes on for as
// long as the service stays unreachable.
constexpr uint32_t kWithoutLimit = 0xFFFFFFFFu;
constexpr uint64_t kArchiveOverhead = 2097152;  // per archive, and one more
// When ReserveSpaceOnMedia has used part of a held reservation, a rest of this size or less is
// given up together with its entry in the allocation.
constexpr uint64_t kSmallestKeptReservation = 1048576;

// A class that no factory registered: no media, libraries or drives.
class EmptyFactory : public AMDM_FactoryBase {
public:
    // Status 0 means success, so Initialize of the manager also succeeds when a class has no maker
    // registered.
    uint32_t Initialize(bool) override { return 0; }
    AMDM_Medium* CreateMedium(const COMN_Guid&, const std::wstring&, bool) override { return nullptr; }
    COMN_Guid AllocateMedium(const std::wstring&, const COMN_Guid&, bool, uint64_t&, std::wstring&) override
    {
        // AllocateNewMedium reads a null id as "no medium could be added" and returns an empty
        // pointer.
        return COMN_Guid();
    }
    // True with the list untouched: an unregistered class adds no names but does not make the
    // whole pool listing fail.
    bool GetMediaPoolNames(uint32_t*, std::vector<std::wstring>&, bool) override { return true; }
    bool IsOwnLibrary(const COMN_Guid&) override { return false; }
    COMN_Guid GetOfflineLibraryId() override { return COMN_Guid(); }
    uint32_t GetLibraryIds(std::vector<COMN_Guid>& ids) override
    {
        ids.clear();
        return 0;
    }
    bool HasIdleMedium(const COMN_Guid&) override { return false; }
    bool HasIdleDrive(const COMN_Guid&) override { return false; }
    bool HasEnabledDrive(const COMN_Guid&) override { return false; }
    int32_t GetDriveCount(const COMN_Guid&) override { return 0; }
    int32_t GetTotalDriveCount() override { return 0; }
    bool IsKnownMedium(const COMN_Guid&) override { return false; }
    COMN_Guid GetLibraryIdOfMedium(const COMN_Guid&) override { return COMN_Guid(); }
    std::wstring GetMediumPoolName(const COMN_Guid&) override { return std::wstring(); }
    bool IsMediumOnline(const COMN_Guid&) override { return false; }
    bool IsMediumIdle(const COMN_Guid&) override { return false; }
    bool HasDriveForMedium(const COMN_Guid&) override { return false; }
    bool IsMediumPermanentlyMounted(const COMN_Guid&) override { return false; }
    bool IsMediumEnabled(const COMN_Guid&) override { return false; }
    bool IsMediumDecommissioned(const COMN_Guid&) override { return false; }
    bool IsMediumDeallocated(const COMN_Guid&) override { return false; }
    bool IsMediumComplete(const COMN_Guid&) override { return false; }
    bool IsMediumInPool(const COMN_Guid&, const std::wstring&) override { return false; }
};

// One medium known to be in use, or released and not yet purged. There is one object per medium
// id, so everyone who asks for the same medium shares it, and pointers can be compared to tell
// media apart.
struct ActiveMedium {
    // Owned by the map entry. PurgeReleasedMedia deletes it, and only while the count is 0.
    AMDM_Medium* medium;
    // Starts at 0 in Activate and is raised by CreateMediumObject for each pointer it returns;
    // ReleaseMedium lowers it.
    uint32_t references;
    int32_t mediumClass;
    // Cleared once a missing library id has been logged, so that repeated calls of
    // CanServiceAnotherTask do not fill the log with the same medium.
    bool reportMissingLibrary;
};

struct Settings {
    bool read = false;
    uint32_t initializeSleepMs = 5000;
    uint32_t maximumInitializationRetries = kWithoutLimit;
    // In tenths of a holder per drive: 10 allows as many holders as there are drives, 15 allows
    // six holders for four drives.
    uint32_t totalDriveScalingFactor = 10;
};

// Has to allow the same thread to enter again, since locked methods call one another: GetMedium
// holds it while CreateMediumObject takes it.
LCMN_StaticCriticalSection s_factoryLock;
// Set by Initialize, cleared by Shutdown and by an Initialize that fails. GetMedium, ReleaseMedium
// and CanServiceAnotherTask require it.
bool s_isWritable = false;
// Slot 0 is the disk class and slot 1 serves every other class value. Both are null before
// Initialize and after a completed Shutdown.
AMDM_FactoryBase* s_factories[2] = {nullptr, nullptr};
iAMDM_SleepFunction s_sleep = nullptr;
// Made when first asked for; set at every release while it exists.
HANDLE s_mediumReleased = nullptr;

AMDM_MediumFactoryBase::FactoryMaker* Makers()
{
    // Made at the first call and never deleted, so a maker can be registered while other static
    // objects are still being constructed, whatever their order.
    static auto* makers = new AMDM_MediumFactoryBase::FactoryMaker[2];
    return makers;
}

std::map<COMN_Guid, ActiveMedium>& ActiveMedia()
{
    // Never deleted either, so no destructor of the map runs at process exit.
    static auto* media = new std::map<COMN_Guid, ActiveMedium>;
    return *media;
}

Settings& TheSettings()
{
    static Settings settings;
    return settings;
}

class FactoryLock {
public:
    FactoryLock() : m_lock(s_factoryLock) {}

private:
    LCMN_StaticCriticalSectionLock m_lock;
};

// Gives a usable object in all cases: an empty slot yields the shared EmptyFactory, so callers
// need no null test. Any class other than disk, 0 included, goes to the removable slot, so a class
// that has to be exact must be settled beforehand, as Activate does.
AMDM_FactoryBase& Factory(int32_t mediumClass)
{
    static EmptyFactory unset;
    const int32_t index = mediumClass == AMDM_DiskMediumClass ? 0 : 1;
    return s_factories[index] != nullptr ? *s_factories[index] : unset;
}

AMDM_FactoryBase& DiskFactory() { return Factory(AMDM_DiskMediumClass); }
AMDM_FactoryBase& RemovableFactory() { return Factory(AMDM_RemovableMediumClass); }

void Require(bool holds, const wchar_t* expression, int line)
{
    if (!holds) {
        DIAG_OnPreconditionFailure(expression, nullptr, kFile, line);
    }
}

void Check(bool holds, const wchar_t* expression, int line)
{
    if (!holds) {
        DIAG_OnAssertFailure(expression, nullptr, kFile, line);
    }
}

// What a scan of catalogued media needs.
void RequireScanArguments(const DBAR_QueryMedium* query, uint64_t bytes, uint32_t files, const std::wstring& pool)
{
    Require(query != nullptr, L"pQuery != 0", __LINE__);
    Require(bytes > 0, L"archiveSize > 0", __LINE__);
    Require(files > 0, L"numFiles > 0", __LINE__);
    Require(!pool.empty(), L"mediaPool.size() > 0", __LINE__);
}

void SleepBetweenAttempts(uint32_t milliseconds)
{
    // A function set through iAMDM_SetSleep takes the place of the system call; setting null
    // brings Sleep back.
    if (s_sleep != nullptr) {
        s_sleep(milliseconds);
        return;
    }
    Sleep(milliseconds);
}

[[noreturn]] void Raise(int32_t code, const std::wstring& text, int line)
{
    throw COMN_Exception(code, text.c_str(), kFile, line);
}

// An empty name counts as blank too, because the search then finds no character and returns npos.
bool IsBlank(const std::wstring& name) { return name.find_first_not_of(L" \t\r\n\f") == std::wstring::npos; }

std::wstring Uuid(const COMN_Guid& id) { return id.ToUuidWString(); }

// The part of a request that a medium must at least be able to hold, cut down to whole bytes: 1005
// bytes at a fraction of 0.1 give 100. A fraction of 1.0 asks for the full amount.
uint64_t MinimumOf(uint64_t bytes, double fraction)
{
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<double>(static_cast<int64_t>(bytes)) * fraction));
}

void DeleteFactories()
{
    // Iterates by reference so that the slots themselves become null; Factory then falls back to
    // EmptyFactory instead of using a deleted object.
    for (AMDM_FactoryBase*& factory : s_factories) {
        delete factory;
        factory = nullptr;
    }
}

AMDM_FactoryBase* MakeFactory(int32_t index)
{
    const AMDM_MediumFactoryBase::FactoryMaker& maker = Makers()[index];
    return maker ? maker() : new EmptyFactory();
}

// Tries until the status is something other than ARCH_MSG_RSM_UNREACHABLE. Other errors end the
// loop at once, since only an unreachable service is worth waiting for. Initialize calls this with
// the lock held, so other locked methods wait for as long as the retries last.
void InitializeRemovableFactory(bool writable)
{
    const Settings& settings = TheSettings();
    uint32_t attempts = 0;
    uint32_t status = 0;
    do {
        status = RemovableFactory().Initialize(writable);
        if (status != ARCH_MSG_RSM_UNREACHABLE) {
            break;
        }
        iAMDM_Log('W', kFile, __LINE__, L"Could not connect to NTMS, will retry.");
        // Without a limit the counter stays at 0 and the loop condition stays true. With a maximum
        // of 3 there are three attempts, each followed by a sleep; with 0 there is still one,
        // because the condition is tested at the end.
        if (settings.maximumInitializationRetries != kWithoutLimit) {
            ++attempts;
        }
        SleepBetweenAttempts(settings.initializeSleepMs);
    } while (attempts < settings.maximumInitializationRetries);
    if (status == ARCH_MSG_RSM_UNREACHABLE) {
        // Widened to 64 bits before multiplying, as long sleeps times many attempts can exceed 32
        // bits. Three attempts at 5000 ms are reported as 15 seconds.
        const uint32_t seconds = static_cast<uint32_t>(uint64_t{settings.initializeSleepMs} * attempts / 1000);
        iAMDM_Log('E', kFile, __LINE__,
                  iAMDM_Text(L"Could not access NTMS, failed after trying for ", seconds, L" seconds."));
    }
    if (status != 0) {
        iAMDM_Log('E', kFile, __LINE__, iAMDM_Text(L"Failed to initialize NTMS medium factory. Status = ", status));
        // The factory's own status is only in the log; the caller gets ARCH_MSG_UNRECOVERABLE
        // whatever went wrong.
        Raise(ARCH_MSG_UNRECOVERABLE, L"Could not initialize NTMS medium factory.", __LINE__);
    }
}

// Grades how soon a medium could be written, from 6 down to 1: in a drive and not shared, in a
// drive and preferred, online with an idle drive in its library, in a drive but shared, merely
// online, not online. ChooseForArchive takes 4 and above at once and 2 and above as its second
// choice, so these numbers and its thresholds must change together.
int32_t Rank(const ActiveMedium& entry, AMDM_Medium& medium, const AMDM_MediumIdSet& preferred)
{
    // The candidate being graded already has its own reference from CreateMediumObject, so a count
    // of 1 means that nobody else holds the medium.
    const bool alone = entry.references <= 1;
    const bool isPreferred = preferred.count(medium.GetMediumId()) != 0;
    const bool drive = medium.HasDrive();
    if (alone && drive) {
        return 6;
    }
    if (drive && isPreferred) {
        return 5;
    }
    const bool online = medium.IsOnline();
    // A shared medium gets this grade only when it is preferred; otherwise its other holders are
    // assumed to compete for it and it falls to 2.
    if ((alone || isPreferred) && online && Factory(entry.mediumClass).HasIdleDrive(medium.GetLibraryId())) {
        return 4;
    }
    if (drive) {
        return 3;
    }
    return online ? 2 : 1;
}

// Brings the two names of a medium into line. The name known by the system wins and is written to
// the catalogue, unless it is blank; then the catalogue's name is given to the medium instead.
void SetSystemNameInCatalogue(AMDM_Medium& medium, const DBAR_Medium& record)
{
    const std::wstring systemName = medium.GetName();
    const std::wstring recordName = record.GetName().std();
    if (IsBlank(systemName)) {
        iAMDM_Log('W', kFile, __LINE__,
                  iAMDM_Text(L"Unexpected blank name detected for medium - ", L" Medium ID = ",
                             Uuid(record.GetMediumId()), L" Setting it to the name known by system. New Name = ",
                             recordName));
        if (!medium.SetName(recordName)) {
            iAMDM_Log('W', kFile, __LINE__,
                      iAMDM_Text(L"Failed to automatically update the blank name to: ", recordName,
                                 L" This is not a fatal error."));
        }
        return;
    }
    // Equal names are the usual end here and save a catalogue write at each use of the medium.
    if (systemName == recordName) {
        return;
    }
    try {
        DBAR_SetMediumName(record.GetMediumId(), RWWString(systemName));
    } catch (const DBIF_UnRecoverableDBException& exception) {
        // A name not written now (a catalogue that cannot be reached or
        // whose disk is full was such an unhandled error) is written at a
        // later use of the medium.
        if (exception.GetCode() != DBIF_MSG_UNHANDLED_ERROR && !DBIF_IsCatalogueOutOfService(exception.GetCode())) {
            iAMDM_Log('E', kFile, __LINE__, L"Unrecoverable exception thrown when setting medium name.");
            throw;
        }
        iAMDM_Log('W', kFile, __LINE__,
                  iAMDM_Text(L"Failed to add medium name to the database. Not a fatal error.", L" Medium ID = ",
                             Uuid(record.GetMediumId()), L" Medium name = ", systemName));
    } catch (...) {
        iAMDM_Log('E', kFile, __LINE__, L"Unhandled exception thrown when setting medium name.");
        throw;
    }
}

// A new medium object of the record, initialised and entered in the map.
ActiveMedium& Activate(const DBAR_Medium& record, int32_t mediumClass, bool newlyAllocated)
{
    const COMN_Guid& id = record.GetMediumId();
    // Stands unless an object is really made and initialised, so a wrong class and a null from
    // CreateMedium both end as "unknown medium".
    uint32_t status = ARCH_MSG_UNKNOWN_MEDIUM;
    const bool diskKnows = DiskFactory().IsKnownMedium(id);
    // Settles the class by asking the disk factory. Class 0 means "not stated" and becomes disk or
    // removable according to the answer. A stated class that contradicts the answer becomes -1:
    // disk was asked for but the id is unknown there, or another class was asked for and the disk
    // factory knows the id.
    if (mediumClass == AMDM_DiskMediumClass || mediumClass == 0) {
        mediumClass = diskKnows ? AMDM_DiskMediumClass : (mediumClass == 0 ? AMDM_RemovableMediumClass : -1);
    } else if (diskKnows) {
        mediumClass = -1;
    }
    // Owns the new object until it is entered in the map, so a failed Initialize deletes it on the
    // way out through Raise.
    std::unique_ptr<AMDM_Medium> medium;
    if (mediumClass > 0) {
        medium.reset(Factory(mediumClass).CreateMedium(id, record.GetName().std(), newlyAllocated));
        if (medium) {
            status = medium->Initialize(record.GetFreeBytes());
        }
    }
    if (status == 0) {
        // A block size of 0 is one the catalogue does not know yet (only a
        // finished archive records it): the medium keeps the one its media
        // I/O was made with, as for a new medium, which is what its label
        // and any archive begun on it were written in.
        if (!newlyAllocated && record.GetBlockSize() != 0) {
            medium->SetBlockSize(record.GetBlockSize());
        }
        // References to elements of a std::map stay valid when others are added, so the caller may
        // keep this one. The count starts at 0 and the caller raises it; if the caller throws
        // first, for instance for lack of space, the entry stays and the next purge removes it.
        ActiveMedium& entry = ActiveMedia()[id];
        entry = ActiveMedium{medium.release(), 0, mediumClass, true};
        return entry;
    }
    const wchar_t* reason = status == ARCH_MSG_UNKNOWN_MEDIUM ? L"Medium with matching ID could not be found. "
                            : status == ARCH_MSG_RSM_UNREACHABLE
                                ? L"Medium could not be initialized. "
                                : L"Medium could not be initialized, unrecognized exception";
    const std::wstring text =
        iAMDM_Text(reason, L" Medium ID = ", Uuid(id), L" Medium name = ", record.GetName().std());
    iAMDM_Debug(kFile, __LINE__, text);
    // The status itself becomes the exception code, because GetUsableMedium passes over a medium
    // with ARCH_MSG_UNKNOWN_MEDIUM but lets other codes through.
    Raise(static_cast<int32_t>(status), text, __LINE__);
}

}  // namespace

// The next ReadConfiguration goes to the registry again; until then the values read first stay in
// force.
void iAMDM_ForgetConfiguration() { TheSettings().read = false; }

void iAMDM_SetSleep(iAMDM_SleepFunction sleep) { s_sleep = sleep; }

void AMDM_MediumFactoryBase::RegisterFactory(int32_t mediumClass, FactoryMaker maker)
{
    FactoryLock lock;
    // Takes effect at the next Initialize, which is where makers are called; a factory that
    // already runs is not replaced.
    Makers()[mediumClass == AMDM_DiskMediumClass ? 0 : 1] = std::move(maker);
}

void AMDM_MediumFactoryBase::ReadConfiguration()
{
    Settings& settings = TheSettings();
    if (settings.read) {
        return;
    }
    CNFG_RegNamedValue<DWORD> sleep(L"AMDM", L"InitializeSleepTimeMS", 5000, L"", false);
    CNFG_RegNamedValue<DWORD> retries(L"AMDM", L"MaximumInitializationRetries", kWithoutLimit, L"", false);
    CNFG_RegNamedValue<DWORD> scaling(L"AMDM", L"TotalDriveScalingFactor", 10, L"", false);
    settings.initializeSleepMs = sleep.Value();
    settings.maximumInitializationRetries = retries.Value();
    settings.totalDriveScalingFactor = scaling.Value();
    // Set last, so if reading a value throws, the next call reads all of them again.
    settings.read = true;
}

bool AMDM_MediumFactoryBase::IsWritable() { return s_isWritable; }

// Builds both factories anew and starts disk first, then removable. A failure of either one fails
// the whole call.
void AMDM_MediumFactoryBase::Initialize(bool writable)
{
    FactoryLock lock;
    Require(!s_isWritable, L"!sm_isWritable", __LINE__);
    s_isWritable = writable;
    // After a failed Initialize the old factories are still in their slots; they are removed here,
    // before the new ones are made.
    DeleteFactories();
    s_factories[0] = MakeFactory(0);
    s_factories[1] = MakeFactory(1);
    iAMDM_InstallMediumQueries();
    // Has to come before InitializeRemovableFactory, which takes its sleep time and retry limit
    // from these settings.
    ReadConfiguration();
    try {
        const uint32_t status = DiskFactory().Initialize(writable);
        if (status != 0) {
            iAMDM_Log('E', kFile, __LINE__, iAMDM_Text(L"Failed to initialize Disk medium factory. Status = ", status));
            Raise(ARCH_MSG_UNRECOVERABLE, L"Could not initialize Disk medium factory.", __LINE__);
        }
        InitializeRemovableFactory(writable);
    } catch (...) {
        // Lets a later Initialize pass the precondition above, and keeps GetMedium closed until
        // one succeeds.
        s_isWritable = false;
        throw;
    }
}

// Returns the number of media still held. When it is not 0 nothing has been taken down: factories
// and flag stay, and the caller can try again after the media have been released.
uint32_t AMDM_MediumFactoryBase::Shutdown()
{
    FactoryLock lock;
    // Released media are deleted while the factories that made them still exist, and they must not
    // be counted as active below.
    PurgeReleasedMedia();
    const size_t count = ActiveMedia().size();
    if (count != 0) {
        iAMDM_Log('E', kFile, __LINE__,
                  iAMDM_Text(L"MediumFactory shutdown while some medium is still active, ", L"list size = ", count));
        return static_cast<uint32_t>(count);
    }
    DeleteFactories();
    s_isWritable = false;
    return 0;
}

void AMDM_MediumFactoryBase::PurgeReleasedMedia()
{
    FactoryLock lock;
    auto& media = ActiveMedia();
    for (auto it = media.begin(); it != media.end();) {
        if (it->second.references != 0) {
            ++it;
            continue;
        }
        delete it->second.medium;
        // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
        it = media.erase(it);
    }
}

// Opens a medium that the catalogue already knows, without reserving space. An id without a record
// raises ARCH_MSG_UNKNOWN_MEDIUM.
AMDM_MediumPtr AMDM_MediumFactoryBase::GetMedium(const COMN_Guid& mediumId, int32_t mediumClass, ARCH_MediumKind kind)
{
    Require(s_isWritable, L"sm_isWritable", __LINE__);
    FactoryLock lock;
    DBAR_Medium record;
    {
        // The query gives its connection back before the medium is made,
        // which may write its name: one connection serves both.
        DBAR_QueryMedium query(DBIF_DatabaseFactory::GetDatabase(), mediumId);
        if (!query.GetNext(&record)) {
            iAMDM_Log('E', kFile, __LINE__,
                      iAMDM_Text(L"Query for medium info failed. ", L" Medium ID = ", mediumId.ToAscii85WString()));
            Raise(ARCH_MSG_UNKNOWN_MEDIUM, L"Query for medium info failed.", __LINE__);
        }
        DBAR_Medium another;
        // A medium id is expected to have exactly one record.
        Check(!query.GetNext(&another), L"!query.Next(mediumInfo)", __LINE__);
    }
    // The file count of 0 turns off the size estimate and the space check, so the kind has no
    // effect on this path.
    AMDM_MediumPtr medium = CreateMediumObject(record, mediumClass, kind, 0, 0, 0, 0.0, false);
    Check(!medium.isNull(), L"!mediumPtr.isNull()", __LINE__);
    return medium;
}

// The one place where a medium gains a holder. It finds or activates the entry, aligns the names,
// checks and reserves space, and raises the count last, so an exception on the way leaves the
// count as it was.
AMDM_MediumPtr AMDM_MediumFactoryBase::CreateMediumObject(const DBAR_Medium& record, int32_t mediumClass,
                                                          ARCH_MediumKind kind, uint64_t bytes, uint32_t files,
                                                          uint32_t directories, double fraction, bool newlyAllocated)
{
    FactoryLock lock;
    const COMN_Guid& id = record.GetMediumId();
    auto found = ActiveMedia().find(id);
    ActiveMedium* entry = nullptr;
    if (found == ActiveMedia().end()) {
        entry = &Activate(record, mediumClass, newlyAllocated);
    } else {
        entry = &found->second;
        // Class 0 accepts whatever class the entry has; a stated class must match the one settled
        // at activation.
        if (mediumClass != 0 && entry->mediumClass != mediumClass) {
            const std::wstring text =
                iAMDM_Text(L"Medium with ID ", Uuid(id), L" and name ", record.GetName().std(), L" is wrong class.");
            iAMDM_Debug(kFile, __LINE__, text);
            Raise(ARCH_MSG_UNKNOWN_MEDIUM, text, __LINE__);
        }
        // An entry found in the map is not initialised again, so media that measure their space at
        // initialisation have it brought up to date here.
        if (entry->medium->RefreshesFreeSpaceOnInit()) {
            entry->medium->UpdateFreeSpace(0);
        }
    }
    AMDM_Medium& medium = *entry->medium;
    SetSystemNameInCatalogue(medium, record);

    uint64_t reserve = 0;
    if (files != 0) {
        const uint64_t needed = medium.EstimateArchiveSize(kind, bytes, files + 1, directories);
        const uint64_t available = medium.GetAvailableBytes();
        // For 1000 bytes needed and 300 available, a fraction of 0.1 asks for at least 100 and
        // passes, and the 300 are reserved. With a fraction of 1.0 the same medium is refused.
        if (MinimumOf(needed, fraction) > available) {
            const std::wstring text =
                iAMDM_Text(L"Medium has insufficient disk space to satisfy the minimum space requirements",
                           L" Medium ID = ", Uuid(id), L" Medium name = ", medium.GetName());
            iAMDM_Debug(kFile, __LINE__, text);
            Raise(ARCH_MSG_NOT_ENOUGH_SPACE, text, __LINE__);
        }
        reserve = needed < available ? needed : available;
    }
    const uint64_t reserved = medium.ReserveBytes(reserve);
    ++entry->references;
    // Carries the amount that ReserveBytes returned, not the amount asked for; the callers' sums
    // are built on it.
    return AMDM_MediumPtr(&medium, reserved);
}

// Leaves the object in the map even when the count reaches 0, so the same medium can be handed out
// again without a new Initialize. PurgeReleasedMedia does the deleting.
void AMDM_MediumFactoryBase::ReleaseMedium(AMDM_Medium* medium)
{
    Require(s_isWritable, L"sm_isWritable", __LINE__);
    FactoryLock lock;
    auto found = ActiveMedia().find(medium->GetMediumId());
    // The test for 0 keeps the unsigned count from wrapping round, which would make the entry look
    // held for good.
    if (found != ActiveMedia().end() && found->second.references != 0) {
        --found->second.references;
    }
    if (s_mediumReleased != nullptr) {
        SetEvent(s_mediumReleased);
    }
}

HANDLE AMDM_MediumFactoryBase::GetMediumReleasedEvent()
{
    FactoryLock lock;
    if (s_mediumReleased == nullptr) {
        // An auto-reset event that starts unsignalled: a release wakes one waiter, and several
        // releases before a wait leave just one signal. A waiter should therefore look again at
        // what is free instead of counting wake-ups. All callers share this handle, so none may
        // close it.
        s_mediumReleased = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    return s_mediumReleased;
}

// Says whether one more archive or retrieve task could get a drive. It first compares all holders
// with a limit scaled from the drive count, then looks for a library with both a drive to spare
// and an idle medium.
bool AMDM_MediumFactoryBase::CanServiceAnotherTask()
{
    Require(s_isWritable, L"sm_isWritable", __LINE__);
    FactoryLock lock;
    PurgeReleasedMedia();
    const int32_t total = RemovableFactory().GetTotalDriveCount() + DiskFactory().GetTotalDriveCount();
    auto& media = ActiveMedia();
    // With nothing in use one drive is enough, whatever the scaling factor would allow.
    if (media.empty() && total >= 1) {
        return true;
    }
    uint32_t holders = 0;
    std::map<COMN_Guid, int32_t> mediaPerLibrary;
    for (auto& [id, entry] : media) {
        if (entry.references == 0) {
            continue;
        }
        // Adds holders, not media: two tasks sharing one medium count twice against the limit but
        // once for their library.
        holders += entry.references;
        const COMN_Guid library = entry.medium->GetLibraryId();
        ++mediaPerLibrary[library];
        if (library.IsNull() && entry.reportMissingLibrary) {
            iAMDM_Log('E', kFile, __LINE__,
                      iAMDM_Text(L"Can not get library ID of medium-OMID = ", Uuid(id), L" name = ",
                                 entry.medium->GetName(), L" reference count = ", entry.references));
            entry.reportMissingLibrary = false;
        }
    }
    // Four drives at a factor of 10 allow 4 holders, at 15 they allow 6. The division drops
    // fractions, so 3 drives at 15 allow 4. A negative drive count is taken as 0, which gives a
    // limit of 0 and the answer no.
    const uint32_t limit = static_cast<uint32_t>(total < 0 ? 0 : total) * TheSettings().totalDriveScalingFactor / 10;
    if (holders >= limit) {
        return false;
    }
    if (holders == 0 && total >= 1) {
        return true;
    }
    for (int32_t mediumClass : {AMDM_DiskMediumClass, AMDM_RemovableMediumClass}) {
        AMDM_FactoryBase& factory = Factory(mediumClass);
        const COMN_Guid offline = factory.GetOfflineLibraryId();
        std::vector<COMN_Guid> libraries;
        // A list that cannot be read ends the search with "no", even if the other class has not
        // been asked yet.
        if (factory.GetLibraryIds(libraries) != 0) {
            iAMDM_Debug(kFile, __LINE__,
                        iAMDM_Text(L"Could not get library list for media class ", mediumClass,
                                   L". Assuming that no resource is currently available to service ",
                                   L"another archive/retrieve task."));
            return false;
        }
        for (const COMN_Guid& library : libraries) {
            if (library == offline) {
                continue;
            }
            // Looking up a library that is not in the map adds it with 0, which is the right count
            // for one without active media.
            if (mediaPerLibrary[library] < factory.GetDriveCount(library) && factory.HasIdleMedium(library)) {
                return true;
            }
        }
    }
    return false;
}

bool AMDM_MediumFactoryBase::GetMediaPoolNames(uint32_t* waitMs, std::vector<std::wstring>& poolNames)
{
    // The removable factory decides the result: if it has no answer, the disk pools are not asked
    // for.
    if (!RemovableFactory().GetMediaPoolNames(waitMs, poolNames, false)) {
        return false;
    }
    uint32_t noWait = 0;
    std::vector<std::wstring> diskPools;
    // Disk names are added when they can be had; a failure here leaves them out without failing
    // the call.
    if (DiskFactory().GetMediaPoolNames(&noWait, diskPools, true)) {
        poolNames.insert(poolNames.end(), diskPools.begin(), diskPools.end());
    }
    return true;
}

ARCH_ErrorCode AMDM_MediumFactoryBase::CancelMount(const COMN_Guid& mediumId)
{
    FactoryLock lock;
    auto found = ActiveMedia().find(mediumId);
    if (found == ActiveMedia().end()) {
        iAMDM_Log('W', kFile, __LINE__,
                  iAMDM_Text(L"Medium is not in map. How could this be ? Medium ID = ", Uuid(mediumId)));
        // Returned as a value rather than thrown, unlike the lookups that open a medium.
        return ARCH_ErrorCode(ARCH_MSG_MEDIUM_NOT_IN_TABLE, ARCH_KindLogic);
    }
    return found->second.medium->CancelMount();
}

// Compares the library's drives with its entries in the map. Released media that have not been
// purged still count as occupying a drive.
bool AMDM_MediumFactoryBase::LibraryHasFreeDrive(const COMN_Guid& libraryId)
{
    FactoryLock lock;
    if (libraryId == DiskFactory().GetOfflineLibraryId() || libraryId == RemovableFactory().GetOfflineLibraryId()) {
        return false;
    }
    int32_t count = 0;
    for (auto& [id, entry] : ActiveMedia()) {
        if (entry.medium->GetLibraryId() == libraryId) {
            ++count;
        }
    }
    // A library that the disk factory does not claim is taken to be a removable one.
    AMDM_FactoryBase& factory = DiskFactory().IsOwnLibrary(libraryId) ? DiskFactory() : RemovableFactory();
    return count < factory.GetDriveCount(libraryId);
}

int32_t AMDM_MediumFactoryBase::GetMediumClass(const COMN_Guid& mediumId)
{
    // An id that neither factory knows is reported as removable too, so this is no test of whether
    // a medium exists.
    return DiskFactory().IsKnownMedium(mediumId) ? AMDM_DiskMediumClass : AMDM_RemovableMediumClass;
}

// This query and the ones below find the factory by the id's class and pass the question on. They
// work without activating the medium and take no lock here.
bool AMDM_MediumFactoryBase::IsMediumDecommissioned(const COMN_Guid& id)
{
    return Factory(GetMediumClass(id)).IsMediumDecommissioned(id);
}
bool AMDM_MediumFactoryBase::IsMediumDeallocated(const COMN_Guid& id)
{
    return Factory(GetMediumClass(id)).IsMediumDeallocated(id);
}
bool AMDM_MediumFactoryBase::IsMediumOnline(const COMN_Guid& id)
{
    return Factory(GetMediumClass(id)).IsMediumOnline(id);
}
bool AMDM_MediumFactoryBase::HasDriveForMedium(const COMN_Guid& id)
{
    return Factory(GetMediumClass(id)).HasDriveForMedium(id);
}
bool AMDM_MediumFactoryBase::IsMediumPermanentlyMounted(const COMN_Guid& id)
{
    return Factory(GetMediumClass(id)).IsMediumPermanentlyMounted(id);
}
bool AMDM_MediumFactoryBase::IsMediumEnabled(const COMN_Guid& id)
{
    return Factory(GetMediumClass(id)).IsMediumEnabled(id);
}
bool AMDM_MediumFactoryBase::IsMediumIdle(const COMN_Guid& id) { return Factory(GetMediumClass(id)).IsMediumIdle(id); }
COMN_Guid AMDM_MediumFactoryBase::GetLibraryIdOfMedium(const COMN_Guid& id)
{
    return Factory(GetMediumClass(id)).GetLibraryIdOfMedium(id);
}
std::wstring AMDM_MediumFactoryBase::GetMediumPoolName(const COMN_Guid& id)
{
    return Factory(GetMediumClass(id)).GetMediumPoolName(id);
}
uint32_t AMDM_MediumFactoryBase::GetPoolReachError(int32_t mediumClass, const std::wstring& pool)
{
    // The class comes from the caller because a pool name, unlike a medium id, does not show which
    // factory it belongs to.
    return Factory(mediumClass).GetPoolReachError(pool);
}

size_t AMDM_MediumFactoryBase::GetActiveMediaCount()
{
    FactoryLock lock;
    // Includes released media that wait for a purge, so it can be above 0 when nobody holds
    // anything.
    return ActiveMedia().size();
}

uint32_t AMDM_MediumFactoryBase::GetHolderCount(const COMN_Guid& mediumId)
{
    FactoryLock lock;
    auto found = ActiveMedia().find(mediumId);
    // 0 covers both a medium that is not in the map and one that has been released but not purged.
    return found == ActiveMedia().end() ? 0 : found->second.references;
}

// Choosing media.

AMDM_MediumPtr AMDM_MediumFactoryBase::GetUsableMedium(const DBAR_Medium& record, int32_t mediumClass,
                                                       ARCH_MediumKind kind, uint64_t bytes, uint32_t files,
                                                       uint32_t directories, double fraction, bool newlyAllocated)
{
    FactoryLock lock;
    // A cheap test on the catalogue's figure before an object is made. It uses the bare request,
    // without what the archive itself adds; CreateMediumObject repeats the test with the full
    // estimate.
    if (record.GetFreeBytes() < MinimumOf(bytes, fraction)) {
        return AMDM_MediumPtr();
    }
    AMDM_MediumPtr medium;
    try {
        medium = CreateMediumObject(record, mediumClass, kind, bytes, files, directories, fraction, newlyAllocated);
    } catch (const COMN_Exception& exception) {
        // These two codes mean that this medium will not do, so a scan can go on with the next
        // one. Any other code is a real failure and ends the scan.
        if (exception.GetCode() == ARCH_MSG_UNKNOWN_MEDIUM || exception.GetCode() == ARCH_MSG_NOT_ENOUGH_SPACE) {
            return AMDM_MediumPtr();
        }
        throw;
    }
    if (medium.isNull()) {
        iAMDM_Log('E', kFile, __LINE__, L"New of medium-object failed.");
        Raise(ARCH_MSG_UNRECOVERABLE, L"New of medium-object failed.", __LINE__);
    }
    const bool writable = medium->IsWritable();
    // A medium that is not writable is not asked whether it is enabled, and the message below then
    // names the first reason only.
    const bool enabled = writable && medium->IsEnabled();
    if (writable && enabled) {
        return medium;
    }
    const std::wstring who =
        iAMDM_Text(L" ID = ", record.GetMediumId().ToAscii85WString(), L" name = ", medium->GetName());
    iAMDM_Debug(kFile, __LINE__, writable ? L"Medium is disabled." + who : L"Medium is not writable." + who);
    return AMDM_MediumPtr();
}

// Walks the query's records and keeps the best candidate. The reserved amount comes first and the
// rank second: a higher rank replaces the best only if it reserves at least as much.
AMDM_MediumPtr AMDM_MediumFactoryBase::FindMediumInPool(DBAR_QueryMedium* query, int32_t mediumClass,
                                                        ARCH_MediumKind kind, uint64_t bytes, uint32_t files,
                                                        uint32_t directories, const std::wstring& pool, double fraction,
                                                        const AMDM_MediumIdSet& preferred, int32_t* score,
                                                        const AMDM_MediumIdSet& excluded)
{
    RequireScanArguments(query, bytes, files, pool);
    Require(score != nullptr, L"pMediumStatus != 0", __LINE__);
    FactoryLock lock;
    AMDM_MediumPtr best;
    int32_t bestRank = 0;
    DBAR_Medium record;
    while (query != nullptr && query->GetNext(&record)) {
        // Tested before GetUsableMedium, so excluded media are neither activated nor given a
        // reservation.
        if (excluded.count(record.GetMediumId()) != 0) {
            continue;
        }
        AMDM_MediumPtr candidate =
            GetUsableMedium(record, mediumClass, kind, bytes, files, directories, fraction, false);
        if (candidate.isNull()) {
            iAMDM_Debug(kFile, __LINE__, L"Medium is not appropriate for archive, trying next medium. ");
            continue;
        }
        if (!candidate->IsInPool(pool)) {
            iAMDM_Debug(kFile, __LINE__,
                        iAMDM_Text(L"Medium is not in correct pool. ", L" Medium ID = ", Uuid(record.GetMediumId()),
                                   L" Medium name = ", candidate->GetName()));
            continue;
        }
        // The entry must exist, as GetUsableMedium has just found or made it under the same lock.
        const int32_t rank = Rank(ActiveMedia().at(record.GetMediumId()), *candidate.Get(), preferred);
        // Suppose the best reserves 800 bytes at rank 2. Another with 800 at rank 4 replaces it,
        // one with 800 at rank 2 is passed over, and one with 300 ends the scan whatever its rank.
        if (best.isNull() || (rank > bestRank && candidate.GetReservedBytes() >= best.GetReservedBytes())) {
            best = candidate;
            bestRank = rank;
            // 6 is the highest rank, so no later record could be graded better.
            if (rank == 6) {
                break;
            }
        } else if (candidate.GetReservedBytes() < best.GetReservedBytes()) {
            break;
        }
    }
    // The score is left as it was when nothing is found, so callers have to test the returned
    // pointer first.
    if (!best.isNull() && score != nullptr) {
        *score = bestRank;
    }
    return best;
}

// Counts the media that could take the whole request by running each through the same tests as a
// real choice. Every record that passes the first size test may thus be activated and entered in
// the map.
int32_t AMDM_MediumFactoryBase::CountUsableMediaInLibrary(DBAR_QueryMedium* query, int32_t mediumClass,
                                                          ARCH_MediumKind kind, uint64_t bytes, uint32_t files,
                                                          uint32_t directories, const std::wstring& pool,
                                                          double fraction, const COMN_Guid& libraryId,
                                                          const AMDM_MediumIdSet& excluded)
{
    RequireScanArguments(query, bytes, files, pool);
    FactoryLock lock;
    int32_t count = 0;
    DBAR_Medium record;
    while (query != nullptr && query->GetNext(&record)) {
        if (excluded.count(record.GetMediumId()) != 0) {
            continue;
        }
        const AMDM_MediumPtr candidate =
            GetUsableMedium(record, mediumClass, kind, bytes, files, directories, fraction, false);
        if (candidate.isNull()) {
            continue;
        }
        // A null library id means that all libraries count.
        if (!libraryId.IsNull() && candidate->GetLibraryId() != libraryId) {
            continue;
        }
        if (candidate->IsInPool(pool)) {
            ++count;
        }
    }
    return count;
}

// Gets a medium from the factory, enters it in the catalogue and then puts it through the ordinary
// usability tests. It can come back empty after the medium has been registered; the record then
// remains for later requests.
AMDM_MediumPtr AMDM_MediumFactoryBase::AllocateNewMedium(int32_t mediumClass, ARCH_MediumKind kind, uint64_t bytes,
                                                         uint32_t files, uint32_t directories, double fraction,
                                                         const std::wstring& pool, const COMN_Guid& libraryId,
                                                         bool online)
{
    FactoryLock lock;
    uint64_t freeBytes = 0;
    std::wstring name;
    const COMN_Guid id = Factory(mediumClass).AllocateMedium(pool, libraryId, online, freeBytes, name);
    if (id.IsNull()) {
        return AMDM_MediumPtr();
    }
    DBAR_Medium record;
    record.SetMediumId(id);
    record.SetName(RWWString(name));
    record.SetFreeSpace(freeBytes);
    // 0 stands for "not known yet"; the medium works with its own block size until a finished
    // archive records one.
    record.SetBlockSize(0);
    DBAR_RegisterMedium(record);
    DBAR_Medium stored;
    // Read back so that the tests below use what the catalogue really holds, and a registration
    // that did not take is noticed here.
    if (!DBAR_GetMediumById(DBIF_DatabaseFactory::GetDatabase(), id, &stored)) {
        const std::wstring text = L"Failed to register medium id: " + Uuid(id);
        iAMDM_Log('E', kFile, __LINE__, text);
        Raise(ARCH_MSG_UNRECOVERABLE, text, __LINE__);
    }
    AMDM_MediumPtr medium = GetUsableMedium(stored, mediumClass, kind, bytes, files, directories, fraction, true);
    if (!medium.isNull()) {
        // The request's figures: an archive's own, or the room a copy
        // reserves for its archives (AllocateMedia says what it stores).
        iAMDM_Log('I', kFile, __LINE__,
                  iAMDM_Text(L"Allocated new medium = ", name, L" OMID = ", Uuid(id), L" for a request of ", bytes,
                             L" bytes, ", files, L" files and ", directories, L" directories. ", L"Media pool = ", pool,
                             L" minimum-fraction = ", fraction, L" library-ID = ", Uuid(libraryId)));
    }
    return medium;
}

// Goes from the best outcome to the worst: an existing medium that holds everything and is ready,
// a new medium, an online one that holds everything, an online one that holds at least the minimum
// fraction, a new one for that fraction, and last a medium that is not online. Empty means that
// none of these was found.
AMDM_MediumPtr AMDM_MediumFactoryBase::ChooseForArchive(int32_t mediumClass, ARCH_MediumKind kind, uint64_t bytes,
                                                        uint32_t files, uint32_t directories, const std::wstring& pool,
                                                        double fraction, const AMDM_MediumIdSet& preferred,
                                                        const AMDM_MediumIdSet& excluded)
{
    FactoryLock lock;
    const DBIF_Database database = DBIF_DatabaseFactory::GetDatabase();
    int32_t score = 0;
    AMDM_MediumPtr best;
    {
        DBAR_QueryMedium enoughFree(database, bytes);
        best = FindMediumInPool(&enoughFree, mediumClass, kind, bytes, files, directories, pool, 1.0, preferred, &score,
                                excluded);
    }
    // From 4 upwards the medium is in a drive or has an idle drive waiting, so adding another
    // would gain nothing.
    if (!best.isNull() && score >= 4) {
        return best;
    }
    if (best.isNull()) {
        // The null library id leaves the choice of library to the factory.
        AMDM_MediumPtr added =
            AllocateNewMedium(mediumClass, kind, bytes, files, directories, 1.0, pool, COMN_Guid(), true);
        if (!added.isNull()) {
            iAMDM_Log('I', kFile, __LINE__,
                      iAMDM_Text(L"Allocated new medium = ", added->GetName(),
                                 L" to hold full request as no previously allocated medium has enough space."));
            return added;
        }
    } else {
        // A medium with enough space exists but is shared or has no idle drive. A new one in a
        // library with more drives than usable media may let the archive start sooner.
        AMDM_FactoryBase& factory = Factory(mediumClass);
        std::vector<COMN_Guid> libraries;
        if (factory.GetLibraryIds(libraries) == 0) {
            for (const COMN_Guid& library : libraries) {
                const int32_t drives = factory.GetDriveCount(library);
                if (drives <= 0) {
                    continue;
                }
                DBAR_QueryMedium enoughFree(database, bytes);
                const int32_t usable = CountUsableMediaInLibrary(&enoughFree, mediumClass, kind, bytes, files,
                                                                 directories, pool, 1.0, library, excluded);
                // Keeps a library from gaining more usable media than drives: with two drives and
                // one usable medium one is added, with two usable media none.
                if (usable >= drives) {
                    continue;
                }
                AMDM_MediumPtr added =
                    AllocateNewMedium(mediumClass, kind, bytes, files, directories, 1.0, pool, library, true);
                if (!added.isNull()) {
                    iAMDM_Log(
                        'I', kFile, __LINE__,
                        iAMDM_Text(L"Allocated new medium = ", added->GetName(), L" in library with idle drives."));
                    return added;
                }
            }
        }
    }
    // Below 2 the medium is not online; it is kept in reserve while the scan for a partial fit
    // runs.
    if (!best.isNull() && score >= 2) {
        return best;
    }
    AMDM_MediumPtr candidate;
    {
        DBAR_QueryMedium withFreeSpace(database);
        // This scan accepts media that hold only the given fraction, and the score now describes
        // its result instead of the first one.
        candidate = FindMediumInPool(&withFreeSpace, mediumClass, kind, bytes, files, directories, pool, fraction,
                                     preferred, &score, excluded);
    }
    if (!candidate.isNull() && score >= 2) {
        return candidate;
    }
    // Of two media that are not online, the one with room for the whole request is kept.
    if (best.isNull()) {
        best = candidate;
    }
    AMDM_MediumPtr added =
        AllocateNewMedium(mediumClass, kind, bytes, files, directories, fraction, pool, COMN_Guid(), true);
    if (!added.isNull()) {
        iAMDM_Log('I', kFile, __LINE__, iAMDM_Text(L"Allocated new medium = ", added->GetName(), L" as a last hope."));
        return added;
    }
    return best;
}

// Measures the pool's media and corrects the catalogue where it differs. The result says whether
// anything changed, and so whether choosing again could end differently.
bool AMDM_MediumFactoryBase::RefreshRecordedFreeSpace(int32_t mediumClass, const std::wstring& pool)
{
    FactoryLock lock;
    AMDM_FactoryBase& factory = Factory(mediumClass);
    std::vector<DBAR_Medium> media;
    {
        // Full ones too; the query gives its connection back before the
        // figures are written.
        DBAR_QueryMedium every(DBIF_DatabaseFactory::GetDatabase(), DBAR_EveryMedium());
        for (DBAR_Medium record; every.GetNext(&record);) {
            if (factory.IsKnownMedium(record.GetMediumId()) && factory.IsMediumInPool(record.GetMediumId(), pool)) {
                media.push_back(record);
            }
        }
    }
    bool changed = false;
    for (const DBAR_Medium& record : media) {
        uint64_t measured = 0;
        // A medium that cannot be measured keeps its recorded figure and does not count as a
        // change.
        if (factory.MeasureFreeSpace(record.GetMediumId(), measured) != 0 || measured == record.GetFreeBytes()) {
            continue;
        }
        iAMDM_Log('I', kFile, __LINE__,
                  iAMDM_Text(L"Medium ", record.GetName().std(), L" has ", measured,
                             L" bytes free; the catalogue said ", record.GetFreeBytes(), L"."));
        DBAR_SetMediumFreeSpace(record.GetMediumId(), measured);
        changed = true;
    }
    return changed;
}

// Either returns a medium or raises ARCH_MSG_NO_WRITABLE_MEDIUM; it does not return an empty
// pointer.
AMDM_MediumPtr AMDM_MediumFactoryBase::AllocateForArchive(int32_t mediumClass, ARCH_MediumKind kind, uint64_t bytes,
                                                          uint32_t files, uint32_t directories,
                                                          const std::wstring& pool, double fraction,
                                                          const AMDM_MediumIdSet& preferred,
                                                          const AMDM_MediumIdSet& excluded)
{
    FactoryLock lock;
    AMDM_MediumPtr chosen =
        ChooseForArchive(mediumClass, kind, bytes, files, directories, pool, fraction, preferred, excluded);
    // The catalogue's figures may be old (a disk medium that filled, then
    // had room made): the pool is not refused on them.
    if (chosen.isNull() && RefreshRecordedFreeSpace(mediumClass, pool)) {
        // Tried once more at most, and only after a figure changed, as unchanged figures would
        // lead to the same refusal.
        chosen = ChooseForArchive(mediumClass, kind, bytes, files, directories, pool, fraction, preferred, excluded);
    }
    if (!chosen.isNull()) {
        return chosen;
    }
    iAMDM_Log('W', kFile, __LINE__,
              iAMDM_Text(L"No usable medium found.", L" Requested space = ", bytes, L" Number of files = ", files,
                         L" Min Percentage = ", fraction, L" Media Pool = ", pool));
    Raise(ARCH_MSG_NO_WRITABLE_MEDIUM,
          L"No medium has any free space in the specified pool, even after trying to add one.", __LINE__);
}

// Collects reservations over as many media as it takes. Running out of media is no error here:
// what was found stays in the allocation, the shortfall is recorded there, and the return value
// lies below the target.
uint64_t AMDM_MediumFactoryBase::AllocateMedia(int32_t mediumClass, ARCH_MediumKind kind, uint64_t bytes,
                                               uint32_t archiveCount, const std::wstring& pool,
                                               AMDM_MediumAllocation& allocation)
{
    FactoryLock lock;
    // The overhead counts once per archive plus once more: three archives with 100 MiB in all make
    // 100 + 4 * 2 = 108 MiB. The count is widened first so that the product cannot overflow. It
    // has to be at least 1, because 0 would ask the scans for 0 files, which they reject.
    const uint64_t target = bytes + (uint64_t{archiveCount} + 1) * kArchiveOverhead;
    iAMDM_Log('I', kFile, __LINE__,
              iAMDM_Text(L"Reserving space in media pool ", pool, L" to store ", archiveCount, L" archives of ", bytes,
                         L" bytes: ", target, L" bytes with room for the archives' own blocks, as for up to ",
                         archiveCount * 1024, L" files across ", archiveCount * 128, L" directories."));
    uint64_t allocated = 0;
    const AMDM_MediumIdSet none;
    // Captures by reference, so it reports the remainder as it stands when called, not as it was
    // at the start.
    auto recordRemainder = [&] {
        iAMDM_Log('W', kFile, __LINE__,
                  iAMDM_Text(L"Failed to find media with enough space. ", L"remaining space = ", target - allocated));
        allocation.SetRemainingBytes(target - allocated);
    };
    try {
        while (allocated < target) {
            // Each round asks for what is still missing and accepts a medium that holds a tenth of
            // it. If 108 MiB are wanted and the first medium gives 60, the next round asks for 48
            // and takes no less than a tenth of that.
            AMDM_MediumPtr medium = AllocateForArchive(mediumClass, kind, target - allocated, archiveCount * 1024,
                                                       archiveCount * 128, pool, 0.1, none);
            // A medium that takes nothing would be asked again for ever.
            if (medium.isNull() || medium.GetReservedBytes() == 0) {
                recordRemainder();
                break;
            }
            allocated += medium.GetReservedBytes();
            allocation.Add(medium);
        }
    } catch (const COMN_Exception& exception) {
        // Only the lack of a medium counts as a partial result; other failures go to the caller.
        if (exception.GetCode() != ARCH_MSG_NO_WRITABLE_MEDIUM) {
            throw;
        }
        recordRemainder();
    }
    return allocated;
}

// Takes space for one archive out of an earlier allocation where it can. Held reservations are
// lifted so that their space is visible to the choice, then put back, less what the archive took.
AMDM_MediumPtr AMDM_MediumFactoryBase::ReserveSpaceOnMedia(int32_t mediumClass, ARCH_MediumKind kind, uint64_t bytes,
                                                           uint32_t files, uint32_t directories,
                                                           const std::wstring& pool, double fraction,
                                                           AMDM_MediumIdSet preferred,
                                                           AMDM_MediumAllocation& allocation,
                                                           const AMDM_MediumIdSet& excluded)
{
    FactoryLock lock;
    std::vector<uint64_t> noted(allocation.size());
    for (size_t i = 0; i < allocation.size(); ++i) {
        AMDM_MediumPtr& held = allocation.at(i);
        noted[i] = held.GetReservedBytes();
        // Without this the held space would count as taken, and the media set aside for this very
        // purpose could be refused as full.
        held.Unreserve(noted[i]);
        // The set was passed by value, so the caller's own set does not grow.
        preferred.insert(held->GetMediumId());
    }
    AMDM_MediumPtr chosen =
        AllocateForArchive(mediumClass, kind, bytes, files, directories, pool, fraction, preferred, excluded);
    // The size serves as "no entry used"; it stays so when the chosen medium is not part of the
    // allocation.
    size_t used = allocation.size();
    for (size_t i = 0; i < allocation.size(); ++i) {
        AMDM_MediumPtr& held = allocation.at(i);
        uint64_t amount = noted[i];
        if (held.Get() == chosen.Get()) {
            Check(used == allocation.size(), L"iEntryUsed == pSpace->size()", __LINE__);
            used = i;
            const uint64_t taken = chosen.GetReservedBytes();
            // With 500 bytes noted and 200 taken, 300 go back. With 700 taken the result is 0, as
            // an unsigned subtraction would wrap round.
            amount = amount > taken ? amount - taken : 0;
        }
        held.ReserveMore(amount);
    }
    // Done after the loop because erasing shifts the later entries, which would no longer match
    // their noted amounts.
    if (used != allocation.size() && allocation.at(used).GetReservedBytes() <= kSmallestKeptReservation) {
        allocation.erase(used);
    }
    return chosen;
}
