#pragma once
// The archive program's application: a job-ticket processor on the frame
// with the short name "AQMW" and the services "Archive",
// "MediumLogicalCopy", "MediumVerify" and "Retrieve". Its start-up connects
// the catalogue, initialises the medium factories and starts the task
// manager and the media-pool reporting thread; its main loop takes one task
// at a time, only while the media can serve another one, and starts the
// task's service thread; console control events and the coordinator's
// quit-now order abort the running tasks; the clean-up stops the threads
// and shuts the medium factories down.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "LCMN/LCMN_CriticalSection.h"
#include "MTHR/MTHR_MessageQueue.h"
#include "XQMW/XQMW_Application.h"

class AQMW_ArchiveServerThread;
class AQMW_CheckTasks;

class AQMW_ArchiveQMW : public XQMW_Application {
public:
    // How often the main loop asks again whether the media can serve a task.
    static constexpr DWORD kResourcePollMs = 5000;

    AQMW_ArchiveQMW(int argc, char** argv);
    ~AQMW_ArchiveQMW() override;

    // The process priority class of "Archiver" "ArchiveRetrieveProcessPriority"
    // (real-time is lowered to high) and the backup and restore privileges;
    // failures are logged and the program goes on.
    void SetPriorityAndPrivileges();

    using XQMW_Application::Main;
    int32_t Main(int argc, char** argv) override;
    BOOL OnConsoleControlEvent(DWORD event) override;
    int32_t QuitNow() override;
    void GetShortName(RWWString& name) override;
    void GetDefaultName(RWWString& name) override;
    void GetServiceNames(std::vector<RWWString>& names) override;
    // Creates and starts the task's service thread; false when the task
    // was not launched (the caller then finishes it as failed).
    bool ProcessTask(int32_t taskId, const RWWString& service, XTRM_JobTicket& ticket) override;
    void InitAfterConnectToCoord(RWWString& bootFailure) override;
    int32_t CleanupBeforeCoordDisconnect() override;

    bool IsTerminated() const { return m_terminated; }

private:
    // Sets the terminate flag and wakes the main loop's waits.
    void Terminate();
    // Waits until the media can serve another task; false once terminated.
    bool WaitForTaskResources();
    // Takes, launches and hands over one task; false when none came.
    bool TakeAndRunTask(int32_t& result);
    // Blocks until the launched task's service has its media.
    void WaitForServiceResources(int32_t taskId);
    void WaitForAllServicesFinished();
    // A task that was taken but not launched is finished as failed, with a
    // task message that says why.
    void FinishUnlaunchedTask(int32_t taskId, const RWWString& service, XTRM_JobTicket& ticket);
    void StopThreads();

    std::atomic<bool> m_terminated{false};
    HANDLE m_terminateEvent;
    MTHR_MessageQueue m_mainMailbox;
    LCMN_CriticalSection m_lock;
    std::unique_ptr<AQMW_CheckTasks> m_taskManager;
    std::unique_ptr<AQMW_ArchiveServerThread> m_poolThread;
    // Why the last task taken was not launched (a task-message code).
    int32_t m_refusal = 0;
};
