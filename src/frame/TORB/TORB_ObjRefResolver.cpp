#include "TORB/TORB_ObjRefResolver.h"

#include <atomic>

#include "CORB/CORB_ExceptionText.h"
#include "TORB/TORB_Diagnostics.h"
#include "diag/DIAG_LogMessage.h"
#include "win32/Win32Sync.h"

namespace {

const wchar_t kFile[] = L"TORB_ObjRefResolver";

constexpr int kAttempts = 3;
constexpr uint32_t kRetryIntervalMs = 2000;

std::atomic<TORB_Binding::SleepFunction> s_sleep{nullptr};

void SleepBeforeRetry()
{
    TORB_Binding::SleepFunction sleep = s_sleep.load();
    if (sleep != nullptr) {
        sleep(kRetryIntervalMs);
        return;
    }
    Sleep(kRetryIntervalMs);
}

}  // namespace

void TORB_Binding::RaiseNotNarrowed(const char* repositoryId)
{
    DIAG_LogMessage error('E', nullptr, kFile, __LINE__);
    error.stream() << L"The object reference does not narrow to " << RWWString(repositoryId, RWWString::ascii).std();
    error.log();
    throw CORBA::INV_OBJREF(0, CORBA::COMPLETED_NO);
}

bool TORB_Binding::RetryAfterTransient(int attempt, const CORBA::TRANSIENT& failure)
{
    if (attempt >= kAttempts) {
        return false;
    }
    DIAG_LogMessage warning('W', nullptr, kFile, __LINE__);
    warning.stream() << CORB_ExceptionText(failure) << L" while binding, attempt " << attempt << L" of " << kAttempts
                     << L"; trying again in " << kRetryIntervalMs << L" ms";
    warning.log();
    SleepBeforeRetry();
    return true;
}

void TORB_Binding::SetSleep(SleepFunction sleep) { s_sleep.store(sleep); }
