#pragma once
#include <cstddef>

// Formats by printf rules into at most size - 1 characters and writes the
// text to the debugger output.
void OutputDebugPrintf(size_t size, const char* format, ...) __attribute__((format(printf, 2, 3)));
