/*
 * Turns the semicolon-separated UNC paths configured for disk archiving into media, one medium
 * with its own GUID for each accepted path. The first Initialize reads the setting under a lock
 * and fills a process-wide table, matching each path by name to a catalogued medium or giving it a
 * new GUID. The other methods answer from that table: AllocateMedium picks a path the catalogue
 * does not know yet, CreateMedium builds the object for a known id. They read the table without
 * the lock, so Initialize must have returned first and ForgetDiskPaths must not run beside them.
 */
#include "EDSK/EDSK_MediumFactory.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "AMDM/AMDM_MediumFactoryBase.h"
#include "CNFG/CNFG_ConfigParamAccess.h"
#include "COMN/COMN_Exception.h"
#include "DBAR/DBAR_Medium.h"
#include "DBAR/DBAR_QueryMedium.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "EDSK/EDSK_DiskMedium.h"
#include "LFIL/LFIL_FileUtils.h"
#include "private/iEDSK_Log.h"
#include "rwtools/RWWString.h"
#include "win32/Win32Volume.h"

namespace {

const wchar_t kFile[] = L"EDSK_MediumFactory";
const wchar_t kRawPrefix[] = L"raw:";
const wchar_t kMtfPrefix[] = L"mtf:";

// Process-wide: filled by the first Initialize, then only read.
struct DiskTable {
    std::mutex fill;
    bool filled = false;
    std::map<COMN_Guid, std::wstring> paths;
    const COMN_Guid offlineLibrary{COMN_Guid::kCreate};
    const COMN_Guid diskLibrary{COMN_Guid::kCreate};
};

// Built on first use. The two library GUIDs are made then and stay the same for the life of the
// process, also across ForgetDiskPaths.
DiskTable& Table()
{
    static DiskTable table;
    return table;
}

// \\server\share with a server and a share.
bool IsSharePath(const std::wstring& path)
{
    RWWString server;
    RWWString share;
    RWWString rest;
    return LFIL_SplitUNCPath(path.c_str(), server, share, rest) && !server.std().empty() && !share.std().empty();
}

std::wstring BarePool(const std::wstring& pool)
{
    for (const wchar_t* prefix : {kRawPrefix, kMtfPrefix}) {
        if (pool.rfind(prefix, 0) == 0) {
            // Both prefixes are four characters long, so "raw:\\srv\share\" gives "\\srv\share\".
            return pool.substr(4);
        }
    }
    return pool;
}

}  // namespace

// Makes the next Initialize read the configuration again; a path that is not catalogued gets
// another GUID then.
void EDSK_MediumFactory::ForgetDiskPaths()
{
    std::lock_guard<std::mutex> hold(Table().fill);
    Table().filled = false;
    Table().paths.clear();
}

EDSK_MediumFactory::EDSK_MediumFactory() = default;
EDSK_MediumFactory::~EDSK_MediumFactory() = default;

void EDSK_MediumFactory::Register()
{
    AMDM_MediumFactoryBase::RegisterFactory(AMDM_DiskMediumClass, [] { return new EDSK_MediumFactory; });
}

uint32_t EDSK_MediumFactory::Initialize(bool)
{
    // Held while the paths are read, so a second caller waits for the complete table instead of
    // seeing a half-filled one.
    std::lock_guard<std::mutex> hold(Table().fill);
    if (!Table().filled) {
        ReadDiskArchivePaths();
        Table().filled = true;
    }
    return 0;
}

