#include "FLSY/FLSY_RestoreTarget.h"

#include <atomic>
#include <vector>

#include "ARCH/ARCH_ErrorInjector.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_MessageText.h"
#include "FLSY/FLSY_MacFormats.h"
#include "FLSY/FLSY_TemporaryNames.h"
#include "LCMN/LCMN_AutoHandles.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_NotFound.h"
#include "LFIL/LFIL_PathName.h"
#include "private/iFLSY_Companions.h"
#include "private/iFLSY_ForkFile.h"
#include "private/iFLSY_HeldTemporaries.h"
#include "private/iFLSY_Report.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Process.h"

namespace {

const wchar_t* const kFile = L"FLSY_RestoreTarget";

std::atomic<uint64_t> g_serial{0};

// The online file's fork file waits under its temporary fork file's name
// with this added while a commit puts the restored one in its place.
const wchar_t kAsideSuffix[] = L".replaced";

struct CommitHookState {
    std::atomic<FLSY_RestoreTarget::CommitHook> hook{nullptr};
    std::atomic<void*> context{nullptr};
};

CommitHookState& CommitHookSlot()
{
    static CommitHookState state;
    return state;
}

// The error-injection entry of the commits, attached at the first commit
// for the life of the process (a private, inert one unless a test tool's
// table names it then).
ARCH_ErrorInjector& RestoreEntry()
{
    static_assert(FLSY_RestoreTarget::DataInPlace + 1 == ARCH_DelayCount, "one delay point a commit point");
    static ARCH_ErrorInjector* const entry = ARCH_ErrorInjector::Attach(L"RESTORE", true);
    return *entry;
}

// Deletes a name that may be missing; 0 or the delete's error.
DWORD RemoveIfPresent(const LFIL_NameAt& name)
{
    if (name.IsEmpty() || PlatformDeleteFileAt(name.folder, name.name.c_str())) {
        return 0;
    }
    const DWORD error = ::GetLastError();
    return LFIL_IsNotFound(error) ? 0 : error;
}

// Whether anything holds the name: a link as itself, a name in another
// letter case too; a name that cannot be looked at counts as held.
bool IsHeld(const LFIL_NameAt& name)
{
    std::wstring found;
    return !LFIL_IsNotFound(name.FindInAnyCase(found));
}

// Whether anything holds the fork file's name of online. No ".rsrc" folder
// holds no resource file, and nor does one that is a link, which no fork
// file is ever read or written through: a file without forks comes back
// without one, and the restore of a file with forks fails at its writer,
// naming the link. A ".rsrc" that cannot be entered otherwise may hold one.
bool IsForkFileHeld(iFLSY_Companions& companions, const LFIL_NameAt& online)
{
    LFIL_NameAt forkFile;
    if (companions.Of(online, forkFile)) {
        return IsHeld(forkFile);
    }
    const DWORD error = ::GetLastError();
    return !LFIL_IsNotFound(error) && !(error == ERROR_CANT_RESOLVE_FILENAME && companions.FolderIsLink(online));
}

}  // namespace

FLSY_RestoreTarget::FLSY_RestoreTarget(const std::wstring& onlinePath)
    : FLSY_RestoreTarget(onlinePath, FLSY_BackupFactory::GetFileSystemKind(onlinePath.c_str()))
{
}

FLSY_RestoreTarget::FLSY_RestoreTarget(const std::wstring& onlinePath, FLSY_BackupFactory::Kind kind)
    : FLSY_RestoreTarget(LFIL_NameAt::OfPath(onlinePath), kind)
{
}

FLSY_RestoreTarget::FLSY_RestoreTarget(const LFIL_NameAt& online, FLSY_BackupFactory::Kind kind)
    : m_online(online), m_kind(kind)
{
    ChooseTemporaryName();
}

FLSY_RestoreTarget::~FLSY_RestoreTarget()
{
    if (!m_done) {
        Discard();
    }
}

