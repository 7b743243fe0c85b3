/*
 * Runs a medium thread that retrieves archives. The lock, mount, abort and finish steps come from
 * AQMW_MediumThread; for each archive ProcessArchive hands over to m_work, which works through
 * m_host back to this thread. Progress events take the same way, through OnSaveSetProgress into
 * m_work.
 */
#include "AQMW/AQMW_MediumRetrieve.h"

#include "AELM/AELM_PhysicalArchives.h"
#include "AMDM/AMDM_Medium.h"
#include "CNFG/CNFG_RegNamedValue.h"
#include "diag/DIAG_Assert.h"
#include "private/iAQMW_ArchiveRetrieval.h"
#include "private/iAQMW_ThreadHost.h"

namespace {

constexpr const wchar_t* kFile = L"AQMW_MediumRetrieve";

}  // namespace

bool AQMW_MediumRetrieve::IsFastRetrieve()
{
    // A function-local static, so the setting is looked up on the first call and the same object
    // serves later ones.
    static const CNFG_RegNamedValue<DWORD> value(
        L"Archiver", L"FastRetrieve", 1,
        L"Fast retrieve calculates CRC-32 of retrieved files when writing them during retrieve rather than by "
        L"reading the files later (default 1(=yes)).",
        false);
    return value.Value() != 0;
}

uint32_t AQMW_MediumRetrieve::GetRetrieveMountPriority()
{
    static const CNFG_RegNamedValue<DWORD> value(
        L"Archiver", L"RetrieveMountPriority", 3,
        L"The priority for a mount requested by a retrieve thread in Cellarer. Refer to ARCH_defs for encoding "
        L"details. Default = ARCH_MOUNT_PRIORITY_HIGH",
        false);
    return value.Value();
}

AQMW_MediumRetrieve::AQMW_MediumRetrieve(const MTHR_MessageQueue& parentMailbox, const AMDM_MediumPtr& medium,
                                         bool overwriteExisting)
    : AQMW_MediumThread(parentMailbox, L"Medium Retrieve Thread", medium),
      m_host(std::make_unique<iAQMW_ThreadHost>(*this, [this] { SendAbortConfirmation(); })),
      m_work(std::make_unique<iAQMW_ArchiveRetrieval>(*m_host, overwriteExisting, IsFastRetrieve()))
{
}

AQMW_MediumRetrieve::~AQMW_MediumRetrieve() = default;

uint32_t AQMW_MediumRetrieve::GetMountPriority() { return GetRetrieveMountPriority(); }

bool AQMW_MediumRetrieve::ProcessArchive(AMDM_MediumAutoLock&, const AMDM_MediumPtr& medium,
                                         const AELM_ArchiveBase::Ptr& archive, bool continueOnError)
{
    // The cast also gives null for a null archive, so one test covers a missing archive and one of
    // another type. Both end in false, with m_work untouched.
    auto* existing = dynamic_cast<AELM_ExistingArchive*>(archive.Get());
    if (existing == nullptr || medium.isNull()) {
        DIAG_OnAssertFailure(L"0 != m_pExistingArchive", nullptr, kFile, __LINE__);
        return false;
    }
    return m_work->Process(*medium.Get(), *existing, continueOnError);
}

int32_t AQMW_MediumRetrieve::OnSaveSetProgress(int32_t event, uint64_t value, ARCH_ErrorCode status,
                                               const std::wstring& detail, AELM_ArchiveFileInstance* file)
{
    return m_work->OnSaveSetProgress(event, value, status, detail, file);
}
