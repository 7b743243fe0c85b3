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
#include <vector>

#include "APPL/APPL_CorbaApplication.h"
#include "XQMW/XQMW_QMWClient.h"
#include "XQMW/XQMW_TaskTicket.h"
#include "rwtools/RWWString.h"
#include "win32/Win32Types.h"

class XQMW_Application : public APPL_CorbaApplication {
public:
    XQMW_Application(int argc, char** argv);
    ~XQMW_Application() override;

    // The start-up sequence: 0, or the code that ends the start.
    int32_t Start() override;
    // Cleans up, leaves the coordinator (asking for a restart when one was
    // requested), cleans up again; 0.
    int32_t Stop() override;
    // Events 0, 1, 2 and 6 stop the taking of tasks; every event is handled.
    BOOL OnConsoleControlEvent(DWORD event) override;

    // Sets the quit-now event (the coordinator library's thread calls it).
    virtual int32_t QuitNow();
    virtual void EmptyMethod() {}
    virtual void Usage();
    // Stand-alone: the last argument when more than three follow the
    // program and their count is even; otherwise the default.
    virtual RWWString GetConfigSubkey(const RWWString& defaultSubkey);
    virtual void GetShortName(RWWString& name) = 0;
    virtual void GetDefaultName(RWWString& name) = 0;
    virtual void GetServiceNames(std::vector<RWWString>& names) = 0;
    virtual bool ProcessTask(int32_t taskId, const RWWString& service, XQMW_TaskTicket& ticket) = 0;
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
};
