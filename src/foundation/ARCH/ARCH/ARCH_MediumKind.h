#pragma once
// The kind of a medium location: how the place of an archived item on a
// medium is written (see AMDM_MediumLocation).
#include <cstdint>

typedef int32_t ARCH_MediumKind;

// A path relative to a disk medium's folder.
inline constexpr ARCH_MediumKind ARCH_DiskMedium = 1;
// A block on a tape.
inline constexpr ARCH_MediumKind ARCH_TapeBlock = 3;
// One item on a tape: block, item address, size and block size.
inline constexpr ARCH_MediumKind ARCH_TapeItem = 7;
// One item inside a .bkf file of a disk medium.
inline constexpr ARCH_MediumKind ARCH_DiskFileItem = 8;
