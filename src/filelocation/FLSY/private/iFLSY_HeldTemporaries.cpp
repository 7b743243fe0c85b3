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

struct Held {
    HANDLE folder;
    std::wstring name;
    std::wstring path;
    HANDLE holder;
    FLSY_BackupFactory::Kind kind;
    bool lent;
};

// Few at a time: one per restore running in the process.
struct HeldList {
    std::mutex lock;
    std::vector<Held> entries;
};

HeldList& List()
{
    static HeldList* list = new HeldList();
    return *list;
}

// Empties the file, as a create of an existing one does.
DWORD Empty(HANDLE file)
{
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(file)) {
        return ::GetLastError();
    }
    return 0;
}

}  // namespace

void iFLSY_HoldTemporary(const LFIL_NameAt& name, HANDLE holder, FLSY_BackupFactory::Kind kind)
{
    HeldList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    list.entries.push_back(Held{name.folder, name.name, name.path, holder, kind, false});
}

void iFLSY_ReleaseTemporary(HANDLE holder)
{
    HeldList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    list.entries.erase(std::remove_if(list.entries.begin(), list.entries.end(),
                                      [holder](const Held& held) { return held.holder == holder; }),
                       list.entries.end());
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

HANDLE iFLSY_LendTemporary(const LFIL_NameAt& name, DWORD& error)
{
    error = 0;
    HeldList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    auto held = std::find_if(list.entries.begin(), list.entries.end(), [&name](const Held& entry) {
        return entry.folder == name.folder && entry.name == name.name;
    });
    if (held == list.entries.end()) {
        return nullptr;
    }
    HANDLE lent = INVALID_HANDLE_VALUE;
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
