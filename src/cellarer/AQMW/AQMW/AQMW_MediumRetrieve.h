#pragma once
// The medium thread that reads a task's archives back from one medium: the
// retrieve service makes one per medium that holds copies to restore, the
// logical copy service one per source medium (without overwriting). For
// each archive the medium's read restores the pending files to their
// online paths; every restored file the catalogue knows as offline is then
// checked against its latest archived copy (accepted, its last-modified
// time repaired, or failed with the status that says why). The service
// judges the files by their states when the archive comes back.
//
// Settings of section "Archiver", read once: "FastRetrieve" (default 1:
// the CRC check of the media I/O while writing is the only one; 0 reads a
// restored file the catalogue does not accept back for its CRC) and
// "RetrieveMountPriority" (default 3, high).
#include <memory>

#include "AQMW/AQMW_MediumThread.h"

class iAQMW_ArchiveRetrieval;
class iAQMW_ThreadHost;

class AQMW_MediumRetrieve : public AQMW_MediumThread {
public:
    AQMW_MediumRetrieve(const MTHR_MessageQueue& parentMailbox, const AMDM_MediumPtr& medium, bool overwriteExisting);
    ~AQMW_MediumRetrieve() override;

    static bool IsFastRetrieve();
    static uint32_t GetRetrieveMountPriority();

    int32_t OnSaveSetProgress(int32_t event, uint64_t value, ARCH_ErrorCode status, const std::wstring& detail,
                              AELM_ArchiveFileInstance* file) override;

protected:
    bool IsWriteAccess() override { return false; }
    uint32_t GetMountPriority() override;
    // True unless the read ended with 1054063, 1110 or 112, or an abort was
    // confirmed while the files were checked.
    bool ProcessArchive(AMDM_MediumAutoLock& lock, const AMDM_MediumPtr& medium, const AELM_ArchiveBase::Ptr& archive,
                        bool continueOnError) override;

private:
    std::unique_ptr<iAQMW_ThreadHost> m_host;
    std::unique_ptr<iAQMW_ArchiveRetrieval> m_work;
};
