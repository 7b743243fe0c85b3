/*
 * Remembers the dispatchers a target is attached to, so that its destructor can remove the links
 * that lead to it.
 */
#include "GLIB/GLIB_MessageTarget.h"

#include <algorithm>

GLIB_MessageTarget::GLIB_MessageTarget() = default;

GLIB_MessageTarget::~GLIB_MessageTarget()
{
    while (!m_dispatchers.empty()) {
        // A copy, because detaching erases the list's entry; it also keeps the shared body alive
        // meanwhile.
        GLIB_MessageDispatcher dispatcher = m_dispatchers.front();
        dispatcher.DetachTarget(*this);
        RemoveDispatcher(dispatcher);  // in case DetachTarget did not reach us
    }
}

// Each dispatcher is held once, so one erase forgets it.
bool GLIB_MessageTarget::AddDispatcher(const GLIB_MessageDispatcher& dispatcher)
{
    if (std::find(m_dispatchers.begin(), m_dispatchers.end(), dispatcher) != m_dispatchers.end()) {
        return false;
    }
    m_dispatchers.push_back(dispatcher);
    return true;
}

bool GLIB_MessageTarget::RemoveDispatcher(const GLIB_MessageDispatcher& dispatcher)
{
    auto found = std::find(m_dispatchers.begin(), m_dispatchers.end(), dispatcher);
    if (found == m_dispatchers.end()) {
        return false;
    }
    m_dispatchers.erase(found);
    return true;
}
