/*
 * Runs the verification of one medium on its own thread, leaving the reading and checking to a
 * separate work object. That object is given the search settings from the registry when the thread
 * object is built, and it reaches back to the thread through a small host object. Each request
 * either verifies one archive or, when no archive is given, scans the whole medium. Progress
 * events and the totals reported after an exception go to the same work object, so one place holds
 * the state of the verification.
 */
#include "AQMW/AQMW_MediumVerify.h"

#include "AELM/AELM_PhysicalArchives.h"
#include "AMDM/AMDM_Medium.h"
#include "CNFG/CNFG_RegNamedValue.h"
#include "diag/DIAG_Assert.h"
#include "private/iAQMW_MediumVerification.h"
#include "private/iAQMW_ThreadHost.h"

namespace {

constexpr const wchar_t* kFile = L"AQMW_MediumVerify";

iAQMW_MediumVerification::SearchSettings ReadSearchSettings()
{
    // Both setting objects are built once, on the first call, and reused by later calls.
    static const CNFG_RegNamedValue<DWORD> skipStart(
        L"Archiver", L"VerifySkipStart", 262144,
        L"The initial amount of data to skip when an unreadable block is found. The increment doubles occasionally. "
        L"Default = 256K",
        false);
    static const CNFG_RegNamedValue<DWORD> increment(
        L"Archiver", L"VerifyIncreasePositionIncrement", 4,
        L"The number of successive position statements before increasing increment. Increment will double after "
        L"this. Default = 4",
        false);
    iAQMW_MediumVerification::SearchSettings settings;
    settings.skipStart = skipStart.Value();
    settings.increasePositionIncrement = increment.Value();
    return settings;
}

}  // namespace

uint32_t AQMW_MediumVerify::GetVerifyMountPriority()
{
    static const CNFG_RegNamedValue<DWORD> value(
        L"Archiver", L"VerifyMountPriority", 5,
        L"The priority for a mount requested by a verify thread in Cellarer. Refer to ARCH_defs for encoding "
        L"details. Default = ARCH_MOUNT_PRIORITY_LOW",
        false);
    return value.Value();
}

// The work object receives a reference to the host, so m_host has to be initialised first. Members
// are initialised in the order of their declaration, which makes that order in the header part of
// this rule.
AQMW_MediumVerify::AQMW_MediumVerify(const MTHR_MessageQueue& parentMailbox, const AMDM_MediumPtr& medium,
                                     const VerifyInfoPtr& verifyInfo)
    : AQMW_MediumThread(parentMailbox, L"Medium Verify Thread", medium), m_verifyInfo(verifyInfo),
      m_host(std::make_unique<iAQMW_ThreadHost>(*this, [this] { SendAbortConfirmation(); })),
      m_work(std::make_unique<iAQMW_MediumVerification>(*m_host, GetMediumId(), GetMediumName().std(), *verifyInfo,
                                                        ReadSearchSettings()))
{
}

// Defaulted here and not in the header because deleting through the unique_ptr members needs the
// complete private types included above.
AQMW_MediumVerify::~AQMW_MediumVerify() = default;

uint32_t AQMW_MediumVerify::GetMountPriority() { return GetVerifyMountPriority(); }

bool AQMW_MediumVerify::ProcessArchive(AMDM_MediumAutoLock&, const AMDM_MediumPtr& medium,
                                       const AELM_ArchiveBase::Ptr& archive, bool continueOnError)
{
    if (medium.isNull()) {
        return false;
    }
    // A null archive is a valid request for a scan of the whole medium. The scan reads through the
    // thread's stream buffer, so that must exist by now; continueOnError has no effect on this
    // path.
    if (archive.Get() == nullptr) {
        SEQM_StreamBuffer* stream = GetStreamBuffer();
        if (stream == nullptr) {
            DIAG_OnAssertFailure(L"0 != m_pStreamBuffer", nullptr, kFile, __LINE__);
            return false;
        }
        return m_work->ScanMedium(*stream, {medium->GetName(), medium->GetDriveName(), medium->GetBlockSize()});
    }
    // Only an archive that already exists on a medium can be verified; any other kind is reported
    // and refused.
    auto* existing = dynamic_cast<AELM_ExistingArchive*>(archive.Get());
    if (existing == nullptr) {
        DIAG_OnAssertFailure(L"0 != pExistingArchive", nullptr, kFile, __LINE__);
        return false;
    }
    return m_work->VerifyArchive(*medium.Get(), *existing, continueOnError);
}

int32_t AQMW_MediumVerify::OnSaveSetProgress(int32_t event, uint64_t value, ARCH_ErrorCode status,
                                             const std::wstring& detail, AELM_ArchiveFileInstance* file)
{
    return m_work->OnSaveSetProgress(event, value, status, detail, file);
}

void AQMW_MediumVerify::OnThreadException() { m_work->ReportTotals(); }
