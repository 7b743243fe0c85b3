#pragma once
// Errors that the test error injector asks a device to simulate.
#include <cstdint>

#include "win32/Win32Error.h"
#include "win32/Win32Types.h"

struct ARCH_ErrorInjector;

// After a successful read of at least one whole block, when the entry's
// medium-read counter fires: either the read fails with ERROR_CRC and half
// a block fewer bytes (zeroed), or three bytes from the middle on are
// flipped; both are logged with the user block.
void iSEQM_InjectReadError(ARCH_ErrorInjector* injector, DWORD blockSize, uint64_t location, BYTE* data, DWORD* bytes,
                           DWORD& status, const wchar_t* sourceFile);
// After a successful write, when the entry's medium-write counter fires:
// true, logged.
bool iSEQM_InjectWriteError(ARCH_ErrorInjector* injector, const wchar_t* sourceFile);
