#pragma once
// The observer side: remembers the dispatchers it has links in, so that its
// links go when it goes.
#include <cstddef>
#include <vector>

#include "GLIB/GLIB_MessageDispatcher.h"

class GLIB_MessageTarget {
public:
    GLIB_MessageTarget();
    // Detaches its links from every dispatcher it is listed with.
    virtual ~GLIB_MessageTarget();
    GLIB_MessageTarget(const GLIB_MessageTarget&) = delete;
    GLIB_MessageTarget& operator=(const GLIB_MessageTarget&) = delete;

    // False when the dispatcher is already (or no longer) listed.
    bool AddDispatcher(const GLIB_MessageDispatcher& dispatcher);
    bool RemoveDispatcher(const GLIB_MessageDispatcher& dispatcher);
    size_t DispatcherCount() const { return m_dispatchers.size(); }

private:
    std::vector<GLIB_MessageDispatcher> m_dispatchers;
};
