/*
 * Takes raw memory from the non-throwing operator new and hands a failure to the replaceable
 * handler. The default handler throws; when a handler returns instead, the caller gets null.
 */
#include "GLIB/GLIB_Allocate.h"

#include <new>

#include "GLIB/GLIB_BadAllocException.h"
#include "GLIB/GLIB_Globals.h"
#include "private/iGLIB_GlobalsReference.h"

void* GLIB_Allocate(size_t size, int line, const char* sourceFile)
{
    void* memory = ::operator new(size, std::nothrow);
    if (memory == nullptr) {
        // Keeps the settings record in place while its handler is read and run.
        iGLIB_GlobalsReference reference;
        GLIB_AllocFailureHandler handler = GLIB_GetAllocFailureHandler();
        if (handler) {
            handler(size, sourceFile, line);
        }
    }
    return memory;
}

void GLIB_Free(void* memory, int, const char*) { ::operator delete(memory); }

void GLIB_DefaultAllocFailureHandler(size_t size, const char* sourceFile, int line)
{
    throw GLIB_BadAllocException(size, sourceFile, line);
}
