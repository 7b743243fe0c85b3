#pragma once
// The common library's allocation: the ordinary allocator, with the
// installed allocation-failure handler called when it fails (see
// GLIB_SetAllocFailureHandler). The default handler throws
// GLIB_BadAllocException; when a handler returns, the allocation answers
// null.
#include <cstddef>

void* GLIB_Allocate(size_t size, int line, const char* sourceFile);
void GLIB_Free(void* memory, int line, const char* sourceFile);

// Throws GLIB_BadAllocException with these values.
void GLIB_DefaultAllocFailureHandler(size_t size, const char* sourceFile, int line);
