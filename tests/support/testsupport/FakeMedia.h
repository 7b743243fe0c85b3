#pragma once
// A medium and a medium-class factory that answer what a test scripts:
// the medium factory makes a FakeMediumFactory over the test's
// FakeFactoryScript at each Initialize (RegisterFakeFactory), and the
// factory makes a FakeMedium for each id the script knows. Scripts are
// shared, so a test changes answers at any time and reads what was asked.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "AMDM/AMDM_FactoryBase.h"
#include "AMDM/AMDM_Medium.h"

namespace testsupport {

struct FakeMediumScript {
    std::wstring pool = L"POOL";
    COMN_Guid library;
    bool writable = true;
    bool enabled = true;
    bool online = true;
    bool drive = true;
    bool idle = true;
    bool decommissioned = false;
    bool complete = false;
    bool refreshesOnInit = false;
    bool readyForIO = true;
    // Whether the media I/O can verify what it wrote.
    bool mediaIOReady = true;
    // The device's free space, or the code of the COMN_Exception that
    // reading it throws (0: none).
    uint64_t deviceFree = 0;
    int32_t freeSpaceError = 0;
    uint64_t completionMargin = 0;
    // An archive's size on the medium: its bytes and this per file.
    uint64_t bytesPerFile = 0;
    // Empty: the name the medium was made with; systemNameThrows: the
    // system cannot be asked.
    std::wstring systemName;
    bool useSystemName = false;
    bool systemNameThrows = false;
    bool setNameAnswer = true;
    uint32_t allocateMediaIOStatus = 0;
    ARCH_ErrorCode mountStatus;
    ARCH_ErrorCode dismountStatus;
    ARCH_ErrorCode createStatus;
    uint32_t blockSize = 16384;
    // Runs inside CreateArchive, before it answers.
    std::function<void()> duringCreate;
    // What the write and the verification do to the save set's files
    // (nothing when empty), and what the verification answers.
    std::function<void(AELM_SaveSet&)> writeFiles;
    std::function<void(AELM_SaveSet&)> verifyFiles;
    ARCH_ErrorCode verifyStatus;
    int verifications = 0;

    // What was asked.
    std::vector<std::wstring> namesSet;
    std::vector<std::tuple<uint64_t, uint32_t, uint32_t>> estimates;
    int mounts = 0;
    int dismounts = 0;
    bool mounted = false;
    int deleted = 0;
    std::mutex lock;
};

struct FakeLibrary {
    COMN_Guid id;
    int32_t drives = 1;
    bool idleMedium = true;
    bool idleDrive = true;
    bool enabledDrive = true;
};

struct FakeNewMedium {
    COMN_Guid id;
    std::wstring name;
    uint64_t freeBytes = 0;
    // Joins the factory's media once allocated.
    std::shared_ptr<FakeMediumScript> script = std::make_shared<FakeMediumScript>();
};

struct FakeFactoryScript {
    int32_t mediumClass = AMDM_DiskMediumClass;
    std::map<COMN_Guid, std::shared_ptr<FakeMediumScript>> media;
    // Answers of Initialize in turn (the last repeats; none: 0).
    std::vector<uint32_t> initializeAnswers;
    int initializeCalls = 0;
    std::vector<FakeLibrary> libraries;
    uint32_t libraryIdsStatus = 0;
    COMN_Guid offlineLibrary;
    // Handed out by AllocateMedium in turn; the libraries asked for.
    std::deque<FakeNewMedium> newMedia;
    std::vector<COMN_Guid> allocationsAsked;
    std::vector<std::wstring> poolNames;
    bool poolNamesAnswer = true;
    int factoriesDeleted = 0;

    // A known medium of the class, its script for the test to change.
    std::shared_ptr<FakeMediumScript> Add(const COMN_Guid& id);
    const FakeLibrary* Library(const COMN_Guid& id) const;
};

class FakeMedium : public AMDM_Medium {
public:
    FakeMedium(int32_t mediumClass, const COMN_Guid& id, const std::wstring& name,
               std::shared_ptr<FakeMediumScript> script);
    ~FakeMedium() override;

