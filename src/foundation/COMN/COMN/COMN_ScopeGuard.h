#pragma once
// Runs a clean-up on every way out of a scope, unless the scope dismisses
// it on the way that needs none (its success):
//     COMN_ScopeGuard abort([&] { saveSet.AbortUnfinishedFiles(); });
//     ...
//     abort.Dismiss();
// The clean-up must not throw.
#include <utility>

template <class CleanUp>
class COMN_ScopeGuard {
public:
    explicit COMN_ScopeGuard(CleanUp cleanUp) : m_cleanUp(std::move(cleanUp)) {}
    ~COMN_ScopeGuard()
    {
        if (m_armed) {
            m_cleanUp();
        }
    }
    COMN_ScopeGuard(const COMN_ScopeGuard&) = delete;
    COMN_ScopeGuard& operator=(const COMN_ScopeGuard&) = delete;

    void Dismiss() { m_armed = false; }

private:
    CleanUp m_cleanUp;
    bool m_armed = true;
};
