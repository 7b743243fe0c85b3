#include "XQMW/XQMW_Application.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "COMN/COMN_Exception.h"
#include "GLIB/GLIB_Exception.h"
#include "HPRP/HPRP_FormattedDetailMessage.h"
#include "LCMN/LCMN_DebugLog.h"
#include "XQMW/XQMW_Diagnostics.h"
#include "XQMW/XQMW_Messages.h"
#include "diag/DIAG_Assert.h"
#include "diag/DIAG_LogMessage.h"
#include "private/iXQMW_Log.h"
#include "private/iXQMW_Settings.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32ConsoleControl.h"
#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Wait.h"

namespace {

const wchar_t kFile[] = L"XQMW_Application";
const wchar_t kDefaultSubkey[] = L"DefaultQMWConfig";

#define XQMW_VERBOSE(...) LCMN_DEBUG_LOG(XQMW_DiagnosticControl(), LCMN_DebugVerbose, kFile, __LINE__, __VA_ARGS__)

bool Debugging() { return XQMW_DiagnosticControl().debugLevel() >= LCMN_DebugEnabled; }

void Log(char category, int line, const std::wstring& text) { iXQMW_Log(category, kFile, line, text); }

// Logged and written on the console.
void Tell(char category, int line, const std::wstring& text) { iXQMW_Tell(category, kFile, line, text); }

RWWString Wide(const char* text) { return RWWString(PlatformUtf8ToWide(text != nullptr ? text : "")); }

// A decimal whole number from low to high, all of the text.
bool WholeNumber(const char* text, long low, long high)
{
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

// Why the coordinator's command line cannot be used; empty when it can.
std::string CoordinatorArgumentFault(const std::vector<char*>& arguments)
{
    if (!WholeNumber(arguments[2], 1, 65535)) {
        return std::string("the coordinator's port '") + arguments[2] + "' is not a number from 1 to 65535";
    }
    if (!WholeNumber(arguments[3], INT32_MIN, INT32_MAX)) {
        return std::string("the communication id '") + arguments[3] + "' is not a whole number";
    }
    return std::string();
}

// Why a command line that is not the coordinator's cannot be used; empty
// when it is "-s" with at least a ticket and a service.
std::string StandaloneArgumentFault(const std::vector<char*>& arguments)
{
    const size_t count = arguments.size();
    const std::string first = count > 1 ? arguments[1] : "";
    if (count == 1) {
        return "no arguments";
    }
    if (first != "-s" && first[0] == '-') {
        return "unknown option " + first;
    }
    if (first != "-s") {
        return std::to_string(count - 1) +
               " arguments: the coordinator's command line has five, a stand-alone one starts with -s";
    }
    if (count < 4) {
        return "-s takes a job ticket and a service";
    }
    return std::string();
}

// The arguments without "-VESKconfig NAME" and "-ORB<option> VALUE" pairs.
std::vector<char*> CountedArguments(int argc, char** argv)
{
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        bool pair = i > 0 && (std::strcmp(argv[i], "-VESKconfig") == 0 || std::strncmp(argv[i], "-ORB", 4) == 0);
        if (pair) {
            ++i;
            continue;
        }
        arguments.push_back(argv[i]);
    }
    return arguments;
}

// "Vesk QMW" and the build date ("Nov 28 2005").
RWWString Banner()
{
    std::string date = __DATE__;
    if (date.size() > 4 && date[4] == ' ') {
        date.erase(4, 1);
    }
    return RWWString(L"Vesk QMW ") + Wide(date.c_str());
}

}  // namespace

XQMW_Application::XQMW_Application(int argc, char** argv)
    : APPL_CorbaApplication(argc, argv), m_arguments(CountedArguments(argc, argv)), m_banner(Banner()),
      m_standalone(!(m_arguments.size() == 6 && std::strcmp(m_arguments[1], "-s") != 0)), m_client(*this, m_standalone)
{
    XQMW_VERBOSE(L"Process '" << Wide(argc > 0 ? argv[0] : "") << L"' started with parameters: ");
    for (int i = 1; i < argc; ++i) {
        XQMW_VERBOSE(Wide(argv[i]) << L" ");
    }
    if (!m_standalone && std::strcmp(m_arguments[5], ":restart") == 0) {
        m_restarted = true;
        if (Debugging()) {
            Tell('d', __LINE__, Wide(m_arguments[0]).std() + L" re-starting after a crash or voluntary shutdown.");
        }
    }
}

