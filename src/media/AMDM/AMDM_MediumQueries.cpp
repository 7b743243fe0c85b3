/*
 * Answers questions about a medium or a library, given its id, by passing each one to the function
 * of the same name on AMDM_MediumFactoryBase. The answers are reached through the
 * AELM_MediumQueries interface, so a caller that has the interface needs no knowledge of the
 * factory. The object doing this holds no state; iAMDM_InstallMediumQueries has to run before it
 * is available there.
 */
#include "AELM/AELM_MediumQueries.h"
#include "AMDM/AMDM_MediumFactoryBase.h"
#include "private/iAMDM_MediumQueries.h"

namespace {

// Each question goes to the factory of the medium's class.
class FactoryQueries : public AELM_MediumQueries {
public:
    bool IsMediumDecommissioned(const COMN_Guid& id) override
    {
        return AMDM_MediumFactoryBase::IsMediumDecommissioned(id);
    }
    bool IsMediumDeallocated(const COMN_Guid& id) override { return AMDM_MediumFactoryBase::IsMediumDeallocated(id); }
    bool IsMediumEnabled(const COMN_Guid& id) override { return AMDM_MediumFactoryBase::IsMediumEnabled(id); }
    bool IsMediumOnline(const COMN_Guid& id) override { return AMDM_MediumFactoryBase::IsMediumOnline(id); }
    bool HasDriveForMedium(const COMN_Guid& id) override { return AMDM_MediumFactoryBase::HasDriveForMedium(id); }
    COMN_Guid GetLibraryIdOfMedium(const COMN_Guid& id) override
    {
        return AMDM_MediumFactoryBase::GetLibraryIdOfMedium(id);
    }
    bool LibraryHasFreeDrive(const COMN_Guid& id) override { return AMDM_MediumFactoryBase::LibraryHasFreeDrive(id); }
    bool IsMediumIdle(const COMN_Guid& id) override { return AMDM_MediumFactoryBase::IsMediumIdle(id); }
    bool IsMediumPermanentlyMounted(const COMN_Guid& id) override
    {
        return AMDM_MediumFactoryBase::IsMediumPermanentlyMounted(id);
    }
    std::wstring GetMediumPoolName(const COMN_Guid& id) override
    {
        return AMDM_MediumFactoryBase::GetMediumPoolName(id);
    }
};

}  // namespace

void iAMDM_InstallMediumQueries()
{
    // Static, so that the address handed over stays valid after this function returns; a second
    // call installs the same object again.
    static FactoryQueries queries;
    AELM_SetMediumQueries(&queries);
}
