#include "LCMN/LCMN_ExitCallbackRegistry.h"

#include "LCMN/LCMN_CriticalSectionLock.h"

namespace {
// Set once the registry has been destroyed; static storage outlives it.
bool g_registryGone = false;
}  // namespace

LCMN_ExitCallbackRegistry& LCMN_ExitCallbackRegistry::Instance()
{
    static LCMN_ExitCallbackRegistry registry;
    return registry;
}

LCMN_ExitCallbackRegistry::~LCMN_ExitCallbackRegistry()
{
    RunAll();
    g_registryGone = true;
}

void LCMN_ExitCallbackRegistry::Register(LCMN_ExitCallback callback, void* userData)
{
    LCMN_CriticalSectionLock lock(m_lock);
    m_entries.push_front({callback, userData});
}

void LCMN_ExitCallbackRegistry::RunAll()
{
    LCMN_CriticalSectionLock lock(m_lock);
    while (!m_entries.empty()) {
        // Taken off before the call, so that an entry the callback registers
        // runs next and this one never runs twice.
        Entry entry = m_entries.front();
        m_entries.pop_front();
        if (entry.callback != nullptr) {
            try {
                entry.callback(entry.userData);
            } catch (...) {
            }
        }
    }
}

void LCMN_RegisterExitCallback(LCMN_ExitCallback callback, void* userData)
{
    if (!g_registryGone) {
        LCMN_ExitCallbackRegistry::Instance().Register(callback, userData);
    }
}
