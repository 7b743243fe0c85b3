#pragma once
// Decides for one file whether it is litter that is never archived (and
// that the purge deletes unconditionally): operating-system and front-end
// leftovers, caches, temporary job tickets, NFS rename leftovers, orphaned
// AppleDouble files. The list is the configuration's "Archiver"
// "ExcludeFiles" text, then a built-in one; entries are separated by ';':
//
//   name[:attrs]          a file whose path ends in name
//   dir\...               the folder dir below the job's root folder
//   ...\dir\...           a folder dir anywhere (whole names only)
//   %name%[:attrs]        a named expression of the built-in table
//
// attrs is H, S, SH or HS (required set), with '-' before a letter for
// required clear.
#include <cstdint>
#include <string>
#include <vector>

#include "AELM/AELM_ExclusionEntry.h"
#include "AELM/AELM_ExclusionExpression.h"

class AELM_FileExclusionFilter {
public:
    // Reads "ExcludeFiles" (a failure to read it is passed on) and parses
    // it and the built-in list; bad entries are logged and left out.
    explicit AELM_FileExclusionFilter(const std::wstring& rootFolder);
    ~AELM_FileExclusionFilter();

    // path: the file's full path; attributes: its Win32 attributes.
    bool IsExcluded(const std::wstring& path, uint32_t attributes) const;

    // The built-in list and the table of named expressions.
    static const wchar_t* BuiltInList();
    static const AELM_NamedExclusionPattern* NamedPatterns();

private:
    void ParseList(const std::wstring& root, std::wstring text);
    void ParseEntry(const std::wstring& root, std::wstring entry);

    std::vector<AELM_ExclusionEntry> m_files;
    std::vector<AELM_ExclusionEntry> m_folders;
    std::vector<AELM_ExclusionExpression> m_expressions;
};