void EDSK_MediumFactory::ReadDiskArchivePaths()
{
    RWWString value;
    try {
        CNFG_ConfigParamAccess access;
        access.GetExistingValue(L"Archiver", L"DiskArchivePath", value);
    } catch (const COMN_Exception&) {
        // A setting that cannot be read counts as an empty list: the table stays empty and
        // Initialize still succeeds.
        value = RWWString();
    }
    std::wstring rest = value.std();
    // Takes one entry per turn: "\\a\x;;\\b\y\" gives "\\a\x", an empty piece that is skipped, and
    // "\\b\y\". Without a further semicolon the rest becomes empty, which ends the loop.
    while (!rest.empty()) {
        const size_t end = rest.find(L';');
        std::wstring entry = rest.substr(0, end);
        rest = end == std::wstring::npos ? std::wstring() : rest.substr(end + 1);
        if (entry.empty()) {
            continue;
        }
        // The closing separator is part of the stored path, which also serves as medium name and
        // pool name; "\\a\x" is kept as "\\a\x\".
        if (entry.back() != L'\\' && entry.back() != L'/') {
            entry += L'\\';
        }
        if (!IsSharePath(entry)) {
            iEDSK_Log('W', kFile, __LINE__,
                      L"The path used for an archive device must be a valid UNC path: path '" + entry +
                          L"' will not be used as an archive device");
            continue;
        }
        const COMN_Guid id = FindMediumIdForPath(entry);
        // Two entries that match the same catalogued medium, such as spellings differing only in
        // letter case, get the same id; the first one stays.
        auto taken = Table().paths.find(id);
        if (taken != Table().paths.end()) {
            iEDSK_Log('W', kFile, __LINE__,
                      L"UNC path '" + entry +
                          L"' specified for use as an archive device has the same GUID as UNC path '" + taken->second +
                          L"': UNC path '" + entry + L"' will not be included in the list of archive devices");
            continue;
        }
        Table().paths[id] = entry;
    }
    if (Table().paths.empty()) {
        iEDSK_Log('i', kFile, __LINE__,
                  L"*** No UNC paths for a disk archive device have been specified in the registry ***");
    }
}

// Walks the catalogue and compares names without regard to case, so a catalogued path keeps its id
// from one process to the next.
COMN_Guid EDSK_MediumFactory::FindMediumIdForPath(const std::wstring& path)
{
    DBAR_QueryMedium query(DBIF_DatabaseFactory::GetDatabase(), uint64_t(0));
    const RWWString wanted(path);
    DBAR_Medium medium;
    while (query.GetNext(&medium)) {
        if (medium.GetName().compareTo(wanted, RWWString::ignoreCase) == 0) {
            return medium.GetMediumId();
        }
    }
    return COMN_Guid(COMN_Guid::kCreate);
}

std::map<COMN_Guid, std::wstring> EDSK_MediumFactory::GetDiskPaths() { return Table().paths; }

AMDM_Medium* EDSK_MediumFactory::CreateMedium(const COMN_Guid& mediumId, const std::wstring& name, bool)
{
    if (!IsKnownMedium(mediumId)) {
        return nullptr;
    }
    return new EDSK_DiskMedium(mediumId, this, name);
}

// Takes the first fitting path in GUID order, not in configured order. An empty pool name, or a
// bare prefix, fits every path; otherwise the match is exact, letter case included. With no path
// left the result is a default COMN_Guid and mediumName is untouched.
COMN_Guid EDSK_MediumFactory::AllocateMedium(const std::wstring& poolName, const COMN_Guid&, bool, uint64_t& freeBytes,
                                             std::wstring& mediumName)
{
    const std::wstring pool = BarePool(poolName);
    const DBIF_Database database = DBIF_DatabaseFactory::GetDatabase();
    for (const auto& [id, path] : Table().paths) {
        if (!pool.empty() && pool != path) {
            continue;
        }
        DBAR_Medium known;
        if (DBAR_GetMediumById(database, id, &known)) {
            continue;
        }
        // A path whose share does not answer is not taken into use: its free
        // space unknown, it would be catalogued with none and never chosen
        // again once the share is back.
        if (GetPathFreeSpace(path, freeBytes) != 0) {
            continue;
        }
        mediumName = path;
        return id;
    }
    return COMN_Guid();
}

