#pragma once
// The folders every job has below its root, by kind: relative paths the
// site may override in the registry (section "JCKD\JacketFolders"), and
// whether each is made for page type 0 (PDF) and 1 (CTLW). The map is read
// from the registry once, at its first use, and never changes afterwards.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rwtools/RWWString.h"

inline constexpr int32_t JCKD_NumberOfJacketFolderKinds = 17;
// The kind whose folder holds the user-defined folders.
inline constexpr int32_t JCKD_UserDefinedFolderRoot = 10;

struct JCKD_JacketFolderMapEntry {
    int32_t kind = 0;
    RWWString relativePath;
    bool forPageType0 = false;
    bool forPageType1 = false;
    bool hidden = false;
    bool secured = false;
};

// One row of a folder map's table: the registry value that may override
// the default relative path, and the page types the folder is made for.
struct JCKD_FolderMapRow {
    const wchar_t* valueName;
    const wchar_t* defaultPath;
    bool forPageType0;
    bool forPageType1;
    const wchar_t* description;
};

// The entry's relative path and flags. A kind outside the map logs an
// error and throws COMN_UnrecoverableException (COMN_MSG_SIZE_OUT_OF_RANGE).
const RWWString& JCKD_GetJacketFolderPath(int32_t kind, bool& hidden, bool& secured);
// The entry's flag for page type 0 or 1; false for other page types.
bool JCKD_IsJacketFolderForPageType(int32_t kind, int32_t pageType);

// Builds a map from its table and the registry's section: each relative
// path is the registry's text (the default written beside it when
// missing). A path that names a drive or a server, starts at a root or
// holds ".." is refused with an error line (source: the map's name) and
// the default taken instead.
std::vector<JCKD_JacketFolderMapEntry> JCKD_BuildFolderMap(const wchar_t* section, const JCKD_FolderMapRow* rows,
                                                           size_t count, const wchar_t* mapName);
// Whether the text names a folder below a job's root: not empty, no drive,
// server or root, no ".." component.
bool JCKD_IsRelativeFolderPath(const RWWString& path);
// The entry of the kind; a kind outside the map logs and throws as above,
// with "FATAL: invalid <what> kind code (<kind>)".
const JCKD_JacketFolderMapEntry& JCKD_FolderMapEntry(const std::vector<JCKD_JacketFolderMapEntry>& map, int32_t kind,
                                                     const wchar_t* what, const wchar_t* mapName);
// The entry's flag for page type 0 or 1; false for other page types.
bool JCKD_IsEntryForPageType(const JCKD_JacketFolderMapEntry& entry, int32_t pageType);
