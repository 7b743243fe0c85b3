#include "FLSY/FLSY_BackupFactory.h"

#include <array>
#include <chrono>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "ARCH/ARCH_Messages.h"
#include "CNFG/CNFG_GetDirectoryFunctions.h"
#include "COMN/COMN_Exception.h"
#include "CORB/CORB_BoundedStringConvert.h"
#include "CORB/CORB_ExceptionText.h"
#include "FLSY/FLSY_BackupVerify.h"
#include "FLSY/FLSY_BkReadAppleDouble.h"
#include "FLSY/FLSY_BkReadHelios.h"
#include "FLSY/FLSY_BkReadSFM.h"
#include "FLSY/FLSY_BkWriteAppleDouble.h"
#include "FLSY/FLSY_BkWriteHelios.h"
#include "FLSY/FLSY_BkWriteSFM.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_PathText.h"
#include "TORB/TORB_NameService.h"
#include "TORB/TORB_SystemBinders.h"
#include "idl/FILx.hh"
#include "private/iFLSY_HeldTemporaries.h"
#include "private/iFLSY_Report.h"
#include "win32/Win32PathMap.h"
#include "win32/Win32ShareDetails.h"

namespace {

const wchar_t kFile[] = L"FLSY_BackupFactory";
constexpr uint64_t kKindLifetimeMs = 300000;

uint64_t SteadyMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The daemon's answers per share, emptied at the first look-up after they
// expire. The lock is held for the whole look-up, the daemon's call
// included, so that one share is asked once.
struct KindCache {
    std::mutex lock;
    std::map<std::wstring, uint32_t, std::less<>> answers;
    uint64_t expiry = 0;
    bool initialised = false;
    std::function<uint64_t()> clock;
};

KindCache& Cache()
{
    static KindCache* cache = new KindCache();
    return *cache;
}

uint32_t AskDaemon(const std::wstring& share)
{
    try {
        FILx::idlFile_var daemon =
            TORB_SystemBinder<FILx::idlFile>().Resolve(CNFG_GetPrimaryNodeName(), TORB_kFileServerObject);
        CORB::idlNodeName node;
        CORB_BoundedStringConvert<15>::ToIdl(node, share);
        return daemon->GetNodeForkRepresentation(node);
    } catch (const CORB::idlFailure&) {
        throw;
    } catch (const CosNaming::NamingContext::NotFound&) {
        // The name the daemon should be bound under says where to look; the
        // share table's missing entry is what an operator can set.
        const std::wstring name = TORB_NameService::NameText(
            TORB_NameService::MachineSpecificName(CNFG_GetPrimaryNodeName(), TORB_kFileServerObject));
        iFLSY_Log('E', kFile, __LINE__,
                  L"File Daemon NotFound: the naming service has no object named " + name +
                      L", asked because the share table names no fork kind for " + share +
                      L": give the share a ForkKinds value below its server's key (1 named streams, 2 "
                      L"AppleDouble, 3 Helios)");
        throw COMN_Exception(ARCH_MSG_REGISTERED_FILE_SERVER_BIND, L"Failed to get File server connection!", kFile,
                             __LINE__);
    } catch (const CORBA::Exception& failure) {
        iFLSY_Log('E', kFile, __LINE__,
                  L"CORBA system exception trying to connect to File Daemon \n" + CORB_ExceptionText(failure));
        throw COMN_Exception(ARCH_MSG_REGISTERED_FILE_SERVER_BIND, L"Failed to get File server connection!", kFile,
                             __LINE__);
    }
}

uint32_t DaemonAnswer(std::wstring_view share)
{
    KindCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.lock);
    const uint64_t now = cache.clock ? cache.clock() : SteadyMs();
    if (!cache.initialised || now >= cache.expiry) {
        cache.answers.clear();
        cache.expiry = now + kKindLifetimeMs;
        cache.initialised = true;
    }
    auto found = cache.answers.find(share);
    if (found != cache.answers.end()) {
        return found->second;
    }
    const uint32_t answer = AskDaemon(std::wstring(share));
    cache.answers.emplace(share, answer);
    return answer;
}

// The share table's answers for the last few shares this thread asked,
// kept with the snapshot they came from: a path on a kept share
// ("\\server\share" followed by a backslash or nothing, spelt alike) of
// the same snapshot has the same answer. Any change of the table (the
// registry's change mark, another table installed) gives a new snapshot,
// which drops every kept answer. A few, because a copy asks for its source's
// share and its target's in turn. A share the table names no kind for keeps
// its root, the daemon's key, which its answers have their own cache for.
struct ShareAnswer {
    std::wstring share;  // "\\server\share"
    uint32_t answer = 0;
    size_t rootSize = 0;  // when answer is 0: the daemon's key, share's first units
};