    bool SetName(const std::wstring& name) override;
    bool IsMediaIOReady() override { return m_script->mediaIOReady; }
    bool IsWritable() override { return m_script->writable; }
    bool IsDecommissioned() override { return m_script->decommissioned; }
    bool IsComplete() override { return m_script->complete; }
    // Under the script's lock: a test enables the medium while its thread
    // polls.
    bool IsEnabled() override;
    bool RefreshesFreeSpaceOnInit() override { return m_script->refreshesOnInit; }
    bool IsInPool(const std::wstring& pool) override { return pool == m_script->pool; }
    std::wstring GetDriveName() override { return L"FAKE0"; }
    uint64_t EstimateArchiveSize(ARCH_MediumKind kind, uint64_t bytes, uint32_t files, uint32_t directories) override;
    bool HasPendingRequest() override { return false; }
    void ClearPendingRequest() override {}
    ARCH_ErrorCode CancelMount() override { return ARCH_ErrorCode(); }
    uint64_t GetSpaceLeftAfterArchive(ARCH_MediumKind kind, uint64_t bytes, uint32_t files, uint32_t directories,
                                      uint64_t available) override;
    bool IsReadyForIO() override { return m_script->readyForIO; }
    uint64_t GetFreeSpace() override;
    void Enable() override;
    void Disable() override;
    ARCH_ErrorCode Mount(bool forWrite, uint32_t timeoutMs, uint32_t priority, std::wstring& driveName,
                         SEQM_StreamBuffer*& streamBuffer) override;
    ARCH_ErrorCode Dismount() override;
    bool IsMounted() override { return m_script->mounted; }
    ARCH_ErrorCode ReadArchive(AELM_SaveSet&, bool, bool) override { return ARCH_ErrorCode(); }
    ARCH_ErrorCode CreateArchive(AELM_SaveSet& saveSet, const AMDM_MediumLocation::Ptr& lastArchive) override;
    ARCH_ErrorCode VerifyArchive(AELM_SaveSet& saveSet, bool, bool) override;
    uint32_t GetBlockSize() override { return m_script->blockSize; }
    void SetBlockSize(uint32_t blockSize) override { m_script->blockSize = blockSize; }
    uint32_t AllocateMediaIO() override { return m_script->allocateMediaIOStatus; }
    std::wstring GetSystemName() override;
    COMN_Guid GetLibraryId() override { return m_script->library; }
    bool IsOnline() override { return m_script->online; }
    bool HasDrive() override { return m_script->drive; }
    uint64_t GetCompletionMarginBytes() override { return m_script->completionMargin; }

private:
    std::shared_ptr<FakeMediumScript> m_script;
    std::wstring m_givenName;
};

class FakeMediumFactory : public AMDM_FactoryBase {
public:
    explicit FakeMediumFactory(std::shared_ptr<FakeFactoryScript> script) : m_script(std::move(script)) {}
    ~FakeMediumFactory() override { ++m_script->factoriesDeleted; }

    uint32_t Initialize(bool writable) override;
    AMDM_Medium* CreateMedium(const COMN_Guid& mediumId, const std::wstring& name, bool newlyAllocated) override;
    COMN_Guid AllocateMedium(const std::wstring& poolName, const COMN_Guid& libraryId, bool online, uint64_t& freeBytes,
                             std::wstring& mediumName) override;
    bool GetMediaPoolNames(uint32_t* waitMs, std::vector<std::wstring>& poolNames, bool force) override;
    bool IsOwnLibrary(const COMN_Guid& libraryId) override { return m_script->Library(libraryId) != nullptr; }
    COMN_Guid GetOfflineLibraryId() override { return m_script->offlineLibrary; }
    uint32_t GetLibraryIds(std::vector<COMN_Guid>& libraryIds) override;
    bool HasIdleMedium(const COMN_Guid& libraryId) override;
    bool HasIdleDrive(const COMN_Guid& libraryId) override;
    bool HasEnabledDrive(const COMN_Guid& libraryId) override;
    int32_t GetDriveCount(const COMN_Guid& libraryId) override;
    int32_t GetTotalDriveCount() override;
    bool IsKnownMedium(const COMN_Guid& mediumId) override { return Medium(mediumId) != nullptr; }
    COMN_Guid GetLibraryIdOfMedium(const COMN_Guid& mediumId) override;
    std::wstring GetMediumPoolName(const COMN_Guid& mediumId) override;
    bool IsMediumOnline(const COMN_Guid& mediumId) override { return Ask(mediumId, &FakeMediumScript::online); }
    bool IsMediumIdle(const COMN_Guid& mediumId) override { return Ask(mediumId, &FakeMediumScript::idle); }
    bool HasDriveForMedium(const COMN_Guid& mediumId) override { return Ask(mediumId, &FakeMediumScript::drive); }
    bool IsMediumPermanentlyMounted(const COMN_Guid& mediumId) override;
    bool IsMediumEnabled(const COMN_Guid& mediumId) override { return Ask(mediumId, &FakeMediumScript::enabled); }
    bool IsMediumDecommissioned(const COMN_Guid& mediumId) override
    {
        return Ask(mediumId, &FakeMediumScript::decommissioned);
    }
    bool IsMediumDeallocated(const COMN_Guid& mediumId) override { return Medium(mediumId) == nullptr; }
    bool IsMediumComplete(const COMN_Guid& mediumId) override { return Ask(mediumId, &FakeMediumScript::complete); }
    bool IsMediumInPool(const COMN_Guid& mediumId, const std::wstring& poolName) override;

private:
    FakeMediumScript* Medium(const COMN_Guid& id) const;
    bool Ask(const COMN_Guid& id, bool FakeMediumScript::*answer) const;

    std::shared_ptr<FakeFactoryScript> m_script;
};

// The medium factory makes its factory of the script's class from the
// script; the returned object unregisters it again when it goes.
class FakeFactoryRegistration {
public:
    explicit FakeFactoryRegistration(std::shared_ptr<FakeFactoryScript> script);
    ~FakeFactoryRegistration();
    FakeFactoryRegistration(const FakeFactoryRegistration&) = delete;
    FakeFactoryRegistration& operator=(const FakeFactoryRegistration&) = delete;

private:
    int32_t m_class;
};

}  // namespace testsupport
