/*
 * Writes a readable traceback for a structured exception: a heading with code and address, then a
 * line for each stack frame with module, symbol and source line as far as DbgHelp finds them.
 * Traceback takes the traceback lock, hands the output function to WriteTraceback and gives the
 * lock back. The lock matters because DbgHelp is not thread safe. Output carries a level: 0 for
 * the heading, 1 for frames and warnings, 2 for the closing line.
 */
#include "LCMN/LCMN_StructuredException.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "LCMN/LCMN_Assert.h"
#include "LCMN/LCMN_OutputDebugPrintf.h"
#include "LCMN/LCMN_TracebackLock.h"
#include "private/iLCMN_ExecutableFolder.h"
#include "win32/Windows.h"

namespace {

// 300000 ms is five minutes; after that a waiting thread gives up its traceback.
constexpr DWORD kTracebackWaitMs = 300000;
constexpr size_t kLineSize = 2048;
constexpr DWORD kMaxSymbolName = 2023;
constexpr DWORD kMaxUndecoratedName = 4095;

struct CodeNameRow {
    unsigned int code;
    const char* name;
};

const CodeNameRow kCodeNames[] = {
    {0x80000001, "GUARD_PAGE"},
    {0x80000002, "DATATYPE_MISALIGNMENT"},
    {0x80000003, "BREAKPOINT"},
    {0x80000004, "SINGLE_STEP"},
    {0xC0000005, "ACCESS_VIOLATION"},
    {0xC0000006, "IN_PAGE_ERROR"},
    {0xC0000008, "INVALID_HANDLE"},
    {0xC000001D, "ILLEGAL_INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "INVALID_DISPOSITION"},
    {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "FLT_DENORMAL_OPERAND"},
    {0xC000008E, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "FLT_INEXACT_RESULT"},
    {0xC0000090, "FLT_INVALID_OPERATION"},
    {0xC0000091, "FLT_OVERFLOW"},
    {0xC0000092, "FLT_STACK_CHECK"},
    {0xC0000093, "FLT_UNDERFLOW"},
    {0xC0000094, "INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "INT_OVERFLOW"},
    {0xC0000096, "PRIV_INSTRUCTION"},
    {0xC00000FD, "STACK_OVERFLOW"},
};

// The one output function of tracebacks: standard error, flushed after
// the closing line.
void StandardErrorOutput(void*, const char* text, int level)
{
    std::fputs(text, stderr);
    if (level == 2) {
        std::fflush(stderr);
    }
}
LCMN_TracebackOutput g_outputHandler = &StandardErrorOutput;
void* g_outputUserData = nullptr;

std::string Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 2047 characters is cut, so each piece of a traceback line has a bounded length.
std::string Formatted(const char* format, ...)
{
    char line[kLineSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    return line;
}

// Builds the semicolon-separated symbol path, leaving out parts that are not available. With PATH
// C:\a, executable folder D:\app and windir C:\Windows it is .;C:\a;D:\app;C:\Windows\symbols;
std::string SearchPath()
{
    std::string path = ".;";
    if (const char* value = std::getenv("PATH")) {
        path += std::string(value) + ";";
    }
    std::string folder = iLCMN_ExecutableFolder();
    if (!folder.empty()) {
        path += folder + ";";
    }
    if (const char* windir = std::getenv("windir")) {
        path += std::string(windir) + "\\symbols;";
    }
    return path;
}

// Called by DbgHelp for each loaded module; map is the caller's std::map from base address to
// name, and returning TRUE keeps the enumeration going.
BOOL CollectModule(PCSTR name, DWORD64 base, PVOID map)
{
    (*static_cast<std::map<DWORD64, std::string>*>(map))[base] = name != nullptr ? name : "";
    return TRUE;
}

// Does nothing unless the calling thread owns the lock; a release that fails is reported as an
// assertion.
void ReleaseTracebackLock()
{
    if (LCMN_TracebackLock::Instance().Owner() == GetCurrentThreadId() && !LCMN_TracebackLock::Instance().Release()) {
        LCMN_AssertionFailed(L"::s_tracebacklock.maybe_release()", L"LCMN_StructuredException", 555);
    }
}

}  // namespace

// Copies the two pointers but not the records behind them, so those must stay valid until the
// traceback is written. Null pointers are accepted and become an empty pair, which WriteTraceback
// checks for.
LCMN_StructuredException::LCMN_StructuredException(unsigned int code, PEXCEPTION_POINTERS pointers)
    : m_code(code),
      m_pointers(pointers != nullptr ? *pointers : EXCEPTION_POINTERS{nullptr, nullptr}),
      m_symGetLineFromAddr(&SymGetLineFromAddr64),
      m_symFunctionTableAccess(&SymFunctionTableAccess64),
      m_symGetSymFromAddr(&SymGetSymFromAddr64),
      m_symInitialize(&SymInitialize),
      m_symSetOptions(&SymSetOptions),
      m_symGetModuleBase(&SymGetModuleBase64)
{
}

const char* LCMN_StructuredException::CodeName(unsigned int code)
{
    for (const CodeNameRow& row : kCodeNames) {
        if (row.code == code) {
            return row.name;
        }
    }
    return "Unknown exception";
}

void LCMN_StructuredException::Traceback(const LCMN_StructuredException& exception)
{
    LCMN_TracebackLock& lock = LCMN_TracebackLock::Instance();
    // If this thread already owns the lock, the fault arose while a traceback was being written,
    // and starting another could fail the same way without end.
    if (lock.Owner() == GetCurrentThreadId()) {
        OutputDebugStringA("exception during exception traceback!\n");
        if (IsDebuggerPresent()) {
            DebugBreak();
        } else {
            LCMN_AssertionFailed(L"tid != ::s_tracebacklock.owner()", L"LCMN_StructuredException", 466);
        }
        return;
    }
    DWORD waited = lock.Wait(kTracebackWaitMs);
    // An abandoned wait also gives ownership: the previous owner ended without releasing the lock.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        OutputDebugStringA("failed to acquire traceback lock\n");
        return;
    }
    if (g_outputHandler == nullptr) {
        LCMN_AssertionFailed(L"outputHandler != 0", L"LCMN_StructuredException", 513);
    } else {
        // Hardware faults cannot be caught here; an exception object thrown
        // while writing ends the traceback.
        try {
            exception.WriteTraceback(g_outputHandler, g_outputUserData);
        } catch (...) {
        }
    }
    // Reached after a thrown object too, since the handler above swallows it.
    ReleaseTracebackLock();
}

void LCMN_StructuredException::WriteTraceback(LCMN_TracebackOutput output, void* userData) const
{
    const EXCEPTION_RECORD* record = m_pointers.ExceptionRecord;
    unsigned long long address = record != nullptr ? reinterpret_cast<unsigned long long>(record->ExceptionAddress) : 0;
    if (m_code == PLATFORM_CPP_EXCEPTION_CODE) {
        output(userData, Formatted("Microsoft C++ exception at address %08llx", address).c_str(), 0);
    } else {
        output(userData, Formatted("System exception %08X (%s) at address %08llx", m_code, CodeName(), address).c_str(),
               0);
    }
    std::string path = SearchPath();
    OutputDebugPrintf(kLineSize, "symbol search path = %s\n", path.c_str());
    HANDLE process = GetCurrentProcess();
    // On failure only the heading has been written: no frames, no closing line, and nothing for
    // SymCleanup to undo.
    if (!m_symInitialize(process, path.c_str(), TRUE)) {
        return;
    }
    m_symSetOptions(SYMOPT_LOAD_LINES | SYMOPT_OMAP_FIND_NEAREST);
    std::map<DWORD64, std::string> modules;
    // If the enumeration fails, the frames are still written, just without a module.
    bool haveModules = SymEnumerateModules64(process, CollectModule, &modules) != FALSE;

    // StackWalk64 changes the context as it unwinds, so it gets a copy and the exception's own
    // record stays as it was.
    CONTEXT context = m_pointers.ContextRecord != nullptr ? *m_pointers.ContextRecord : CONTEXT{};
    STACKFRAME64 frame = {};
    // The walk starts at the faulting address with the saved registers, so the frames of the
    // handler and of this function do not appear.
    frame.AddrPC.Offset = address;
    frame.AddrPC.Mode = AddrModeFlat;
    frame.AddrFrame.Offset = context.Rbp;
    frame.AddrFrame.Mode = AddrModeFlat;
    frame.AddrStack.Offset = context.Rsp;
    frame.AddrStack.Mode = AddrModeFlat;
    DWORD64 previous = 0;
    bool first = true;
    // IMAGEHLP_SYMBOL64 ends in the first character of the name, and the extra bytes give the rest
    // of the name its room.
    std::string symbolBuffer(sizeof(IMAGEHLP_SYMBOL64) + kMaxSymbolName, '\0');
    while (StackWalk64(IMAGE_FILE_MACHINE_AMD64, process, GetCurrentThread(), &frame, &context, nullptr,
                       m_symFunctionTableAccess, m_symGetModuleBase, nullptr)) {
        DWORD64 pc = frame.AddrPC.Offset;
        // Stops a walk that makes no progress. Direct recursion through a single call site repeats
        // the address as well and ends the trace here.
        if (!first && pc == previous) {
            output(userData,
                   Formatted("Warning: repeated instruction addr in two consecutive stack frames of traceback: %08llX, "
                             "exiting loop",
                             static_cast<unsigned long long>(pc))
                       .c_str(),
                   1);
            break;
        }
        if (pc == 0) {
            output(userData,
                   Formatted("Warning: illegal instruction addr in current stack frame of traceback: %08llX, exiting loop",
                             static_cast<unsigned long long>(pc))
                       .c_str(),
                   1);
            break;
        }
        // Past the first frame the addresses are return addresses: their
        // symbol and line are those of the call, one byte lower.
        DWORD64 lookup = first ? pc : pc - 1;
        first = false;
        previous = pc;
        std::string line = Formatted("%08llX", static_cast<unsigned long long>(pc));
        DWORD64 base = haveModules ? m_symGetModuleBase(process, pc) : 0;
        if (base != 0) {
            // A module that is absent from the map is shown with its base address and an empty
            // name.
            auto found = modules.find(base);
            line += Formatted(" %s(BaseAddr=%llX)", found != modules.end() ? found->second.c_str() : "",
                              static_cast<unsigned long long>(base));
        }
        auto* symbol = reinterpret_cast<PIMAGEHLP_SYMBOL64>(symbolBuffer.data());
        symbol->SizeOfStruct = sizeof(IMAGEHLP_SYMBOL64);
        symbol->MaxNameLength = kMaxSymbolName;
        DWORD64 displacement = 0;
        // A frame without a symbol still gets its line, with the address and the module if known;
        // the source line is looked up only once a symbol was found.
        if (m_symGetSymFromAddr(process, lookup, &displacement, symbol)) {
            char name[kMaxUndecoratedName + 1] = {};
            const char* shown = UnDecorateSymbolName(symbol->Name, name, kMaxUndecoratedName, UNDNAME_COMPLETE) != 0
                                    ? name
                                    : symbol->Name;
            // The displacement counts from the lookup address, so the byte taken off is added
            // back. For a symbol at 0x1000 and a return address of 0x1010, the lookup is 0x100F,
            // the displacement 15 and the offset shown 16.
            line += Formatted(" %s+%u", shown, static_cast<unsigned>(displacement + (pc - lookup)));
            IMAGEHLP_LINE64 source = {};
            source.SizeOfStruct = sizeof(source);
            DWORD lineDisplacement = 0;
            if (m_symGetLineFromAddr(process, lookup, &lineDisplacement, &source)) {
                line += Formatted(" File:%s, Line:%u", source.FileName, static_cast<unsigned>(source.LineNumber));
            }
        }
        line += "\n";
        output(userData, line.c_str(), 1);
    }
    // Written however the walk ended, even after a warning; level 2 makes the standard error
    // output flush.
    output(userData, "traceback complete.", 2);
    // Pairs with the initialisation above, so that the next traceback can initialise DbgHelp for
    // this process again.
    SymCleanup(process);
}
