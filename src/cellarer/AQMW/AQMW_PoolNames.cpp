/*
 * Splits a pool name into its access values and its bare name, and reduces lists of pool names to
 * bare names.
 */
#include "AQMW/AQMW_PoolNames.h"

namespace {

const wchar_t kRawPrefix[] = L"raw:";
const wchar_t kMtfPrefix[] = L"mtf:";
// Both prefixes must have this length, as it serves for comparing and for cutting them off.
constexpr size_t kPrefixLength = 4;

bool HasPrefix(const std::wstring& text, const wchar_t* prefix) { return text.compare(0, kPrefixLength, prefix) == 0; }

}  // namespace

AQMW_PoolAccess AQMW_ParsePoolName(const std::wstring& text)
{
    if (HasPrefix(text, kRawPrefix)) return {1, ARCH_DiskMedium, text.substr(kPrefixLength)};
    if (HasPrefix(text, kMtfPrefix)) return {1, ARCH_DiskFileItem, text.substr(kPrefixLength)};
    return {2, ARCH_TapeItem, text};
}

void AQMW_NormalizePoolNames(std::vector<RWWString>& names)
{
    std::vector<RWWString> kept;
    // Only neighbours are compared: "raw:A", "A", "B", "A" becomes A, B, A.
    for (const RWWString& name : names) {
        RWWString bare(AQMW_ParsePoolName(name.std()).pool);
        if (!kept.empty() && kept.back() == bare) continue;
        kept.push_back(bare);
    }
    names.swap(kept);
}
