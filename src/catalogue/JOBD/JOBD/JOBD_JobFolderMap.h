#pragma once
// The job-specific folders below a job's root, by kind (section
// "JOBD\JobSpecificFolders" overrides the relative paths); read from the
// registry once, at its first use.
#include <cstdint>

#include "rwtools/RWWString.h"

inline constexpr int32_t JOBD_NumberOfJobFolderKinds = 4;

// The entry's relative path and flags. A kind outside the map logs an
// error and throws COMN_UnrecoverableException (COMN_MSG_SIZE_OUT_OF_RANGE).
const RWWString& JOBD_GetJobFolderPath(int32_t kind, bool& hidden, bool& secured);
// The entry's flag for page type 0 or 1; false for other page types.
bool JOBD_IsJobFolderForPageType(int32_t kind, int32_t pageType);
