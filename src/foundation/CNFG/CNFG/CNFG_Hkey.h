#pragma once
// A shared handle to an open registry key: copies share one holder, and the
// last copy to go closes the key.
#include "COMN/COMN_ReferenceCountPointer.h"
#include "registry/Registry.h"

class iCNFG_HkeyHolder;

class CNFG_Hkey {
public:
    // The handle of no key.
    static inline const HKEY kNoKey = reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);

    CNFG_Hkey();
    // Takes over the key: the last copy closes it.
    explicit CNFG_Hkey(HKEY key);
    CNFG_Hkey(const CNFG_Hkey& other);
    CNFG_Hkey& operator=(const CNFG_Hkey& other);
    ~CNFG_Hkey();

    // RegOpenKeyExW and RegCreateKeyExW: the resulting handle (kNoKey when
    // the call fails) replaces the held one, and the call's result is answered.
    LONG Open(HKEY parent, LPCWSTR name, DWORD options, REGSAM access);
    LONG Create(HKEY parent, LPCWSTR name, DWORD reserved, LPWSTR className, DWORD options, REGSAM access,
                const SECURITY_ATTRIBUTES* security, LPDWORD disposition);

    // The held handle, kNoKey when there is none.
    HKEY Get() const;
    operator HKEY() const { return Get(); }

private:
    void Replace(HKEY key);

    COMN_ReferenceCountPointer<iCNFG_HkeyHolder> m_holder;
};
