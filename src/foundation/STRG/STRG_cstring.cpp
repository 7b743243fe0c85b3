/*
 * Copies wide text into a buffer of fixed size, cutting what does not fit.
 */
#include "STRG/STRG_cstring.h"

#include <cwchar>

#include "LCMN/LCMN_Assert.h"

wchar_t* STRG_CopyBounded(wchar_t* destination, const wchar_t* source, size_t count)
{
    if (destination == nullptr) {
        LCMN_AssertionFailed(L"dst != 0", L"STRG_cstring", 105);
    }
    if (source == nullptr) {
        LCMN_AssertionFailed(L"src != 0", L"STRG_cstring", 106);
    }
    if (destination == nullptr || source == nullptr || count == 0) {
        return destination;
    }
    std::wcsncpy(destination, source, count);
    // wcsncpy writes no terminator when the source fills the buffer: with count 4, "abcdef" ends
    // as "abc".
    destination[count - 1] = L'\0';
    return destination;
}
