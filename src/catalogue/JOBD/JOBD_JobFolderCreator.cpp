/*
 * Extends the jacket folder creator with the job-specific map and a registry list of user-defined
 * folders.
 */
#include "JOBD/JOBD_JobFolderCreator.h"

#include "CNFG/CNFG_RegNamedValue.h"
#include "JOBD/JOBD_JobFolderMap.h"

JOBD_JobFolderCreator::JOBD_JobFolderCreator() = default;

JOBD_JobFolderCreator::~JOBD_JobFolderCreator() = default;

void JOBD_JobFolderCreator::GetUserDefinedFolders(RWWString& out)
{
    CNFG_RegNamedValue<RWWString> folders(L"JOBD", L"UserDefinedJobFolders", RWWString(),
                                          L"semicolon delimited list of user-defined job folders", false);
    out = folders.Value();
}

void JOBD_JobFolderCreator::CreateMappedFolders(const RWWString& root, int32_t pageType)
{
    CreateFoldersOfMap(root, pageType, JOBD_NumberOfJobFolderKinds, JOBD_IsJobFolderForPageType, JOBD_GetJobFolderPath);
    // This override replaces the base's step, so without this call the jacket folders would not be
    // made.
    JCKD_JacketFolderCreator::CreateMappedFolders(root, pageType);
}
