#include "CORB/CORB_Proprietary.h"

#include <chrono>
#include <thread>

#include <omniORB4/CORBA.h>
#include <omniORB4/omniInterceptors.h>
// The reply status is read from omniORB's own call object.
#include <omniORB4/internal/giopStrand.h>
#include <omniORB4/internal/giopStream.h>
#include <omniORB4/internal/GIOP_C.h>

#include "CORB/CORB_Diagnostics.h"
#include "LCMN/LCMN_DebugLog.h"
#include "LCMN/LCMN_StaticCriticalSection.h"
#include "LCMN/LCMN_StaticCriticalSectionLock.h"

namespace {

LCMN_StaticCriticalSection s_policyLock;
CORB_Proprietary::RetryAttributes s_attributes;

// Whether the last reply this thread received carried a system exception:
// set when a reply arrives, cleared when a request goes out and when a
// handler has looked at it, so a failure raised here (no connection, the
// connection lost) never counts as the server's.
thread_local bool t_systemExceptionReply = false;

CORBA::Boolean OnSendRequest(omni::omniInterceptors::clientSendRequest_T::info_T&)
{
    t_systemExceptionReply = false;
    return true;
}

CORBA::Boolean OnReceiveReply(omni::omniInterceptors::clientReceiveReply_T::info_T& info)
{
    t_systemExceptionReply = info.giop_c.replyStatus() == GIOP::SYSTEM_EXCEPTION;
    return true;
}

bool TakeRemoteFlag()
{
    bool remote = t_systemExceptionReply;
    t_systemExceptionReply = false;
    return remote;
}

CORBA::Boolean Retry(CORBA::ULong retriesSoFar, const CORBA::SystemException& failure)
{
    bool remote = TakeRemoteFlag();
    CORB_Proprietary::RetryAttributes attributes = CORB_Proprietary::GetRetryPolicy();
    if (!CORB_Proprietary::ShouldRetry(attributes, retriesSoFar, failure.completed() == CORBA::COMPLETED_NO,
                                       remote)) {
        return false;
    }
    LCMN_DEBUG_LOG(CORB_DiagnosticControl(), LCMN_DebugEnabled, L"CORB_Proprietary", __LINE__,
                   L"retrying after " << failure._name() << L" (retry " << (retriesSoFar + 1) << L" of "
                                      << attributes.maxRetries << L")");
    if (attributes.intervalMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(attributes.intervalMs));
    }
    return true;
}

CORBA::Boolean OnTransient(void*, CORBA::ULong retriesSoFar, const CORBA::TRANSIENT& failure)
{
    return Retry(retriesSoFar, failure);
}

CORBA::Boolean OnCommFailure(void*, CORBA::ULong retriesSoFar, const CORBA::COMM_FAILURE& failure)
{
    return Retry(retriesSoFar, failure);
}

// Other failures are never tried again; the handlers only clear the flag.
CORBA::Boolean OnTimeout(void*, CORBA::ULong, const CORBA::TIMEOUT&)
{
    TakeRemoteFlag();
    return false;
}

CORBA::Boolean OnSystemException(void*, CORBA::ULong, const CORBA::SystemException&)
{
    TakeRemoteFlag();
    return false;
}

void InstallHandlers()
{
    omni::omniInterceptors* interceptors = omniORB::getInterceptors();
    interceptors->clientSendRequest.remove(OnSendRequest);
    interceptors->clientSendRequest.add(OnSendRequest);
    interceptors->clientReceiveReply.remove(OnReceiveReply);
    interceptors->clientReceiveReply.add(OnReceiveReply);
    omniORB::installTransientExceptionHandler(nullptr, OnTransient);
    omniORB::installCommFailureExceptionHandler(nullptr, OnCommFailure);
    omniORB::installTimeoutExceptionHandler(nullptr, OnTimeout);
    omniORB::installSystemExceptionHandler(nullptr, OnSystemException);
}

}  // namespace

void CORB_Proprietary::SetInvocationTimeout(uint32_t milliseconds)
{
    LCMN_StaticCriticalSectionLock lock(s_policyLock);
    LCMN_DEBUG_LOG(CORB_DiagnosticControl(), LCMN_DebugEnabled, L"CORB_Proprietary", __LINE__,
                   L"setting invocation timeout to " << milliseconds);
    omniORB::setClientCallTimeout(milliseconds);
}

void CORB_Proprietary::SetRetryPolicy(uint32_t mode, uint32_t intervalMs, uint32_t maxRetries, bool retryRemote)
{
    LCMN_DEBUG_LOG(CORB_DiagnosticControl(), LCMN_DebugEnabled, L"CORB_Proprietary", __LINE__,
                   L"setting retry to " << mode << L", interval " << intervalMs << L" , max retry attempts "
                                        << maxRetries << L" , remote " << retryRemote);
    LCMN_StaticCriticalSectionLock lock(s_policyLock);
    s_attributes = RetryAttributes{mode, intervalMs, maxRetries, retryRemote};
    InstallHandlers();
}

CORB_Proprietary::RetryAttributes CORB_Proprietary::GetRetryPolicy()
{
    LCMN_StaticCriticalSectionLock lock(s_policyLock);
    return s_attributes;
}

bool CORB_Proprietary::ShouldRetry(const RetryAttributes& attributes, uint32_t retriesSoFar, bool completedNo,
                                   bool remote)
{
    if (attributes.mode == kRetryNever || retriesSoFar >= attributes.maxRetries) {
        return false;
    }
    if (remote && !attributes.retryRemote) {
        return false;
    }
    return attributes.mode != kRetryStrict || completedNo;
}
