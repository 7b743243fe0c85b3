#pragma once
// Structured exceptions on Linux. There are no structured-exception frames:
// a hardware fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) or an abort (SIGABRT)
// is caught on an alternate signal stack and handed, as an exception record
// with the Windows code, to the top-level filter; an exception object that
// no handler catches reaches the filter from the terminate handler, with
// the stack of its throw still in place. Either way the process then ends:
// a fault is never turned into a C++ exception. RaiseException hands its
// record to the thread's translator (which may throw) and else to the filter.
// See docs/design.md, "Crash reports".
#include "win32/Win32Types.h"

#define EXCEPTION_MAXIMUM_PARAMETERS 15
#define EXCEPTION_NONCONTINUABLE 0x1

#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#define EXCEPTION_IN_PAGE_ERROR 0xC0000006u
#define EXCEPTION_DATATYPE_MISALIGNMENT 0x80000002u
#define EXCEPTION_BREAKPOINT 0x80000003u
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001Du
#define EXCEPTION_PRIV_INSTRUCTION 0xC0000096u
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094u
#define EXCEPTION_INT_OVERFLOW 0xC0000095u
#define EXCEPTION_FLT_DIVIDE_BY_ZERO 0xC000008Eu
#define EXCEPTION_FLT_INEXACT_RESULT 0xC000008Fu
#define EXCEPTION_FLT_INVALID_OPERATION 0xC0000090u
#define EXCEPTION_FLT_OVERFLOW 0xC0000091u
#define EXCEPTION_FLT_UNDERFLOW 0xC0000093u
#define EXCEPTION_STACK_OVERFLOW 0xC00000FDu
// abort(): the code of a fatal application exit.
#define STATUS_FATAL_APP_EXIT 0x40000015u
// An exception object of the C++ run time: parameter 0 is the magic number
// 0x19930520, parameter 1 the thrown object's address, parameter 2 the
// address of its std::type_info.
#define PLATFORM_CPP_EXCEPTION_CODE 0xE06D7363u
#define PLATFORM_CPP_EXCEPTION_MAGIC 0x19930520u

struct EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    EXCEPTION_RECORD* ExceptionRecord;
    PVOID ExceptionAddress;
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
typedef EXCEPTION_RECORD* PEXCEPTION_RECORD;

// The x86-64 integer registers of the faulting thread.
struct CONTEXT {
    DWORD ContextFlags;
    DWORD EFlags;
    DWORD64 Rax, Rcx, Rdx, Rbx, Rsp, Rbp, Rsi, Rdi;
    DWORD64 R8, R9, R10, R11, R12, R13, R14, R15;
    DWORD64 Rip;
};
typedef CONTEXT* PCONTEXT;

struct EXCEPTION_POINTERS {
    PEXCEPTION_RECORD ExceptionRecord;
    PCONTEXT ContextRecord;
};
typedef EXCEPTION_POINTERS* PEXCEPTION_POINTERS;

#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

typedef LONG (*LPTOP_LEVEL_EXCEPTION_FILTER)(PEXCEPTION_POINTERS pointers);
// Installs the filter (null: none) and, on first use, the fatal-signal
// handlers and the terminate handler; gives the calling thread an alternate
// signal stack. Whatever the filter answers for a fault or an uncaught
// exception object, the process then ends with the signal's default action.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// Hands the record to the calling thread's translator, if any; then to the
// filter. Returns only when the filter answers EXCEPTION_CONTINUE_EXECUTION
// for a continuable exception; otherwise the process aborts.
void RaiseException(DWORD code, DWORD flags, DWORD numberOfArguments, const ULONG_PTR* arguments);

typedef void (*_se_translator_function)(unsigned int code, PEXCEPTION_POINTERS pointers);
// The calling thread's translator of raised exceptions (hardware faults
// never reach it); answers the previous one.
_se_translator_function _set_se_translator(_se_translator_function translator);

#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOGPFAULTERRORBOX 0x0002
// Kept for the callers; Linux shows no error boxes.
UINT SetErrorMode(UINT mode);

// Whether memory cannot be read: the string up to its NUL or max
// characters, whichever comes first; a block of size bytes.
BOOL IsBadStringPtrW(LPCWSTR text, UINT_PTR max);
BOOL IsBadReadPtr(const void* block, UINT_PTR size);

// The record of the exception object being handled by the caller's catch
// block (per thread, valid until the next call), or null outside one. The
// stack of the throw is gone by then: the record's address and context
// point at handlerAddress instead.
PEXCEPTION_POINTERS PlatformCurrentExceptionPointers(const void* handlerAddress);

// Gives the calling thread an alternate signal stack, so that a stack
// overflow still reaches the filter. Thread stand-ins call it for every
// thread they start; it is released when the thread ends.
void PlatformEnsureAlternateSignalStack();
