#pragma once
// The debug switches of one module. Each switch is read once, on first use,
// from the environment variable of its name ("XTRM_diagDebug", say), whose
// value is a level: 1 enables debug output, 2 verbose output, 3 and more
// structure dumps. VELMO_DIAG_DEBUG sets the level of every module that has
// no switch of its own.
#include <atomic>
#include <string>

class DIAG_DiagnosticControl {
public:
    DIAG_DiagnosticControl(const char* moduleName, const char* debugSwitch,
                           const char* traceEnterSwitch, const char* traceLeaveSwitch,
                           int debugDefault, int traceEnterDefault, int traceLeaveDefault);
    ~DIAG_DiagnosticControl();

    bool isDebugEnabled() const { return debugLevel() >= 1; }
    bool isDebugVerbose() const { return debugLevel() >= 2; }
    int debugLevel() const;
    bool isTraceEnterEnabled() const;
    bool isTraceLeaveEnabled() const;
    const std::string& moduleName() const { return m_module; }

private:
    static int ReadLevel(const std::string& switchName, int fallback);
    int Level(int which, const std::string& switchName) const;
    std::string m_module;
    std::string m_debugSwitch;
    std::string m_enterSwitch;
    std::string m_leaveSwitch;
    int m_defaults[3];
    mutable std::atomic<int> m_levels[3];
};
