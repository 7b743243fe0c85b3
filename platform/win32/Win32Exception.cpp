/*
 * Gives a Linux process Win32-style crash handling: fatal signals, uncaught C++ exceptions and
 * RaiseException become an exception record and context for one process-wide filter. Each path
 * claims the report through BeginReport, calls the filter and ends the process by a signal's
 * default action; only a continuable RaiseException can give the claim back and return.
 * SetUnhandledExceptionFilter installs the handlers on its first call and gives its thread an
 * alternate signal stack. The pointer probes let the kernel do the reading, so a bad address
 * yields an error and not a fault.
 */
#include "win32/Win32Exception.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <typeinfo>
#include <vector>

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// A report that has not ended the process after this long is taken to hang
// (a fault inside the allocator, say): the alarm's default action ends it.
constexpr unsigned kReportSeconds = 120;
constexpr size_t kAlternateStackSize = 1024 * 1024;

// Atomic because the handlers read it on whichever thread happens to fault.
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
// Kernel id of the thread that writes the report; 0 while there is none.
std::atomic<pid_t> g_reportingThread{0};
std::atomic<UINT> g_errorMode{0};
std::once_flag g_installed;
thread_local _se_translator_function t_translator = nullptr;

pid_t ThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Frees the thread's signal stack when the thread ends. It is disabled before it is unmapped, or a
// late signal would be delivered onto memory that is gone.
struct AlternateStack {
    void* memory = nullptr;
    ~AlternateStack()
    {
        if (memory != nullptr) {
            stack_t off = {};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
            ::munmap(memory, kAlternateStackSize);
        }
    }
};
thread_local AlternateStack t_alternateStack;

// What is written when a report does not finish (its own thread faults
// again, or the alarm ends it): made before the filter runs, with no
// allocation, and written with write(2) alone, so that a fault the heap's own
// state caused still leaves its code and address on standard error.
char g_unfinished[128];
// Stays 0 until the text is complete, so a non-zero length means that the note can be written.
std::atomic<size_t> g_unfinishedLength{0};

// Stops at end and adds no terminator; what does not fit is cut. The returned position is where
// the next piece goes.
char* AppendText(char* at, char* end, const char* text)
{
    while (*text != '\0' && at < end) {
        *at++ = *text++;
    }
    return at;
}

