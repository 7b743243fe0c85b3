#pragma once
// A job's folder tree: the job-specific folders of its page type, the
// jacket folders, and the user-defined folders the site lists in
// "UserDefinedJobFolders" (section "JOBD", read afresh at each Create).
#include "JCKD/JCKD_JacketFolderCreator.h"

class JOBD_JobFolderCreator : public JCKD_JacketFolderCreator {
public:
    JOBD_JobFolderCreator();
    ~JOBD_JobFolderCreator() override;

protected:
    void GetUserDefinedFolders(RWWString& out) override;
    void CreateMappedFolders(const RWWString& root, int32_t pageType) override;
};
