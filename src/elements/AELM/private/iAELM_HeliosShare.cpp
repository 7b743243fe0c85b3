#include "private/iAELM_HeliosShare.h"

#include "COMN/COMN_Exception.h"
#include "FLSY/FLSY_BackupFactory.h"

bool iAELM_IsOnHeliosShare(const std::wstring& path, std::wstring* unknown)
{
    try {
        return FLSY_BackupFactory::GetFileSystemKind(path.c_str()) == FLSY_BackupFactory::KindHelios;
    } catch (const COMN_Exception& failure) {
        if (unknown != nullptr) {
            *unknown = failure.GetText();
        }
        return false;
    }
}
