#pragma once
// How the ORB times calls out and tries failed calls again. omniORB has no
// policy manager: the invocation timeout is its client call timeout and
// the retry policy runs in its TRANSIENT and COMM_FAILURE handlers. Both
// apply to every object reference of the process.
#include <cstdint>

namespace CORB_Proprietary {

// Retry modes: never, only when the request surely did not run (the
// failure says "completed no"), or whatever the completion status.
enum RetryMode : uint32_t { kRetryNever = 0, kRetryStrict = 1, kRetryAlways = 2 };

struct RetryAttributes {
    uint32_t mode = kRetryAlways;  // values above 2 retry as kRetryAlways
    uint32_t intervalMs = 0;       // wait before each new try
    uint32_t maxRetries = 0;       // tries after the first
    bool retryRemote = true;       // also failures that the server sent back
};

// Milliseconds a call may take before it fails with CORBA::TIMEOUT; 0 lets
// calls wait without limit.
void SetInvocationTimeout(uint32_t milliseconds);
void SetRetryPolicy(uint32_t mode, uint32_t intervalMs, uint32_t maxRetries, bool retryRemote);
RetryAttributes GetRetryPolicy();

// Whether a call that failed after `retriesSoFar` retries is tried again.
// `remote` tells that the server sent the failure in its reply.
bool ShouldRetry(const RetryAttributes& attributes, uint32_t retriesSoFar, bool completedNo, bool remote);

}  // namespace CORB_Proprietary
