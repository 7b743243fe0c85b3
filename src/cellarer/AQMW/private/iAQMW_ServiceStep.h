#pragma once
// What every service does around its work step and its task messages.
#include <cstdint>
#include <functional>
#include <string>

#include "COMN/COMN_Guid.h"
#include "XGEN/XGEN_TaskMessageData.h"

class XTRM_JobTicket;

// Runs the step: a COMN_Exception is logged ("COMN_Exception thrown while
// processing <service> request: <task> - task failed ..."), relayed as
// 1054526 when the removable storage service is down (1054044, logged too),
// as the message that names a workflow server or the catalogue that could
// not be reached (AELM_ServerFailure.h) or 1054522 otherwise, clears the
// task's success and answers false; any other exception is logged, relayed
// as 1054522, clears the success and passes on.
bool iAQMW_RunServiceStep(const std::wstring& serviceName, int32_t taskId, const std::function<bool()>& step,
                          const std::function<void(const XGEN_TaskMessageData& message)>& relay,
                          const std::function<void()>& clearSuccess);

// The job the ticket names ("KVR_JobId" as GUID text); the null id when it
// names none that reads (its messages then go out unstamped).
COMN_Guid iAQMW_JobIdOf(XTRM_JobTicket* ticket);
// The jacket of the ticket's archiver data; the null id without one.
COMN_Guid iAQMW_JacketIdOf(XTRM_JobTicket* ticket);
