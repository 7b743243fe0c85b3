#pragma once
// The job-ticket-processor frame. A program derives from it and supplies
// its short name (its registry key), default name, services and the
// processing of one task. The mode is fixed at construction: coordinator
// mode when five arguments follow the program and the first is not "-s"
// (host, back-channel port, communication id, registry subkey or "NONE",
// ":restart" or any other text); every other command line is stand-alone
// ("-s TICKET SERVICE [...] [SUBKEY]"). "-VESKconfig NAME" and each
// "-ORB<option> VALUE" pair are taken out before the arguments are counted.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "APPL/APPL_CorbaApplication.h"
#include "XQMW/XQMW_QMWClient.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"
#include "win32/Win32Types.h"

class COMN_Guid;
class GLIB_Exception;
class XTRM_JobTicket;
class XGEN_TaskMessageData;
class XGEN_DynamicParamUpdateMessage;

class XQMW_Application : public APPL_CorbaApplication {
public:
    XQMW_Application(int argc, char** argv);
    ~XQMW_Application() override;

    // What the command line asks for before the run, checked by the
    // program's entry: kRunTasks for the coordinator's command line (a port
    // from 1 to 65535 and a whole communication id) and for "-s" with at
    // least a ticket and a service. Otherwise the process's
    // exit status: 0 after "--help" or "-h" printed the usage on standard
    // output; 2 after any other command line printed the reason and the
    // usage on standard error.
    static constexpr int kRunTasks = -1;
    int CheckCommandLine();

    // The start-up sequence: 0, or the code that ends the start.
    int32_t Start() override;
    // Cleans up, leaves the coordinator (asking for a restart when one was
    // requested), cleans up again; 0.
    int32_t Stop() override;
    // Events 0, 1, 2 and 6 stop the taking of tasks; every event is handled.
    BOOL OnConsoleControlEvent(DWORD event) override;

    // Runs the task loop on a worker thread and waits for it or for a
    // quit-now order. After a quit-now order the loop has the quit-now
    // wait period to end; then the process ends with 1.
    using APPL_CorbaApplication::Main;
    int32_t Main(int argc, char** argv) override;
    // The task loop: takes, processes and finishes tasks until none is
    // left, auto-stop is reached, the taking of tasks was stopped or a
    // failure ends it.
    virtual void WorkerMain();

    // The next task, from the coordinator or from the command line
    // ("-s TICKET SERVICE ..."; the ticket is opened from a working copy,
    // the file's path with "W" appended). False when the loop is to end.
    // Throws COMN_Exception.
    bool GetNextTask(int32_t& taskId, RWWString& service, XTRM_JobTicket& ticket);
    // Hands the task back (stand-alone: writes the working copy and notes
    // a failed task). Any thread may finish a task.
    void FinishTask(int32_t taskId, XTRM_JobTicket& ticket, bool success);
    // Stand-alone: a task was finished as failed; the run's result is then
    // 1 (coordinator mode keeps its own results).
    bool HasStandaloneTaskFailed() const { return m_standaloneTaskFailed; }

    // What a program reports about a running task, from any of its threads.
    void SetTaskStatus(int32_t taskId, const RWWString& service, int32_t percent);
    void SendTaskMessage(const RWWString& service, int32_t taskId, int32_t messageClass, int32_t code,
                         const RWWString& text);
    // Coordinator mode: the message's byte form as message 1999;
    // stand-alone: its catalogue text, logged by severity, once: the copy a
    // program sends next for the system object is not logged again.
    void SendTaskMessage(const RWWString& service, int32_t taskId, const XGEN_TaskMessageData& message);
    // The object the programs attach a second copy of each task message to,
    // for the coordinator's log of the system's messages.
    static const COMN_Guid& SystemObjectId();
    void SendSystemMessage(int32_t messageClass, int32_t code, const RWWString& text);
    // The QMW name, the byte 0x06 and the message's text form, as operator
    // message 1998; callers are serialised.
    void SendDynamicParamUpdate(const XGEN_DynamicParamUpdateMessage& message);
    bool CheckForAbort(int32_t taskId, RWWString& reason);
    // The operator's line about a task on standard output: "Task: " + the
    // id + event (" started", " is finished, status = successful" ...).
    static void PrintTaskLine(int32_t taskId, const std::wstring& event);
    static void PrintTaskFinished(int32_t taskId, bool success);

