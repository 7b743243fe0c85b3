#include "XQMW/XQMW_QMWClient.h"

#include <atomic>
#include <string>

#include "APPL/APPL_Application.h"
#include "CNFG/CNFG_GetDirectoryFunctions.h"
#include "COMN/COMN_Exception.h"
#include "LCMN/LCMN_Assert.h"
#include "LCMN/LCMN_DebugLog.h"
#include "LFIL/LFIL_FileUtils.h"
#include "XQMW/XQMW_Application.h"
#include "XQMW/XQMW_Diagnostics.h"
#include "XQMW/XQMW_Messages.h"
#include "XTRM/XTRM_JobTicket.h"
#include "diag/DIAG_LogMessage.h"
#include "private/iXQMW_Log.h"
#include "win32/Win32CodePage.h"

namespace {

const wchar_t kFile[] = L"XQMW_QMWClient";

std::atomic<XQMW_QMWClient*> s_client{nullptr};

#define XQMW_VERBOSE(...) LCMN_DEBUG_LOG(XQMW_DiagnosticControl(), LCMN_DebugVerbose, kFile, __LINE__, __VA_ARGS__)
#define XQMW_DEBUG(...) LCMN_DEBUG_LOG(XQMW_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__, __VA_ARGS__)

void Log(char category, int line, const std::wstring& text) { iXQMW_Log(category, kFile, line, text); }

[[noreturn]] void Fail(int32_t code, const std::wstring& text, int line)
{
    Log('E', line, text);
    throw COMN_Exception(code, text.c_str(), kFile, line);
}

// The text as the library takes it (UTF-8); one longer than the buffer
// holds is refused, naming what it is.
std::string Bounded(const RWWString& text, size_t limit, const wchar_t* what)
{
    std::string bytes = PlatformWideToUtf8(text.std());
    if (bytes.size() > limit) {
        Fail(XQMW_MSG_COORDINATOR_REGISTRATION,
             std::wstring(what) + L" is longer than " + std::to_wstring(limit) + L" bytes: " + text.std(), __LINE__);
    }
    return bytes;
}

// The text cut to at most limit bytes, never inside a character.
std::string CutAtCharacter(const RWWString& text, size_t limit)
{
    std::string bytes = PlatformWideToUtf8(text.std());
    if (bytes.size() <= limit) {
        return bytes;
    }
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) {
        --end;
    }
    return bytes.substr(0, end);
}

struct StatusRow {
    int32_t status;
    const wchar_t* text;
};

constexpr StatusRow kStatusTexts[] = {
    {14, L"Unrecognized task ID (RERURID_UNKNOWN_TASK)"},
    {43, L"Failed to initialize QMW communication with Rerurid Coordinator (RERURID_COMM_INIT_ERROR)"},
    {44, L"Failed to connect to designated host and port (RERURID_CANT_CONNECT)"},
    {47, L"No channel to Coordinator established (RERURID_NO_COORD_CONNECTION)"},
    {48, L"Failed to start up QMW communication thread (RERURID_THREAD_START_ERROR)"},
    {50, L"Job ticket log not properly opened (RERURID_LOG_NOT_OPEN)"},
    {52, L"Parameter out of range (RERURID_PARAM_OUT_OF_RANGE)"},
    {73, L"Failed to start QMW (RERURID_ERROR_STARTING_QMW)"},
    {78, L"Failed to send message (RERURID_ERROR_SENDING_MSG)"},
};

std::wstring Narrow(const char* text) { return PlatformUtf8ToWide(text != nullptr ? text : ""); }

}  // namespace

XQMW_QMWClient::XQMW_QMWClient(XQMW_Application& application, bool standalone)
    : m_standalone(standalone), m_application(application)
{
    s_client = this;
}

XQMW_QMWClient::~XQMW_QMWClient()
{
    XQMW_QMWClient* self = this;
    s_client.compare_exchange_strong(self, nullptr);
}