struct KeptShares {
    static constexpr size_t kShares = 4;
    std::shared_ptr<const PlatformShareTableData> table;
    std::array<ShareAnswer, kShares> shares;
    size_t next = 0;  // the slot the next share takes
};

bool OnShare(const wchar_t* path, const std::wstring& share)
{
    if (share.empty() || std::wcsncmp(path, share.c_str(), share.size()) != 0) {
        return false;
    }
    const wchar_t next = path[share.size()];
    return next == L'\\' || next == 0;
}

// The kept share of the path under the current snapshot (null when it is
// none), or the share the path is on, now kept; null for no UNC path.
const ShareAnswer* TableAnswer(const wchar_t* path)
{
    DWORD status = 0;
    std::shared_ptr<const PlatformShareTableData> table = PlatformShareTableSnapshot(status);
    if (!table || path == nullptr) {
        return nullptr;
    }
    thread_local KeptShares kept;
    if (table != kept.table) {
        kept.shares.fill(ShareAnswer());
        kept.table = std::move(table);
    }
    for (const ShareAnswer& share : kept.shares) {
        if (OnShare(path, share.share)) {
            return &share;
        }
    }
    RWWString server, shareName, rest;
    if (!LFIL_SplitUNCPath(path, server, shareName, rest)) {
        return nullptr;
    }
    ShareAnswer found;
    found.answer = PlatformShareForkKind(*kept.table, server.std(), shareName.std());
    found.share = L"\\\\" + server.std() + L"\\" + shareName.std();
    ShareAnswer& slot = kept.shares[kept.next];
    kept.next = (kept.next + 1) % KeptShares::kShares;
    slot = std::move(found);
    // The root is the share's text or its beginning (a '/' in the server's
    // or share's name ends it sooner).
    slot.rootSize = LFIL_RootText(path).size();
    return &slot;
}

FLSY_BackupFactory::Kind FromDaemon(uint32_t answer)
{
    switch (answer) {
    case FILx::FILx_ForkNamedStreams:
        return FLSY_BackupFactory::KindNamedStreams;
    case FILx::FILx_ForkAppleDouble:
        return FLSY_BackupFactory::KindAppleDouble;
    case FILx::FILx_ForkHelios:
        return FLSY_BackupFactory::KindHelios;
    default:
        return FLSY_BackupFactory::KindUnknown;
    }
}

FLSY_BackupFactory::Kind Reported(FLSY_BackupFactory::Kind kind, const wchar_t* path)
{
    if (kind == FLSY_BackupFactory::KindUnknown) {
        iFLSY_Log('W', kFile, __LINE__, L"Unrecognized file-system for path = " + std::wstring(path ? path : L""));
    }
    return kind;
}

}  // namespace

FLSY_BackupFactory::Kind FLSY_BackupFactory::GetFileSystemKind(const wchar_t* path)
{
    const ShareAnswer* share = TableAnswer(path);
    uint32_t answer = share != nullptr ? share->answer : 0;
    if (answer == 0) {
        answer = DaemonAnswer(share != nullptr ? std::wstring_view(share->share).substr(0, share->rootSize)
                                               : LFIL_RootText(path != nullptr ? path : L""));
    }
    return Reported(FromDaemon(answer), path);
}

std::unique_ptr<FLSY_BackupRead> FLSY_BackupFactory::CreateReader(const wchar_t* path)
{
    switch (GetFileSystemKind(path)) {
    case KindNamedStreams:
        return std::make_unique<FLSY_BkReadSFM>();
    case KindHelios:
        return std::make_unique<FLSY_BkReadHelios>();
    case KindAppleDouble:
        return std::make_unique<FLSY_BkReadAppleDouble>();
    default:
        return nullptr;
    }
}

std::unique_ptr<FLSY_BackupWrite> FLSY_BackupFactory::CreateWriter(const wchar_t* path)
{
    if (path == nullptr || *path == 0) {
        return std::make_unique<FLSY_BackupVerify>();
    }
    // The temporary file of a live restore is written as its restore
    // handles the file's companion: the restore asked for the share's kind
    // already, and the writer and the restore never disagree.
    Kind held = KindUnknown;
    const Kind kind = iFLSY_HeldKind(path, held) ? Reported(held, path) : GetFileSystemKind(path);
    switch (kind) {
    case KindNamedStreams:
        return std::make_unique<FLSY_BkWriteSFM>();
    case KindHelios:
        return std::make_unique<FLSY_BkWriteHelios>();
    case KindAppleDouble:
        return std::make_unique<FLSY_BkWriteAppleDouble>();
    default:
        return nullptr;
    }
}

void FLSY_BackupFactory::SetClockForTesting(std::function<uint64_t()> clock)
{
    KindCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.lock);
    cache.clock = std::move(clock);
    cache.answers.clear();
    cache.initialised = false;
}
