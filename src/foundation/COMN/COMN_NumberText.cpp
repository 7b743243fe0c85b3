#include "COMN/COMN_NumberText.h"

#include <algorithm>
#include <cwchar>

namespace {

// Appends the digits of a magnitude in a radix (nothing outside 2 to 36),
// written from the last one back in a buffer.
void AppendDigits(std::wstring& text, uint64_t magnitude, int radix)
{
    if (radix < 2 || radix > 36) {
        return;
    }
    wchar_t digits[64];
    wchar_t* first = digits + 64;
    do {
        *--first = L"0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % static_cast<uint64_t>(radix)];
        magnitude /= static_cast<uint64_t>(radix);
    } while (magnitude != 0);
    text.append(first, digits + 64);
}

std::wstring Digits(uint64_t magnitude, int radix)
{
    std::wstring digits;
    AppendDigits(digits, magnitude, radix);
    return digits;
}

// The magnitude of a value, without overflow for the most negative one.
uint64_t Magnitude(int64_t value)
{
    return value < 0 ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
}

// The signed forms write "-" and the magnitude's digits in radix 10 only,
// as _ltow does; other radixes show the two's complement bits.
RWWString Signed(int64_t value, int radix, uint64_t bitsMask)
{
    if (radix == 10 && value < 0) {
        return RWWString(L"-" + Digits(Magnitude(value), radix));
    }
    return RWWString(Digits(static_cast<uint64_t>(value) & bitsMask, radix));
}

}  // namespace

RWWString COMN_LongToWString(int32_t value, int radix) { return Signed(value, radix, 0xFFFFFFFFull); }

RWWString COMN_ULongToWString(uint32_t value, int radix) { return RWWString(Digits(value, radix)); }

RWWString COMN_IntToWString(int value, int radix) { return Signed(value, radix, 0xFFFFFFFFull); }

RWWString COMN_UIntToWString(unsigned int value, int radix) { return RWWString(Digits(value, radix)); }

RWWString COMN_Int64ToWString(int64_t value, int radix)
{
    if (value < 0) {
        return RWWString(L"-" + Digits(Magnitude(value), radix));
    }
    return RWWString(Digits(static_cast<uint64_t>(value), radix));
}

RWWString COMN_UInt64ToWString(uint64_t value, int radix) { return RWWString(Digits(value, radix)); }

RWWString COMN_DoubleToWString(double value)
{
    wchar_t buffer[64];
    std::swprintf(buffer, 64, L"%g", value);
    return RWWString(buffer);
}

void COMN_AppendDecimal(std::wstring& text, uint64_t value) { AppendDigits(text, value, 10); }

void COMN_AppendDecimal(std::wstring& text, int64_t value) { COMN_AppendDecimal(text, value, 1); }

void COMN_AppendDecimal(std::wstring& text, int64_t value, int digits)
{
    const uint64_t magnitude = Magnitude(value);
    if (value < 0) {
        text.push_back(L'-');
    }
    for (uint64_t rest = magnitude / 10; digits > 1; --digits, rest /= 10) {
        if (rest == 0) {
            text.append(static_cast<size_t>(digits - 1), L'0');
            break;
        }
    }
    AppendDigits(text, magnitude, 10);
}

int64_t COMN_ReadDecimal(const wchar_t* text, size_t length)
{
    // A text that starts with its digits, up to 18 of them, ends its
    // number at the first other character and cannot overflow.
    constexpr size_t kPlainDigits = 18;
    const auto digit = [](wchar_t c) { return c >= L'0' && c <= L'9'; };
    const wchar_t* end = std::find_if_not(text, text + std::min(length, kPlainDigits + 1), digit);
    const size_t digits = static_cast<size_t>(end - text);
    if (digits > 0 && digits <= kPlainDigits) {
        int64_t value = 0;
        for (size_t i = 0; i < digits; ++i) {
            value = value * 10 + (text[i] - L'0');
        }
        return value;
    }
    constexpr size_t kShort = 64;
    if (length >= kShort) {
        const std::wstring copy(text, length);
        return std::wcstoll(copy.c_str(), nullptr, 10);
    }
    wchar_t copy[kShort];
    std::wmemcpy(copy, text, length);
    copy[length] = L'\0';
    return std::wcstoll(copy, nullptr, 10);
}
