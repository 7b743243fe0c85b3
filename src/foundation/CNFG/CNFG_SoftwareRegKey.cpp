#include "CNFG/CNFG_SoftwareRegKey.h"

#include "CNFG/CNFG_ConfigParamAccess.h"
#include "LCMN/LCMN_ProductName.h"

void CNFG_SoftwareRegKey::Connect(HKEY rootKey, const wchar_t* machineName)
{
    CNFG_Registry::Connect(rootKey, machineName);
    RWWString path = ProductKeyPath();
    Open(path.data(), KEY_READ);
    RWWString release;
    GetValue(L"CurrentRelease", release);
    path = path + L"\\" + release + L"\\" + CNFG_ConfigParamAccess::GetConfigName();
    Open(path.data(), KEY_READ);
    SetRootKey(m_currentKey, path);
}

RWWString CNFG_SoftwareRegKey::ProductKeyPath() { return RWWString(L"Software\\Vesk\\") + LCMN_GetProductNameW(); }
