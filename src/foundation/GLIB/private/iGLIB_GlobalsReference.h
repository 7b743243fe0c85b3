#pragma once
// Keeps the common library's globals alive for its scope. The library's
// units hold one as a static object from static initialisation until exit.
#include "GLIB/GLIB_Globals.h"

class iGLIB_GlobalsReference {
public:
    iGLIB_GlobalsReference() { GLIB_AcquireGlobals(); }
    ~iGLIB_GlobalsReference() { GLIB_ReleaseGlobals(); }
    iGLIB_GlobalsReference(const iGLIB_GlobalsReference&) = delete;
    iGLIB_GlobalsReference& operator=(const iGLIB_GlobalsReference&) = delete;
};