// Delivers the list once per factory object unless forced. Later calls wait out waitMs, leave
// poolNames alone and return false. Each path appears under both prefixes, so two paths give four
// names.
bool EDSK_MediumFactory::GetMediaPoolNames(uint32_t* waitMs, std::vector<std::wstring>& poolNames, bool force)
{
    if (m_poolListDelivered && !force) {
        if (waitMs != nullptr && *waitMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(*waitMs));
        }
        return false;
    }
    m_poolListDelivered = true;
    poolNames.clear();
    for (const auto& entry : Table().paths) {
        poolNames.push_back(kRawPrefix + entry.second);
        poolNames.push_back(kMtfPrefix + entry.second);
    }
    return true;
}

bool EDSK_MediumFactory::IsOwnLibrary(const COMN_Guid& libraryId)
{
    return libraryId == Table().offlineLibrary || libraryId == Table().diskLibrary;
}

COMN_Guid EDSK_MediumFactory::GetOfflineLibraryId() { return Table().offlineLibrary; }

uint32_t EDSK_MediumFactory::GetLibraryIds(std::vector<COMN_Guid>& libraryIds)
{
    libraryIds.push_back(Table().offlineLibrary);
    libraryIds.push_back(Table().diskLibrary);
    return 0;
}

int32_t EDSK_MediumFactory::GetDriveCount(const COMN_Guid&) { return GetTotalDriveCount(); }

int32_t EDSK_MediumFactory::GetTotalDriveCount() { return static_cast<int32_t>(Table().paths.size()); }

bool EDSK_MediumFactory::IsKnownMedium(const COMN_Guid& mediumId) { return Table().paths.count(mediumId) != 0; }

COMN_Guid EDSK_MediumFactory::GetLibraryIdOfMedium(const COMN_Guid&) { return Table().diskLibrary; }

std::wstring EDSK_MediumFactory::GetMediumPoolName(const COMN_Guid& mediumId)
{
    auto found = Table().paths.find(mediumId);
    return found == Table().paths.end() ? std::wstring() : found->second;
}

bool EDSK_MediumFactory::IsMediumOnline(const COMN_Guid& mediumId)
{
    uint64_t bytes = 0;
    return IsKnownMedium(mediumId) && GetPathFreeSpace(GetMediumPoolName(mediumId), bytes) == 0;
}

bool EDSK_MediumFactory::IsMediumInPool(const COMN_Guid& mediumId, const std::wstring& poolName)
{
    return IsKnownMedium(mediumId) && GetMediumPoolName(mediumId) == poolName;
}

// Returns 0 both for a pool that answers and for one not in the table.
uint32_t EDSK_MediumFactory::GetPoolReachError(const std::wstring& poolName)
{
    const std::wstring pool = BarePool(poolName);
    for (const auto& [id, path] : Table().paths) {
        if (path == pool) {
            uint64_t bytes = 0;
            return GetPathFreeSpace(path, bytes);
        }
    }
    return 0;
}

uint32_t EDSK_MediumFactory::MeasureFreeSpace(const COMN_Guid& mediumId, uint64_t& bytes)
{
    if (!IsKnownMedium(mediumId)) {
        return ERROR_FILE_NOT_FOUND;
    }
    return GetPathFreeSpace(GetMediumPoolName(mediumId), bytes);
}

uint32_t EDSK_MediumFactory::GetPathFreeSpace(const std::wstring& path, uint64_t& bytes)
{
    // GetDiskFreeSpaceW wants a share's root with its closing backslash, so all trailing ones are
    // stripped and exactly one is put back.
    const std::wstring root = LFIL_StripTrailingBackslashes(LFIL_GetPathRoot(path.c_str()).data()).std() + L"\\";
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD totalClusters = 0;
    if (!::GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)) {
        return ::GetLastError();
    }
    // Widened before multiplying: 8 sectors of 512 bytes times 10,000,000 free clusters is
    // 40,960,000,000, too much for 32 bits.
    bytes = uint64_t(sectorsPerCluster) * bytesPerSector * freeClusters;
    return 0;
}
