#include "GLIB/GLIB_CaseFold.h"

#include <algorithm>
#include <cstdint>

#include "private/iGLIB_CaseFolder.h"

namespace {

// Orders characters as their UTF-16 units would: the surrogate pairs of
// characters past U+FFFF come before U+E000..U+FFFF.
uint32_t Utf16Order(wchar_t c)
{
    auto u = static_cast<uint32_t>(c);
    return u >= 0xE000 && u <= 0xFFFF ? u + 0x200000 : u;
}

// The comparison while both texts are ASCII, where only A to Z fold and
// every character folds to one: true with the answer when it is known
// before a character past ASCII.
bool CompareAscii(const std::wstring& first, const std::wstring& second, int& answer)
{
    auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
    const size_t common = std::min(first.size(), second.size());
    for (size_t i = 0; i < common; ++i) {
        const wchar_t a = first[i];
        const wchar_t b = second[i];
        if (static_cast<uint32_t>(a) >= 0x80 || static_cast<uint32_t>(b) >= 0x80) {
            return false;
        }
        if (fold(a) != fold(b)) {
            answer = fold(a) < fold(b) ? -1 : 1;
            return true;
        }
    }
    // What follows in the longer text folds to at least one character each.
    answer = first.size() < second.size() ? -1 : first.size() > second.size() ? 1 : 0;
    return true;
}

}  // namespace

std::wstring GLIB_CaseFold(const std::wstring& text) { return iGLIB_CaseFolder::Instance.Fold(text); }

int GLIB_CompareNoCase(const std::wstring& first, const std::wstring& second)
{
    int answer = 0;
    if (CompareAscii(first, second, answer)) {
        return answer;
    }
    std::wstring a = GLIB_CaseFold(first);
    std::wstring b = GLIB_CaseFold(second);
    auto differ = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (differ.first != a.end() && differ.second != b.end()) {
        return Utf16Order(*differ.first) < Utf16Order(*differ.second) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int GLIB_CompareNoCase(const wchar_t* first, const wchar_t* second)
{
    return GLIB_CompareNoCase(std::wstring(first ? first : L""), std::wstring(second ? second : L""));
}

int GLIB_CompareAsciiNoCase(const char* first, const char* second)
{
    auto fold = [](char c) { return static_cast<signed char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    const char* a = first ? first : "";
    const char* b = second ? second : "";
    for (;; ++a, ++b) {
        signed char x = fold(*a);
        signed char y = fold(*b);
        if (x != y || x == 0) {
            return x - y;
        }
    }
}

int GLIB_CompareAsciiNoCase(const std::string& first, const std::string& second)
{
    return GLIB_CompareAsciiNoCase(first.c_str(), second.c_str());
}