void XQMW_QMWClient::CheckStatus(int32_t status, int32_t errorCode)
{
    if (status == 0 || status == 70 || status == 71 || status == 72 || status == 81) {
        return;
    }
    for (const StatusRow& row : kStatusTexts) {
        if (row.status != status) {
            continue;
        }
        Log('E', __LINE__, row.text);
        if (status == 78) {
            Log('E', __LINE__, L"Last Rerurid Comm Error:" + Narrow(QMWGetLastCommError()));
        }
        std::wstring text = row.text;
        if (status == 50) {
            // The exception's text lacks the closing parenthesis.
            text.pop_back();
        }
        throw COMN_Exception(errorCode, text.c_str(), kFile, __LINE__);
    }
    Log('E', __LINE__, L"Unexpected return status:  " + std::to_wstring(status));
    throw COMN_Exception(errorCode, L"Unexpected return status", kFile, __LINE__);
}

int32_t XQMW_QMWClient::QuitNowCallback()
{
    XQMW_QMWClient* client = s_client.load();
    return client != nullptr ? client->m_application.QuitNow() : 0;
}

RWWString XQMW_QMWClient::PersistentStorePath(const RWWString& prefix)
{
    RWWString name = (prefix.isNull() ? RWWString(L"DefaultQMWConfig") : prefix) + L".pst";
    return LFIL_CombinePath(CNFG_GetZadezevOrozevazi(nullptr), name, L'\\');
}

void XQMW_QMWClient::ConnectToCoord(const RWWString& host, int32_t port, const RWWString& processName,
                                    const RWWString& qmwName, int32_t commId)
{
    if (m_handle != 0) {
        LCMN_AssertionFailed(L"m_QMWHandle == 0", kFile, __LINE__);
    }
    XQMW_VERBOSE(L"Connecting to Coordinator on host: " << host << L", port: " << port << L", process name: "
                                                        << processName << L", comm ID: " << commId);
    if (m_standalone) {
        XQMW_VERBOSE(L"Standalone QMW client--skipping connect to Coordinator");
        return;
    }
    std::string hostBytes = Bounded(host, kTextLimit, L"The coordinator's host name");
    std::string processBytes = Bounded(processName, kTextLimit, L"The process name");
    std::string nameBytes = Bounded(qmwName, kTextLimit, L"The QMW name");
    XQMW_DEBUG(L"Initializing communications with Coordinator");
    QMWHandle handle = m_handle;
    int32_t status =
        QMWConnectToCoord(&handle, hostBytes.c_str(), port, processBytes.c_str(), nameBytes.c_str(), commId);
    m_handle = handle;
    if (status != 0 && status != 70) {
        Log('W', __LINE__,
            L"Problem connecting to Coordinator on host: " + host.std() + L", port: " + std::to_wstring(port) +
                L", process name: " + processName.std() + L", comm ID: " + std::to_wstring(commId));
    }
    CheckStatus(status, XQMW_MSG_COORDINATOR_REGISTRATION);
    m_port = port;
    m_commId = commId;
}