XQMW_Application::~XQMW_Application()
{
    if (m_quitNowRequestedEvent != nullptr) {
        CloseHandle(m_quitNowRequestedEvent);
    }
}

int32_t XQMW_Application::QuitNow()
{
    if (m_quitNowRequestedEvent == nullptr) {
        DIAG_OnAssertFailure(L"m_quitNowRequestedEvent != 0", nullptr, kFile, __LINE__);
        return 0;
    }
    SetEvent(m_quitNowRequestedEvent);
    return 0;
}

std::vector<RWWString> XQMW_Application::UsageLines()
{
    if (m_serviceNames.empty()) {
        GetServiceNames(m_serviceNames);
    }
    const RWWString program = Wide(m_arguments[0]);
    std::vector<RWWString> lines = {
        L"Usage: " + program + L" -s JT1 service1 [... JTn servicen] [config registry subkey] ",
        L"       " + program + L" HOST PORT COMMID SUBKEY|NONE :restart|-    (started by the coordinator)",
        L"Services provided by this QMW are: "};
    for (const RWWString& service : m_serviceNames) {
        lines.push_back(L"  " + service);
    }
    return lines;
}

void XQMW_Application::Usage()
{
    for (const RWWString& line : UsageLines()) {
        WriteConsoleLine(line);
    }
}

int XQMW_Application::CheckCommandLine()
{
    const std::string reason =
        m_standalone ? StandaloneArgumentFault(m_arguments) : CoordinatorArgumentFault(m_arguments);
    if (reason.empty()) {
        return kRunTasks;
    }
    const std::string first = m_arguments.size() > 1 ? m_arguments[1] : "";
    if (first == "--help" || first == "-h") {
        Usage();
        return 0;
    }
    std::string text = PlatformWideToUtf8(Wide(m_arguments[0]).std()) + ": " + reason + "\n";
    for (const RWWString& line : UsageLines()) {
        text += PlatformWideToUtf8(line.std()) + "\n";
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    return 2;
}

RWWString XQMW_Application::GetConfigSubkey(const RWWString& defaultSubkey)
{
    size_t count = m_arguments.size();
    return count > 4 && count % 2 == 1 ? Wide(m_arguments[count - 1]) : defaultSubkey;
}

int32_t XQMW_Application::InitBeforeConnectToCoord()
{
    XQMW_VERBOSE(L"Calling QMW base class implementation of InitBeforeConnectToCoord");
    return 0;
}

void XQMW_Application::InitAfterConnectToCoord(RWWString&)
{
    XQMW_VERBOSE(L"Calling QMW base class implementation of InitAfterConnectToCoord");
}

int32_t XQMW_Application::CleanupBeforeCoordDisconnect()
{
    XQMW_VERBOSE(L"Calling QMW base class implementation of CleanupBeforeCoordDisconnect");
    return 0;
}

int32_t XQMW_Application::CleanupAfterCoordDisconnect()
{
    XQMW_VERBOSE(L"Calling QMW base class implementation of CleanupAfterCoordDisconnect");
    return 0;
}

uint32_t XQMW_Application::GetAutoRestartCount()
{
    DWORD count = 0;
    try {
        iXQMW_ReadSetting(m_registryPath, L"AutoRestartCount", count, 0,
                          L"Stop QMW after this many tasks have been processed.");
    } catch (const COMN_Exception& e) {
        std::wostringstream report;
        e.PrintW(report);
        Log('E', __LINE__,
            L"Caught COMN_Exception while fetching \"AutoRestartCount\" from the registry; " + report.str());
        count = 0;
    }
    return count;
}

BOOL XQMW_Application::OnConsoleControlEvent(DWORD event)
{
    XQMW_VERBOSE(L"Console control event " << event << L" received");
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
        event == CTRL_SHUTDOWN_EVENT) {
        StopTakingTasks();
    }
    return TRUE;
}

void XQMW_Application::StopTakingTasks() { m_client.StopTakingTasks(); }

