/*
 * Replaces archive media and their factory with fakes whose answers come from script objects the
 * test fills in. A FakeFactoryRegistration puts a maker of fake factories under a medium class; a
 * factory looks up media by id in its FakeFactoryScript, and each medium it creates shares the
 * FakeMediumScript stored there. Answers are read from the scripts at call time, so a test can
 * change them while media exist. Counters and lists in the same scripts record what the code under
 * test asked for.
 */
#include "testsupport/FakeMedia.h"

#include "AMDM/AMDM_MediumFactoryBase.h"
#include "COMN/COMN_Exception.h"

namespace testsupport {

// The caller and the map share one script, so later changes reach media created from it. Adding an
// id again replaces the map's entry, while media created before keep the old script.
std::shared_ptr<FakeMediumScript> FakeFactoryScript::Add(const COMN_Guid& id)
{
    auto script = std::make_shared<FakeMediumScript>();
    media[id] = script;
    return script;
}

// Answers a pointer into the script's own list, so it must not be kept across changes to that
// list. With duplicate ids the first library wins; an unknown id gives null.
const FakeLibrary* FakeFactoryScript::Library(const COMN_Guid& id) const
{
    for (const FakeLibrary& library : libraries) {
        if (library.id == id) {
            return &library;
        }
    }
    return nullptr;
}

// The name is kept here besides the base class because GetSystemName answers it when no system
// name is scripted.
FakeMedium::FakeMedium(int32_t mediumClass, const COMN_Guid& id, const std::wstring& name,
                       std::shared_ptr<FakeMediumScript> script)
    : AMDM_Medium(mediumClass, id, name), m_script(std::move(script)), m_givenName(name)
{
}

// The script is shared, so a test that holds it can still read this count after the medium is
// gone.
FakeMedium::~FakeMedium() { ++m_script->deleted; }

// Records the name even when the scripted answer is false, and leaves m_givenName as it was.
bool FakeMedium::SetName(const std::wstring& name)
{
    m_script->namesSet.push_back(name);
    return m_script->setNameAnswer;
}

// Adds a fixed overhead per file: 1000 bytes in 3 files at 10 bytesPerFile give 1030. Directories
// are recorded with the call but add nothing to the size.
uint64_t FakeMedium::EstimateArchiveSize(ARCH_MediumKind, uint64_t bytes, uint32_t files, uint32_t directories)
{
    std::lock_guard<std::mutex> guard(m_script->lock);
    m_script->estimates.emplace_back(bytes, files, directories);
    return bytes + m_script->bytesPerFile * files;
}

uint64_t FakeMedium::GetSpaceLeftAfterArchive(ARCH_MediumKind kind, uint64_t bytes, uint32_t files,
                                              uint32_t directories, uint64_t available)
{
    const uint64_t size = bytes + m_script->bytesPerFile * files;
    // The values are unsigned, so a plain subtraction would wrap: 500 available for a size of 1030
    // answers 0, not a huge number.
    return available > size ? available - size : 0;
}

uint64_t FakeMedium::GetFreeSpace()
{
    // Any non-zero error code turns the answer into an exception that carries this code.
    if (m_script->freeSpaceError != 0) {
        throw COMN_Exception(m_script->freeSpaceError, L"free space not read", L"FakeMedium", __LINE__);
    }
    return m_script->deviceFree;
}

bool FakeMedium::IsEnabled()
{
    std::lock_guard<std::mutex> guard(m_script->lock);
    return m_script->enabled;
}

void FakeMedium::Enable()
{
    std::lock_guard<std::mutex> guard(m_script->lock);
    m_script->enabled = true;
}

void FakeMedium::Disable()
{
    std::lock_guard<std::mutex> guard(m_script->lock);
    m_script->enabled = false;
}

ARCH_ErrorCode FakeMedium::Mount(bool, uint32_t, uint32_t, std::wstring& driveName, SEQM_StreamBuffer*& streamBuffer)
{
    std::lock_guard<std::mutex> guard(m_script->lock);
    ++m_script->mounts;
    // The outputs are set and the mount is counted even when the scripted status is an error; only
    // the mounted flag depends on the status.
    driveName = GetDriveName();
    streamBuffer = nullptr;
    m_script->mounted = !m_script->mountStatus.IsError();
    return m_script->mountStatus;
}

ARCH_ErrorCode FakeMedium::Dismount()
{
    ++m_script->dismounts;
    // A failed dismount is counted too, but leaves the medium marked as it was.
    if (!m_script->dismountStatus.IsError()) {
        m_script->mounted = false;
    }
    return m_script->dismountStatus;
}

ARCH_ErrorCode FakeMedium::CreateArchive(AELM_SaveSet& saveSet, const AMDM_MediumLocation::Ptr&)
{
    // Both hooks are optional and run before the status is answered, even if that status is an
    // error. No lock is held here, so a hook may call Disable or IsEnabled on this medium.
    if (m_script->duringCreate) {
        m_script->duringCreate();
    }
    if (m_script->writeFiles) {
        m_script->writeFiles(saveSet);
    }
    return m_script->createStatus;
}

ARCH_ErrorCode FakeMedium::VerifyArchive(AELM_SaveSet& saveSet, bool, bool)
{
    ++m_script->verifications;
    if (m_script->verifyFiles) {
        m_script->verifyFiles(saveSet);
    }
    return m_script->verifyStatus;
}

std::wstring FakeMedium::GetSystemName()
{
    // The scripted exception takes precedence over useSystemName.
    if (m_script->systemNameThrows) {
        throw COMN_Exception(1, L"no system name", L"FakeMedium", __LINE__);
    }
    return m_script->useSystemName ? m_script->systemName : m_givenName;
}

// Each call takes the next scripted answer and the last one repeats: with answers 5 and 0 the
// calls give 5, 0, 0 and so on. Without answers every call gives 0.
uint32_t FakeMediumFactory::Initialize(bool)
{
    const auto& answers = m_script->initializeAnswers;
    const size_t call = static_cast<size_t>(m_script->initializeCalls++);
    if (answers.empty()) {
        return 0;
    }
    return answers[call < answers.size() ? call : answers.size() - 1];
}

// Each call makes a new object, but two media created for one id share one script and so its
// counters. An id without a script gives null.
AMDM_Medium* FakeMediumFactory::CreateMedium(const COMN_Guid& mediumId, const std::wstring& name, bool)
{
    auto found = m_script->media.find(mediumId);
    if (found == m_script->media.end()) {
        return nullptr;
    }
    return new FakeMedium(m_script->mediumClass, mediumId, name, found->second);
}

COMN_Guid FakeMediumFactory::AllocateMedium(const std::wstring&, const COMN_Guid& libraryId, bool, uint64_t& freeBytes,
                                            std::wstring& mediumName)
{
    // The request is recorded first, so a test also sees those that find no new medium. In that
    // case freeBytes and mediumName stay untouched.
    m_script->allocationsAsked.push_back(libraryId);
    if (m_script->newMedia.empty()) {
        return COMN_Guid();
    }
    // A copy, because pop_front destroys the element while its fields are still needed below.
    FakeNewMedium medium = m_script->newMedia.front();
    m_script->newMedia.pop_front();
    // Entering the script under the new id is what lets a later CreateMedium find it.
    m_script->media[medium.id] = medium.script;
    freeBytes = medium.freeBytes;
    mediumName = medium.name;
    return medium.id;
}

bool FakeMediumFactory::GetMediaPoolNames(uint32_t*, std::vector<std::wstring>& poolNames, bool)
{
    // On a false answer the caller's vector keeps its content.
    if (m_script->poolNamesAnswer) {
        poolNames = m_script->poolNames;
    }
    return m_script->poolNamesAnswer;
}

uint32_t FakeMediumFactory::GetLibraryIds(std::vector<COMN_Guid>& libraryIds)
{
    // The list is replaced, not extended, and is filled even when the scripted status reports an
    // error.
    libraryIds.clear();
    for (const FakeLibrary& library : m_script->libraries) {
        libraryIds.push_back(library.id);
    }
    return m_script->libraryIdsStatus;
}

// This and the other questions about one library treat an unknown id as a library with nothing in
// it: false, or 0 drives.
bool FakeMediumFactory::HasIdleMedium(const COMN_Guid& libraryId)
{
    const FakeLibrary* library = m_script->Library(libraryId);
    return library != nullptr && library->idleMedium;
}

bool FakeMediumFactory::HasIdleDrive(const COMN_Guid& libraryId)
{
    const FakeLibrary* library = m_script->Library(libraryId);
    return library != nullptr && library->idleDrive;
}

bool FakeMediumFactory::HasEnabledDrive(const COMN_Guid& libraryId)
{
    const FakeLibrary* library = m_script->Library(libraryId);
    return library != nullptr && library->enabledDrive;
}

int32_t FakeMediumFactory::GetDriveCount(const COMN_Guid& libraryId)
{
    const FakeLibrary* library = m_script->Library(libraryId);
    return library != nullptr ? library->drives : 0;
}

int32_t FakeMediumFactory::GetTotalDriveCount()
{
    int32_t total = 0;
    for (const FakeLibrary& library : m_script->libraries) {
        total += library.drives;
    }
    return total;
}

COMN_Guid FakeMediumFactory::GetLibraryIdOfMedium(const COMN_Guid& mediumId)
{
    const FakeMediumScript* medium = Medium(mediumId);
    return medium != nullptr ? medium->library : COMN_Guid();
}

std::wstring FakeMediumFactory::GetMediumPoolName(const COMN_Guid& mediumId)
{
    const FakeMediumScript* medium = Medium(mediumId);
    return medium != nullptr ? medium->pool : std::wstring();
}

// The class belongs to the whole factory, so either all its known media count as permanently
// mounted or none do.
bool FakeMediumFactory::IsMediumPermanentlyMounted(const COMN_Guid& mediumId)
{
    return Medium(mediumId) != nullptr && m_script->mediumClass == AMDM_DiskMediumClass;
}

bool FakeMediumFactory::IsMediumInPool(const COMN_Guid& mediumId, const std::wstring& poolName)
{
    const FakeMediumScript* medium = Medium(mediumId);
    // An unknown medium is in no pool, not even the one with an empty name, although
    // GetMediumPoolName answers an empty name for it.
    return medium != nullptr && medium->pool == poolName;
}

// The pointer is borrowed from the map's shared script: it lasts while something still holds that
// script.
FakeMediumScript* FakeMediumFactory::Medium(const COMN_Guid& id) const
{
    auto found = m_script->media.find(id);
    return found != m_script->media.end() ? found->second.get() : nullptr;
}

// The member pointer picks which flag of the script is read, so one lookup serves several
// yes-or-no questions; an unknown id answers false.
bool FakeMediumFactory::Ask(const COMN_Guid& id, bool FakeMediumScript::*answer) const
{
    const FakeMediumScript* medium = Medium(id);
    return medium != nullptr && medium->*answer;
}

FakeFactoryRegistration::FakeFactoryRegistration(std::shared_ptr<FakeFactoryScript> script)
    : m_class(script->mediumClass)
{
    // The function holds its own reference to the script, and every factory it makes gets the same
    // one.
    AMDM_MediumFactoryBase::RegisterFactory(m_class, [script] { return new FakeMediumFactory(script); });
}

// The class was copied at construction, so this addresses the same entry even if the script's
// mediumClass has changed since.
FakeFactoryRegistration::~FakeFactoryRegistration() { AMDM_MediumFactoryBase::RegisterFactory(m_class, {}); }

}  // namespace testsupport
