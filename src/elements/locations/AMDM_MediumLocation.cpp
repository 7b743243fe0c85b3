#include "locations/AMDM_MediumLocation.h"

#include "diag/DIAG_LogMessage.h"
#include "locations/EDSK_DiskLocation.h"
#include "locations/SEQM_DiskFileLocation.h"
#include "locations/SEQM_TapeLocation.h"
#include "locations/SEQM_TapeLocationWithSize.h"

namespace {

void Log(const std::wstring& text, int line)
{
    DIAG_LogMessage entry('E', nullptr, L"AMDM_MediumLocation", line);
    entry.stream() << text;
    entry.log();
}

// A new, empty location of the kind; null for a kind no class stores.
AMDM_MediumLocation* NewOfKind(int kind)
{
    switch (kind) {
    case ARCH_DiskMedium:
        return new EDSK_DiskLocation;
    case ARCH_TapeBlock:
        return new SEQM_TapeLocation;
    case ARCH_TapeItem:
        return new SEQM_TapeLocationWithSize(65536, ARCH_TapeItem);
    case ARCH_DiskFileItem:
        return new SEQM_DiskFileLocation(1024);
    default:
        return nullptr;
    }
}

}  // namespace

AMDM_MediumLocation::Ptr AMDM_MediumLocation::Create(const std::wstring& stored)
{
    const int kind = parseType(stored.size(), stored.c_str());
    Ptr location(NewOfKind(kind));
    if (location.Get() == nullptr) {
        Log(L"Invalid medium location type (" + std::to_wstring(kind) + L"). Unable to process.", __LINE__);
        return Ptr();
    }
    if (stored.size() <= DBAR_LOCATION_TYPE_WCHARS || stored.size() > DBAR_MAX_LOCATION_WCHARS) {
        Log(L"Invalid medium location '" + stored + L"' of " + std::to_wstring(stored.size()) +
                L" characters. Unable to process.",
            __LINE__);
        return Ptr();
    }
    if (location->FromStoredForm(stored.size(), stored.c_str()) != 0) {
        Log(L"Invalid medium location '" + stored + L"'. Unable to process.", __LINE__);
        return Ptr();
    }
    return location;
}
