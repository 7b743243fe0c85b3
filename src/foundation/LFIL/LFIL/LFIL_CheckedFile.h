#pragma once
// A file as the check before its deletion read it, for a deletion of that
// very file (ForceDeleteCheckedFile): the file through the handle that read
// it, with its change time, and the hidden "._" companion that keeps its
// forks on an AppleDouble volume, as the check found it.
#include "win32/Win32File.h"

struct LFIL_CheckedFile {
    enum Companion {
        // The check read no companion (the volume keeps forks otherwise): a
        // hidden one goes with the file unexamined, as litter.
        kCompanionNotRead,
        // It found none: one there at the deletion is a fork saved since.
        kNoCompanion,
        // It read this one: only this very one goes with the file.
        kCompanionRead,
    };

    PlatformExaminedFile file{};
    Companion companion = kCompanionNotRead;
    PlatformExaminedFile companionFile{};
};

// What an open handle describes now: its information and its change time;
// false with the last error set.
bool LFIL_ExamineHandle(HANDLE handle, PlatformExaminedFile& examined);
