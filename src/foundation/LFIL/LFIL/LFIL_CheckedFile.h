#pragma once
// A file as the check before its deletion read it, for a deletion of that
// very file (ForceDeleteCheckedFile): the file through the handle that read
// it, with its change time, and the file that keeps its forks beside it, as
// the check found it: the hidden "._" companion of an AppleDouble volume or
// the resource file of a Helios volume.
#include <string>

#include "win32/Win32File.h"

struct LFIL_NameAt;

// The folder beside a file of a Helios volume that keeps its resource file.
inline constexpr wchar_t LFIL_HeliosResourceFolder[] = L".rsrc";

struct LFIL_CheckedFile {
    enum Companion {
        // The check read no companion (the volume keeps forks otherwise): a
        // hidden "._" one goes with the file unexamined, as litter.
        kCompanionNotRead,
        // It found none: one there at the deletion is a fork saved since.
        kNoCompanion,
        // It read this one: only this very one goes with the file.
        kCompanionRead,
    };
    // Where the companion lies.
    enum Place {
        // "._" and the file's name, in the file's folder.
        kHiddenBeside,
        // The file's name in the folder ".rsrc" of the file's folder.
        kResourceFolder,
    };

    PlatformExaminedFile file{};
    Companion companion = kCompanionNotRead;
    Place place = kHiddenBeside;
    PlatformExaminedFile companionFile{};
    // The companion's name as the check found it in its folder, in its
    // letter case on disk (a companion "._F3.PDF" of "f3.pdf"); empty when
    // the check read none. The deletion takes that very name.
    std::wstring companionName;
    // The check looked for the companion in every letter case and found it
    // alone, or none in any (the fork-file readers' check before a
    // deletion): a name that differs from the companion's only in letter
    // case, there at the deletion, is a fork saved since, as one under the
    // companion's own name is.
    bool companionInAnyCase = false;

    // The companion's name in its folder for a file of that name: the one
    // the check read, else the one it would have.
    std::wstring CompanionNameOf(const std::wstring& fileName) const;
    // The companion's path for the file at path (its name, in the file's
    // folder or in ".rsrc" there); with forkName, the path of that name
    // there instead.
    std::wstring CompanionPathOf(const std::wstring& path, const std::wstring& forkName = std::wstring()) const;
};

// What an open handle describes now: its information and its change time;
// false with the last error set.
bool LFIL_ExamineHandle(HANDLE handle, PlatformExaminedFile& examined);
// Whether two looks saw the same file (its volume and index).
bool LFIL_SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b);
// Whether two looks saw the same file with the same size and last-write
// time.
bool LFIL_SameFileUnwritten(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b);

// What a deletion of a checked file that answered ERROR_FILE_INVALID
// (ForceDeleteCheckedFile) had met, as the names show it now, for the
// file's message: the file itself (another file, another size or
// last-write time, or nothing or no regular file there), else its
// companion (saved, replaced, added or removed: another file, size or
// last-write time there than the check found), else what neither shows: a
// named stream or an attribute written in place, which moves only a change
// time (the deletion's own moves aside and back move it too, so it tells
// nothing afterwards). Opens nothing but regular files. forkName receives,
// with kCompanion, the name in its folder of the fork file found changed:
// the companion's, or one that differs from it only in letter case that
// came since (companionInAnyCase).
enum class LFIL_CheckedChange { kFile, kCompanion, kStreams };
LFIL_CheckedChange LFIL_WhatChanged(const LFIL_NameAt& name, const LFIL_CheckedFile& checked,
                                    std::wstring* forkName = nullptr);