void XQMW_Application::BuildRegistryPath()
{
    RWWString shortName;
    GetShortName(shortName);
    if (shortName.isNull()) {
        DIAG_OnAssertFailure(L"!m_sQMWRegistryPath.isNull()", nullptr, kFile, __LINE__);
    }
    RWWString subkey = kDefaultSubkey;
    if (m_standalone) {
        subkey = GetConfigSubkey(kDefaultSubkey);
    } else if (std::strcmp(m_arguments[4], "NONE") != 0) {
        subkey = Wide(m_arguments[4]);
    }
    m_registryPath = shortName + L"\\" + subkey;
    XQMW_VERBOSE(L"Registry path for QMW configuration is " << m_registryPath);
}

int32_t XQMW_Application::ReadStartSettings()
{
    const wchar_t* reading = L"SleepTime";
    try {
        std::wstring program = Wide(m_arguments[0]).std();
        DWORD sleepTime = 0;
        iXQMW_ReadSetting(m_registryPath, reading, sleepTime, 0, L"Sleep for this many seconds before starting.");
        if (sleepTime != 0) {
            Tell('W', __LINE__, program + L" sleeping for " + std::to_wstring(sleepTime) + L" seconds");
            Sleep(sleepTime * 1000);
            Tell('W', __LINE__, program + L" waking up");
        }
        m_remainingTasks = GetAutoRestartCount();
        m_autoStop = m_remainingTasks != 0;
        if (Debugging()) {
            Tell('d', __LINE__,
                 m_autoStop ? program + L" will auto-stop after " + std::to_wstring(m_remainingTasks) + L" tasks."
                            : program + L" will not auto-stop.");
        }
        reading = L"QuitNowWaitPeriod";
        DWORD waitPeriod = 15;
        iXQMW_ReadSetting(m_registryPath, reading, waitPeriod, 15,
                          L"A QMW Quit-Now command will wait this many seconds before terminating the QMW.");
        m_quitNowWaitPeriod = waitPeriod;
        if (Debugging()) {
            Tell('d', __LINE__,
                 program + L" will wait for " + std::to_wstring(waitPeriod) +
                     L" seconds before terminating QMW after quit-now command.");
        }
        reading = L"TaskStartDelay";
        DWORD delay = 0;
        iXQMW_ReadSetting(m_registryPath, reading, delay, 0, L"Delay for this many seconds before starting each task.");
        if (delay != 0) {
            m_taskStartDelay = static_cast<int32_t>(delay);
            Tell('W', __LINE__,
                 program + L" will DELAY for " + std::to_wstring(delay) +
                     L" seconds before starting each task, due to the presence of the value \"TaskStartDelay\".");
        }
        reading = L"DeleteScratchFolder";
        DWORD deleteScratch = 1;
        iXQMW_ReadSetting(m_registryPath, reading, deleteScratch, 1, L"Delete QMW Scratch Folder (TRUE/FALSE)");
        m_deleteScratchFolder = deleteScratch != 0;
    } catch (...) {
        Tell('E', __LINE__, XQMW_ErrorText(XQMW_MSG_REGISTRY_ENTRY).std() + reading);
        return XQMW_MSG_REGISTRY_ENTRY;
    }
    return 0;
}

int32_t XQMW_Application::ReadConfiguration()
{
    RWWString defaultName;
    GetDefaultName(defaultName);
    m_serviceNames.clear();
    GetServiceNames(m_serviceNames);
    if (defaultName.isNull()) {
        DIAG_OnAssertFailure(L"!defaultQMWName.isNull()", nullptr, kFile, __LINE__);
    }
    if (m_serviceNames.empty()) {
        DIAG_OnAssertFailure(L"!m_QMWServiceNames.isEmpty()", nullptr, kFile, __LINE__);
    }
    const wchar_t* reading = L"QMWName";
    try {
        iXQMW_ReadSetting(m_registryPath, reading, m_qmwName, defaultName);
        XQMW_VERBOSE(L"QMW name:  " << m_qmwName);
        reading = L"QMWServiceNamePrefix";
        iXQMW_ReadSetting(m_registryPath, reading, m_serviceNamePrefix, RWWString());
        XQMW_VERBOSE(L"QMW service name prefix:  " << m_serviceNamePrefix);
        XQMW_VERBOSE(L"QMW service names:  ");
        for (const RWWString& service : m_serviceNames) {
            if (service.isNull()) {
                DIAG_OnAssertFailure(L"!m_QMWServiceNames[i].isNull()", nullptr, kFile, __LINE__);
            }
            XQMW_VERBOSE(L"Service name:  " << service);
        }
        reading = L"ScratchPath";
        iXQMW_ReadSetting(m_registryPath, reading, m_scratchPath, RWWString());
    } catch (...) {
        Tell('E', __LINE__, XQMW_ErrorText(XQMW_MSG_REGISTRY_ENTRY).std() + reading);
        return XQMW_MSG_REGISTRY_ENTRY;
    }
    return 0;
}

