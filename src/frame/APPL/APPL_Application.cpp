#include "APPL/APPL_Application.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include "APPL/APPL_Diagnostics.h"
#include "APPL/APPL_ExceptionReporting.h"
#include "COMN/COMN_MessageText.h"
#include "COMN/COMN_Win32Exception.h"
#include "LCMN/LCMN_CriticalSectionLock.h"
#include "LCMN/LCMN_ExceptionInfo.h"
#include "diag/DIAG_LogMessage.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32ConsoleControl.h"
#include "win32/Win32Debug.h"
#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Privileges.h"
#include "win32/Win32Process.h"
#include "win32/Win32ProcessControl.h"
#include "win32/Win32Security.h"

namespace {

const wchar_t kFile[] = L"APPL_Application";

// Fail critical errors, no fault error box, no alignment-fault exceptions,
// no open-file error box.
constexpr UINT kErrorMode = 0x8007;
constexpr DWORD kLogoffEvent = 5;

std::atomic<APPL_Application*> s_application{nullptr};

BOOL ConsoleRoutine(DWORD event)
{
    APPL_Application* application = s_application.load();
    return application != nullptr ? application->OnConsoleControlEvent(event) : FALSE;
}

RWWString SystemText(DWORD error)
{
    RWWString text;
    COMN_GetSystemMessage(error, text);
    return text;
}

void Log(char category, int line, const std::wstring& text)
{
    DIAG_LogMessage entry(category, nullptr, kFile, line);
    entry.stream() << text;
    entry.log();
}

void ReportCurrentException() { LCMN_ExceptionInfo(LCMN_GetCurrentExceptionPointers()).PrintDetails(); }

// Closes a token handle on every path.
class TokenHandle {
public:
    ~TokenHandle()
    {
        if (m_handle != nullptr) {
            CloseHandle(m_handle);
        }
    }
    HANDLE* operator&() { return &m_handle; }
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle = nullptr;
};

}  // namespace

APPL_Application::APPL_Application(int argc, char** argv) : m_argc(argc), m_argv(argv)
{
    s_application = this;
    ReadVersionInfo();
}

APPL_Application::~APPL_Application()
{
    APPL_Application* self = this;
    s_application.compare_exchange_strong(self, nullptr);
}

void APPL_Application::ReadVersionInfo()
{
    WCHAR path[261] = {};
    if (GetModuleFileNameW(nullptr, path, 261) == 0) {
        DWORD error = GetLastError();
        Log('W', __LINE__,
            L"Error " + std::to_wstring(error) + L" retrieving module file name: " + SystemText(error).std());
        return;
    }
    if (!m_versionInfo.Read(RWWString(path))) {
        DWORD error = GetLastError();
        Log('W', __LINE__,
            L"Error " + std::to_wstring(error) + L" retrieving version information: " + SystemText(error).std());
    }
}

int32_t APPL_Application::Start()
{
    const LCMN_FileVersionInfo& info = m_versionInfo;
    Log('i', __LINE__, L"The " + info.GetFileDescription().std() + L" is starting.");
    WriteConsoleLine(info.GetFileDescription() + L" " + info.GetProductVersion());
    time_t stamp = static_cast<time_t>(info.GetLinkTimeStamp());
    char buffer[64] = {};
    std::string built = ctime_r(&stamp, buffer) != nullptr ? buffer : "";
    if (!built.empty() && built.back() == '\n') {
        built.pop_back();
    }
    WriteConsoleLine(info.GetFileDescription() + L" (Build " + info.GetFileVersion() + L" - " +
                     RWWString(PlatformUtf8ToWide(built)) + L") " + info.GetProductName() + L" v" +
                     info.GetProductVersion());
    WriteConsoleLine(info.GetLegalCopyright());
    return 0;
}

int32_t APPL_Application::Main(int, wchar_t**) { return 1; }

int32_t APPL_Application::Main(int, char**) { return 1; }

int32_t APPL_Application::Stop()
{
    Log('i', __LINE__, L"The " + m_versionInfo.GetFileDescription().std() + L" is stopping.");
    return 0;
}

BOOL APPL_Application::OnConsoleControlEvent(DWORD event)
{
    if (event == kLogoffEvent) {
        return TRUE;
    }
    wchar_t text[256] = {};
    std::swprintf(text, 255, L"Console control event %08X detected\n", static_cast<unsigned>(event));
    OutputDebugStringW(text);
    std::string narrow = PlatformWideToUtf8(text);
    PlatformWriteAll(2, narrow);
    Log('W', __LINE__, text);
    return FALSE;
}

