#include "private/iFLSY_Companions.h"

#include "FLSY/FLSY_MacFormats.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"

bool iFLSY_Companions::Of(const LFIL_NameAt& name, LFIL_NameAt& companion)
{
    if (m_kind == FLSY_BackupFactory::KindAppleDouble) {
        companion = name.Sibling(L"._" + name.LastComponent());
        return true;
    }
    if (m_kind != FLSY_BackupFactory::KindHelios) {
        ::SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    const std::wstring path = FLSY_GetHeliosResourcePath(name.path);
    if (name.folder == nullptr) {
        companion = LFIL_NameAt::OfPath(path);
        return true;
    }
    if (!m_resources.IsValid()) {
        m_resources.Reset(PlatformOpenFolderBeneathAt(name.folder, L".rsrc", FALSE, nullptr));
        if (!m_resources.IsValid()) {
            return false;
        }
    }
    companion = LFIL_NameAt{m_resources.Get(), name.name, path};
    return true;
}
