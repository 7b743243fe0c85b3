/*
 * Simulates tape errors after a real transfer by changing the caller's results in place. Both
 * functions do nothing without an injector or until its counter fires. The write side only answers
 * true and logs, leaving the caller to raise the error.
 */
#include "private/iSEQM_Inject.h"

#include <cstring>

#include "ARCH/ARCH_ErrorInjector.h"
#include "private/iSEQM_Log.h"
#include "win32/Win32Time.h"

void iSEQM_InjectReadError(ARCH_ErrorInjector* injector, DWORD blockSize, uint64_t location, BYTE* data, DWORD* bytes,
                           DWORD& status, const wchar_t* sourceFile)
{
    // The counter is asked last, so reads that failed or returned less than a block never reach
    // it.
    if (status != ERROR_SUCCESS || injector == nullptr || *bytes < blockSize ||
        !injector->Counter(ARCH_CounterMediumRead).ShouldFail()) {
        return;
    }
    // The mask tests three bits, so only ticks with all three clear (one value in eight) go on to
    // silent corruption.
    if ((GetTickCount() & 0x148) != 0) {
        status = ERROR_CRC;
        *bytes -= blockSize / 2;
        // With 64 KB blocks and 131072 bytes read, the count drops to 98304 and the 32768 bytes
        // after it are zeroed.
        std::memset(data + *bytes, 0, blockSize / 2);
        iSEQM_Log(
            'E', sourceFile, __LINE__,
            iSEQM_TEXT(L"Tape read error for testing simulated at user block " << location << L" offset " << *bytes));
        return;
    }
    DWORD middle = *bytes / 2;
    const BYTE mask[3] = {0x55, 0xAA, 0x55};
    // Status and byte count stay as they were, so only a check of the contents can notice. The
    // bound matters for tiny reads: with 2 bytes, only byte 1 is flipped.
    for (DWORD i = 0; i < 3 && middle + i < *bytes; ++i) {
        data[middle + i] ^= mask[i];
    }
    iSEQM_Log('E', sourceFile, __LINE__,
              iSEQM_TEXT(L"Tape read data corrupted for testing at user block " << location << L" offset " << middle));
}

bool iSEQM_InjectWriteError(ARCH_ErrorInjector* injector, const wchar_t* sourceFile)
{
    if (injector == nullptr || !injector->Counter(ARCH_CounterMediumWrite).ShouldFail()) {
        return false;
    }
    iSEQM_Log('E', sourceFile, __LINE__,
              L"Tape write error which will be reported soon is a simulated error for testing");
    return true;
}
