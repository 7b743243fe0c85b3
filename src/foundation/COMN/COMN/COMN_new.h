#pragma once
// Tracked allocation: every form takes the caller's source file and line
// and throws COMN_BadAllocException instead of answering null.
#include <cstddef>
#include <cstdint>

#include "COMN/COMN_BadAllocException.h"

void* operator new(size_t size, const char* sourceFile, int line);
void* operator new[](size_t size, const char* sourceFile, int line);
void operator delete(void* block, const char* sourceFile, int line) noexcept;
void operator delete[](void* block, const char* sourceFile, int line) noexcept;

void* COMN_Malloc(size_t size, const char* sourceFile, int line);
void* COMN_Calloc(size_t count, size_t size, const char* sourceFile, int line);
// A size of 0 keeps the block and answers it unchanged, after the report.
void* COMN_Realloc(void* block, size_t size, const char* sourceFile, int line);
void COMN_ReportZeroAllocation(size_t size, const char* sourceFile, int line);

// Whether the emergency reserve is still held (for tests and reports).
bool COMN_HasEmergencyReserve();
