#pragma once
// Functions run once at process exit, during static destruction (after
// main returns or exit is called; not after LCMN_TerminateProcess), the
// last registered first. A callback that throws does not stop the others.
#include <deque>

#include "LCMN/LCMN_CriticalSection.h"

typedef void (*LCMN_ExitCallback)(void* userData);

// A callback registered while the callbacks run runs next; one registered
// after they have run is dropped (the process is ending).
void LCMN_RegisterExitCallback(LCMN_ExitCallback callback, void* userData);

class LCMN_ExitCallbackRegistry {
public:
    static LCMN_ExitCallbackRegistry& Instance();
    ~LCMN_ExitCallbackRegistry();
    LCMN_ExitCallbackRegistry(const LCMN_ExitCallbackRegistry&) = delete;
    LCMN_ExitCallbackRegistry& operator=(const LCMN_ExitCallbackRegistry&) = delete;

    void Register(LCMN_ExitCallback callback, void* userData);
    // Runs and removes every entry, front first.
    void RunAll();

private:
    LCMN_ExitCallbackRegistry() = default;

    struct Entry {
        LCMN_ExitCallback callback;
        void* userData;
    };
    LCMN_CriticalSection m_lock;
    std::deque<Entry> m_entries;
};
