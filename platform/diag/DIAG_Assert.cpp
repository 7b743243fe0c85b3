/*
 * Turns failed checks into an error log entry and then a call to an optional hook. The three entry
 * points differ only in the kind they pass to Report. The hook is shared by the whole process and
 * guarded by a mutex.
 */
#include "diag/DIAG_Assert.h"

#include <mutex>

#include "diag/DIAG_LogMessage.h"

namespace {

std::mutex& HookMutex()
{
    // Allocated and not deleted, so a check failing during static destruction can still lock it.
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

DIAG_FailureHook& Hook()
{
    static DIAG_FailureHook* hook = new DIAG_FailureHook();
    return *hook;
}

void Report(const wchar_t* kind, const wchar_t* expression, const wchar_t* sourceFile, int line)
{
    const wchar_t* expr = expression ? expression : L"";
    DIAG_LogMessage message('E', nullptr, sourceFile, line);
    message.stream() << kind << L" failed: " << expr;
    message.log();
    DIAG_FailureHook hook;
    {
        // The hook is copied under the lock but called outside it, so a hook may itself call
        // DIAG_SetFailureHook without deadlock.
        std::lock_guard<std::mutex> guard(HookMutex());
        hook = Hook();
    }
    if (hook) {
        hook(kind, expr, sourceFile ? sourceFile : L"", line);
    }
}

}  // namespace

void DIAG_OnAssertFailure(const wchar_t* expression, const void*, const wchar_t* sourceFile, int line)
{
    Report(L"Assertion", expression, sourceFile, line);
}

void DIAG_OnPreconditionFailure(const wchar_t* expression, const void*, const wchar_t* sourceFile, int line)
{
    Report(L"Precondition", expression, sourceFile, line);
}

void DIAG_OnPostconditionFailure(const wchar_t* expression, const void*, const wchar_t* sourceFile, int line)
{
    Report(L"Postcondition", expression, sourceFile, line);
}

DIAG_FailureHook DIAG_SetFailureHook(DIAG_FailureHook hook)
{
    std::lock_guard<std::mutex> guard(HookMutex());
    DIAG_FailureHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}