int32_t XQMW_Application::Start()
{
    // Exception reports give the catalogue's text of their code.
    HPRP_InstallMessageTexts();
    APPL_CorbaApplication::Start();
    InitORB(GetArgc(), GetArgv(), true, nullptr);
    Tell('i', __LINE__, m_banner.std());
    BuildRegistryPath();
    if (int32_t result = ReadStartSettings(); result != 0) {
        return result;
    }
    if (int32_t result = ReadConfiguration(); result != 0) {
        return result;
    }
    if (m_arguments.size() < 4) {
        Usage();
        Log('E', __LINE__, XQMW_ErrorText(XQMW_MSG_NO_PARAMETERS).std());
        return XQMW_MSG_NO_PARAMETERS;
    }
    SetConsoleHandler(true);
    XQMW_VERBOSE(L"Initializing QMW");
    RWWString processName;
    RWWString host;
    int32_t port = 0;
    int32_t commId = 0;
    if (!m_standalone) {
        processName = Wide(m_arguments[0]);
        host = Wide(m_arguments[1]);
        port = std::atoi(m_arguments[2]);
        commId = std::atoi(m_arguments[3]);
        if (port < 0) {
            Tell('E', __LINE__, XQMW_ErrorText(XQMW_MSG_INVALID_BACKCHANNEL).std() + Wide(m_arguments[2]).std());
            return XQMW_MSG_INVALID_BACKCHANNEL;
        }
    }
    m_quitNowRequestedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_quitNowRequestedEvent == nullptr) {
        Log('E', __LINE__,
            L"Unable to create \"quit now!\" event in XQMW_Application::Main. Exiting QMW. Win32 Error code = " +
                std::to_wstring(GetLastError()));
        return 1;
    }
    if (int32_t result = InitBeforeConnectToCoord(); result != 0) {
        Tell('E', __LINE__, L"Pre-connection initialization failed with return code " + std::to_wstring(result));
        return result;
    }
    XQMW_VERBOSE(m_qmwName << L" connecting to Coordinator");
    try {
        m_client.ConnectToCoord(host, port, processName, m_qmwName, commId);
    } catch (const COMN_Exception& e) {
        Tell('E', __LINE__,
             L"Error connecting to Rerurid Coordinator:  " + std::to_wstring(e.GetCode()) + L" " + e.GetText());
        return e.GetCode();
    }
    RWWString bootFailure;
    try {
        InitAfterConnectToCoord(bootFailure);
        m_client.InitComm(m_qmwName, bootFailure, m_serviceNames, m_serviceNamePrefix, m_restarted);
    } catch (const COMN_Exception& e) {
        Tell('E', __LINE__,
             L"Error starting QMW services with Coordinator: " + std::to_wstring(e.GetCode()) + L" " + e.GetText());
        return e.GetCode();
    }
    if (m_standalone && !bootFailure.isNull()) {
        Tell('E', __LINE__, XQMW_ErrorText(XQMW_MSG_STANDALONE_INIT).std());
        return XQMW_MSG_STANDALONE_INIT;
    }
    if (Debugging()) {
        Log('d', __LINE__, m_qmwName.std() + L" booted");
    }
    return 0;
}

int32_t XQMW_Application::Stop()
{
    CleanupBeforeCoordDisconnect();
    XQMW_VERBOSE(L"Shutting down QMW connection to Coordinator");
    m_client.ShutDown(m_restartRequested);
    CleanupAfterCoordDisconnect();
    return 0;
}