std::wstring FLSY_RestoreTarget::TemporaryNameOf(const LFIL_NameAt& online)
{
    return FLSY_RestoreTemporaryPrefix + FLSY_RestoreNameHash(online.LastComponent());
}

DWORD FLSY_RestoreTarget::RemoveStaleTemporary(const LFIL_NameAt& online, FLSY_BackupFactory::Kind kind)
{
    const LFIL_NameAt temporary = online.Sibling(TemporaryNameOf(online));
    DWORD attributes = 0;
    {
        // A live restore holds its temporary file open for reading until
        // it is renamed or removed; a dead one's nobody holds. (Reading,
        // not deleting: a read-only file opens for that.) A link is opened
        // as the link.
        LCMN_AutoHandle probe(PlatformCreateFileAt(temporary.folder, temporary.name.c_str(), GENERIC_READ,
                                                   FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                                   FILE_FLAG_OPEN_REPARSE_POINT));
        if (!probe.IsValid()) {
            return LFIL_IsNotFound(::GetLastError()) ? 0 : ::GetLastError();
        }
        BY_HANDLE_FILE_INFORMATION information{};
        if (!GetFileInformationByHandle(probe.Get(), &information)) {
            return ::GetLastError();
        }
        attributes = information.dwFileAttributes;
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        // Nothing a restore makes: not ours to remove.
        return ERROR_ALREADY_EXISTS;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        // The writer gives the temporary file the archived attributes.
        PlatformSetFileAttributesAt(temporary.folder, temporary.name.c_str(),
                                    attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    const DWORD error = RemoveIfPresent(temporary);
    if (error != 0) {
        return error;
    }
    iFLSY_Companions companions(kind);
    LFIL_NameAt companion;
    if (companions.Kept() && companions.Of(temporary, companion)) {
        RemoveIfPresent(companion);
    }
    return 0;
}

void FLSY_RestoreTarget::SetCommitHook(CommitHook hook, void* context)
{
    CommitHookSlot().context = context;
    CommitHookSlot().hook = hook;
}

void FLSY_RestoreTarget::AtCommitPoint(CommitPoint point) const
{
    if (const CommitHook hook = CommitHookSlot().hook) {
        hook(point, m_online.path, CommitHookSlot().context);
        return;
    }
    RestoreEntry().Delay(static_cast<ARCH_DelayIndex>(point)).Wait();
}

FLSY_RestoreTarget::InTheWay FLSY_RestoreTarget::FindInTheWay(const LFIL_NameAt& online, DWORD found,
                                                              FLSY_BackupFactory::Kind kind, bool isFile)
{
    if (found == FILE_ATTRIBUTE_DIRECTORY) {
        return NothingInTheWay;
    }
    InTheWay inTheWay = found != INVALID_FILE_ATTRIBUTES ? DataFileInTheWay : NothingInTheWay;
    iFLSY_Companions companions(kind);
    if (inTheWay == NothingInTheWay && isFile && companions.Kept() && IsForkFileHeld(companions, online)) {
        inTheWay = ForkFileInTheWay;
    }
    // Where forks live in fork files, what a killed restore left may be a
    // commit cut short: the online file's own fork under a restore's name,
    // or the restored one beside its data. This restore replaces nothing,
    // so it stays for the archive and the purge to name
    // (FLSY_UnfinishedRestores).
    if (inTheWay != NothingInTheWay && !companions.Kept()) {
        RemoveStaleTemporary(online, kind);
    }
    return inTheWay;
}

std::wstring FLSY_RestoreTarget::CompanionPath(const std::wstring& path, FLSY_BackupFactory::Kind kind)
{
    switch (kind) {
    case FLSY_BackupFactory::KindAppleDouble:
        return LFIL_GetAppleDoubleCompanion(path.c_str()).std();
    case FLSY_BackupFactory::KindHelios:
        return FLSY_GetHeliosResourcePath(path);
    default:
        return std::wstring();
    }
}

void FLSY_RestoreTarget::ChooseTemporaryName()
{
    // The online name's own temporary name, made anew and held (reading
    // and writing, deletion not shared) until it is renamed or removed, so
    // that a later restore tells a dead writer's file, which it removes,
    // from a live one's; the writer writes through this open file. A name
    // a live restore holds, or that holds something else, is left alone:
    // this restore then takes a name of its own (process id and serial),
    // which no other live restore uses. What a dead restore left is looked
    // for only when the name is taken. Where forks live in fork files it
    // may be a commit cut short, with the online file's own fork under
    // one of its names: it stays until this restore is in place (Commit),
    // so that a restore that fails loses nothing of it.
    const std::wstring name = TemporaryNameOf(m_online);
    m_temporary = m_online.Sibling(name);
    if (!HoldTemporary() && (iFLSY_Companions(m_kind).Kept() || RemoveStaleTemporary(m_online, m_kind) != 0 ||
                             !HoldTemporary())) {
        m_temporary = m_online.Sibling(name + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
                                       std::to_wstring(++g_serial));
        m_ownName = true;
    }
    // Its writer names the online file and notes forks it cannot write.
    iFLSY_HoldTemporary(m_temporary, m_holder.IsValid() ? m_holder.Get() : nullptr, m_kind, m_online.path);
}

bool FLSY_RestoreTarget::HoldTemporary()
{
    m_holder.Reset(PlatformCreateFileAt(
        m_temporary.folder, m_temporary.name.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_OWNER | WRITE_DAC,
        FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    return m_holder.IsValid();
}

void FLSY_RestoreTarget::ReleaseHolder()
{
    iFLSY_ReleaseTemporary(m_temporary);
    m_holder.Close();
}

FLSY_RestoreTarget::Outcome FLSY_RestoreTarget::Finish(bool wholeRead, uint32_t crc, uint32_t recordedCrc,
                                                       FLSY_FileInfo* restored)
{
    if (TakeForkFault()) {
        return ForkNotWritten;
    }
    if (!wholeRead) {
        Discard();
        return Incomplete;
    }
    if (crc != recordedCrc) {
        iFLSY_Log('E', kFile, __LINE__,
                  L"Restored data of " + m_online.path + L" has the wrong CRC: the online file is left as it was.");
        Discard();
        return CrcMismatch;
    }
    if (Commit(restored) == 0) {
        return Restored;
    }
    return m_forkFault.empty() ? RenameFailed : ForkNotWritten;
}

bool FLSY_RestoreTarget::TakeForkFault()
{
    // Forks its writer could not write: the file without them never
    // replaces the online one.
    const DWORD error = iFLSY_TakeForkFault(m_temporary, m_forkFault);
    if (error == 0) {
        return false;
    }
    m_error = error;
    Discard();
    return true;
}

DWORD FLSY_RestoreTarget::Commit(FLSY_FileInfo* restored)
{
    if (TakeForkFault()) {
        return m_error;
    }
    m_done = true;
    m_error = 0;
    const bool forksWritten = iFLSY_ForksWritten(m_temporary);
    // No writer opens the temporary file under its name from here on.
    iFLSY_ReleaseTemporary(m_temporary);
    // The forks first, keeping the way back, then the data: a data file
    // that cannot be put in place takes the forks back with it, and forks
    // that cannot be put in place leave the data where it is.
    iFLSY_Companions companions(m_kind);
    ForkMoves forks;
    bool onlineForks = false;
    m_error = CheckOnlineCompanion(companions, forksWritten, forks.online, onlineForks);
    if (m_error == 0) {
        m_error = PutForksInPlace(companions, onlineForks, forks);
    }
    if (m_error != 0) {
        iFLSY_Log('E', kFile, __LINE__,
                  L"Not putting the restored file in place of " + m_online.path + L": " + m_forkFault +
                      L"; the online file is left as it was.");
        Discard();
        return m_error;
    }
    if (!PlatformMoveFileAt(m_online.folder, m_temporary.name.c_str(), m_online.name.c_str(),
                            MOVEFILE_REPLACE_EXISTING)) {
        m_error = ::GetLastError();
        iFLSY_Log('E', kFile, __LINE__,
                  L"Cannot put the restored file in place of " + m_online.path + iFLSY_StatusText(m_error));
        TakeBackForks(forks);
        Discard();
        return m_error;
    }
    AtCommitPoint(DataInPlace);
    if (restored != nullptr) {
        ReadRestored(*restored);
    }
    ReleaseHolder();
    DropReplacedForks(forks);
    if (m_ownName) {
        // What a dead restore of the name left (ChooseTemporaryName): the
        // file is the restored one now, as asked.
        RemoveStaleTemporary(m_online, m_kind);
    }
    return 0;
}

void FLSY_RestoreTarget::ReadRestored(FLSY_FileInfo& restored) const
{
    // The held file is the one at the online name now: its handle answers
    // for it under that name (a handle's answers follow its file's renames).
    if (!m_holder.IsValid()) {
        restored.Refresh();
        return;
    }
    try {
        restored.RefreshFrom(m_holder.Get());
    } catch (const COMN_Exception&) {
        restored.Refresh();
    }
}

const wchar_t* FLSY_RestoreTarget::ForkFileKind() const
{
    return m_kind == FLSY_BackupFactory::KindHelios ? L"resource file" : L"AppleDouble file";
}

DWORD FLSY_RestoreTarget::CheckOnlineCompanion(iFLSY_Companions& companions, bool forksWritten,
                                               LFIL_NameAt& onlineCompanion, bool& held)
{
    held = false;
    if (!companions.Kept()) {
        return 0;
    }
    if (!companions.Of(m_online, onlineCompanion)) {
        // No ".rsrc" folder, or something else there, holds no resource
        // file; a link there is never passed: it keeps out only a restored
        // file with forks (whose fork file was written in a ".rsrc" folder
        // that became the link since: the writer writes none through it).
        const DWORD error = ::GetLastError();
        if (error != ERROR_CANT_RESOLVE_FILENAME || (!forksWritten && companions.FolderIsLink(m_online))) {
            return 0;
        }
        m_forkFault = companions.FolderFault(m_online, m_online.path, error);
        return error;
    }
    // Nothing there, as after a purge: one look, no open. The fork file
    // in another letter case is the online file's: the restored one
    // replaces it there, as it would under its own name, leaving no second
    // fork file whose name differs only in case.
    std::wstring found;
    std::vector<std::wstring> twins;
    const DWORD look = onlineCompanion.FindInAnyCase(found, &twins);
    if (LFIL_IsNotFound(look)) {
        return 0;
    }
    if (!twins.empty()) {
        // Several, none its own: which of them keeps the forks cannot be told.
        m_forkFault = iFLSY_TwinsFault(onlineCompanion, ForkFileKind(), twins);
        return look;
    }
    if (look == 0 && found != onlineCompanion.LastComponent()) {
        onlineCompanion = onlineCompanion.Sibling(found);
    }
    return CheckOnlineForkFile(onlineCompanion, held);
}

DWORD FLSY_RestoreTarget::CheckOnlineForkFile(const LFIL_NameAt& onlineCompanion, bool& held)
{
    const iFLSY_ForkFile found = iFLSY_OpenForkFile(onlineCompanion, ForkFileKind());
    if (found.handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(found.handle);
    }
    if (found.Missing()) {
        return 0;
    }
    if (found.error == 0 || found.error == ERROR_ACCESS_DENIED) {
        // A file (or a link to one, or one this process may not read),
        // which the commit replaces as a name.
        held = true;
        return 0;
    }
    m_forkFault = found.fault;
    return found.error;
}

DWORD FLSY_RestoreTarget::FailForks(DWORD error, const ForkMoves& forks, const wchar_t* what)
{
    m_forkFault = std::wstring(L"the ") + ForkFileKind() + L" " + forks.online.path + what + COMN_SystemText(error);
    return error;
}

DWORD FLSY_RestoreTarget::PutForksInPlace(iFLSY_Companions& companions, bool onlineForks, ForkMoves& forks)
{
    if (forks.online.IsEmpty() || !companions.Of(m_temporary, forks.restored)) {
        // No companion folder: neither file has forks there.
        return 0;
    }
    HANDLE folder = forks.online.folder;
    const wchar_t* online = forks.online.name.c_str();
    const wchar_t* restored = forks.restored.name.c_str();
    if (onlineForks) {
        // Swapped, the online file's forks wait under the temporary name
        // until the data is in place, or go back.
        if (PlatformExchangeNamesAt(folder, restored, online)) {
            forks.swapped = true;
            AtCommitPoint(ForksSwapped);
            return 0;
        }
        const DWORD error = ::GetLastError();
        if (!LFIL_IsNotFound(error) && error != ERROR_NOT_SUPPORTED) {
            return FailForks(error, forks, L" cannot be put in place: ");
        }
        // The restored file has no forks to swap with (or the file system
        // swaps no names): the online file's wait under a name of their own.
        forks.aside = forks.restored.Sibling(forks.restored.LastComponent() + kAsideSuffix);
        if (PlatformMoveFileAt(folder, online, forks.aside.name.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            forks.movedAside = true;
            AtCommitPoint(OnlineForksAside);
        } else if (!LFIL_IsNotFound(::GetLastError())) {
            return FailForks(::GetLastError(), forks, L" cannot be moved out of the way: ");
        }
    }
    // Never over a fork file that came after the look.
    if (PlatformMoveFileAt(folder, restored, online, 0)) {
        forks.movedIn = true;
        AtCommitPoint(ForksMovedIn);
        return 0;
    }
    const DWORD error = ::GetLastError();
    if (LFIL_IsNotFound(error)) {
        // The restored file has no forks (the online file's went aside).
        return 0;
    }
    TakeBackForks(forks);
    return FailForks(error, forks, L" cannot be put in place: ");
}

void FLSY_RestoreTarget::TakeBackForks(ForkMoves& forks)
{
    HANDLE folder = forks.online.folder;
    const wchar_t* online = forks.online.name.c_str();
    const wchar_t* restored = forks.restored.name.c_str();
    bool back = true;
    if (forks.swapped) {
        back = PlatformExchangeNamesAt(folder, restored, online) != FALSE;
    }
    if (forks.movedIn) {
        back = PlatformMoveFileAt(folder, online, restored, MOVEFILE_REPLACE_EXISTING) != FALSE && back;
    }
    if (forks.movedAside) {
        back = PlatformMoveFileAt(folder, forks.aside.name.c_str(), online, MOVEFILE_REPLACE_EXISTING) != FALSE && back;
    }
    if (!back) {
        iFLSY_Log('E', kFile, __LINE__,
                  L"The forks of " + m_online.path + L" could not be put back" + iFLSY_StatusText(::GetLastError()));
    }
    forks.swapped = forks.movedIn = forks.movedAside = false;
}

void FLSY_RestoreTarget::DropReplacedForks(const ForkMoves& forks)
{
    // What the restored file's forks replaced: under the temporary name
    // after a swap, else under the name of its own.
    const LFIL_NameAt* replaced = forks.swapped ? &forks.restored : forks.movedAside ? &forks.aside : nullptr;
    if (replaced == nullptr) {
        return;
    }
    // Removed as the rename over them would have removed them.
    if (!PlatformRemoveNameAt(replaced->folder, replaced->name.c_str())) {
        iFLSY_Log('W', kFile, __LINE__,
                  L"The replaced forks of " + m_online.path + L" stay as " + replaced->path +
                      iFLSY_StatusText(::GetLastError()));
    }
}

void FLSY_RestoreTarget::Discard()
{
    m_done = true;
    ReleaseHolder();
    RemoveIfPresent(m_temporary);
    iFLSY_Companions companions(m_kind);
    LFIL_NameAt companion;
    if (companions.Kept() && companions.Of(m_temporary, companion)) {
        RemoveIfPresent(companion);
    }
}