int32_t APPL_Application::Run()
{
    APPL_InstallExceptionReporting();
    SetUnhandledExceptionFilter(&LCMN_ExceptionInfo::UnhandledExceptionFilter);
    int32_t result = 0;
    try {
        _set_error_mode(_OUT_TO_STDERR);
        SetErrorMode(kErrorMode);
        SetConsoleHandler(true);
        result = Start();
        if (result != 0) {
            return result;
        }
        if (m_argvType == 0) {
            result = Main(m_argc, m_argv);
        } else if (m_argvType == 1) {
            result = Main(m_argc, m_wargv);
        } else {
            Log('E', __LINE__, L"unexpected value for m_argvType. ");
        }
    } catch (...) {
        ReportCurrentException();
        result = 1;
    }
    // Stop runs after a failed Main too, so that clean-up and the
    // farewell to the coordinator are not skipped; Main's result stays.
    try {
        int32_t stopped = Stop();
        if (result == 0) {
            result = stopped;
        }
    } catch (...) {
        ReportCurrentException();
        result = 1;
    }
    return result;
}

void APPL_Application::SetConsoleHandler(bool install)
{
    if (!SetConsoleCtrlHandler(&ConsoleRoutine, install ? TRUE : FALSE)) {
        throw COMN_Win32Exception(static_cast<int32_t>(GetLastError()), L"SetConsoleCtrlHandler", kFile, __LINE__);
    }
}

DWORD APPL_Application::SetPriorityClass(DWORD priorityClass)
{
    if (::SetPriorityClass(GetCurrentProcess(), priorityClass)) {
        return 0;
    }
    DWORD error = GetLastError();
    Log('E', __LINE__, L"Unable to change priority class, error = " + std::to_wstring(error));
    return error;
}

DWORD APPL_Application::EnablePrivilege(const wchar_t* name)
{
    LCMN_CriticalSectionLock hold(m_lock);
    DWORD result = AdjustPrivilege(name, true);
    if (result == 0) {
        m_enabledPrivileges.insert(name);
    }
    return result;
}

DWORD APPL_Application::DisablePrivilege(const wchar_t* name)
{
    LCMN_CriticalSectionLock hold(m_lock);
    DWORD result = AdjustPrivilege(name, false);
    if (result == 0) {
        m_enabledPrivileges.erase(name);
    }
    return result;
}

bool APPL_Application::IsPrivilegeEnabled(const wchar_t* name) const
{
    LCMN_CriticalSectionLock hold(m_lock);
    return m_enabledPrivileges.count(name) > 0;
}

DWORD APPL_Application::AdjustPrivilege(const wchar_t* name, bool enable)
{
    TokenHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        DWORD error = GetLastError();
        Log('E', __LINE__,
            L"Can not get process token. Error = " + std::to_wstring(error) + L" Win32 message = " +
                SystemText(error).std() +
                L" Continuing execution but operations will not be successful under all circumstances");
        return error;
    }
    TOKEN_PRIVILEGES privileges{};
    if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) {
        DWORD error = GetLastError();
        Log('E', __LINE__,
            L"Can not look up privilege. Error = " + std::to_wstring(error) + L" Win32 message = " +
                SystemText(error).std() + L"Privilege '" + name + L"' not valid for owner of process. Continuing...");
        return error;
    }
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    BOOL adjusted = AdjustTokenPrivileges(token.get(), FALSE, &privileges, sizeof(privileges), nullptr, nullptr);
    DWORD error = GetLastError();
    // The system answers TRUE with ERROR_NOT_ALL_ASSIGNED when the process
    // may not hold the privilege: that is a failure too.
    if (!adjusted || error != ERROR_SUCCESS) {
        Log('E', __LINE__,
            L"Can not adjust privilege. Error = " + std::to_wstring(error) + L" Win32 message = " +
                SystemText(error).std() + L"Could not change privilege " + name + L". Continuing...");
        return error;
    }
    if (APPL_DiagnosticControl().debugLevel() >= 2) {
        Log('i', __LINE__, std::wstring(L"Privilege ") + name + (enable ? L" enabled." : L" disabled."));
    }
    return 0;
}

void APPL_Application::TrimWorkingSet()
{
    SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

APPL_Application* APPL_Application::GetApplication() { return s_application.load(); }

void APPL_Application::WriteConsoleLine(const RWWString& text)
{
    std::string line = PlatformWideToUtf8(text.std()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

int APPL_Application::ExitStatus(int32_t result)
{
    int status = result >= 0 && result <= 255 ? result : 1;
    Log('i', __LINE__, L"Exit code " + std::to_wstring(result) + L", process exit status " + std::to_wstring(status));
    return status;
}
