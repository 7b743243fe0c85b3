// The frame's task loop: the worker thread, the quit-now grace period and
// the taking and finishing of tasks.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "COMN/COMN_Exception.h"
#include "CORB/CORB_ExceptionText.h"
#include "CORB/CORB_Failure.h"
#include "GLIB/GLIB_Exception.h"
#include "LCMN/LCMN_DebugLog.h"
#include "LCMN/LCMN_ExceptionInfo.h"
#include "LCMN/LCMN_StructuredException.h"
#include "LFIL/LFIL_DirectoryTree.h"
#include "LFIL/LFIL_FileUtils.h"
#include "XQMW/XQMW_Application.h"
#include "XQMW/XQMW_Diagnostics.h"
#include "XQMW/XQMW_Messages.h"
#include "XTRM/XTRM_JobTicket.h"
#include "diag/DIAG_LogMessage.h"
#include "private/iXQMW_Log.h"
#include "rwtools/RWxmsg.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Thread.h"
#include "win32/Win32Wait.h"

namespace {

const wchar_t kFile[] = L"XQMW_Application";

#define XQMW_VERBOSE(...) LCMN_DEBUG_LOG(XQMW_DiagnosticControl(), LCMN_DebugVerbose, kFile, __LINE__, __VA_ARGS__)

void Log(char category, int line, const std::wstring& text) { iXQMW_Log(category, kFile, line, text); }

// Logged and written on the console.
void Tell(char category, int line, const std::wstring& text) { iXQMW_Tell(category, kFile, line, text); }

std::wstring Failure(const COMN_Exception& e) { return std::to_wstring(e.GetCode()) + L" " + e.GetText(); }

std::wstring Wide(const char* text) { return PlatformUtf8ToWide(text != nullptr ? text : ""); }

}  // namespace

unsigned XQMW_Application::WorkerThread(void* self)
{
    static_cast<XQMW_Application*>(self)->WorkerMain();
    return 0;
}

int32_t XQMW_Application::Main(int, char**)
{
    m_workerException = false;
    unsigned threadId = 0;
    HANDLE worker = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &WorkerThread, this, 0, &threadId));
    if (worker == nullptr) {
        Log('E', __LINE__,
            L"Unable to create worker thread in XQMW_Application::Main. Exiting QMW. Win32 Error code = " +
                std::to_wstring(GetLastError()));
        return 1;
    }
    HANDLE handles[2] = {worker, m_quitNowRequestedEvent};
    DWORD woken = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (woken != WAIT_OBJECT_0 && woken != WAIT_OBJECT_0 + 1) {
        Log('E', __LINE__,
            L"Wait for worker thread to complete or quit now to be requested failed. Exiting QMW. Win32 Error code = " +
                std::to_wstring(GetLastError()));
        CloseHandle(worker);
        return 1;
    }
    if (woken == WAIT_OBJECT_0 + 1) {
        if (WaitForSingleObject(worker, m_quitNowWaitPeriod * 1000) != WAIT_OBJECT_0) {
            // A thread cannot be ended from outside: the process ends here,
            // with what the loop wrote so far on disk.
            Log('W', __LINE__, L"Exiting XQMW_Application::Main due to forced quit request (quit now).");
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(1);
        }
        XQMW_VERBOSE(L"Despite quit-now request, QMW exiting normally.");
    }
    CloseHandle(worker);
    if (m_workerException) {
        throw GLIB_Exception(*m_storedException);
    }
    return m_workerResult;
}

void XQMW_Application::WorkerMain()
{
    try {
        m_workerResult = RunTaskLoop();
        return;
    } catch (const std::exception& e) {
        Log('E', __LINE__,
            L"Standard exception caught while executing task " + std::to_wstring(m_lastTaskId) + L": " +
                Wide(e.what()));
    } catch (const COMN_Exception& e) {
        Log('E', __LINE__,
            L"Velmo exception " + std::to_wstring(e.GetCode()) + L" caught while executing task " +
                std::to_wstring(m_lastTaskId) + L": " + e.GetText());
    } catch (const RWxmsg& e) {
        Log('E', __LINE__,
            L"caught Rogue Wave exception while executing task " + std::to_wstring(m_lastTaskId) + L": " +
                Wide(e.why()));
    } catch (const LCMN_StructuredException& e) {
        Log('E', __LINE__,
            L"A structured exception was caught while executing task " + std::to_wstring(m_lastTaskId) +
                L". Please wait for the stack trace report to be formatted...");
        Log('E', __LINE__, L"Structured exception code " + std::to_wstring(e.GetCode()));
    } catch (...) {
        Log('E', __LINE__, L"Unknown exception caught while executing task " + std::to_wstring(m_lastTaskId) + L".");
        LCMN_RaiseFatalError(L"XQMW_Application(1346): FATAL ERROR");
    }
    m_workerResult = 1;
}

