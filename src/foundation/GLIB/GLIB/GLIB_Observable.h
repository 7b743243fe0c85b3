#pragma once
// Something whose changes are announced through its dispatcher.
#include "GLIB/GLIB_MessageDispatcher.h"

class GLIB_Observable {
public:
    virtual ~GLIB_Observable() = default;
    GLIB_MessageDispatcher& Dispatcher() { return m_dispatcher; }

private:
    GLIB_MessageDispatcher m_dispatcher;
};
