#pragma once
// The medium thread of a "MediumVerify" task. With an archive it reads the
// archive back through the medium's verify operation and counts its files
// and save sets; with an empty archive it scans the whole medium block by
// block from a start block to the end of data, stepping over unreadable
// stretches and reporting each with the archives it touches. An operator's
// restart value ("Archiver\MediumVerifyProgress\RestartAtLocation" below the
// release's configuration key) starts the verify at an archive or a block;
// the progress is recorded beside it. At the end of the medium it reports
// how many save sets were read with and without errors.
//
// Settings of section "Archiver", read once: "VerifyMountPriority" (5,
// low), "VerifySkipStart" (262144 bytes: the first step over an unreadable
// stretch) and "VerifyIncreasePositionIncrement" (4: the attempts after
// which the step doubles).
#include <memory>

#include "AELM/AELM_MediumInfo.h"
#include "AQMW/AQMW_MediumThread.h"
#include "COMN/COMN_ReferenceCountPointer.h"

class iAQMW_MediumVerification;
class iAQMW_ThreadHost;

class AQMW_MediumVerify : public AQMW_MediumThread {
public:
    typedef COMN_ReferenceCountPointer<AELM_VerifyInfo> VerifyInfoPtr;

    AQMW_MediumVerify(const MTHR_MessageQueue& parentMailbox, const AMDM_MediumPtr& medium,
                      const VerifyInfoPtr& verifyInfo);
    ~AQMW_MediumVerify() override;

    static uint32_t GetVerifyMountPriority();

    int32_t OnSaveSetProgress(int32_t event, uint64_t value, ARCH_ErrorCode status, const std::wstring& detail,
                              AELM_ArchiveFileInstance* file) override;

protected:
    bool IsWriteAccess() override { return false; }
    uint32_t GetMountPriority() override;
    // An empty archive scans the medium; any other is verified.
    bool ProcessArchive(AMDM_MediumAutoLock& lock, const AMDM_MediumPtr& medium, const AELM_ArchiveBase::Ptr& archive,
                        bool continueOnError) override;
    // The totals of the save sets (when the medium is finished, and when an
    // exception ends the thread).
    void OnThreadException() override;

private:
    VerifyInfoPtr m_verifyInfo;
    std::unique_ptr<iAQMW_ThreadHost> m_host;
    std::unique_ptr<iAQMW_MediumVerification> m_work;
};
