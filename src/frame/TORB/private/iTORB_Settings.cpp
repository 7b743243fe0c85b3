#include "private/iTORB_Settings.h"

#include "CNFG/CNFG_RegNamedValue.h"
#include "TORB/TORB_ObjRefFactory.h"

namespace {

const wchar_t kSection[] = L"TORB";

// The key under which the workflow's naming service publishes its root
// context. omniNames publishes it as "NameService": installations with
// omniNames set that.
const wchar_t kDefaultObjectKey[] =
    L"%AB%AC%AB0_RootPOA%00forward%00%00%AB%AC%AB0NameService%00RootContextPOA%00%00NameService";

}  // namespace

uint32_t iTORB_Settings::EffectivePort(int32_t port)
{
    if (port != 0 && port != TORB_kDefaultNameServicePort) {
        return static_cast<uint32_t>(port);
    }
    CNFG_RegNamedValue<DWORD> value(kSection, L"DefaultNSPort", TORB_kDefaultNameServicePort,
                                    L"Default port for the name service.", false);
    return value.Value();
}

std::string iTORB_Settings::NameServiceObjectKey()
{
    CNFG_RegNamedValue<RWWString> value(
        kSection, L"NameServiceObjectKey", RWWString(kDefaultObjectKey),
        L"The object key under which the name service publishes its root context (omniNames: NameService).", false);
    return value.Value().toMultiByte().std();
}

uint32_t iTORB_Settings::ObjectReferenceLifetime()
{
    CNFG_RegNamedValue<DWORD> value(kSection, L"ObjectReferenceLifetime", 600000,
                                    L"the time to keep object references in the cache - MUST be > 0", false);
    return value.Value();
}
