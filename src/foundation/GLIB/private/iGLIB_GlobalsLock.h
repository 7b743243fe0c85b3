#pragma once
// Holds a reference to the common library's globals and their mutex for its
// scope; Settings() is null when the record could not be made.
#include "GLIB/GLIB_Globals.h"
#include "private/iGLIB_GlobalsReference.h"

class iGLIB_GlobalsLock {
public:
    iGLIB_GlobalsLock();
    ~iGLIB_GlobalsLock();
    iGLIB_GlobalsLock(const iGLIB_GlobalsLock&) = delete;
    iGLIB_GlobalsLock& operator=(const iGLIB_GlobalsLock&) = delete;

    GLIB_Globals* Globals() const { return m_globals; }
    GLIB_GlobalsSettings* Settings() const { return m_globals ? &m_globals->Settings() : nullptr; }

private:
    iGLIB_GlobalsReference m_reference;
    GLIB_Globals* m_globals;
};
