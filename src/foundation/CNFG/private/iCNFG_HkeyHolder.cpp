#include "private/iCNFG_HkeyHolder.h"

#include "CNFG/CNFG_Hkey.h"

iCNFG_HkeyHolder::~iCNFG_HkeyHolder()
{
    if (m_key != CNFG_Hkey::kNoKey && m_key != nullptr) {
        RegCloseKey(m_key);
    }
}
