#include "LFIL/LFIL_CheckedFile.h"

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
