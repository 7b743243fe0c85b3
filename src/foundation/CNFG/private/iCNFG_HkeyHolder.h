#pragma once
// The one open key that the copies of a CNFG_Hkey share; the last copy to
// go closes it.
#include "registry/Registry.h"

class iCNFG_HkeyHolder {
public:
    explicit iCNFG_HkeyHolder(HKEY key) : m_key(key) {}
    ~iCNFG_HkeyHolder();
    iCNFG_HkeyHolder(const iCNFG_HkeyHolder&) = delete;
    iCNFG_HkeyHolder& operator=(const iCNFG_HkeyHolder&) = delete;

    HKEY Key() const { return m_key; }

private:
    HKEY m_key;
};
