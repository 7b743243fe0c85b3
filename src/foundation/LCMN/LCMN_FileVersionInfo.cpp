/*
 * Collects the version strings and link time stamp of an executable image. Read loads the version
 * resource into a block, takes the first translation in it and looks up nine strings under that
 * translation, stopping at the first one that is missing or empty. A failed Read can therefore
 * leave some strings already replaced, while the path is stored only on success.
 */
#include "LCMN/LCMN_FileVersionInfo.h"

#include <cwchar>
#include <vector>

#include "LCMN/LCMN_ProcessFunctions.h"
#include "version/WinVer.h"
#include "win32/Windows.h"

LCMN_FileVersionInfo::LCMN_FileVersionInfo() : m_linkTimeStamp(0) {}

bool LCMN_FileVersionInfo::Read(const RWWString& path)
{
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.data(), &handle);
    if (size == 0) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    // Rounded up to whole DWORDs, so the block is DWORD aligned: 1001 bytes take (1001 + 3) / 4 =
    // 251 elements.
    std::vector<DWORD> block((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    LPVOID translation = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(path.data(), handle, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translation, &length) || length < 4) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    // Language first, then code page: 0x0409 and 0x04B0 make the query
    // \StringFileInfo\040904b0\ProductName.
    const WORD* pair = static_cast<const WORD*>(translation);
    struct Field {
        const wchar_t* name;
        RWWString* value;
    };
    const Field fields[] = {
        {L"ProductName", &m_productName},   {L"ProductVersion", &m_productVersion},
        {L"CompanyName", &m_companyName},   {L"LegalCopyright", &m_legalCopyright},
        {L"InternalName", &m_internalName}, {L"OriginalFilename", &m_originalFilename},
        {L"FileVersion", &m_fileVersion},   {L"FileDescription", &m_fileDescription},
        {L"Comments", &m_comments},
    };
    for (const Field& field : fields) {
        wchar_t query[128];
        std::swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", pair[0], pair[1], field.name);
        LPVOID text = nullptr;
        UINT characters = 0;
        // The length counts the terminating null, so 1 means an empty string.
        if (!VerQueryValueW(block.data(), query, &text, &characters) || characters <= 1 ||
            static_cast<const wchar_t*>(text)[0] == L'\0') {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return false;
        }
        *field.value = static_cast<const wchar_t*>(text);
    }
    if (!LCMN_GetLinkTimeStamp(m_linkTimeStamp, path.toMultiByte().data())) {
        return false;
    }
    m_path = path;
    return true;
}
