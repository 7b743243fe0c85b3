#pragma once
// The front the archive program starts and stops: one process at a time
// runs the medium factories, guarded by the instance guard
// "Velmo_AMDM_MediumFactory_lock". A second process stops at start-up
// with a fatal report; any end of the holder releases the guard.
#include <cstdint>

#include "win32/Win32Types.h"

class AMDM_MediumFactory {
public:
    inline static constexpr wchar_t kGuardName[] = L"Velmo_AMDM_MediumFactory_lock";

    // Takes the guard and initialises the factories for writing. Called
    // once, after the catalogue is connected.
    static void Initialize();
    // 0 when shut down (the guard is released), else the number of media
    // still held.
    static uint32_t Shutdown();

private:
    static HANDLE sm_hEvent;
};
