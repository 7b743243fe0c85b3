#pragma once
// A depth-first walk of a folder tree that hands back, one at a time, the
// entries a predicate accepts, with their full paths; a folder's contents
// come before the folder itself. The pattern filters the top folder only.
// A symbolic link (any entry with FILE_ATTRIBUTE_REPARSE_POINT) is never
// descended into: it is reported as the entry it is. Each level holds its
// folder open and opens the next one inside it without following a link,
// so a link swapped in for a folder mid-walk leads nowhere: that folder is
// then passed over as if it were empty.
#include <cstddef>

#include "LFIL/LFIL_FindFilePredicate.h"
#include "rwtools/RWWString.h"
#include "win32/Win32Find.h"

class LFIL_FindFileRecursive {
public:
    class IsFile : public LFIL_FindFilePredicate {
    public:
        bool Matches(WIN32_FIND_DATAW* entry) override;
        LFIL_FindFilePredicate* Clone() const override;
        bool Recurse() override { return true; }
    };
    class IsDir : public LFIL_FindFilePredicate {
    public:
        bool Matches(WIN32_FIND_DATAW* entry) override;
        LFIL_FindFilePredicate* Clone() const override;
        bool Recurse() override { return true; }
    };

    LFIL_FindFileRecursive();
    ~LFIL_FindFileRecursive();
    LFIL_FindFileRecursive(const LFIL_FindFileRecursive&) = delete;
    LFIL_FindFileRecursive& operator=(const LFIL_FindFileRecursive&) = delete;

    // False with the error word 0 when there is nothing (more), else with
    // the Win32 error that ended the search (ERROR_FILE_NOT_FOUND,
    // ERROR_PATH_NOT_FOUND, ERROR_NO_MORE_FILES, ERROR_BAD_NETPATH,
    // ERROR_FILENAME_EXCED_RANGE). Other failures of the system calls throw
    // COMN_Win32Exception.
    bool FindFirst(const wchar_t* pattern, WIN32_FIND_DATAW* entry, const LFIL_FindFilePredicate& predicate,
                   RWWString* fullPath = nullptr, int* error = nullptr);
    bool FindFirstFile(const wchar_t* pattern, WIN32_FIND_DATAW* entry, RWWString* fullPath = nullptr,
                       int* error = nullptr);
    bool FindNext(WIN32_FIND_DATAW* entry, RWWString* fullPath = nullptr, int* error = nullptr);
    // Set before FindFirst: at every level, each regular file whose full
    // path passOver(path, context) takes is passed over without being
    // examined, never handed out (the first entry of a folder is examined
    // and handed out as usual).
    typedef bool (*PassOver)(const RWWString& fullPath, void* context);
    void SetPassOver(PassOver passOver, void* context);
    // Set before FindFirst: at every level below the pattern's folder, each
    // folder (not a link) whose full path passOverFolder(path, context)
    // takes is passed over whole: not descended into, not handed out.
    void SetPassOverFolders(PassOver passOverFolder, void* context);

    // The folder the walk holds open that listed the entry last handed out
    // (up 0), or the one up folders above it; null above the pattern's
    // folder or before the walk starts. The handle is the walk's: valid
    // until the walk moves on, for look-ups beside the entry in the very
    // folder it was listed in.
    HANDLE HeldFolder(size_t up = 0) const;

    static RWWString MakeFullPath(const wchar_t* directory, const wchar_t* fileName);

private:
    void Reset();
    DWORD StartTop(const wchar_t* pattern, WIN32_FIND_DATAW* entry, bool& empty);
    bool FindIn(HANDLE parent, const wchar_t* name, const RWWString& directory, WIN32_FIND_DATAW* entry,
                const LFIL_FindFilePredicate& predicate, RWWString* fullPath, int* error);
    DWORD ListFolder(const wchar_t* pattern, WIN32_FIND_DATAW* entry);
    bool Seek(WIN32_FIND_DATAW* entry, RWWString* fullPath, int* error);
    bool Descend(WIN32_FIND_DATAW* entry, RWWString* fullPath, int* error, bool& found);
    bool EndNested(int nestedError, int* error);
    bool Advance(WIN32_FIND_DATAW* entry, bool exceptAtRoot);
    bool Accept(WIN32_FIND_DATAW* entry, RWWString* fullPath);
    bool IsPassedOverFolder(const WIN32_FIND_DATAW* entry);
    void ReadOwnEntry(WIN32_FIND_DATAW* entry);

    HANDLE m_find;
    LFIL_FindFileRecursive* m_nested;
    RWWString m_directory;
    LFIL_FindFilePredicate* m_predicate;
    HANDLE m_folder;  // the folder this level lists, held open
    PassOver m_passOver = nullptr;
    void* m_passOverContext = nullptr;
    PassOver m_passOverFolder = nullptr;
    void* m_passOverFolderContext = nullptr;
    RWWString m_passOverPath;
};
