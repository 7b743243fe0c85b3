#include "SEQM/SEQM_SequentialIO.h"

#include "private/iSEQM_Log.h"

namespace {

const wchar_t kFile[] = L"SEQM_SequentialIO";
const DWORD kDefaultScaleFactor = 10;

}  // namespace

SEQM_SequentialIO::~SEQM_SequentialIO() = default;

void SEQM_SequentialIO::ScaleCapacity(uint64_t* bytes, DWORD, bool exact)
{
    DWORD percent = iSEQM_ReadSetting(L"SEQM_ScaleFactor", kDefaultScaleFactor);
    if (percent == 0 || percent > 90) {
        iSEQM_Log('W', kFile, __LINE__,
                  iSEQM_TEXT(L"The registry key SEQM\\SEQM_ScaleFactor specifies an invalid value = "
                             << percent << L". The default value fudge factor of " << kDefaultScaleFactor
                             << L" will be used instead."));
        percent = kDefaultScaleFactor;
    }
    if (!exact && *bytes < 15ull * (1ull << 30)) {
        percent += 3;
    }
    *bytes = *bytes / 100 * (100 - percent);
}

void SEQM_SequentialIO::AdjustCapacity(uint64_t* bytes, DWORD deviceKind, DWORD ignored)
{
    if (deviceKind == SEQM_DeviceKindTape) {
        ScaleCapacity(bytes, ignored, false);
    }
}