    // Sets the quit-now event (the coordinator library's thread calls it).
    virtual int32_t QuitNow();
    virtual void EmptyMethod() {}
    // The usage on the console: both command lines and the services.
    virtual void Usage();
    // Stand-alone: the last argument when more than three follow the
    // program and their count is even; otherwise the default.
    virtual RWWString GetConfigSubkey(const RWWString& defaultSubkey);
    virtual void GetShortName(RWWString& name) = 0;
    virtual void GetDefaultName(RWWString& name) = 0;
    virtual void GetServiceNames(std::vector<RWWString>& names) = 0;
    virtual bool ProcessTask(int32_t taskId, const RWWString& service, XTRM_JobTicket& ticket) = 0;
    // A non-zero result ends the start with it.
    virtual int32_t InitBeforeConnectToCoord();
    // A boot-failure text is handed to the coordinator (coordinator mode)
    // or fails the start (stand-alone).
    virtual void InitAfterConnectToCoord(RWWString& bootFailure);
    virtual int32_t CleanupBeforeCoordDisconnect();
    virtual int32_t CleanupAfterCoordDisconnect();
    virtual uint32_t GetAutoRestartCount();

    // No task is taken any more; a waiting take is withdrawn (see
    // XQMW_QMWClient::StopTakingTasks). The task loop reads IsTakingTasks
    // before each take.
    void StopTakingTasks();
    bool IsTakingTasks() const { return m_client.IsTakingTasks(); }

    bool IsStandalone() const { return m_standalone; }
    bool IsRestarted() const { return m_restarted; }
    bool IsRestartRequested() const { return m_restartRequested; }
    void SetRestartRequested(bool requested) { m_restartRequested = requested; }
    const RWWString& GetRegistryPath() const { return m_registryPath; }
    const RWWString& GetBanner() const { return m_banner; }
    const RWWString& GetQMWName() const { return m_qmwName; }
    const RWWString& GetServiceNamePrefix() const { return m_serviceNamePrefix; }
    size_t GetServiceCount() const { return m_serviceNames.size(); }
    const RWWString& GetServiceName(size_t index) const { return m_serviceNames.at(index); }
    XQMW_QMWClient& GetClient() { return m_client; }
    HANDLE GetQuitNowEvent() const { return m_quitNowRequestedEvent; }
    uint32_t GetQuitNowWaitPeriod() const { return m_quitNowWaitPeriod; }
    int32_t GetTaskStartDelay() const { return m_taskStartDelay; }
    bool IsAutoStop() const { return m_autoStop; }
    uint32_t GetRemainingTasks() const { return m_remainingTasks; }
    // The arguments that count for the mode (argv[0] first).
    const std::vector<char*>& GetArguments() const { return m_arguments; }

private:
    // The usage's lines: both command lines and the services.
    std::vector<RWWString> UsageLines();
    static unsigned WorkerThread(void* self);
    int32_t RunTaskLoop();
    bool TakeStandaloneTask(int32_t& taskId, RWWString& service, XTRM_JobTicket& ticket);
    int32_t ReadStartSettings();
    int32_t ReadConfiguration();
    void BuildRegistryPath();

    std::vector<char*> m_arguments;
    RWWString m_banner;
    bool m_standalone;
    bool m_restartRequested = false;
    RWWString m_registryPath;
    RWWString m_qmwName;
    RWWString m_serviceNamePrefix;
    std::vector<RWWString> m_serviceNames;
    XQMW_QMWClient m_client;
    RWWString m_scratchPath;
    bool m_autoStop = false;
    uint32_t m_remainingTasks = 0;
    bool m_restarted = false;
    int32_t m_taskStartDelay = 0;
    uint32_t m_quitNowWaitPeriod = 15;
    HANDLE m_quitNowRequestedEvent = nullptr;
    bool m_deleteScratchFolder = true;
    // The task loop's outcome, written by the worker thread and read after
    // it has ended.
    int32_t m_workerResult = 0;
    bool m_workerException = false;
    std::unique_ptr<GLIB_Exception> m_storedException;
    // Stand-alone: the next task's id and argument; whether a task failed.
    int32_t m_lastTaskId = 0;
    int32_t m_nextTaskId = 1;
    size_t m_nextArgument = 2;
    std::atomic<bool> m_standaloneTaskFailed{false};
};