void XQMW_QMWClient::InitComm(const RWWString& qmwName, const RWWString& bootFailure,
                              const std::vector<RWWString>& services, const RWWString& prefix, bool restarted)
{
    if (qmwName.isNull()) {
        Fail(XQMW_MSG_COORDINATOR_REGISTRATION, L"No QMW name specified", __LINE__);
    }
    if (services.empty()) {
        Fail(XQMW_MSG_COORDINATOR_REGISTRATION, L"No QMW service(s) specified", __LINE__);
    }
    m_serviceNames = services;
    std::string name = Bounded(qmwName, kTextLimit, L"The QMW name");
    std::vector<std::string> serviceBytes;
    for (const RWWString& service : services) {
        serviceBytes.push_back(Bounded(service, kTextLimit, L"The service name"));
    }
    std::string prefixBytes = Bounded(prefix, kTextLimit, L"The service name prefix");
    std::string failure = CutAtCharacter(bootFailure, kTextLimit);
    XQMW_VERBOSE(L"Initializing QMW with name: " << qmwName << L", " << services.size() << L" services, boot message: "
                                                 << (bootFailure.isNull() ? RWWString(L"<null>") : bootFailure));
    XQMW_VERBOSE(L"QMW service name prefix: " << (prefix.isNull() ? RWWString(L"<null>") : prefix));
    for (size_t i = 0; i < services.size(); ++i) {
        XQMW_VERBOSE(L"QMW service " << i << L": " << services[i]);
    }
    if (!failure.empty()) {
        Log('E', __LINE__, L"QMW boot failed, fail message: " + bootFailure.std());
    }
    RWWString storePath = PersistentStorePath(prefix);
    std::string store = Bounded(storePath, kPathLimit, L"The persistent store's path");
    XQMW_VERBOSE(L"Persistent Store Location for " << qmwName << L" is " << storePath << L".");
    if (m_standalone) {
        XQMW_VERBOSE(L"Standalone QMW client--skipping common code initialization");
        return;
    }
    std::vector<char*> names;
    for (std::string& service : serviceBytes) {
        names.push_back(service.data());
    }
    std::vector<int32_t> entries(services.size(), 0);
    QMWInitRecord init{};
    init.qmwName = name.c_str();
    init.bootFailure = failure.empty() ? nullptr : failure.c_str();
    init.persistentStore = store.c_str();
    init.freshStart = restarted ? 0 : 1;
    init.bootFailureLength = static_cast<int32_t>(failure.size());
    init.serviceCount = static_cast<int32_t>(names.size());
    init.serviceNames = names.data();
    init.serviceEntries = entries.data();
    init.prefix = prefixBytes.empty() ? nullptr : prefixBytes.c_str();
    QMWCustRecord cust{};
    cust.quitNow = &XQMW_QMWClient::QuitNowCallback;
    XQMW_DEBUG(L"Registering QMW name and services with Coordinator");
    int32_t status = QMWInitCommWithCust(m_handle, &init, &cust);
    std::wstring mapping = Narrow(QMWConvertMappingResultToText(m_handle));
    std::wstring line = restarted ? qmwName.std() + L" restarting. Queue length = " +
                                        std::to_wstring(QMWGetQueueLength(m_handle)) +
                                        L". Persistent store open state = " + mapping + L"."
                                  : qmwName.std() + L" starting. Persistent store open state = " + mapping + L".";
    Log('i', __LINE__, line);
    APPL_Application::WriteConsoleLine(line);
    CheckStatus(status, XQMW_MSG_COORDINATOR_REGISTRATION);
}

