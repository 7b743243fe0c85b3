#pragma once
// One row of the archive view: a physical archive with its logical
// archive's jacket and creation time.
#include <cstdint>

#include "COMN/COMN_Guid.h"
#include "rwtools/RWTime.h"
#include "rwtools/RWWString.h"

struct DBAR_ArchiveRecord {
    COMN_Guid jacketId;
    RWWString jacketName;
    COMN_Guid logicalArchiveId;
    RWTime logicalArchiveCreateTime;
    COMN_Guid physicalArchiveId;
    COMN_Guid mediumId;
    // The stored form of the medium location where the archive starts.
    RWWString startLocation;
    uint64_t archiveSize = 0;
};
