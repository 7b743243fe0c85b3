#pragma once
// The services of the archive program and the one place where the thread
// of each is constructed (AQMW_Services.cpp). The application looks a
// task's service name up here, exactly and with case, and starts the
// thread the kind makes; a task of an unknown service is finished as
// failed.
#include <cstdint>
#include <vector>

#include "rwtools/RWWString.h"

class AQMW_ServiceThread;
class MTHR_MessageQueue;
class XTRM_JobTicket;

struct AQMW_ServiceKind {
    // Makes the service thread of one task: its parent is the task
    // manager's mailbox; the ticket passes to the service.
    using Maker = AQMW_ServiceThread* (*)(const MTHR_MessageQueue& managerMailbox,
                                          const MTHR_MessageQueue& poolThreadMailbox, int32_t taskId,
                                          XTRM_JobTicket* ticket);

    const wchar_t* name;
    Maker make;
    // The debug lines before the thread is created and started (the task
    // id follows each).
    const wchar_t* creatingText;
    const wchar_t* startingText;
};

// The names the program registers with the coordinator, in their order.
std::vector<RWWString> AQMW_ServiceNames();
// The kind of the name (exact comparison), or null.
const AQMW_ServiceKind* AQMW_FindServiceKind(const RWWString& name);
// Removes what copy tasks of an earlier run left behind (run once at
// start-up); 0, or the status of the last removal that failed.
int32_t AQMW_CleanupFailedCopies();
