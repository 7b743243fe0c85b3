/*
 * Answers stack walks, module lists, symbols and source lines for the calling process itself. One
 * process-wide Session, guarded by its mutex, counts initialisations and records which module
 * bases are loaded; the calls that look up a module or an address go through OpenSession and fail
 * unless SymInitialize came first. Symbol and line lookups check the address against the session,
 * then ask libbacktrace outside the lock. StackWalk64 needs no session: it keeps its captured
 * frames per thread and finds its place through the caller's frame record.
 */
#include "dbghelp/DbgHelp.h"

#include <backtrace.h>
#include <boost/core/demangle.hpp>
#include <boost/stacktrace.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "private/iDbgHelpModules.h"
#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Process.h"

namespace {

// The modules list is a snapshot that is replaced as a whole, while loaded holds bases and so
// keeps its meaning across replacements. A symbol or line is answered only for a module whose base
// is in loaded.
struct Session {
    std::mutex mutex;
    int initialisations = 0;
    DWORD options = SYMOPT_DEFERRED_LOADS;
    std::string searchPath;
    std::vector<iDbgHelpModule> modules;
    std::set<uintptr_t> loaded;
    std::set<std::string> fileNames;  // keeps the line records' file names alive
};

// The session is never deleted, so it stays usable while static objects are destroyed at process
// exit.
Session& TheSession()
{
    static Session* session = new Session();
    return *session;
}

// Checks the process and that a session is open; answers the session locked.
std::unique_lock<std::mutex> OpenSession(HANDLE process, bool& ok)
{
    // The lock is held even when ok is false. The mutex is not recursive, so a caller must release
    // it before entering another function that locks the session.
    Session& session = TheSession();
    std::unique_lock<std::mutex> lock(session.mutex);
    ok = iDbgHelpIsOwnProcess(process);
    if (ok && session.initialisations == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        ok = false;
    }
    return lock;
}

// Needs the session locked. The answer points into session.modules and dies with the next
// snapshot, which a later miss here also takes.
const iDbgHelpModule* FindModule(Session& session, uintptr_t address)
{
    const iDbgHelpModule* found = iDbgHelpFindModule(session.modules, address);
    if (found == nullptr) {
        session.modules = iDbgHelpSnapshotModules();  // it may have been loaded since
        found = iDbgHelpFindModule(session.modules, address);
    }
    return found;
}

// Errors are dropped here; the callers notice them by the empty result.
void BacktraceError(void*, const char*, int) {}

// Made once and shared by all threads. The 1 tells libbacktrace to expect concurrent calls, which
// happen because the lookups run without the session lock.
backtrace_state* SymbolState()
{
    static backtrace_state* state = backtrace_create_state(nullptr, 1, BacktraceError, nullptr);
    return state;
}

struct SymbolInfo {
    const char* name = nullptr;
    uintptr_t start = 0;
    uintptr_t size = 0;
};

// libbacktrace also calls this with a null name when no symbol holds the address, so
// SymGetSymFromAddr64 tests the name as well as the return value.
void OnSymbol(void* data, uintptr_t, const char* name, uintptr_t start, uintptr_t size)
{
    auto* info = static_cast<SymbolInfo*>(data);
    info->name = name;
    info->start = start;
    info->size = size;
}

struct SourceLine {
    std::string file;
    int line = 0;
};

// Called for the functions inlined at the address, innermost first: the
// last is the function the address lies in, whose line is wanted.
int OnSourceLine(void* data, uintptr_t, const char* filename, int line, const char*)
{
    auto* found = static_cast<SourceLine*>(data);
    if (filename != nullptr) {
        found->file = filename;
    }
    found->line = line;
    // 0 goes on to the next enclosing function; another value would stop at the innermost inlined
    // one.
    return 0;
}

// The serial numbers the captures of a thread. Starting a second walk raises it to 2, so a frame
// record still holding 1 is refused instead of reading the new frames.
struct Walk {
    std::vector<DWORD64> frames;
    DWORD64 serial = 0;
};
thread_local Walk t_walk;

}  // namespace

BOOL SymInitialize(HANDLE process, PCSTR searchPath, BOOL invade)
{
    if (!iDbgHelpIsOwnProcess(process)) {
        return FALSE;
    }
    Session& session = TheSession();
    std::lock_guard<std::mutex> lock(session.mutex);
    // Only the first initialisation sets the snapshot and the search path; a nested one raises the
    // count and, with invade, adds bases.
    if (session.initialisations++ == 0) {
        session.modules = iDbgHelpSnapshotModules();
        session.searchPath = searchPath != nullptr ? searchPath : "";
    }
    if (invade) {
        for (const iDbgHelpModule& module : session.modules) {
            session.loaded.insert(module.base);
        }
    }
    return TRUE;
}

