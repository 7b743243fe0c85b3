/*
 * Works out how large the archives of a write should be, and supplies the header texts and the
 * final log status of an archive.
 */
#include "AQMW/AQMW_ArchivePlanning.h"

#include <algorithm>

// With 250 bytes, a largest file of 40, a limit of 100 and 5 media, the target is 100 and the
// fraction max(250/500, 40/100) = 0.5. With 150 bytes the target is half, 75, which avoids a small
// remainder. The floor of 1 prevents a division by zero.
AQMW_ArchiveSize AQMW_SizeArchive(uint64_t bytes, uint64_t largest, uint64_t limit, uint32_t mediaLeft)
{
    uint64_t target = bytes;
    if (bytes / 2 > limit) {
        target = limit;
    } else if (bytes > limit) {
        target = bytes / 2;
    }
    target = std::max<uint64_t>({target, 1, largest});
    const double media = std::max<uint32_t>(mediaLeft, 1);
    const double spread = double(bytes) / (double(target) * media);
    const double single = double(largest) / double(target);
    return {target, std::min(1.0, std::max(spread, single))};
}

std::vector<std::wstring> AQMW_BuildArchiveHeader(AELM_NewArchive& archive)
{
    // Names and values alternate, so an entry is added as a pair.
    return {L"Version",
            L"1.0",
            L"Medium Id",
            archive.GetMediumId().ToUuidWString(),
            L"Physical Archive Id",
            archive.GetPhysicalArchiveId().ToUuidWString(),
            L"Logical Archive Id",
            archive.GetLogicalArchiveId().ToUuidWString(),
            L"Jacket Id",
            archive.GetJacketId().ToUuidWString(),
            L"Jacket Name",
            archive.GetJacketName().std(),
            L"Jacket Type",
            std::to_wstring(archive.GetJacketType()),
            L"Next Medium Id",
            archive.nextMediumId().ToUuidWString(),
            L"Next Medium Name",
            archive.nextMediumName().std()};
}

// An empty save set counts as successful, since 0 equals 0.
AELM_NewArchive::ArchiveStatus AQMW_ArchiveLogStatus(AELM_SaveSet& saveSet)
{
    if (saveSet.CountFilesInState3() == saveSet.GetFileCount()) return AELM_NewArchive::kSuccessful;
    if (saveSet.CountFilesInState5() > 0) return AELM_NewArchive::kAborted;
    return AELM_NewArchive::kError;
}
