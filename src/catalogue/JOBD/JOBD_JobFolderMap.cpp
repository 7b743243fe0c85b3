/*
 * Keeps the map of the job-specific folders, using the jacket map's builder and lookup with its
 * own table, registry section and names for error texts.
 */
#include "JOBD/JOBD_JobFolderMap.h"

#include <vector>

#include "JCKD/JCKD_JacketFolderMap.h"

namespace {

const wchar_t kMapName[] = L"JOBD_JobFolderMap";

// The position is the kind. Page type 0 selects kinds 0, 2 and 3; page type 1 selects 0, 1 and 2.
const JCKD_FolderMapRow kRows[JOBD_NumberOfJobFolderKinds] = {
    {L"System\\ImpositionPlansFolder", L"System\\ImpositionPlans", true, true,
     L"Where a job's raw control imposition plans should go"},
    {L"System\\ImpositionPlansFolderWorking", L"System\\OutputImpositions", false, true,
     L"Where a job's imposition plans for output should go"},
    {L"ControlFolder", L"Control", true, true, L"Where a job's control files should go"},
    {L"DigitalPrintFolder", L"DigitalPrint", true, false, L"Directory if a DPI license is present"},
};

// Both public functions come through here, so whichever is called first builds the map, and a kind
// outside 0 to 3 throws for both.
const JCKD_JacketFolderMapEntry& Entry(int32_t kind)
{
    static const std::vector<JCKD_JacketFolderMapEntry> map =
        JCKD_BuildFolderMap(L"JOBD\\JobSpecificFolders", kRows, JOBD_NumberOfJobFolderKinds, kMapName);
    return JCKD_FolderMapEntry(map, kind, L"job specific folder", kMapName);
}

}  // namespace

const RWWString& JOBD_GetJobFolderPath(int32_t kind, bool& hidden, bool& secured)
{
    const JCKD_JacketFolderMapEntry& entry = Entry(kind);
    hidden = entry.hidden;
    secured = entry.secured;
    return entry.relativePath;
}

bool JOBD_IsJobFolderForPageType(int32_t kind, int32_t pageType)
{
    return JCKD_IsEntryForPageType(Entry(kind), pageType);
}
