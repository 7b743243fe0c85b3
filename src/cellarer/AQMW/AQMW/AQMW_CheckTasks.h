#pragma once
// The task thread manager: the one thread between the service threads and
// the coordinator. The main loop announces each new service thread here;
// from then on the service's reports (started, status, numbered messages,
// resources allocated, finished) come to this thread, which passes them to
// the coordinator through the frame or, for the resources, to the main
// thread. It carries aborts down to the services: those of the whole
// program and those the coordinator orders for one task, which it polls
// for while tasks are active. When a task's service has finished it
// finishes the task, stops and releases the service thread and deletes the
// ticket; once no more services come and none is active it tells the main
// thread and its loop ends.
#include <cstdint>
#include <map>

#include "AQMW/AQMW_ThreadBase.h"
#include "COMN/COMN_ReferenceCountPointer.h"
#include "XGEN/XGEN_TaskMessageData.h"

class AQMW_ServiceThread;
class MSGQ_AbortRequest;
class MSGQ_NoMoreServices;
class MSGQ_SendTaskMessage;
class MSGQ_ServiceCreated;
class MSGQ_ServiceFinished;
class MSGQ_ServiceResourcesAllocated;
class MSGQ_ServiceStarted;
class MSGQ_ServiceStatusUpdate;
class MSGQ_ThreadStarted;
class MSGQ_TimerEvent;
class XQMW_Application;

class AQMW_CheckTasks : public AQMW_ThreadBase {
public:
    static constexpr DWORD kAbortPollPeriodMs = 2000;

    // States of a listed task.
    enum TaskState : int32_t { kCreated = 0, kStarted = 1, kAbortSent = 2 };

    // The parent is the main thread's mailbox; the frame carries the
    // task calls to the coordinator.
    AQMW_CheckTasks(const MTHR_MessageQueue& mainMailbox, XQMW_Application& application,
                    DWORD abortPollPeriodMs = kAbortPollPeriodMs);
    ~AQMW_CheckTasks() override;

    // Called on the main thread when its loop has ended: no more services come.
    void RequestFinish();

protected:
    // Every exception that escapes a handler ends the process.
    int OnUnhandledException(int kind) override;

private:
    struct TaskEntry {
        int32_t state = kCreated;
        COMN_ReferenceCountPointer<AQMW_ServiceThread> service;
    };

    bool OnTimerEvent(MSGQ_TimerEvent* message);
    bool OnNoMoreServices(MSGQ_NoMoreServices* message);
    bool OnServiceCreated(MSGQ_ServiceCreated* message);
    bool OnServiceStarted(MSGQ_ServiceStarted* message);
    bool OnServiceFinished(MSGQ_ServiceFinished* message);
    bool OnServiceStatusUpdate(MSGQ_ServiceStatusUpdate* message);
    bool OnSendTaskMessage(MSGQ_SendTaskMessage* message);
    bool OnAbortRequest(MSGQ_AbortRequest* message);
    bool OnServiceResourcesAllocated(MSGQ_ServiceResourcesAllocated* message);
    bool OnThreadStarted(MSGQ_ThreadStarted* message);

    // A new or started service: listed in the state, or aborted at once
    // while the program aborts.
    void EnterState(int32_t taskId, TaskEntry& entry, TaskState state);
    // Sends the service the abort and prints the task's abort line.
    void AbortTask(int32_t taskId, TaskEntry& entry, const XGEN_TaskMessageData& reason);
    // False once no more services come and none is active: the main
    // thread is told and the loop ends.
    bool ContinueAfterFinishingCheck();
    RWWString ServiceName(const TaskEntry& entry) const;

    bool m_aborting = false;
    XGEN_TaskMessageData m_abortData;
    XQMW_Application& m_application;
    std::map<int32_t, TaskEntry> m_taskList;
    bool m_finishing = false;
    DWORD m_abortPollPeriodMs;
};
