#pragma once
// Tests only: forget the disk path table so that the next Initialize reads
// "DiskArchivePath" again, and set up each copy's private error-injection
// entry (null: leave it inert).
#include <functional>

struct ARCH_ErrorInjector;

void iEDSK_ForgetDiskPaths();
void iEDSK_SetInjectorSetup(std::function<void(ARCH_ErrorInjector&)> setup);
