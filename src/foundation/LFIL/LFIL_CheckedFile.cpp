#include "LFIL/LFIL_CheckedFile.h"

#include "LFIL/LFIL_FileUtils.h"

namespace {

// The folder beside a file of a Helios volume that keeps its resource file.
const wchar_t* const kResourceFolderName = L".rsrc";

}  // namespace

std::wstring LFIL_CheckedFile::CompanionNameOf(const std::wstring& fileName) const
{
    if (!companionName.empty()) {
        return companionName;
    }
    return place == kHiddenBeside ? L"._" + fileName : fileName;
}

std::wstring LFIL_CheckedFile::CompanionPathOf(const std::wstring& path) const
{
    const RWWString folder = LFIL_GetDirectoryPart(path.c_str());
    const std::wstring name = CompanionNameOf(LFIL_GetFileNamePart(path.c_str()).std());
    const RWWString within =
        place == LFIL_CheckedFile::kResourceFolder ? LFIL_CombinePath(folder, kResourceFolderName, L'\\') : folder;
    return LFIL_CombinePath(within, name.c_str(), L'\\').std();
}

bool LFIL_ExamineHandle(HANDLE handle, PlatformExaminedFile& examined)
{
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandle(handle, &examined.information) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        return false;
    }
    examined.changeTime = basic.ChangeTime.QuadPart;
    return true;
}
