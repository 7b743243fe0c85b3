/*
 * Turns a fixed table and its registry overrides into a vector in which an entry's index is its
 * kind. The functions that build, check and look up take the table or the map as an argument, so
 * another module can keep a map of its own with the same rules. The last two functions are bound
 * to the jacket map, which is built on the first lookup and shared by all later ones. Paths are
 * checked while the map is built, so a lookup checks only the kind.
 */
#include "JCKD/JCKD_JacketFolderMap.h"

#include <string>

#include "CNFG/CNFG_RegNamedValue.h"
#include "COMN/COMN_Messages.h"
#include "COMN/COMN_UnrecoverableException.h"
#include "LFIL/LFIL_FileUtils.h"
#include "private/iJCKD_Log.h"

namespace {

// Names the source in the log lines and exceptions raised for this map; the shared functions
// receive it as mapName.
const wchar_t kMapName[] = L"JCKD_JacketFolderMap";

// Page type 0 is a PDF job, 1 a CTLW job.
const JCKD_FolderMapRow kRows[JCKD_NumberOfJacketFolderKinds] = {
    {L"SubPagesFolder", L"System\\SubPages", true, true, L"Where a job's refined PDF pages should go."},
    {L"SubPagesWorkingFolder", L"System\\SubPagesWorking", true, false,
     L"Where temporary PDF files (normalized but not yet registered) should go."},
    {L"BypassedContentFolder", L"System\\BypassParts", true, false,
     L"Where a job's PostScript-Bypassed content should go, if any."},
    {L"SubPageThumbnailsFolder", L"System\\SubPageThumbnails", true, false,
     L"Where a job's thumbnails produced by refining should go."},
    {L"LocalImagesFolder", L"System\\LocalImages", true, false,
     L"Where a job's images modified by refining should go."},
    {L"SidelinedImagesFolder", L"System\\SidelinedImages", true, false,
     L"Where a job's images extracted from fat input files should go."},
    {L"PreflightReportsFolder", L"System\\PreflightReports", true, false, L"Where preflight XML reports are generted."},
    {L"PreflightLocalizedReportsFolder", L"System\\PreflightLocalizedReports", true, false,
     L"Where preflight local language PDF reports are temporary generted."},
    {L"SidelinedFontsFolder", L"System\\SidelinedFonts", true, false,
     L"Where a job's fonts extracted from fat input files should go."},
    {L"FontsFolder", L"Fonts", true, false,
     L"Used by the Font Downloader/Converter as the resting place for Rip-Ready fonts that have been added to the "
     L"job."},
    {L"UserDefinedFolderRoot", L"UserDefinedFolders", true, true,
     L"The top level directory above user-defined folders for the job, if any."},
    {L"HotFoldersRoot", L"HotFolders", true, true,
     L"The top level directory above usernamed hot folders each tied to a process plan or workflow plan."},
    {L"Processed", L"HotFolders\\Processed", true, true, L"Where files processed from the usernamed hot folders go."},
    {L"WebDownloadsFolder", L"WebDownloads", true, true, L"Folders and files that web users can download from a job"},
    {L"WebUploadsFolder", L"WebUploads", true, true, L"Files uploaded from web user to a job"},
    {L"ForDeletionFolder", L"System\\ForDeletion", true, true,
     L"Where files being deleted are first moved to and get deleted afterward."},
    {L"SubPageThumbnailsWorkingFolder", L"System\\SubPageThumbnailsWorking", true, false,
     L"Where high resolution thumbnails used by export layout go."},
};

// The row's position is its kind, so rows must keep their order: "UserDefinedFolderRoot" is row 10
// and must stay at JCKD_UserDefinedFolderRoot. Page type 0 selects all 17 rows, page type 1
// selects seven, kinds 0 and 10 to 15.
const std::vector<JCKD_JacketFolderMapEntry>& JacketFolderMap()
{
    // The language runs this initialisation once, even when threads arrive together. If it throws,
    // the next call tries again. References into the map hold until static objects are destroyed
    // at exit.
    static const std::vector<JCKD_JacketFolderMapEntry> map =
        JCKD_BuildFolderMap(L"JCKD\\JacketFolders", kRows, JCKD_NumberOfJacketFolderKinds, kMapName);
    return map;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

bool JCKD_IsRelativeFolderPath(const RWWString& path)
{
    const std::wstring& text = path.std();
    // A leading separator covers both "\Temp" and "\\server\share". A colon is refused at any
    // position, which also catches "C:Temp", a drive without a root.
    if (text.empty() || IsSeparator(text[0]) || text.find(L':') != std::wstring::npos) {
        return false;
    }
    size_t start = 0;
    // Walks the components between separators. For "a\..\b" the first is "a" at 0 to 1 and the
    // second is ".." at 2 to 4, which refuses the path. A name that merely begins with dots, such
    // as "..a", passes because the whole component is compared.
    while (start <= text.size()) {
        size_t end = start;
        while (end < text.size() && !IsSeparator(text[end])) {
            ++end;
        }
        if (text.compare(start, end - start, L"..") == 0) {
            return false;
        }
        // After a trailing separator start equals the text's size, which compare still accepts as
        // an empty component. One step further it would throw, and the loop condition stops before
        // that.
        start = end + 1;
    }
    return true;
}

// The caller's table must hold at least count rows with non-null texts, since each one is read
// without a check.
std::vector<JCKD_JacketFolderMapEntry> JCKD_BuildFolderMap(const wchar_t* section, const JCKD_FolderMapRow* rows,
                                                           size_t count, const wchar_t* mapName)
{
    std::vector<JCKD_JacketFolderMapEntry> map(count);
    for (size_t i = 0; i < count; ++i) {
        const JCKD_FolderMapRow& row = rows[i];
        CNFG_RegNamedValue<RWWString> value(section, row.valueName, RWWString(row.defaultPath), row.description, false);
        JCKD_JacketFolderMapEntry& entry = map[i];
        // The index becomes the kind, which is what lets JCKD_FolderMapEntry find an entry without
        // a search.
        entry.kind = static_cast<int32_t>(i);
        entry.relativePath = value.Value();
        entry.forPageType0 = row.forPageType0;
        entry.forPageType1 = row.forPageType1;
        if (!JCKD_IsRelativeFolderPath(entry.relativePath)) {
            iJCKD_Log('E', mapName, __LINE__,
                      L"The folder path '" + entry.relativePath.std() + L"' of the registry value " + section + L"\\" +
                          row.valueName + L" does not lie below the job's root folder; '" + row.defaultPath +
                          L"' is used instead.");
            // Only the entry in memory is replaced here. The default itself is not checked, so a
            // table row must hold a path that passes JCKD_IsRelativeFolderPath.
            entry.relativePath = row.defaultPath;
        }
    }
    return map;
}

const JCKD_JacketFolderMapEntry& JCKD_FolderMapEntry(const std::vector<JCKD_JacketFolderMapEntry>& map, int32_t kind,
                                                     const wchar_t* what, const wchar_t* mapName)
{
    // With 17 entries, kind 16 is the last one accepted; 17 and -1 both go on to the error.
    if (kind >= 0 && static_cast<size_t>(kind) < map.size()) {
        return map[static_cast<size_t>(kind)];
    }
    std::wstring text = std::wstring(L"FATAL: invalid ") + what + L" kind code (" + std::to_wstring(kind) + L")";
    iJCKD_Log('E', mapName, __LINE__, text);
    throw COMN_UnrecoverableException(COMN_MSG_SIZE_OUT_OF_RANGE, text.c_str(), mapName, __LINE__);
}

bool JCKD_IsEntryForPageType(const JCKD_JacketFolderMapEntry& entry, int32_t pageType)
{
    if (pageType == 0) {
        return entry.forPageType0;
    }
    if (pageType == 1) {
        return entry.forPageType1;
    }
    return false;
}

// The flags are written only after the lookup succeeds, so they keep the caller's values when the
// kind throws. The returned reference points into the static map.
const RWWString& JCKD_GetJacketFolderPath(int32_t kind, bool& hidden, bool& secured)
{
    const JCKD_JacketFolderMapEntry& entry = JCKD_FolderMapEntry(JacketFolderMap(), kind, L"jacket folder", kMapName);
    hidden = entry.hidden;
    secured = entry.secured;
    return entry.relativePath;
}

// The kind is looked up before the page type is tested, so a kind outside the map throws even for
// a page type that would give false.
bool JCKD_IsJacketFolderForPageType(int32_t kind, int32_t pageType)
{
    return JCKD_IsEntryForPageType(JCKD_FolderMapEntry(JacketFolderMap(), kind, L"jacket folder", kMapName), pageType);
}
