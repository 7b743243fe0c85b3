#include "private/iPFIL_LocationTranslator.h"

#include <cwchar>
#include <memory>
#include <mutex>
#include <vector>

#include "PFIL/PFIL_Mac2NT.h"
#include "idl/PFIL.hh"
#include "private/iPFIL_Names.h"

namespace {

// The text of a '/' inside a name, for the kinds whose separator is '/'.
constexpr wchar_t kSlashEscape[] = L"%2F";
constexpr wchar_t kNoEscape[] = L"";

struct KindParameters {
    int side;
    wchar_t separator;
    const wchar_t* escape;
};

// By location kind 0-5.
const KindParameters kKinds[] = {
    {iPFIL_LocationTranslator::kNTSide, L'\\', kNoEscape},        // standardized
    {iPFIL_LocationTranslator::kMacintoshSide, L':', kNoEscape},  // Macintosh native
    {iPFIL_LocationTranslator::kMacintoshSide, L'/', kSlashEscape},  // Macintosh Java
    {iPFIL_LocationTranslator::kNTSide, L'\\', kNoEscape},        // NT native
    {iPFIL_LocationTranslator::kNTSide, L'/', kSlashEscape},      // NT Java
    {iPFIL_LocationTranslator::kMacintoshSide, L':', kNoEscape},  // Macintosh Unicode
};

struct Cache {
    std::mutex mutex;
    std::vector<std::unique_ptr<iPFIL_LocationTranslator>> lists[2];  // by side
};

// Never destroyed: translators live as long as the process.
Cache& TheCache()
{
    static Cache* cache = new Cache();
    return *cache;
}

}  // namespace

size_t iPFIL_Utf16Length(const std::wstring& text)
{
    size_t units = text.size();
    for (wchar_t c : text) {
        if (static_cast<unsigned long>(c) > 0xFFFF) {
            ++units;
        }
    }
    return units;
}

iPFIL_LocationTranslator::iPFIL_LocationTranslator(wchar_t separator, const wchar_t* escape)
    : m_fileSeparator(separator), m_fileSeparatorEsc(escape)
{
}

iPFIL_LocationTranslator::~iPFIL_LocationTranslator() = default;

bool iPFIL_NTLocationTranslator::ToStandardized(const RWWString& in, RWWString& out, int) const
{
    const std::wstring& path = in.std();
    bool escaped = *m_fileSeparatorEsc != L'\0';
    std::wstring result;
    result.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        wchar_t unit = path[i];
        if (unit == m_fileSeparator || unit == L'/') {
            unit = L'\\';
        } else if (escaped && iPFIL_DecodePercent(path, i, unit)) {
            i += 2;
        }
        // No Windows name holds a control character (a decoded %00 would
        // even end the path early).
        if (unit < 0x20) {
            return false;
        }
        result += unit;
    }
    while (!result.empty() && (result.back() == L' ' || result.back() == L'.')) {
        result.pop_back();
    }
    out = result;
    return true;
}

bool iPFIL_NTLocationTranslator::FromStandardized(const RWWString& in, RWWString& out, int) const
{
    return iPFIL_TranslatePathSeparators(in, L'\\', kNoEscape, out, iPFIL_kMaxPathUnits, m_fileSeparator,
                                         m_fileSeparatorEsc);
}

bool iPFIL_MacLocationTranslator::ToStandardized(const RWWString& in, RWWString& out, int kind) const
{
    RWWString result = *m_fileSeparatorEsc != L'\0' ? PFIL_MacJavaToNT(in.data(), kind)
                                                     : PFIL_MacNativeToNT(in.data(), m_fileSeparator, kind);
    if (iPFIL_Utf16Length(result.std()) >= iPFIL_kMaxPathUnits + 2) {
        return false;
    }
    out = result;
    return true;
}

bool iPFIL_MacLocationTranslator::FromStandardized(const RWWString& in, RWWString& out, int kind) const
{
    RWWString separated;
    if (!iPFIL_TranslatePathSeparators(in, L'\\', kNoEscape, separated, iPFIL_kMaxPathUnits, m_fileSeparator,
                                       m_fileSeparatorEsc)) {
        return false;
    }
    out = PFIL_NTToMac(separated.data(), m_fileSeparator, kind);
    return true;
}

int iPFIL_SideOfKind(int kind)
{
    return kind >= 0 && kind < PFIL::PFIL_NumberOfLocationKinds ? kKinds[kind].side : -1;
}

const iPFIL_LocationTranslator* iPFIL_GetLocationTranslator(int kind)
{
    if (iPFIL_SideOfKind(kind) < 0) {
        return nullptr;
    }
    const KindParameters& parameters = kKinds[kind];
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> hold(cache.mutex);
    auto& list = cache.lists[parameters.side];
    for (const auto& translator : list) {
        if (translator->GetSeparator() == parameters.separator &&
            translator->GetSeparatorEscape() == parameters.escape) {
            return translator.get();
        }
    }
    if (parameters.side == iPFIL_LocationTranslator::kNTSide) {
        list.push_back(std::make_unique<iPFIL_NTLocationTranslator>(parameters.separator, parameters.escape));
    } else {
        list.push_back(std::make_unique<iPFIL_MacLocationTranslator>(parameters.separator, parameters.escape));
    }
    return list.back().get();
}

bool iPFIL_TranslatePathSeparators(const RWWString& in, wchar_t inSeparator, const wchar_t* inEscape, RWWString& out,
                                   size_t maxUnits, wchar_t outSeparator, const wchar_t* outEscape)
{
    const std::wstring& path = in.std();
    std::wstring result;
    if (inSeparator == outSeparator) {
        result = path;
    } else {
        size_t inEscapeLength = std::wcslen(inEscape);
        bool escapeOut = *outEscape != L'\0';
        for (size_t i = 0; i < path.size(); ++i) {
            if (inEscapeLength > 0 && path.compare(i, inEscapeLength, inEscape) == 0) {
                result += inSeparator;
                i += inEscapeLength - 1;
            } else if (path[i] == inSeparator) {
                result += outSeparator;
            } else if (path[i] == outSeparator && escapeOut) {
                result += outEscape;
            } else {
                result += path[i];
            }
        }
    }
    if (iPFIL_Utf16Length(result) > maxUnits) {
        return false;
    }
    out = result;
    return true;
}
