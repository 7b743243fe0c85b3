#pragma once
// The questions about media that the copy finder asks of the medium
// factories. Media management sits above the archive elements, so it
// installs its answers here when its factories are initialised; until then
// every medium counts as one the factories reject (COMN_Exception 1054028).
#include <string>

#include "COMN/COMN_Guid.h"

class AELM_MediumQueries {
public:
    virtual ~AELM_MediumQueries() = default;
    virtual bool IsMediumDecommissioned(const COMN_Guid& mediumId) = 0;
    virtual bool IsMediumDeallocated(const COMN_Guid& mediumId) = 0;
    virtual bool IsMediumEnabled(const COMN_Guid& mediumId) = 0;
    virtual bool IsMediumOnline(const COMN_Guid& mediumId) = 0;
    virtual bool HasDriveForMedium(const COMN_Guid& mediumId) = 0;
    virtual COMN_Guid GetLibraryIdOfMedium(const COMN_Guid& mediumId) = 0;
    virtual bool LibraryHasFreeDrive(const COMN_Guid& libraryId) = 0;
    virtual bool IsMediumIdle(const COMN_Guid& mediumId) = 0;
    virtual bool IsMediumPermanentlyMounted(const COMN_Guid& mediumId) = 0;
    virtual std::wstring GetMediumPoolName(const COMN_Guid& mediumId) = 0;
};

// The installed answers (not owned; null uninstalls).
void AELM_SetMediumQueries(AELM_MediumQueries* queries);
AELM_MediumQueries* AELM_GetMediumQueries();
