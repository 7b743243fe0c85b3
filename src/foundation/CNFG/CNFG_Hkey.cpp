#include "CNFG/CNFG_Hkey.h"

#include "COMN/COMN_new.h"
#include "private/iCNFG_HkeyHolder.h"

CNFG_Hkey::CNFG_Hkey() : m_holder(new ("CNFG_Hkey", __LINE__) iCNFG_HkeyHolder(kNoKey)) {}

CNFG_Hkey::CNFG_Hkey(HKEY key) : m_holder(new ("CNFG_Hkey", __LINE__) iCNFG_HkeyHolder(key)) {}

CNFG_Hkey::CNFG_Hkey(const CNFG_Hkey& other) = default;

CNFG_Hkey& CNFG_Hkey::operator=(const CNFG_Hkey& other) = default;

CNFG_Hkey::~CNFG_Hkey() = default;

HKEY CNFG_Hkey::Get() const { return m_holder.Get() != nullptr ? m_holder->Key() : kNoKey; }

void CNFG_Hkey::Replace(HKEY key)
{
    if (key != Get()) {
        m_holder = new ("CNFG_Hkey", __LINE__) iCNFG_HkeyHolder(key);
    }
}

LONG CNFG_Hkey::Open(HKEY parent, LPCWSTR name, DWORD options, REGSAM access)
{
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(parent, name, options, access, &key);
    Replace(result == ERROR_SUCCESS ? key : kNoKey);
    return result;
}

LONG CNFG_Hkey::Create(HKEY parent, LPCWSTR name, DWORD reserved, LPWSTR className, DWORD options, REGSAM access,
                       const SECURITY_ATTRIBUTES* security, LPDWORD disposition)
{
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(parent, name, reserved, className, options, access, security, &key, disposition);
    Replace(result == ERROR_SUCCESS ? key : kNoKey);
    return result;
}
