/*
 * Formats a message into a buffer of the caller's size and sends it to the debugger, cutting
 * longer text to size - 1 characters.
 */
#include "LCMN/LCMN_OutputDebugPrintf.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "win32/Win32Debug.h"

void OutputDebugPrintf(size_t size, const char* format, ...)
{
    if (size == 0) {
        return;
    }
    std::vector<char> buffer(size);
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer.data(), size, format, args);
    va_end(args);
    buffer[size - 1] = '\0';
    OutputDebugStringA(buffer.data());
}