int32_t XQMW_Application::RunTaskLoop()
{
    XQMW_VERBOSE(L"Starting main loop for QMW application");
    TrimWorkingSet();
    for (;;) {
        XTRM_JobTicket ticket;
        if (m_taskStartDelay > 0) {
            Sleep(static_cast<DWORD>(m_taskStartDelay) * 1000);
        }
        XQMW_VERBOSE(L"Getting next task...");
        int32_t taskId = 0;
        RWWString service;
        bool taken = false;
        try {
            taken = GetNextTask(taskId, service, ticket);
        } catch (const COMN_Exception& e) {
            Tell('E', __LINE__, L"Exception caught while getting next task.  Error: " + Failure(e));
            return e.GetCode();
        }
        if (!taken) {
            XQMW_VERBOSE(L"Ending main loop for QMW application");
            return m_standaloneTaskFailed ? 1 : 0;
        }
        m_lastTaskId = taskId;
        XQMW_VERBOSE(L"Processing task " << taskId << L" for service: " << service);
        bool success = false;
        // A failure of this kind ends the loop; the task is still finished
        // as failed, so that the coordinator does not hold it for good.
        int32_t ending = 0;
        try {
            success = ProcessTask(taskId, service, ticket);
        } catch (const CORB::idlFailure& f) {
            CORB_Failure failure(f);
            Tell('W', __LINE__,
                 L"CORB::idlFailure caught while processing task " + std::to_wstring(taskId) + L"; error: " +
                     std::to_wstring(failure.GetCode()) + L" " + failure.GetMessage().std());
        } catch (const CORBA::SystemException& x) {
            Tell('W', __LINE__,
                 L"CORBA::SystemException caught while processing task " + std::to_wstring(taskId) + L"; error:\n" +
                     CORB_ExceptionText(x));
        } catch (const COMN_Exception& e) {
            Tell('E', __LINE__,
                 L"Exception caught while processing task " + std::to_wstring(taskId) + L".  Error: " + Failure(e));
            ending = e.GetCode();
        } catch (const GLIB_Exception& g) {
            Log('E', __LINE__,
                L"Caught an unhandled GLIB_Exception with code:" + std::to_wstring(g.GetCode()) + L" and message:" +
                    g.GetMessageWide());
            m_workerException = true;
            m_storedException = std::make_unique<GLIB_Exception>(g);
            ending = 1;
        }
        XQMW_VERBOSE(L"Finishing task: " << taskId << (success ? L" (success)" : L" (failure)"));
        try {
            FinishTask(taskId, ticket, success);
        } catch (const COMN_Exception& e) {
            Tell('E', __LINE__,
                 L"Exception caught while finishing task " + std::to_wstring(taskId) + L".  Error: " + Failure(e));
            return ending != 0 ? ending : e.GetCode();
        }
        if (ending != 0) {
            return ending;
        }
        if (IsRestartRequested()) {
            XQMW_VERBOSE(L"Ending main loop for QMW application");
            return 0;
        }
    }
}

bool XQMW_Application::GetNextTask(int32_t& taskId, RWWString& service, XTRM_JobTicket& ticket)
{
    if (!IsTakingTasks()) {
        return false;
    }
    if (m_autoStop) {
        if (m_remainingTasks == 0) {
            XQMW_VERBOSE(L"QMW is auto-stopping - goodbye for now.");
            SetRestartRequested(true);
            return false;
        }
        --m_remainingTasks;
    }
    bool taken =
        IsStandalone() ? TakeStandaloneTask(taskId, service, ticket) : m_client.GetNextTask(taskId, service, ticket);
    if (taken) {
        XQMW_VERBOSE(L"Requested service is " << service);
    }
    return taken;
}

bool XQMW_Application::TakeStandaloneTask(int32_t& taskId, RWWString& service, XTRM_JobTicket& ticket)
{
    taskId = m_nextTaskId++;
    const std::vector<char*>& arguments = GetArguments();
    if (m_nextArgument + 1 >= arguments.size()) {
        return false;
    }
    std::string path = arguments[m_nextArgument];
    service = RWWString(Wide(arguments[m_nextArgument + 1]));
    m_nextArgument += 2;
    std::wstring widePath = Wide(path.c_str());
    if (!LFIL_IsFile(widePath.c_str())) {
        std::wstring text = XQMW_ErrorText(XQMW_MSG_INVALID_TICKET_NAME).std() + widePath;
        Tell('E', __LINE__, text);
        throw COMN_Exception(XQMW_MSG_INVALID_TICKET_NAME, text.c_str(), kFile, __LINE__);
    }
    std::wstring copy = widePath + L"W";
    XQMW_VERBOSE(L"Copying job ticket file " << widePath << L" to working file " << copy);
    if (!LFIL_CopyFile(widePath.c_str(), copy.c_str(), false, 0, 0)) {
        std::wstring text = XQMW_ErrorText(XQMW_MSG_TICKET_COPY).std() + widePath;
        Tell('E', __LINE__, text + L" to file " + copy);
        throw COMN_Exception(XQMW_MSG_TICKET_COPY, text.c_str(), kFile, __LINE__);
    }
    XQMW_VERBOSE(L"Reading job ticket file " << copy);
    try {
        ticket.ReadFromFile(XTRM_JobTicket::kOpenFile, RWWString(copy));
        ticket.SetPath(RWWString(copy));
    } catch (...) {
        std::wstring text = XQMW_ErrorText(XQMW_MSG_TICKET_READ).std() + copy;
        Tell('E', __LINE__, text);
        throw COMN_Exception(XQMW_MSG_TICKET_READ, text.c_str(), kFile, __LINE__);
    }
    return true;
}

void XQMW_Application::FinishTask(int32_t taskId, XTRM_JobTicket& ticket, bool success)
{
    XQMW_VERBOSE(L"Finishing QMW task " << taskId << (success ? L" successfully" : L" with failure status"));
    if (IsStandalone() && !success) {
        m_standaloneTaskFailed = true;
    }
    if (!IsStandalone()) {
        m_client.FinishTask(taskId, ticket, success);
        return;
    }
    std::wstring path = ticket.GetFileName().std();
    XQMW_VERBOSE(L"Saving job ticket to file " << path);
    try {
        ticket.Write();
    } catch (...) {
        std::wstring text = XQMW_ErrorText(XQMW_MSG_TICKET_WRITE).std() + path;
        Tell('E', __LINE__, text);
        throw COMN_Exception(XQMW_MSG_TICKET_WRITE, text.c_str(), kFile, __LINE__);
    }
}
