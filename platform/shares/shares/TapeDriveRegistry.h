#pragma once
// The tape-drive table kept in the registry: one key per drive below
// HKEY_LOCAL_MACHINE\Software\Vesk\Velmo\Platform\TapeDrives (TapeN) with
// the values
//   Image           REG_SZ: the image's Linux path (a missing file is a
//                   blank tape); absent or empty: no tape in the drive
//   CapacityMiB     REG_DWORD: the medium's capacity in MiB (409600)
//   WriteProtected  REG_DWORD: non-zero refuses writes
//   UnknownDrive    REG_DWORD: non-zero makes the drive one no driver knows
// A drive without a key is not bound. The key is read at every open of a
// drive. Linking this library makes the table every program's default
// (PlatformSetDefaultTapeDriveTable) unless a table is installed.
#include "win32/Win32Tape.h"

inline constexpr DWORD PlatformDefaultTapeCapacityMiB = 409600;

class PlatformRegistryTapeDriveTable : public PlatformTapeDriveTable {
public:
    DWORD Find(const std::wstring& drive, PlatformTapeBinding& binding) override;
};
