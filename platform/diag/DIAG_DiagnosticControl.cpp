/*
 * Resolves a module's debug and trace levels from environment variables and caches them. The
 * constructor only stores names and defaults; the first query of a level goes through Level to
 * ReadLevel, and later ones use the stored number. Changing a variable after that has no effect on
 * a cached level.
 */
#include "diag/DIAG_DiagnosticControl.h"

#include <cstdlib>

namespace {
constexpr int kUnread = -1;
}

DIAG_DiagnosticControl::DIAG_DiagnosticControl(const char* moduleName, const char* debugSwitch,
                                               const char* traceEnterSwitch,
                                               const char* traceLeaveSwitch, int debugDefault,
                                               int traceEnterDefault, int traceLeaveDefault)
    : m_module(moduleName ? moduleName : ""),
      m_debugSwitch(debugSwitch ? debugSwitch : ""),
      m_enterSwitch(traceEnterSwitch ? traceEnterSwitch : ""),
      m_leaveSwitch(traceLeaveSwitch ? traceLeaveSwitch : ""),
      m_defaults{debugDefault, traceEnterDefault, traceLeaveDefault},
      m_levels{kUnread, kUnread, kUnread}
{
}

DIAG_DiagnosticControl::~DIAG_DiagnosticControl() = default;

int DIAG_DiagnosticControl::ReadLevel(const std::string& switchName, int fallback)
{
    const char* value = switchName.empty() ? nullptr : std::getenv(switchName.c_str());
    if (value == nullptr || *value == '\0') {
        // An unnamed, unset or empty switch falls through to the shared variable, and then to the
        // default.
        value = std::getenv("VELMO_DIAG_DEBUG");
    }
    if (value == nullptr || *value == '\0') {
        return fallback;
    }
    // Text that is not a number gives 0, which switches the output off instead of choosing the
    // default.
    return std::atoi(value);
}

int DIAG_DiagnosticControl::Level(int which, const std::string& switchName) const
{
    int level = m_levels[which].load(std::memory_order_relaxed);
    if (level == kUnread) {
        level = ReadLevel(switchName, m_defaults[which]);
        m_levels[which].store(level, std::memory_order_relaxed);
    }
    return level;
}

int DIAG_DiagnosticControl::debugLevel() const { return Level(0, m_debugSwitch); }

bool DIAG_DiagnosticControl::isTraceEnterEnabled() const { return Level(1, m_enterSwitch) >= 1; }

bool DIAG_DiagnosticControl::isTraceLeaveEnabled() const { return Level(2, m_leaveSwitch) >= 1; }
