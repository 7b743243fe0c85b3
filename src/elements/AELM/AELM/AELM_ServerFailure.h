#pragma once
// The failures that say a workflow server could not be reached or failed a
// call: their codes name the server, and a task that ends on one sends that
// code as its task message (1054051 spool server, 1054052 and 1054056 the
// registered-file server, 1054053 and 1054057 the jacket directory,
// 1054074 the archive daemon, 1054686 the naming service, which was asked
// for any of them).
#include <cstdint>

// Whether a COMN_Exception of this code is such a failure.
bool AELM_IsServerFailure(int32_t code);
// The task message of a task (or a step of it) that a COMN_Exception of
// this code ended: the code itself when it names a server, else 1054522
// (an unexpected error).
int32_t AELM_FailureMessageCode(int32_t code);
