// What a program reports about a running task: status, task messages,
// operator messages, dynamic parameters and the check for an abort.
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Guid.h"
#include "HPRP/HPRP_FormattedDetailMessage.h"
#include "LCMN/LCMN_DebugLog.h"
#include "XGEN/XGEN_Collectable.h"
#include "XGEN/XGEN_DynamicParamUpdateMessage.h"
#include "XGEN/XGEN_TaskMessageData.h"
#include "XQMW/XQMW_Application.h"
#include "XQMW/XQMW_Diagnostics.h"
#include "diag/DIAG_LogMessage.h"
#include "private/iXQMW_Log.h"
#include "win32/Win32CodePage.h"

namespace {

const wchar_t kFile[] = L"XQMW_Application";
constexpr int32_t kTaskMessageCode = 1999;
constexpr int32_t kDynamicParamCode = 1998;

#define XQMW_VERBOSE(...) LCMN_DEBUG_LOG(XQMW_DiagnosticControl(), LCMN_DebugVerbose, kFile, __LINE__, __VA_ARGS__)
#define XQMW_DEBUG(...) LCMN_DEBUG_LOG(XQMW_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__, __VA_ARGS__)

// Serialises the dynamic-parameter updates of the process.
std::mutex& DynamicParamLock()
{
    static auto* lock = new std::mutex();  // lives past static destruction
    return *lock;
}

void Log(char category, int line, const std::wstring& text) { iXQMW_Log(category, kFile, line, text); }

// Stand-alone, the programs send a message for its own object and then the
// same for the system object (the coordinator's log of them). The console
// and the log take it once: a message for the system object is not logged
// when it repeats the code and parameters of the message logged last for
// its task. The last message per task, for one application per process.
bool RepeatsForTheSystemObject(int32_t taskId, const XGEN_TaskMessageData& message,
                               const std::vector<RWWString>& parameters)
{
    struct Logged {
        int32_t code;
        std::vector<RWWString> parameters;
    };
    static auto* lock = new std::mutex();                       // lives past static destruction
    static auto* lastLogged = new std::map<int32_t, Logged>();  // by task
    std::lock_guard<std::mutex> hold(*lock);
    auto last = lastLogged->find(taskId);
    if (!(message.GetId() == XQMW_Application::SystemObjectId())) {
        (*lastLogged)[taskId] = Logged{message.GetCode(), parameters};
        return false;
    }
    if (last == lastLogged->end()) {
        return false;
    }
    const bool repeats = last->second.code == message.GetCode() && last->second.parameters == parameters;
    lastLogged->erase(last);
    return repeats;
}

char CategoryOf(int32_t severity)
{
    switch (severity) {
    case HPRP_SeverityInfo:
        return 'i';
    case HPRP_SeverityWarning:
        return 'W';
    default:
        return 'E';
    }
}

}  // namespace

void XQMW_Application::SetTaskStatus(int32_t taskId, const RWWString& service, int32_t percent)
{
    XQMW_VERBOSE(L"Task " << taskId << L" reporting " << percent << L"% done for service " << service);
    m_client.SetTaskStatus(taskId, service, percent);
}

void XQMW_Application::SendTaskMessage(const RWWString& service, int32_t taskId, int32_t messageClass, int32_t code,
                                       const RWWString& text)
{
    XQMW_VERBOSE(L"Task " << taskId << L" message for service '" << service << L"': " << code << L" '" << text
                          << L"', message class " << messageClass);
    m_client.TaskMessage(service, taskId, messageClass, code, text);
}

void XQMW_Application::SendTaskMessage(const RWWString& service, int32_t taskId, const XGEN_TaskMessageData& message)
{
    XQMW_VERBOSE(L"Task " << taskId << L" Velmo specific message for service '" << service << L"': "
                          << message.GetCode() << L" '");
    if (!IsStandalone()) {
        RWCString bytes;
        message.Serialize(bytes);
        m_client.TaskMessage(service, taskId, 0, kTaskMessageCode, bytes);
        return;
    }
    const std::vector<RWWString>& parameters = message.GetParams();
    if (RepeatsForTheSystemObject(taskId, message, parameters)) {
        return;
    }
    HPRP_FormattedDetailMessage formatted(static_cast<uint32_t>(message.GetCode()), parameters);
    Log(CategoryOf(formatted.GetSeverity()), __LINE__, L"SendTaskMessage: " + formatted.GetText().std());
}

const COMN_Guid& XQMW_Application::SystemObjectId()
{
    static const COMN_Guid id("66666666777777776666666677777777");
    return id;
}

void XQMW_Application::SendSystemMessage(int32_t messageClass, int32_t code, const RWWString& text)
{
    XQMW_VERBOSE(L"System message: " << code << L" '" << text << L"', message class " << messageClass);
    m_client.OpConMessage(messageClass, code, text);
}

void XQMW_Application::SendDynamicParamUpdate(const XGEN_DynamicParamUpdateMessage& message)
{
    std::lock_guard<std::mutex> hold(DynamicParamLock());
    RWCString form;
    message.AsString(form);
    std::string text = PlatformWideToUtf8(GetQMWName().std());
    text.push_back(XGEN_kFieldSeparator);
    text += form.std();
    std::wstring shown = PlatformUtf8ToWide(text);
    XQMW_VERBOSE(L"Sending Dynamic parameter update message to operator console: " << shown);
    XQMW_DEBUG(L"Dynamic Parameters Sent With Length = " << text.size());
    try {
        m_client.OpConMessage(0, kDynamicParamCode, RWCString(text));
    } catch (const COMN_Exception& e) {
        std::wostringstream report;
        e.PrintW(report);
        Log('E', __LINE__,
            L"There was a problem sending the dynamic parameter update message with length = " +
                std::to_wstring(text.size()) + L", error details: " + report.str());
        Log('W', __LINE__, L"Full dynamic param message string: " + shown);
        throw;
    }
}

bool XQMW_Application::CheckForAbort(int32_t taskId, RWWString& reason)
{
    XQMW_VERBOSE(L"Checking for abort for task " << taskId);
    bool abort = m_client.CheckForAbort(taskId, reason);
    if (abort && !reason.isNull()) {
        XQMW_DEBUG(L"Abort message received for task " << taskId << L" with reason '" << reason << L"'");
    }
    return abort;
}

void XQMW_Application::PrintTaskLine(int32_t taskId, const std::wstring& event)
{
    WriteConsoleLine(L"Task: " + std::to_wstring(taskId) + event);
}

void XQMW_Application::PrintTaskFinished(int32_t taskId, bool success)
{
    PrintTaskLine(taskId, std::wstring(L" is finished, status = ") + (success ? L"successful" : L"failed"));
}