int32_t XQMW_QMWClient::ServiceIndex(const RWWString& service) const
{
    for (size_t i = 0; i < m_serviceNames.size(); ++i) {
        if (m_serviceNames[i] == service) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

bool XQMW_QMWClient::GetNextTask(int32_t& taskId, RWWString& service, XTRM_JobTicket& ticket)
{
    if (m_standalone) {
        XQMW_VERBOSE(L"Standalone QMW client--skipping task retrieval from task queue");
        return false;
    }
    if (m_stopTakingTasks) {
        return false;
    }
    XQMW_DEBUG(L"Getting next QMW task...");
    int32_t index = -1;
    QMWJobTicket opened = nullptr;
    if (QMWGetNextTask(m_handle, &taskId, &index, &opened) == 0) {
        return false;
    }
    if (index < 0 || static_cast<size_t>(index) >= m_serviceNames.size()) {
        Log('E', __LINE__, L"Invalid QMW service index returned from Coordinator: " + std::to_wstring(index));
        // The task cannot be served: it fails at once instead of staying
        // open at the coordinator.
        CheckStatus(QMWFinishTask(m_handle, taskId, opened, 1), XQMW_MSG_COORDINATOR_TASK);
        return false;
    }
    service = m_serviceNames[static_cast<size_t>(index)];
    XQMW_VERBOSE(L"New QMW task " << taskId << L" received, service " << index << L" '" << service << L"'");
    // The opened record stays the library's: the ticket reads it and hands
    // it back to FinishTask, which writes and releases it.
    ticket.InitFromHandle(static_cast<t_JTFullJobTicket*>(opened));
    return true;
}

void XQMW_QMWClient::SetTaskStatus(int32_t taskId, const RWWString& service, int32_t percent)
{
    int32_t index = ServiceIndex(service);
    XQMW_VERBOSE(L"Task " << taskId << L" reporting " << percent << L"% done for service " << service << L"(" << index
                          << L")");
    if (m_standalone) {
        XQMW_VERBOSE(L"Standalone QMW client--skipping SetTaskStatus()");
        return;
    }
    if (percent < 0 || percent > 100) {
        Log('E', __LINE__,
            L"Percent done " + std::to_wstring(percent) + L" out of range; no message sent to Coordinator");
        return;
    }
    CheckStatus(QMWSetTaskStatus(m_handle, taskId, index, 0, percent), XQMW_MSG_COORDINATOR_TASK);
}

void XQMW_QMWClient::TaskMessage(const RWWString& service, int32_t taskId, int32_t messageClass, int32_t code,
                                 const RWWString& text)
{
    TaskMessage(service, taskId, messageClass, code, RWCString(PlatformWideToUtf8(text.std())));
}

void XQMW_QMWClient::TaskMessage(const RWWString& service, int32_t taskId, int32_t messageClass, int32_t code,
                                 const RWCString& text)
{
    int32_t index = ServiceIndex(service);
    XQMW_VERBOSE(L"Task " << taskId << L" message for service '" << service << L"' (" << index << L"): " << code
                          << L" '" << PlatformUtf8ToWide(text.std()) << L"', message class " << messageClass);
    if (m_standalone) {
        XQMW_VERBOSE(L"Standalone QMW client--skipping task message send");
        return;
    }
    XQMW_DEBUG(L"Sending task message to job submission client");
    CheckStatus(
        QMWTaskMesg(m_handle, index, taskId, messageClass, code, text.data(), static_cast<int32_t>(text.length())),
        XQMW_MSG_COORDINATOR_TASK);
}

void XQMW_QMWClient::OpConMessage(int32_t messageClass, int32_t code, const RWWString& text)
{
    OpConMessage(messageClass, code, RWCString(PlatformWideToUtf8(text.std())));
}

void XQMW_QMWClient::OpConMessage(int32_t messageClass, int32_t code, const RWCString& text)
{
    const std::string& bytes = text.std();
    XQMW_VERBOSE(L"System message: " << code << L" '" << PlatformUtf8ToWide(bytes) << L"', message class "
                                     << messageClass);
    if (m_standalone) {
        XQMW_VERBOSE(L"Standalone QMW client--skipping system message send");
        return;
    }
    XQMW_DEBUG(L"Sending system message to operator console");
    CheckStatus(QMWOpConMesg(m_handle, messageClass, code, bytes.data(), static_cast<int32_t>(bytes.size())),
                XQMW_MSG_COORDINATOR_TASK);
}

bool XQMW_QMWClient::CheckForAbort(int32_t taskId, RWWString& reason)
{
    XQMW_VERBOSE(L"Checking for abort for task " << taskId);
    if (m_standalone) {
        XQMW_VERBOSE(L"Standalone QMW client--skipping check for abort");
        return false;
    }
    const char* text = nullptr;
    int32_t length = 0;
    int32_t result = QMWCheckForAbort(m_handle, taskId, &text, &length);
    if (result != 0 && text != nullptr) {
        reason = RWWString(PlatformUtf8ToWide(std::string(text, static_cast<size_t>(length))));
        XQMW_DEBUG(L"Abort message received for task " << taskId << L" with reason '" << reason << L"'");
    }
    return result != 0;
}

void XQMW_QMWClient::FinishTask(int32_t taskId, XTRM_JobTicket& ticket, bool success)
{
    XQMW_VERBOSE(L"Finishing QMW task " << taskId << (success ? L" successfully" : L" with failure status"));
    if (m_standalone) {
        XQMW_VERBOSE(L"Standalone QMW client--skipping finish task");
        return;
    }
    XQMW_DEBUG(L"Finishing task");
    // GetJTHandle brings the ticket's values into the record first.
    CheckStatus(QMWFinishTask(m_handle, taskId, ticket.GetJTHandle(), success ? 0 : 1), XQMW_MSG_COORDINATOR_TASK);
}

void XQMW_QMWClient::ShutDown(bool restart)
{
    if (m_standalone) {
        XQMW_VERBOSE(L"Standalone QMW client--skipping client shutdown");
        return;
    }
    XQMW_DEBUG(L"Shutting down QMW communications");
    if (restart) {
        QMWRestart(m_handle);
    } else {
        QMWShutDown(m_handle);
    }
    m_port = 0;
    m_commId = 0;
}

void XQMW_QMWClient::StopTakingTasks()
{
    if (m_stopTakingTasks.exchange(true) || m_standalone || m_handle == 0) {
        return;
    }
    XQMW_DEBUG(L"No more tasks are taken");
    QMWWithdrawNextTask(m_handle);
}
