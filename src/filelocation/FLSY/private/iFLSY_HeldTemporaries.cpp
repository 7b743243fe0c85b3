/*
 * Keeps one process-wide list of the files that running restores are writing, so that code knowing
 * only a folder handle and a name can reach the restore's own handle, online path and fork notes.
 * A restore enters its name before its writer starts and releases it when the notes have been
 * taken. The fork kind alone is looked up by whole path. Each operation holds the list's one lock
 * from the search to the last use of the entry, so no other thread can remove it in between.
 */
#include "private/iFLSY_HeldTemporaries.h"

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"

namespace {

// folder and holder are borrowed: erasing an entry closes neither.
struct Held {
    HANDLE folder = nullptr;
    std::wstring name;
    std::wstring path;
    HANDLE holder = nullptr;  // null: the restore did not make the file
    FLSY_BackupFactory::Kind kind = FLSY_BackupFactory::KindUnknown;
    std::wstring online;
    // Set once a handle has been duplicated, even when emptying the file then fails; the next
    // lending empties the file first.
    bool lent = false;
    bool forksWritten = false;
    // 0 stands for "no note", so a note is never stored with 0.
    DWORD forkError = 0;
    std::wstring forkFault;
};

// Few at a time: one per restore running in the process.
struct HeldList {
    std::mutex lock;
    std::vector<Held> entries;

    // The caller holds the lock, and the iterator is good only until entries changes. Handles are
    // compared by value and names by exact letter case, so a second handle of the same folder does
    // not match.
    std::vector<Held>::iterator Find(const LFIL_NameAt& name)
    {
        return std::find_if(entries.begin(), entries.end(), [&name](const Held& entry) {
            return entry.folder == name.folder && entry.name == name.name;
        });
    }
};

HeldList& List()
{
    // Never deleted, so the list and its lock stay usable while static objects are destroyed at
    // exit.
    static HeldList* list = new HeldList();
    return *list;
}

// Empties the file, as a create of an existing one does.
DWORD Empty(HANDLE file)
{
    // SetEndOfFile cuts at the current position, so the move to 0 has to come first; it also
    // leaves the next write at the start.
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(file)) {
        return ::GetLastError();
    }
    return 0;
}

}  // namespace

void iFLSY_HoldTemporary(const LFIL_NameAt& name, HANDLE holder, FLSY_BackupFactory::Kind kind,
                         const std::wstring& online)
{
    HeldList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    Held held;
    held.folder = name.folder;
    held.name = name.name;
    held.path = name.path;
    held.holder = holder;
    held.kind = kind;
    held.online = online;
    list.entries.push_back(std::move(held));
}

void iFLSY_ReleaseTemporary(const LFIL_NameAt& name)
{
    HeldList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    const auto held = list.Find(name);
    if (held != list.entries.end()) {
        list.entries.erase(held);
    }
}

bool iFLSY_HeldKind(const wchar_t* path, FLSY_BackupFactory::Kind& kind)
{
    HeldList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    for (const Held& held : list.entries) {
        if (std::wcscmp(held.path.c_str(), path) == 0) {
            kind = held.kind;
            return true;
        }
    }
    return false;
}

HANDLE iFLSY_LendTemporary(const LFIL_NameAt& name, DWORD& error, std::wstring* online)
{
    error = 0;
    HeldList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    const auto held = list.Find(name);
    if (held == list.entries.end()) {
        return nullptr;
    }
    // Given before the holder is looked at, so a writer that must open the file itself still
    // learns the online path.
    if (online != nullptr) {
        *online = held->online;
    }
    if (held->holder == nullptr) {
        return nullptr;
    }
    HANDLE lent = INVALID_HANDLE_VALUE;
    // The duplicate shares the holder's file position, but closing it leaves the holder open.
    if (!DuplicateHandle(GetCurrentProcess(), held->holder, GetCurrentProcess(), &lent, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        error = ::GetLastError();
        return INVALID_HANDLE_VALUE;
    }
    error = held->lent ? Empty(lent) : 0;
    held->lent = true;
    if (error != 0) {
        CloseHandle(lent);
        return INVALID_HANDLE_VALUE;
    }
    return lent;
}

void iFLSY_NoteForkFault(const LFIL_NameAt& name, DWORD error, const std::wstring& fault)
{
    HeldList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    const auto held = list.Find(name);
    if (held != list.entries.end() && held->forkError == 0) {
        // An error of 0 would read as no note and lose the fault, so a code is put in its place.
        held->forkError = error != 0 ? error : ERROR_CANT_ACCESS_FILE;
        held->forkFault = fault;
    }
}

DWORD iFLSY_TakeForkFault(const LFIL_NameAt& name, std::wstring& fault)
{
    HeldList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    const auto held = list.Find(name);
    if (held == list.entries.end() || held->forkError == 0) {
        return 0;
    }
    const DWORD error = held->forkError;
    // The swap leaves the caller's former text in the entry, hence the clear below. With forkError
    // back at 0 the entry can take a new note.
    fault.swap(held->forkFault);
    held->forkError = 0;
    held->forkFault.clear();
    return error;
}

void iFLSY_NoteForksWritten(const LFIL_NameAt& name)
{
    HeldList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    const auto held = list.Find(name);
    if (held != list.entries.end()) {
        held->forksWritten = true;
    }
}

bool iFLSY_ForksWritten(const LFIL_NameAt& name)
{
    HeldList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    const auto held = list.Find(name);
    return held != list.entries.end() && held->forksWritten;
}
