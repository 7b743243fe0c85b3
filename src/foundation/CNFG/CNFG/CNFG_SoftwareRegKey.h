#pragma once
// The registry object the programs use: its Connect moves the root down to
// Software\Vesk\<product>\<release>\<configuration>, the release being the
// product key's value "CurrentRelease" and the configuration the one
// selected on the command line (CNFG_ConfigParamAccess::GetConfigName).
#include "CNFG/CNFG_Registry.h"

class CNFG_SoftwareRegKey : public CNFG_Registry {
public:
    void Connect(HKEY rootKey, const wchar_t* machineName = nullptr) override;
    // The product's key below the root: Software\Vesk\<product>.
    static RWWString ProductKeyPath();
};