// At least eight upper-case hex digits, as the reports print addresses.
char* AppendHex(char* at, char* end, unsigned long long value)
{
    // Digits are produced lowest first and copied out backwards: 0x1F becomes 0000001F. Sixteen
    // places hold a full 64-bit value.
    char digits[16];
    int count = 0;
    do {
        digits[count++] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (count < 8) {
        digits[count++] = '0';
    }
    while (count > 0 && at < end) {
        *at++ = digits[--count];
    }
    return at;
}

void PrepareUnfinishedNote(const EXCEPTION_RECORD& record)
{
    char* end = g_unfinished + sizeof(g_unfinished);
    char* at = AppendText(g_unfinished, end, "Crash report not finished: exception ");
    at = AppendHex(at, end, record.ExceptionCode);
    at = AppendText(at, end, " at instruction address ");
    at = AppendHex(at, end, reinterpret_cast<uintptr_t>(record.ExceptionAddress));
    at = AppendText(at, end, "\n");
    g_unfinishedLength.store(static_cast<size_t>(at - g_unfinished));
}

void WriteUnfinishedNote()
{
    // The exchange takes and clears the length in one step, so the note comes out once even if the
    // alarm and a second fault meet.
    size_t length = g_unfinishedLength.exchange(0);
    if (length != 0) {
        ssize_t ignored = ::write(STDERR_FILENO, g_unfinished, length);
        (void)ignored;
    }
}

// Raising the signal with its default action lets the parent process see the true cause of death.
// The unblock is needed because a signal may be blocked while its handler runs. _exit covers a
// raise that returns: SIGABRT, 6, would give 134.
[[noreturn]] void EndWithDefaultAction(int signal)
{
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

// Runs as a signal handler, possibly in the middle of an allocation, so it keeps to calls that are
// allowed there.
void OnReportAlarm(int)
{
    WriteUnfinishedNote();
    EndWithDefaultAction(SIGALRM);
}

// The first thread to fault writes the report; a thread that faults again
// while writing its own report ends at once; any other waits for the report
// to end the process.
bool BeginReport()
{
    pid_t self = ThreadId();
    pid_t expected = 0;
    // When the exchange fails, expected receives the id of the thread already reporting, which the
    // next test compares with this one.
    if (g_reportingThread.compare_exchange_strong(expected, self)) {
        struct sigaction alarmAction = {};
        alarmAction.sa_handler = OnReportAlarm;
        alarmAction.sa_flags = SA_ONSTACK;
        ::sigaction(SIGALRM, &alarmAction, nullptr);
        ::alarm(kReportSeconds);
        return true;
    }
    if (expected == self) {
        WriteUnfinishedNote();
        return false;
    }
    for (;;) {
        ::pause();
    }
}

void EndReport()
{
    ::alarm(0);
    g_unfinishedLength.store(0);
    // Comes last: once the claim is free another thread may start a report, and its alarm and note
    // must not be cleared by the lines above.
    g_reportingThread.store(0);
}

LONG CallFilter(EXCEPTION_RECORD& record, CONTEXT& context)
{
    LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
    // Without a filter no note is prepared either, so a later alarm or repeated fault prints
    // nothing.
    if (filter == nullptr) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    PrepareUnfinishedNote(record);
    EXCEPTION_POINTERS pointers = {&record, &context};
    return filter(&pointers);
}

void FillContext(CONTEXT& context, const ucontext_t* uc)
{
    // The registers as they were at the fault, in x86-64 layout. Floating-point state is not
    // copied, and ContextFlags claims none.
    const greg_t* r = uc->uc_mcontext.gregs;
    context.ContextFlags = 0x10000B;  // control and integer registers
    context.EFlags = static_cast<DWORD>(r[REG_EFL]);
    context.Rax = r[REG_RAX], context.Rcx = r[REG_RCX], context.Rdx = r[REG_RDX], context.Rbx = r[REG_RBX];
    context.Rsp = r[REG_RSP], context.Rbp = r[REG_RBP], context.Rsi = r[REG_RSI], context.Rdi = r[REG_RDI];
    context.R8 = r[REG_R8], context.R9 = r[REG_R9], context.R10 = r[REG_R10], context.R11 = r[REG_R11];
    context.R12 = r[REG_R12], context.R13 = r[REG_R13], context.R14 = r[REG_R14], context.R15 = r[REG_R15];
    context.Rip = r[REG_RIP];
}

void DescribeSignal(int signal, const siginfo_t* info, const ucontext_t* uc, const CONTEXT& context,
                    EXCEPTION_RECORD& record)
{
    uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    switch (signal) {
    case SIGSEGV:
        // A fault just below the stack pointer is the stack running over
        // its guard page.
        if (address + 65536 >= context.Rsp && address <= context.Rsp + 4096) {
            // The window runs from 64 KiB below the stack pointer to 4 KiB above it. With Rsp at
            // 0x70000000, a fault at 0x6FFFF000 counts as overflow, while one at 0 is an access
            // violation.
            record.ExceptionCode = EXCEPTION_STACK_OVERFLOW;
        } else {
            record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
        }
        record.NumberParameters = 2;
        // Bit 1 of the processor's page-fault error code is set for a write, so 1 means writing
        // and 0 reading.
        record.ExceptionInformation[0] = (uc->uc_mcontext.gregs[REG_ERR] & 0x2) != 0 ? 1 : 0;
        record.ExceptionInformation[1] = address;
        break;
    case SIGBUS:
        record.ExceptionCode = info->si_code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
        record.NumberParameters = 2;
        record.ExceptionInformation[1] = address;
        break;
    case SIGFPE:
        switch (info->si_code) {
        case FPE_INTDIV: record.ExceptionCode = EXCEPTION_INT_DIVIDE_BY_ZERO; break;
        case FPE_INTOVF: record.ExceptionCode = EXCEPTION_INT_OVERFLOW; break;
        case FPE_FLTDIV: record.ExceptionCode = EXCEPTION_FLT_DIVIDE_BY_ZERO; break;
        case FPE_FLTOVF: record.ExceptionCode = EXCEPTION_FLT_OVERFLOW; break;
        case FPE_FLTUND: record.ExceptionCode = EXCEPTION_FLT_UNDERFLOW; break;
        case FPE_FLTRES: record.ExceptionCode = EXCEPTION_FLT_INEXACT_RESULT; break;
        default: record.ExceptionCode = EXCEPTION_FLT_INVALID_OPERATION; break;
        }
        break;
    case SIGILL:
        record.ExceptionCode = info->si_code == ILL_PRVOPC ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION;
        break;
    default:
        // Among the signals installed here only SIGABRT arrives at this case.
        record.ExceptionCode = STATUS_FATAL_APP_EXIT;
        break;
    }
}

void OnFatalSignal(int signal, siginfo_t* info, void* rawContext)
{
    // The claim comes before all other work, because anything after it may fault again and must
    // then be recognised as a repeat.
    if (!BeginReport()) {
        EndWithDefaultAction(signal);
    }
    EXCEPTION_RECORD record = {};
    CONTEXT context = {};
    const ucontext_t* uc = static_cast<const ucontext_t*>(rawContext);
    FillContext(context, uc);
    DescribeSignal(signal, info, uc, context, record);
    // This is the interrupted instruction. The data address of a memory fault is in
    // ExceptionInformation[1].
    record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
    // The filter's answer is not used: after a fatal signal the process ends whatever it returns.
    CallFilter(record, context);
    EndWithDefaultAction(signal);
}

struct Frames {
    std::vector<uintptr_t> addresses;
};

_Unwind_Reason_Code CollectFrame(struct _Unwind_Context* context, void* data)
{
    auto* frames = static_cast<Frames*>(data);
    uintptr_t ip = _Unwind_GetIP(context);
    // The limit of 256 frames bounds the walk on very deep recursion or a damaged stack that
    // loops.
    if (ip == 0 || frames->addresses.size() >= 256) {
        return _URC_END_OF_STACK;
    }
    frames->addresses.push_back(ip);
    return _URC_NO_REASON;
}

bool IsThrowFunction(uintptr_t ip)
{
    Dl_info info = {};
    // A return address points behind its call. A throw does not return, so its call may be the
    // function's last instruction and the address may already belong to the next symbol; ip - 1
    // lies inside the call.
    if (::dladdr(reinterpret_cast<void*>(ip - 1), &info) == 0 || info.dli_sname == nullptr) {
        return false;
    }
    return std::strcmp(info.dli_sname, "__cxa_throw") == 0 || std::strcmp(info.dli_sname, "__cxa_rethrow") == 0 ||
           std::strcmp(info.dli_sname, "_ZSt17rethrow_exceptionNSt15__exception_ptr13exception_ptrE") == 0;
}

bool InRunTime(uintptr_t ip)
{
    Dl_info info = {};
    if (::dladdr(reinterpret_cast<void*>(ip - 1), &info) == 0 || info.dli_fname == nullptr) {
        return false;
    }
    return std::strstr(info.dli_fname, "libstdc++") != nullptr || std::strstr(info.dli_fname, "libgcc_s") != nullptr;
}

// The address in the throwing code (the return address of its call of the
// run time's throw): at terminate the stack of the throw is still there.
// Without a throw on the stack, the first frame outside the run time.
uintptr_t ThrowSite()
{
    Frames frames;
    _Unwind_Backtrace(CollectFrame, &frames);
    const std::vector<uintptr_t>& a = frames.addresses;
    // The frame after the throw function is its caller. The bound i + 1 keeps that index inside
    // the list.
    for (size_t i = 0; i + 1 < a.size(); ++i) {
        if (IsThrowFunction(a[i])) {
            return a[i + 1];
        }
    }
    // Frames 0 and 1 are this function and the terminate handler.
    for (size_t i = 2; i < a.size(); ++i) {
        if (!InRunTime(a[i])) {
            return a[i];
        }
    }
    return 0;
}

void* CurrentExceptionObject()
{
    // The run time's exception_ptr holds exactly the address of the thrown object.
    std::exception_ptr current = std::current_exception();
    static_assert(sizeof(current) == sizeof(void*), "unexpected exception_ptr layout");
    void* object = nullptr;
    std::memcpy(&object, static_cast<const void*>(&current), sizeof(object));
    // The reference held by current ends here, so the address is good only as long as the
    // exception is being handled.
    return object;
}

// Needs an exception in flight. It leaves ExceptionAddress alone, which each caller sets from what
// it knows about the place.
void DescribeCurrentException(EXCEPTION_RECORD& record, const std::type_info* type)
{
    record.ExceptionCode = PLATFORM_CPP_EXCEPTION_CODE;
    record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    record.NumberParameters = 3;
    record.ExceptionInformation[0] = PLATFORM_CPP_EXCEPTION_MAGIC;
    record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(CurrentExceptionObject());
    record.ExceptionInformation[2] = reinterpret_cast<ULONG_PTR>(type);
}

void OnTerminate()
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
        std::abort();  // reported as a fatal application exit
    }
    if (!BeginReport()) {
        EndWithDefaultAction(SIGABRT);
    }
    EXCEPTION_RECORD record = {};
    CONTEXT context = {};
    DescribeCurrentException(record, type);
    // ThrowSite skips its first two frames by position, so it has to be called directly from this
    // handler.
    context.Rip = ThrowSite();
    context.Rsp = reinterpret_cast<DWORD64>(__builtin_frame_address(0));
    record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
    CallFilter(record, context);
    EndWithDefaultAction(SIGABRT);
}