BOOL SymCleanup(HANDLE process)
{
    bool ok = false;
    std::unique_lock<std::mutex> lock = OpenSession(process, ok);
    if (!ok) {
        return FALSE;
    }
    Session& session = TheSession();
    // Only the cleanup that brings the count to zero clears the state, and with it the file names
    // handed out by SymGetLineFromAddr64. The options stay.
    if (--session.initialisations == 0) {
        session.loaded.clear();
        session.fileNames.clear();
        session.modules.clear();
    }
    return TRUE;
}

// Replaces the whole set, so a caller adding one flag has to combine it with SymGetOptions. Works
// without an open session.
DWORD SymSetOptions(DWORD options)
{
    Session& session = TheSession();
    std::lock_guard<std::mutex> lock(session.mutex);
    session.options = options;
    return options;
}

DWORD SymGetOptions()
{
    Session& session = TheSession();
    std::lock_guard<std::mutex> lock(session.mutex);
    return session.options;
}

BOOL StackWalk64(DWORD machineType, HANDLE process, HANDLE, LPSTACKFRAME64 frame, PVOID,
                 PREAD_PROCESS_MEMORY_ROUTINE64, PFUNCTION_TABLE_ACCESS_ROUTINE64, PGET_MODULE_BASE_ROUTINE64,
                 PTRANSLATE_ADDRESS_ROUTINE64)
{
    if (machineType != IMAGE_FILE_MACHINE_AMD64 || frame == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!iDbgHelpIsOwnProcess(process)) {
        return FALSE;
    }
    Walk& walk = t_walk;
    // Reserved[0] is the index of the next frame and Reserved[1] the serial of its capture; a zero
    // index starts a new walk.
    if (frame->Reserved[0] == 0) {
        boost::stacktrace::stacktrace trace;  // its first frame is this function
        std::vector<DWORD64> all;
        for (const boost::stacktrace::frame& f : trace) {
            all.push_back(reinterpret_cast<DWORD64>(f.address()));
        }
        // With a captured stack of W (this function), H and M, a starting address H walks H, M. An
        // address X that is not there walks X, H, M: only W is skipped.
        auto start = std::find(all.begin(), all.end(), frame->AddrPC.Offset);
        walk.frames.clear();
        if (start != all.end()) {
            walk.frames.assign(start, all.end());
        } else {
            walk.frames.push_back(frame->AddrPC.Offset);
            if (all.size() > 1) {
                walk.frames.insert(walk.frames.end(), all.begin() + 1, all.end());
            }
        }
        frame->Reserved[1] = ++walk.serial;
    } else if (frame->Reserved[1] != walk.serial) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t index = static_cast<size_t>(frame->Reserved[0]);
    if (index >= walk.frames.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    frame->AddrPC.Offset = walk.frames[index];
    frame->AddrPC.Mode = AddrModeFlat;
    frame->AddrReturn.Offset = index + 1 < walk.frames.size() ? walk.frames[index + 1] : 0;
    frame->AddrReturn.Mode = AddrModeFlat;
    if (index > 0) {
        frame->AddrFrame.Offset = 0;  // not known past the first frame
        frame->AddrStack.Offset = 0;
    }
    frame->Reserved[0] = index + 1;
    return TRUE;
}

PVOID SymFunctionTableAccess64(HANDLE, DWORD64) { return nullptr; }

DWORD64 SymGetModuleBase64(HANDLE process, DWORD64 address)
{
    bool ok = false;
    std::unique_lock<std::mutex> lock = OpenSession(process, ok);
    if (!ok) {
        return 0;
    }
    Session& session = TheSession();
    const iDbgHelpModule* module = FindModule(session, static_cast<uintptr_t>(address));
    if (module == nullptr || session.loaded.count(module->base) == 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return module->base;
}

DWORD64 SymLoadModule64(HANDLE process, HANDLE, PCSTR imageName, PCSTR, DWORD64 base, DWORD)
{
    bool ok = false;
    std::unique_lock<std::mutex> lock = OpenSession(process, ok);
    if (!ok) {
        return 0;
    }
    Session& session = TheSession();
    // A new snapshot lets a library opened since the last one be found. A non-zero base decides
    // alone; imageName counts only when base is 0 and must equal the module's path exactly.
    session.modules = iDbgHelpSnapshotModules();
    const iDbgHelpModule* module = nullptr;
    for (const iDbgHelpModule& candidate : session.modules) {
        if ((base != 0 && candidate.base == base) ||
            (base == 0 && imageName != nullptr && candidate.path == imageName)) {
            module = &candidate;
            break;
        }
    }
    if (module == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    // A repeated load also answers 0, so callers have to read the last error to tell it from a
    // failure.
    if (!session.loaded.insert(module->base).second) {
        SetLastError(ERROR_SUCCESS);
        return 0;
    }
    return module->base;
}

BOOL SymEnumerateModules64(HANDLE process, PSYM_ENUMMODULES_CALLBACK64 callback, PVOID userContext)
{
    // The list is copied under the lock and called back after its release, because a callback that
    // uses these functions would otherwise block on the lock its own thread holds.
    std::vector<std::pair<std::string, DWORD64>> list;
    {
        bool ok = false;
        std::unique_lock<std::mutex> lock = OpenSession(process, ok);
        if (!ok || callback == nullptr) {
            return FALSE;
        }
        Session& session = TheSession();
        for (const iDbgHelpModule& module : session.modules) {
            if (session.loaded.count(module.base) != 0) {
                // "libfoo.so.1" becomes "libfoo"; without ".so", find gives npos and the whole
                // name stays.
                list.emplace_back(module.fileName.substr(0, module.fileName.find(".so")), module.base);
            }
        }
    }
    for (const auto& [name, base] : list) {
        if (!callback(name.c_str(), base, userContext)) {
            break;
        }
    }
    return TRUE;
}

BOOL SymGetSymFromAddr64(HANDLE process, DWORD64 address, PDWORD64 displacement, PIMAGEHLP_SYMBOL64 symbol)
{
    // Copied under the lock, so that the lookup and demangling below can run without it.
    DWORD options = 0;
    {
        bool ok = false;
        std::unique_lock<std::mutex> lock = OpenSession(process, ok);
        if (!ok) {
            return FALSE;
        }
        if (symbol == nullptr || symbol->MaxNameLength == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        Session& session = TheSession();
        const iDbgHelpModule* module = FindModule(session, static_cast<uintptr_t>(address));
        if (module == nullptr) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        if (session.loaded.count(module->base) == 0) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        options = session.options;
    }
    SymbolInfo info;
    backtrace_state* state = SymbolState();
    if (state == nullptr ||
        backtrace_syminfo(state, static_cast<uintptr_t>(address), OnSymbol, BacktraceError, &info) == 0 ||
        info.name == nullptr) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    std::string name = (options & SYMOPT_UNDNAME) ? boost::core::demangle(info.name) : std::string(info.name);
    iDbgHelpCopyCut(name, symbol->Name, symbol->MaxNameLength);
    symbol->Address = info.start;
    symbol->Size = static_cast<DWORD>(info.size);
    symbol->Flags = 0;
    // An address 0x1010 in a symbol that starts at 0x1000 gives a displacement of 0x10.
    if (displacement != nullptr) {
        *displacement = address - info.start;
    }
    return TRUE;
}

BOOL SymGetLineFromAddr64(HANDLE process, DWORD64 address, PDWORD displacement, PIMAGEHLP_LINE64 line)
{
    {
        bool ok = false;
        std::unique_lock<std::mutex> lock = OpenSession(process, ok);
        if (!ok) {
            return FALSE;
        }
        Session& session = TheSession();
        const iDbgHelpModule* module = FindModule(session, static_cast<uintptr_t>(address));
        // Unlike in SymGetSymFromAddr64, a module that is not loaded answers ERROR_INVALID_ADDRESS
        // here, as do a missing SYMOPT_LOAD_LINES and an address outside the modules.
        if (line == nullptr || (session.options & SYMOPT_LOAD_LINES) == 0 || module == nullptr ||
            session.loaded.count(module->base) == 0) {
            SetLastError(line == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_ADDRESS);
            return FALSE;
        }
    }
    // The process's one reading of the debug data: Boost's frame reads it
    // afresh in every thread and keeps each reading to the process's end.
    SourceLine found;
    backtrace_state* state = SymbolState();
    if (state != nullptr) {
        backtrace_pcinfo(state, static_cast<uintptr_t>(address), OnSourceLine, BacktraceError, &found);
    }
    const std::string& file = found.file;
    const int number = found.line;
    if (file.empty() || number <= 0) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    Session& session = TheSession();
    std::lock_guard<std::mutex> lock(session.mutex);
    // A std::set does not move its elements, so the pointer stays valid as further names are
    // added, and lines of the same file share one string.
    auto kept = session.fileNames.insert(file).first;
    line->FileName = const_cast<char*>(kept->c_str());
    line->LineNumber = static_cast<DWORD>(number);
    line->Address = address;
    line->Key = nullptr;
    // Address is the address asked for, not the start of its line, hence a displacement of 0.
    if (displacement != nullptr) {
        *displacement = 0;
    }
    return TRUE;
}

// The flags have no effect, and no session is needed.
DWORD UnDecorateSymbolName(PCSTR name, PSTR outputString, DWORD maxStringLength, DWORD)
{
    if (name == nullptr || outputString == nullptr || maxStringLength == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return iDbgHelpCopyCut(boost::core::demangle(name), outputString, maxStringLength);
}
