#pragma once
// The frame's one path to the coordinator: connect, register the
// processor's name and services, take tasks with their tickets, report
// status and messages, check for aborts, finish tasks and leave. Texts go
// to the library as UTF-8. Every failing status becomes a COMN_Exception
// with the caller's code (1051011 connecting and registering, 1051012 the
// task calls) and the status's fixed text. Stand-alone, every call only
// logs that it skips the coordinator.
#include <atomic>
#include <cstdint>
#include <vector>

#include "coordinator/QMW.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

class XQMW_Application;
class XTRM_JobTicket;

class XQMW_QMWClient {
public:
    // The library's buffers: texts of at most 255 bytes, the store's path
    // of at most 260.
    static constexpr size_t kTextLimit = 255;
    static constexpr size_t kPathLimit = 260;

    XQMW_QMWClient(XQMW_Application& application, bool standalone);
    ~XQMW_QMWClient();
    XQMW_QMWClient(const XQMW_QMWClient&) = delete;
    XQMW_QMWClient& operator=(const XQMW_QMWClient&) = delete;

    void ConnectToCoord(const RWWString& host, int32_t port, const RWWString& processName, const RWWString& qmwName,
                        int32_t commId);
    void InitComm(const RWWString& qmwName, const RWWString& bootFailure, const std::vector<RWWString>& services,
                  const RWWString& prefix, bool restarted);
    // False when there is no task (or no more: see StopTakingTasks).
    bool GetNextTask(int32_t& taskId, RWWString& service, XTRM_JobTicket& ticket);
    void SetTaskStatus(int32_t taskId, const RWWString& service, int32_t percent);
    void TaskMessage(const RWWString& service, int32_t taskId, int32_t messageClass, int32_t code,
                     const RWWString& text);
    void TaskMessage(const RWWString& service, int32_t taskId, int32_t messageClass, int32_t code,
                     const RWCString& text);
    void OpConMessage(int32_t messageClass, int32_t code, const RWWString& text);
    void OpConMessage(int32_t messageClass, int32_t code, const RWCString& text);
    bool CheckForAbort(int32_t taskId, RWWString& reason);
    // Writes the ticket back and reports the task finished.
    void FinishTask(int32_t taskId, XTRM_JobTicket& ticket, bool success);
    void ShutDown(bool restart);
    // No task is taken any more: a waiting GetNextTask answers false, and
    // a task the coordinator sent meanwhile goes back to it.
    void StopTakingTasks();
    bool IsTakingTasks() const { return !m_stopTakingTasks; }

    // Passes statuses 0, 70, 71, 72 and 81; logs and throws the others.
    static void CheckStatus(int32_t status, int32_t errorCode);
    static int32_t QuitNowCallback();

    // The persistent store's path for the prefix (Windows form).
    static RWWString PersistentStorePath(const RWWString& prefix);
    int32_t ServiceIndex(const RWWString& service) const;
    QMWHandle GetHandle() const { return m_handle; }

private:
    // Set by the connection; read by a console event's stop on the signal
    // thread too.
    std::atomic<QMWHandle> m_handle{0};
    bool m_standalone;
    int32_t m_port = 0;
    int32_t m_commId = 0;
    std::vector<RWWString> m_serviceNames;
    std::atomic<bool> m_stopTakingTasks{false};
    XQMW_Application& m_application;
};
