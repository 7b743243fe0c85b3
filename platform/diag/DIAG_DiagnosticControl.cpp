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
        value = std::getenv("VELMO_DIAG_DEBUG");
    }
    if (value == nullptr || *value == '\0') {
        return fallback;
    }
    return std::atoi(value);
}

int DIAG_DiagnosticControl::debugLevel() const
{
    int level = m_levels[0].load(std::memory_order_relaxed);
    if (level == kUnread) {
        level = ReadLevel(m_debugSwitch, m_defaults[0]);
        m_levels[0].store(level, std::memory_order_relaxed);
    }
    return level;
}

bool DIAG_DiagnosticControl::isTraceEnterEnabled() const
{
    int level = m_levels[1].load(std::memory_order_relaxed);
    if (level == kUnread) {
        level = ReadLevel(m_enterSwitch, m_defaults[1]);
        m_levels[1].store(level, std::memory_order_relaxed);
    }
    return level >= 1;
}

bool DIAG_DiagnosticControl::isTraceLeaveEnabled() const
{
    int level = m_levels[2].load(std::memory_order_relaxed);
    if (level == kUnread) {
        level = ReadLevel(m_leaveSwitch, m_defaults[2]);
        m_levels[2].store(level, std::memory_order_relaxed);
    }
    return level >= 1;
}
