/*
 * Narrows down what differs between a file as an earlier check recorded it and what lies at its
 * name now. The file itself is compared first, then its companion (a resource fork file beside it
 * or in the resource folder), and what neither explains is put down to the streams. Both
 * comparisons open the name afresh and rest on identity, size and last-write time. The companion's
 * name and path are derived from the record, so later look-ups go to the place the check used.
 */
#include "LFIL/LFIL_CheckedFile.h"

#include "LCMN/LCMN_AutoHandles.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_NameAt.h"
#include "win32/Win32Error.h"

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What a regular file at the name is now (nothing else is opened); false
// when no regular file can be examined there. missing: nothing at all lies
// there.
bool ExamineRegular(HANDLE folder, const std::wstring& name, PlatformExaminedFile& examined, bool& missing)
{
    PlatformFoundEntry found;
    LCMN_AutoHandle file(PlatformOpenFileOnlyAt(folder, name.c_str(), kShareAll, &found));
    // A folder, a link or some other entry that is no regular file also fails to open, but it
    // occupies the name and so does not count as missing.
    missing = !file.IsValid() && found.kind == PlatformEntryNone && !found.link &&
              found.folderKind == PlatformEntryNone;
    return file.IsValid() && LFIL_ExamineHandle(file.Get(), examined);
}

// Whether the companion's name holds something else now than the check
// found, or a name that differs from it only in letter case came since;
// forkName receives the name found changed.
bool CompanionChanged(const LFIL_NameAt& name, const LFIL_CheckedFile& checked, std::wstring& forkName)
{
    LCMN_AutoHandle resources;
    HANDLE folder = name.folder;
    std::wstring companion = checked.CompanionNameOf(name.LastComponent());
    if (folder == nullptr) {
        companion = checked.CompanionPathOf(name.path);
    } else if (checked.place == LFIL_CheckedFile::kResourceFolder) {
        resources.Reset(PlatformOpenFolderBeneathAt(folder, LFIL_HeliosResourceFolder, FALSE, nullptr));
        if (!resources.IsValid()) {
            // With no resource folder to open, there is a change just when the check had read a
            // companion; forkName is then left as it was.
            return checked.companion == LFIL_CheckedFile::kCompanionRead;
        }
        folder = resources.Get();
    }
    PlatformExaminedFile now{};
    bool missing = false;
    const bool there = ExamineRegular(folder, companion, now, missing);
    // Where the check found no companion, anything at the name now is a change, even a folder.
    // Where it read one, the same file must still be there, unwritten.
    const bool changed = checked.companion == LFIL_CheckedFile::kNoCompanion
                             ? !missing
                             : !there || !LFIL_SameFileUnwritten(now.information, checked.companionFile.information);
    if (changed) {
        forkName = LFIL_GetFileNamePart(companion.c_str()).std();
        return true;
    }
    if (!checked.companionInAnyCase) {
        return false;
    }
    // A fork file saved since under another letter case (the check looked
    // in every letter case).
    const std::vector<std::wstring> twins =
        LFIL_NameAt{folder, companion, companion}.CaselessSiblings(LFIL_GetFileNamePart(companion.c_str()).std());
    if (twins.empty()) {
        return false;
    }
    forkName = twins.front();
    return true;
}

}  // namespace

std::wstring LFIL_CheckedFile::CompanionNameOf(const std::wstring& fileName) const
{
    // A recorded name wins, as its letter case may differ from the file's. Otherwise "a.txt" gives
    // "._a.txt" beside the file, or plain "a.txt" in the resource folder.
    if (!companionName.empty()) {
        return companionName;
    }
    return place == kHiddenBeside ? L"._" + fileName : fileName;
}

std::wstring LFIL_CheckedFile::CompanionPathOf(const std::wstring& path, const std::wstring& forkName) const
{
    const RWWString folder = LFIL_GetDirectoryPart(path.c_str());
    const std::wstring name = forkName.empty() ? CompanionNameOf(LFIL_GetFileNamePart(path.c_str()).std()) : forkName;
    const RWWString within = place == LFIL_CheckedFile::kResourceFolder
                                 ? LFIL_CombinePath(folder, LFIL_HeliosResourceFolder, L'\\')
                                 : folder;
    return LFIL_CombinePath(within, name.c_str(), L'\\').std();
}

bool LFIL_ExamineHandle(HANDLE handle, PlatformExaminedFile& examined)
{
    FILE_BASIC_INFO basic;
    // Both queries must succeed; when the second fails, information is already overwritten, so
    // examined is not to be used after false.
    if (!GetFileInformationByHandle(handle, &examined.information) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        return false;
    }
    examined.changeTime = basic.ChangeTime.QuadPart;
    return true;
}

bool LFIL_SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

bool LFIL_SameFileUnwritten(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    // The change time is left out, so a new attribute or a rename alone does not count as a write.
    return LFIL_SameFile(a, b) && a.nFileSizeHigh == b.nFileSizeHigh && a.nFileSizeLow == b.nFileSizeLow &&
           PlatformFileTimeValue(a.ftLastWriteTime) == PlatformFileTimeValue(b.ftLastWriteTime);
}

LFIL_CheckedChange LFIL_WhatChanged(const LFIL_NameAt& name, const LFIL_CheckedFile& checked, std::wstring* forkName)
{
    PlatformExaminedFile now{};
    bool missing = false;
    if (!ExamineRegular(name.folder, name.name, now, missing) ||
        !LFIL_SameFileUnwritten(now.information, checked.file.information)) {
        return LFIL_CheckedChange::kFile;
    }
    std::wstring changed;
    if (checked.companion != LFIL_CheckedFile::kCompanionNotRead && CompanionChanged(name, checked, changed)) {
        if (forkName != nullptr) {
            *forkName = changed;
        }
        return LFIL_CheckedChange::kCompanion;
    }
    // Reached by elimination: no stream is read here, and there is no answer for "nothing
    // changed", so a caller must already know that something did.
    return LFIL_CheckedChange::kStreams;
}
