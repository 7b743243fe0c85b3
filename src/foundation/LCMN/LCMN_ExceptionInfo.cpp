/*
 * Turns a Win32 exception record into a readable report and hands it to the registered sink or to
 * standard error. DescribeException explains the record by its code, and WriteStackTrace walks the
 * stack and then names the frames through the debug-help functions; WriteDetails joins the two.
 * Formatters, base types, the sink and the lock live in iLCMN_CrashReportState. That lock must be
 * re-entrant, because methods that hold it call others that take it again. A type's formatter has
 * to be registered before the report is written, or the report shows a hint in place of its text.
 */
#include "LCMN/LCMN_ExceptionInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "LCMN/LCMN_Assert.h"
#include "LCMN/LCMN_CriticalSectionLock.h"
#include "dbghelp/DbgHelp.h"
#include "dbghelp/Psapi.h"
#include "private/iLCMN_CrashReportState.h"
#include "private/iLCMN_ExecutableFolder.h"
#include "win32/Windows.h"

namespace {

constexpr DWORD kFatalErrorCode = 0xC05A454C;
constexpr const char* kSourceFile = "LCMN_ExceptionInfo";
constexpr size_t kMaxModules = 1024;
constexpr DWORD kMaxSymbolName = 4071;
constexpr DWORD kMaxUndecoratedName = 4095;

// Holds the crash-report lock while the state exists.
class StateLock {
public:
    // The state pointer is fetched once, so the destructor leaves the very lock the constructor
    // entered. Without a state nothing is held and State() answers null, which users must test
    // for.
    StateLock() : m_state(iLCMN_CrashReportState::Get())
    {
        if (m_state != nullptr) {
            m_state->lock.Enter();
        }
    }
    ~StateLock()
    {
        if (m_state != nullptr) {
            m_state->lock.Leave();
        }
    }
    iLCMN_CrashReportState* State() const { return m_state; }

private:
    iLCMN_CrashReportState* m_state;
};

unsigned long long Address(const void* p) { return reinterpret_cast<unsigned long long>(p); }

// The narrow text written one byte per character.
void WriteBytes(std::wostream& out, const std::string& text)
{
    for (char c : text) {
        // The step through unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE9
        // becomes the character 0xE9 and not a negative value.
        out << static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
}

std::string TypeName(const std::type_info& type)
{
    char name[kMaxUndecoratedName + 1] = {};
    // An undecorated name is only a nicety; when the call fails the raw type name still identifies
    // the type.
    if (UnDecorateSymbolName(type.name(), name, sizeof(name), UNDNAME_COMPLETE) == 0) {
        return type.name();
    }
    return name;
}

// The formatter for the type and the object as that formatter's type.
LCMN_ExceptionInfo::FormatterFunction FindFor(const std::type_info& type, const void*& object)
{
    // The maps are read without locking here, so callers must hold the crash-report lock, as
    // DescribeException and FindFormatter do.
    iLCMN_CrashReportState* state = iLCMN_CrashReportState::Get();
    if (state == nullptr) {
        return nullptr;
    }
    std::type_index current(type);
    // The limit of 64 steps ends the search when the registered bases form a cycle.
    for (size_t depth = 0; depth < 64; ++depth) {
        auto formatter = state->formatters.find(current);
        if (formatter != state->formatters.end()) {
            return formatter->second;
        }
        auto base = state->bases.find(current);
        if (base == state->bases.end()) {
            return nullptr;
        }
        if (base->second.upcast != nullptr) {
            // Moves the pointer to the base part of the object, which under multiple inheritance
            // may start at another address; the base's formatter would otherwise read the wrong
            // bytes. A base registered without an upcast leaves the pointer as it is, which suits
            // only a base at the object's start.
            object = base->second.upcast(object);
        }
        current = base->second.type;
    }
    return nullptr;
}

void DescribeThrownObject(std::wostream& out, const EXCEPTION_RECORD& record)
{
    // In a C++ exception's record, parameter 1 is the address of the thrown object and parameter 2
    // its type information.
    const auto* type = reinterpret_cast<const std::type_info*>(record.ExceptionInformation[2]);
    const void* object = reinterpret_cast<const void*>(record.ExceptionInformation[1]);
    std::string name = type != nullptr ? TypeName(*type) : "unknown type";
    // The stand-in's record already points at the throwing code.
    LCMN_PrintToStream(out, L"Microsoft C++ exception <%S @%p> thrown from instruction address %08llx: ", name.c_str(),
                       object, Address(record.ExceptionAddress));
    const void* formatted = object;
    LCMN_ExceptionInfo::FormatterFunction formatter = type != nullptr ? FindFor(*type, formatted) : nullptr;
    // The formatter gets the pointer as FindFor adjusted it, but the thrown object's own type. A
    // null type gives a null formatter, so the type is not dereferenced then. A formatter that
    // answers false, as the one for std::exception does on an empty what(), also brings out the
    // hint.
    if (formatter == nullptr || !formatter(out, *type, formatted)) {
        std::string hint = "formatted message text unavailable - did you install a template formatter for type <" +
                           name + "> (or a base class)?\ne.g. template specialization with signature\n" +
                           "template<> bool LCMN_ExceptionInfo::Formatter<" + name +
                           ">::Format( std::wostream & o, const " + name + " & e )";
        WriteBytes(out, hint);
    }
}

void DescribeFatalError(std::wostream& out, const EXCEPTION_RECORD& record)
{
    LCMN_PrintToStream(out, L"Galvorin Zel fatal exception (%08X) at instruction address %08llX", record.ExceptionCode,
                       Address(record.ExceptionAddress));
    // The code can be raised without a text; the description then ends after the address.
    if (record.NumberParameters == 0) {
        return;
    }
    const auto* text = reinterpret_cast<const wchar_t*>(record.ExceptionInformation[0]);
    // The pointer comes out of the exception record, so it is probed before it is read. At most
    // 255 characters are shown, which also bounds a text that has no terminator.
    if (!IsBadStringPtrW(text, 256)) {
        std::wstring shown(text, std::find(text, text + 255, L'\0'));
        LCMN_PrintToStream(out, L": %s", shown.c_str());
    }
}

std::string SymbolSearchPath()
{
    std::string path;
    std::string folder = iLCMN_ExecutableFolder();
    if (!folder.empty()) {
        path = folder + ";";
    }
    // Environment names are case-sensitive on Linux, so three spellings are tried in turn. The
    // executable's own folder stays ahead of them in the search path.
    const char* value = std::getenv("Path");
    if (value == nullptr) value = std::getenv("PATH");
    if (value == nullptr) value = std::getenv("path");
    if (value != nullptr) {
        path += value;
    }
    return path;
}

// One module of the process and whether its symbols were loaded during this trace. Size 0 marks an
// entry whose address range could not be read; ModuleNameFor passes over it.
struct ModuleEntry {
    uintptr_t base = 0;
    DWORD size = 0;
    std::string baseName;
    std::string fullPath;
    bool loaded = false;
};

std::vector<ModuleEntry> ListModules(std::wostream& out, HANDLE process)
{
    std::vector<HMODULE> handles(kMaxModules);
    DWORD needed = 0;
    std::vector<ModuleEntry> modules;
    // A failure here costs only the names: with an empty list each frame is shown under "<unknown
    // module>".
    if (!EnumProcessModules(process, handles.data(), static_cast<DWORD>(handles.size() * sizeof(HMODULE)), &needed)) {
        LCMN_PrintToStream(out, L"EnumProcessModules error %d\n", GetLastError());
        return modules;
    }
    // The call reports the bytes needed for all modules, which can be more than the array holds,
    // so the count is capped at 1024. With 8-byte handles, 24 bytes mean 3 modules.
    handles.resize(std::min<size_t>(needed / sizeof(HMODULE), kMaxModules));
    std::sort(handles.begin(), handles.end());
    for (HMODULE handle : handles) {
        ModuleEntry entry;
        MODULEINFO info = {};
        if (GetModuleInformation(process, handle, &info, sizeof(info))) {
            entry.base = reinterpret_cast<uintptr_t>(info.lpBaseOfDll);
            entry.size = info.SizeOfImage;
        } else {
            LCMN_PrintToStream(out, L"GetModuleInformation error %d\n", GetLastError());
        }
        char name[MAX_PATH] = {};
        if (GetModuleBaseNameA(process, handle, name, MAX_PATH) == 0) {
            LCMN_PrintToStream(out, L"GetModuleBaseName error %d\n", GetLastError());
        }
        entry.baseName = name;
        char path[MAX_PATH] = {};
        if (GetModuleFileNameExA(process, handle, path, MAX_PATH) == 0) {
            LCMN_PrintToStream(out, L"GetModuleFileNameEx error %d\n", GetLastError());
        }
        entry.fullPath = path;
        modules.push_back(entry);
    }
    return modules;
}

// The name of the module that holds the address, loading its symbols on
// first use.
std::string ModuleNameFor(std::wostream& out, HANDLE process, std::vector<ModuleEntry>& modules, uintptr_t address)
{
    for (ModuleEntry& module : modules) {
        // The upper end is inclusive: base 0x1000 and size 0x200 cover 0x1000 to 0x11FF. Size 0
        // has to be tested first, because an entry with base 0 and size 0 would give 0 + 0 - 1,
        // which wraps to the highest address and matches everything.
        if (module.size == 0 || address < module.base || address > module.base + module.size - 1) {
            continue;
        }
        if (!module.loaded) {
            if (SymLoadModule64(process, nullptr, module.fullPath.c_str(), nullptr, module.base, module.size) == 0) {
                LCMN_PrintToStream(out, L"SymLoadModule error %d\n", GetLastError());
                // The entry stays marked as not loaded, so the next frame in this module tries
                // again; this frame ends as "<unknown module>" unless another entry covers its
                // address.
                continue;
            }
            module.loaded = true;
        }
        return module.baseName.substr(0, MAX_PATH - 1);
    }
    return "<unknown module>";
}

// A return address is looked up one byte lower, inside its call: a call
// that ends its function would otherwise be taken for the next function.
// The addresses of a thrown object's frames are all return addresses and
// are shown lowered too.
void WriteFrame(std::wostream& out, HANDLE process, std::vector<ModuleEntry>& modules, DWORD64 address,
                bool returnAddress, bool thrownObject)
{
    DWORD64 lookup = returnAddress ? address - 1 : address;
    std::string module = ModuleNameFor(out, process, modules, static_cast<uintptr_t>(address));
    // The symbol's name is written past the end of the structure, so the buffer has room for both.
    // SizeOfStruct and MaxNameLength tell the lookup how much it may fill and must be set before
    // the call.
    std::vector<char> buffer(sizeof(IMAGEHLP_SYMBOL64) + kMaxSymbolName);
    auto* symbol = reinterpret_cast<PIMAGEHLP_SYMBOL64>(buffer.data());
    symbol->SizeOfStruct = sizeof(IMAGEHLP_SYMBOL64);
    symbol->MaxNameLength = kMaxSymbolName;
    DWORD64 displacement = 0;
    if (!SymGetSymFromAddr64(process, lookup, &displacement, symbol)) {
        DWORD error = GetLastError();
        // An address without a symbol is an ordinary result and gets no error note; the frame is
        // then written with its module and bare address.
        if (error != ERROR_INVALID_ADDRESS) {
            LCMN_PrintToStream(out, L"SymGetSymFromAddr error %d ", error);
        }
        LCMN_PrintToStream(out, L"    at %08llX=%S!%08llx()\n", address, module.c_str(), address);
        return;
    }
    char name[kMaxUndecoratedName + 1] = {};
    if (UnDecorateSymbolName(symbol->Name, name, kMaxUndecoratedName, UNDNAME_COMPLETE) == 0) {
        LCMN_PrintToStream(out, L"UnDecorateSymbolName error %d\n", GetLastError());
        return;
    }
    // For a return address 0x1234 the lookup uses 0x1233. If the symbol starts 0x13 (19) bytes
    // before that, a caller's frame in a fault report shows 0x1234 with +20, while a thrown
    // object's frame shows 0x1233 with +19.
    if (thrownObject) {
        address = lookup;
    }
    // The displacement of the address shown.
    displacement += address - lookup;
    std::string shown = name;
    if (displacement != 0) {
        char text[32];
        std::snprintf(text, sizeof(text), "%+d", static_cast<int>(displacement));
        shown += text;
    }
    IMAGEHLP_LINE64 line = {};
    line.SizeOfStruct = sizeof(line);
    DWORD lineDisplacement = 0;
    // The line is also looked up by the lowered address, since the return address itself may
    // already belong to the next statement. Without line information the frame is written without
    // file and line.
    if (SymGetLineFromAddr64(process, lookup, &lineDisplacement, &line)) {
        LCMN_PrintToStream(out, L"    at %08llX=%S!%S (%S:%u)\n", address, module.c_str(), shown.c_str(),
                           line.FileName, line.LineNumber);
    } else {
        LCMN_PrintToStream(out, L"    at %08llX=%S!%S\n", address, module.c_str(), shown.c_str());
    }
}

bool IsTerminatePolicy(const char* policy)
{
    std::string value = policy != nullptr ? policy : "default";
    std::transform(value.begin(), value.end(), value.begin(), [](char c) {
        // Only A to Z are lowered, so the comparison does not depend on the locale, which the
        // program may have changed.
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return value == "terminate";
}

std::wstring Details(const LCMN_ExceptionInfo& info, const wchar_t* heading)
{
    std::wostringstream text;
    text << heading;
    info.WriteDetails(text);
    return text.str();
}

}  // namespace

template <>
bool LCMN_ExceptionInfo::Formatter<std::exception>::Format(std::wostream& o, const std::exception& e)
{
    return LCMN_WriteExceptionWhat(o, e);
}

void LCMN_ExceptionInfo::SetReportSink(ReportSink sink)
{
    StateLock lock;
    if (lock.State() != nullptr) {
        // A null sink sends later reports to standard error again.
        lock.State()->sink = sink;
    }
}

void LCMN_ExceptionInfo::Report(const wchar_t* text, const char* sourceFile, int line)
{
    StateLock lock;
    ReportSink sink = lock.State() != nullptr ? lock.State()->sink : nullptr;
    if (sink != nullptr) {
        // The sink runs while the crash-report lock is held, so reports come one at a time; a sink
        // must not wait for a thread that needs the same lock.
        sink(text, sourceFile, line);
        return;
    }
    std::string narrow = PlatformWideToUtf8(text != nullptr ? text : L"");
    std::fprintf(stderr, "%s(%d): %s\n", sourceFile != nullptr ? sourceFile : "", line, narrow.c_str());
    std::fflush(stderr);
}

void LCMN_ExceptionInfo::RegisterFormatter(const std::type_info& type, FormatterFunction formatter)
{
    StateLock lock;
    if (lock.State() != nullptr) {
        // emplace does nothing for a key that is already present, which is how the first
        // registration wins.
        lock.State()->formatters.emplace(std::type_index(type), formatter);
    }
}

void LCMN_ExceptionInfo::RegisterBaseType(const std::type_info& type, const std::type_info& baseType)
{
    RegisterBaseType(type, baseType, nullptr);
}

void LCMN_ExceptionInfo::RegisterBaseType(const std::type_info& type, const std::type_info& baseType, Upcast upcast)
{
    StateLock lock;
    if (lock.State() != nullptr) {
        lock.State()->bases.emplace(std::type_index(type),
                                    iLCMN_CrashReportState::Base{std::type_index(baseType), upcast});
    }
}

LCMN_ExceptionInfo::FormatterFunction LCMN_ExceptionInfo::FindFormatter(const std::type_info& type)
{
    StateLock lock;
    // Only the formatter is wanted here, so there is no object to adjust; the casts in UpcastTo
    // leave a null pointer null.
    const void* unused = nullptr;
    return FindFor(type, unused);
}

void LCMN_ExceptionInfo::DescribeException(std::wostream& out) const
{
    StateLock lock;
    const EXCEPTION_RECORD& record = *m_pointers->ExceptionRecord;
    unsigned long long address = Address(record.ExceptionAddress);
    switch (record.ExceptionCode) {
    case PLATFORM_CPP_EXCEPTION_CODE:
        DescribeThrownObject(out, record);
        break;
    case EXCEPTION_ACCESS_VIOLATION:
        LCMN_PrintToStream(out, L"Access violation exception (%08X) at instruction address %08llX: ",
                           record.ExceptionCode, address);
        // For an access violation, parameter 0 tells the kind of access, 0 being a read, and
        // parameter 1 is the data address that was touched.
        LCMN_PrintToStream(out,
                           record.ExceptionInformation[0] != 0 ? L"the program attempted to write to address %08llx"
                                                               : L"the program attempted to read from address %08llx",
                           static_cast<unsigned long long>(record.ExceptionInformation[1]));
        break;
    case EXCEPTION_BREAKPOINT:
        LCMN_PrintToStream(out, L"Debug breakpoint exception (%08X) at instruction address %08llX", record.ExceptionCode,
                           address);
        break;
    case kFatalErrorCode:
        DescribeFatalError(out, record);
        break;
    default:
        LCMN_PrintToStream(out, L"Unknown exception (%08X) at instruction address %08llX", record.ExceptionCode, address);
        break;
    }
    // The closing line break is written here for each kind of exception, so a formatter need not
    // end its text with one.
    out << L'\n';
}

// Works in two passes: the walk first collects bare addresses, then each address is named. A
// debug-help call that fails adds an error line and the trace goes on with what it has.
void LCMN_ExceptionInfo::WriteStackTrace(std::wostream& out) const
{
    StateLock lock;
    HANDLE process = GetCurrentProcess();
    std::string searchPath = SymbolSearchPath();
    if (!SymInitialize(process, searchPath.c_str(), FALSE)) {
        LCMN_PrintToStream(out, L"SymInitialize error %d\n", GetLastError());
    }
    const EXCEPTION_RECORD& record = *m_pointers->ExceptionRecord;
    STACKFRAME64 frame = {};
    frame.AddrPC.Offset = Address(record.ExceptionAddress);
    frame.AddrPC.Mode = AddrModeFlat;
    // The walk starts from the registers saved with the exception, because the current ones belong
    // to the reporting code. A missing context gives 0.
    frame.AddrFrame.Offset = m_pointers->ContextRecord != nullptr ? m_pointers->ContextRecord->Rbp : 0;
    frame.AddrFrame.Mode = AddrModeFlat;
    frame.AddrStack.Offset = m_pointers->ContextRecord != nullptr ? m_pointers->ContextRecord->Rsp : 0;
    frame.AddrStack.Mode = AddrModeFlat;
    std::vector<DWORD64> addresses;
    DWORD64 previous = 0;
    while (StackWalk64(IMAGE_FILE_MACHINE_AMD64, process, GetCurrentThread(), &frame, nullptr, nullptr,
                       SymFunctionTableAccess64, SymGetModuleBase64, nullptr)) {
        DWORD64 pc = frame.AddrPC.Offset;
        // Zero, all ones in 32 or 64 bits, and the same address twice in a row end the walk. The
        // last test keeps a walk that no longer advances from growing the list for ever.
        if (pc == 0 || pc == 0xFFFFFFFF || pc == ~0ULL || pc == previous) {
            break;
        }
        addresses.push_back(pc);
        previous = pc;
    }
    // Must come before the symbols of the modules are loaded, which ModuleNameFor does later,
    // because line numbers are read only with SYMOPT_LOAD_LINES in force.
    if (SymSetOptions(SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES | SYMOPT_OMAP_FIND_NEAREST) == 0) {
        LCMN_PrintToStream(out, L"SymSetOptions error %d\n", GetLastError());
    }
    std::vector<ModuleEntry> modules = ListModules(out, process);
    bool thrownObject = record.ExceptionCode == PLATFORM_CPP_EXCEPTION_CODE;
    // A fault's first address is the faulting instruction; the others, and
    // all of an exception raised by a call, are return addresses.
    bool raisedByCall = thrownObject || record.ExceptionCode == kFatalErrorCode;
    for (size_t i = 0; i < addresses.size(); ++i) {
        // In a fault with three frames the first is looked up at its own address and the other two
        // one byte lower; for a thrown object or a fatal error all three are lowered.
        WriteFrame(out, process, modules, addresses[i], raisedByCall || i > 0, thrownObject);
    }
    // Closes the session that SymInitialize opened, so that a later report can open its own for
    // the same process handle.
    if (!SymCleanup(process)) {
        LCMN_PrintToStream(out, L"SymCleanup error %d\n", GetLastError());
    }
}

void LCMN_ExceptionInfo::WriteDetails(std::wostream& out) const
{
    StateLock lock;
    DescribeException(out);
    WriteStackTrace(out);
}

void LCMN_ExceptionInfo::PrintDetails() const
{
    std::wstring text = Details(*this, L"LCMN_ExceptionInfo::PrintDetails, ");
    Report(text.c_str(), kSourceFile, 1147);
}

LONG LCMN_ExceptionInfo::UnhandledExceptionFilter(PEXCEPTION_POINTERS pointers)
{
    // A second thread that faults meanwhile waits for this lock, so its report cannot mix with the
    // first one.
    iLCMN_CrashReportState* state = iLCMN_CrashReportState::Get();
    if (state != nullptr) {
        state->lock.Enter();  // held until the process ends, or released below
    }
    LCMN_ExceptionInfo info(pointers);
    std::wstring text = Details(info, L"LCMN_ExceptionInfo::UnhandledExceptionFilter, dumping unhandled exception...\n");
    Report(text.c_str(), kSourceFile, 454);
    const char* policy = std::getenv("LCMN_EXCEPTION_INFO_FATAL_EXCEPTION_POLICY");
    // An unset variable counts as "default": a process on an interactive window station then goes
    // on to the system's handling, and one without such a station ends here.
    if (IsTerminatePolicy(policy) || !LCMN_IsInteractiveWindowStation()) {
        // Installed right before the call, so that OnTerminate runs instead of a handler the
        // program set earlier. std::terminate does not return, so the lock stays held on this
        // path.
        std::set_terminate(&LCMN_ExceptionInfo::OnTerminate);
        std::terminate();
    }
    // Mode 0 is the system's default and undoes earlier settings that suppress its fault box,
    // which the answer below relies on.
    SetErrorMode(0);
    if (state != nullptr) {
        state->lock.Leave();
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void LCMN_ExceptionInfo::OnTerminate()
{
    Report(L"LCMN_ExceptionInfo::OnTerminate, terminating application", kSourceFile, 186);
    // Closing the streams writes out their buffered text, which std::terminate does not do by
    // itself. The report goes first, while its own outlet is still open.
    _fcloseall();
}

[[noreturn]] void LCMN_RaiseFatalError(const std::wstring& text)
{
    // Never freed: the report reads it while the process ends.
    wchar_t* copy = new wchar_t[text.size() + 1];
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = L'\0';
    ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(copy);
    // The single parameter is the address of the text, which DescribeFatalError reads back from
    // ExceptionInformation[0].
    RaiseException(kFatalErrorCode, EXCEPTION_NONCONTINUABLE, 1, &argument);
    // Keeps the promise not to return even if a handler lets execution come back from
    // RaiseException.
    std::abort();
}

// Must not be inlined: the return address has to lie in the catch handler that calls this
// function, and inlining would make it that of an outer caller.
__attribute__((noinline)) PEXCEPTION_POINTERS LCMN_GetCurrentExceptionPointers()
{
    return PlatformCurrentExceptionPointers(__builtin_return_address(0));
}

void LCMN_PrintToStream(std::wostream& out, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    LCMN_FormatToStream(out, format, arguments);
    va_end(arguments);
}

void LCMN_FormatToStream(std::wostream& out, const wchar_t* format, va_list arguments)
{
    // Doubling stops at a size no report line needs, so that a format the
    // run time cannot render does not grow the buffer for ever.
    constexpr size_t kLargest = 1 << 20;
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list copy;
        // A va_list that has been read cannot be read again, so each try works on a fresh copy.
        va_copy(copy, arguments);
        // A negative answer means the text did not fit, and the buffer is doubled for another try:
        // 600 characters fail at 256 and 512 and succeed at 1024. Twelve doublings lead from 256
        // to kLargest.
        int written = _vsnwprintf(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        if (written >= 0) {
            // Written by count, because a text that exactly fills the buffer has no terminator
            // after it.
            out.write(buffer.data(), written);
            return;
        }
        if (buffer.size() >= kLargest) {
            out << buffer.data();
            return;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool LCMN_WriteExceptionWhat(std::wostream& out, const std::exception& e)
{
    const char* what = e.what();
    if (what == nullptr || *what == '\0') {
        return false;
    }
    WriteBytes(out, what);
    return true;
}