void Install()
{
    for (int signal : kFatalSignals) {
        struct sigaction action = {};
        action.sa_sigaction = OnFatalSignal;
        // SA_NODEFER: a second fault of the same kind while reporting comes
        // back here (and ends with the note), not to the kernel's default.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
    std::set_terminate(OnTerminate);
}

// The kernel copies from this process to itself: unmapped memory gives an error or a short count
// where a direct read would fault. The copy buffer must have room for size bytes.
bool Readable(const void* block, size_t size, void* copy)
{
    struct iovec local = {copy, size};
    struct iovec remote = {const_cast<void*>(block), size};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

}  // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter)
{
    std::call_once(g_installed, Install);
    // An alternate stack belongs to one thread, so this call covers only the caller; other threads
    // need their own.
    PlatformEnsureAlternateSignalStack();
    return g_filter.exchange(filter);
}

void RaiseException(DWORD code, DWORD flags, DWORD numberOfArguments, const ULONG_PTR* arguments)
{
    // A translator's exception object may keep the pointers after this
    // frame is gone, so the records live per thread.
    thread_local EXCEPTION_RECORD record;
    thread_local CONTEXT context;
    thread_local EXCEPTION_POINTERS pointers;
    // Cleared on each call so that nothing is left from the thread's previous exception. A pointer
    // kept from that one now sees the new data.
    record = EXCEPTION_RECORD{};
    context = CONTEXT{};
    record.ExceptionCode = code;
    record.ExceptionFlags = flags & EXCEPTION_NONCONTINUABLE;
    // The caller's address, so that the report names the raising code and not this function.
    record.ExceptionAddress = __builtin_return_address(0);
    // Clamped to the size of the record's array; surplus arguments are dropped. With a null array
    // the count stays and the values are 0.
    record.NumberParameters = std::min<DWORD>(numberOfArguments, EXCEPTION_MAXIMUM_PARAMETERS);
    if (arguments != nullptr) {
        std::copy(arguments, arguments + record.NumberParameters, record.ExceptionInformation);
    }
    context.Rip = reinterpret_cast<DWORD64>(record.ExceptionAddress);
    context.Rsp = reinterpret_cast<DWORD64>(__builtin_frame_address(0));
    pointers = EXCEPTION_POINTERS{&record, &context};
    // A translator usually throws a C++ exception and does not come back. If it returns, the
    // exception goes on as unhandled.
    if (t_translator != nullptr) {
        t_translator(code, &pointers);
    }
    if (!BeginReport()) {
        EndWithDefaultAction(SIGABRT);
    }
    // The filter gets copies, so its changes do not reach the per-thread records a translator may
    // have passed on.
    EXCEPTION_RECORD local = record;
    CONTEXT localContext = context;
    LONG answer = CallFilter(local, localContext);
    // Execution goes on only if the filter asks for it and the raiser allowed it; EndReport then
    // cancels the alarm, which would otherwise end the process later.
    if (answer == EXCEPTION_CONTINUE_EXECUTION && (flags & EXCEPTION_NONCONTINUABLE) == 0) {
        EndReport();
        return;
    }
    EndWithDefaultAction(SIGABRT);
}

_se_translator_function _set_se_translator(_se_translator_function translator)
{
    _se_translator_function previous = t_translator;
    t_translator = translator;
    return previous;
}

UINT SetErrorMode(UINT mode) { return g_errorMode.exchange(mode); }

BOOL IsBadReadPtr(const void* block, UINT_PTR size)
{
    // An empty range passes even for a null pointer, so this test has to come first.
    if (size == 0) {
        return FALSE;
    }
    if (block == nullptr) {
        return TRUE;
    }
    std::vector<unsigned char> copy(4096);
    const unsigned char* p = static_cast<const unsigned char*>(block);
    while (size > 0) {
        // Long blocks are probed in pieces: 10000 bytes take reads of 4096, 4096 and 1808. The
        // first piece that fails settles the answer.
        size_t chunk = std::min<size_t>(size, copy.size());
        if (!Readable(p, chunk, copy.data())) {
            return TRUE;
        }
        p += chunk;
        size -= chunk;
    }
    return FALSE;
}

BOOL IsBadStringPtrW(LPCWSTR text, UINT_PTR max)
{
    if (max == 0) {
        return FALSE;
    }
    if (text == nullptr) {
        return TRUE;
    }
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    wchar_t copy[1024];
    UINT_PTR done = 0;
    while (done < max) {
        uintptr_t at = reinterpret_cast<uintptr_t>(text + done);
        // Reading no further than the page end lets a string pass that ends right before an
        // unmapped page. With 100 bytes left and a 4-byte wchar_t, 25 characters are read; the
        // minimum of 1 handles a misaligned character that straddles two pages.
        size_t toPageEnd = (page - at % page) / sizeof(wchar_t);
        size_t chunk = std::min<size_t>({max - done, std::max<size_t>(toPageEnd, 1), 1024});
        if (!Readable(text + done, chunk * sizeof(wchar_t), copy)) {
            return TRUE;
        }
        // Memory behind the terminator does not matter, so the probe ends here.
        if (std::find(copy, copy + chunk, L'\0') != copy + chunk) {
            return FALSE;
        }
        done += chunk;
    }
    return FALSE;
}

// Works only while an exception is being handled and returns null otherwise. The result lives in
// per-thread storage and holds until the thread's next call that finds an exception.
PEXCEPTION_POINTERS PlatformCurrentExceptionPointers(const void* handlerAddress)
{
    thread_local EXCEPTION_RECORD record;
    thread_local CONTEXT context;
    thread_local EXCEPTION_POINTERS pointers;
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
        return nullptr;
    }
    record = EXCEPTION_RECORD{};
    context = CONTEXT{};
    DescribeCurrentException(record, type);
    record.ExceptionAddress = const_cast<void*>(handlerAddress);
    context.Rip = reinterpret_cast<DWORD64>(handlerAddress);
    pointers = EXCEPTION_POINTERS{&record, &context};
    return &pointers;
}

// A stack overflow leaves no room for a handler on the normal stack, hence a separate one for each
// thread. Repeated calls do nothing. A failure is silent, and the thread's handlers then run on
// its ordinary stack.
void PlatformEnsureAlternateSignalStack()
{
    if (t_alternateStack.memory != nullptr) {
        return;
    }
    void* memory = ::mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) {
        return;
    }
    stack_t stack = {};
    stack.ss_sp = memory;
    stack.ss_size = kAlternateStackSize;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(memory, kAlternateStackSize);
        return;
    }
    // Stored only after registration succeeded, so the destructor releases just a stack that was
    // in use, and a failed attempt can be repeated.
    t_alternateStack.memory = memory;
}
