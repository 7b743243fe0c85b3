#pragma once
// The process's one application object: its run sequence (Start, Main,
// Stop) and exit code, console control events, the executable's version
// record, priority and privileges.
#include <cstdint>
#include <set>
#include <string>

#include "LCMN/LCMN_CriticalSection.h"
#include "LCMN/LCMN_FileVersionInfo.h"
#include "rwtools/RWWString.h"
#include "win32/Win32Types.h"

class APPL_Application {
public:
    // The arguments are kept, not copied. The object becomes the process's
    // application; the version record is read from the executable.
    APPL_Application(int argc, char** argv);
    virtual ~APPL_Application();
    APPL_Application(const APPL_Application&) = delete;
    APPL_Application& operator=(const APPL_Application&) = delete;

    // The start banner; 0.
    virtual int32_t Start();
    // 1 (a program supplies its own).
    virtual int32_t Main(int argc, wchar_t** argv);
    virtual int32_t Main(int argc, char** argv);
    // The stop message; 0.
    virtual int32_t Stop();
    // Runs on the console control thread. The default handles event 5 and
    // reports every other event, answering FALSE (the default action).
    virtual BOOL OnConsoleControlEvent(DWORD event);

    // Start, then Main (unless Start failed), then Stop (unless Start
    // failed). The result is Start's non-zero result, else Main's non-zero
    // result, else Stop's; an exception escaping Start or Main gives 1
    // after Stop has run; one escaping Stop gives 1. Exceptions are
    // reported, never passed on.
    int32_t Run();

    int GetArgc() const { return m_argc; }
    char** GetArgv() const { return m_argv; }
    const LCMN_FileVersionInfo& GetVersionInfo() const { return m_versionInfo; }

    // Throws COMN_Win32Exception "SetConsoleCtrlHandler" on failure.
    void SetConsoleHandler(bool install);
    // 0, or the Win32 error (logged).
    DWORD SetPriorityClass(DWORD priorityClass);
    // Enables the privilege and records it when that succeeded; answers
    // AdjustPrivilege's result.
    DWORD EnablePrivilege(const wchar_t* name);
    // Disables the privilege and forgets it when that succeeded; answers
    // AdjustPrivilege's result.
    DWORD DisablePrivilege(const wchar_t* name);
    // 0, or the Win32 error of the step that failed (logged); a privilege
    // the process may not hold gives ERROR_NOT_ALL_ASSIGNED.
    DWORD AdjustPrivilege(const wchar_t* name, bool enable);
    bool IsPrivilegeEnabled(const wchar_t* name) const;
    // Gives unused memory back to the system.
    void TrimWorkingSet();

    static APPL_Application* GetApplication();
    // One line on standard output (UTF-8), flushed.
    static void WriteConsoleLine(const RWWString& text);
    // The process exit status of a run's result, logged: the result when it
    // lies in 0 to 255, else 1 (the system keeps 8 bits).
    static int ExitStatus(int32_t result);

protected:
    // 0: Main gets the narrow arguments, 1 the wide ones.
    int32_t m_argvType = 0;
    wchar_t** m_wargv = nullptr;

private:
    void ReadVersionInfo();

    std::set<std::wstring> m_enabledPrivileges;
    mutable LCMN_CriticalSection m_lock;
    int m_argc;
    char** m_argv;
    LCMN_FileVersionInfo m_versionInfo;
};
