#include "FLSY/FLSY_TemporaryNames.h"

namespace {

constexpr std::wstring_view kOwnPrefix = L".~velmo-";
constexpr std::wstring_view kCompanionPrefix = L"._";

}  // namespace

bool FLSY_IsTemporaryName(std::wstring_view name)
{
    const bool companion = name.starts_with(kCompanionPrefix);
    const std::wstring_view own = companion ? name.substr(kCompanionPrefix.size()) : name;
    return (own.size() > kOwnPrefix.size() && own.starts_with(kOwnPrefix)) ||
           (companion && own.size() > std::wstring_view(FLSY_CompanionTemporarySuffix).size() &&
            own.ends_with(FLSY_CompanionTemporarySuffix));
}
