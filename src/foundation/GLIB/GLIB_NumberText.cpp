/*
 * Writes numbers as text into a caller's buffer: decimals without needless zeros, Roman numerals
 * and two kinds of letter numbering. A null buffer or size 0 writes nothing, and text that is too
 * long is cut so that its NUL still fits. GLIB_ToRoman and GLIB_ToLetters return a pointer to that
 * NUL, so a caller can go on writing there, while GLIB_ToRepeatedLetters returns the start of the
 * buffer.
 */
#include "GLIB/GLIB_NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "GLIB/GLIB_StringUtils.h"

void GLIB_FormatDouble(double value, int decimals, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0) {
        return;
    }
    // printf treats a negative precision as none given and would print six decimals.
    decimals = std::clamp(decimals, 0, 340);
    double magnitude = std::fabs(value);
    std::string digits(static_cast<size_t>(std::snprintf(nullptr, 0, "%.*f", decimals, magnitude)) + 1, '\0');
    std::snprintf(digits.data(), digits.size(), "%.*f", decimals, magnitude);
    digits.pop_back();

    size_t point = digits.find('.');
    std::string whole = digits.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : digits.substr(point + 1);
    if (whole == "0") {
        whole.clear();
    }
    // For zeros only, find_last_not_of gives npos, and npos + 1 is 0, so the whole fraction goes.
    // -0.50 ends as "-.5".
    fraction.erase(fraction.find_last_not_of('0') + 1);

    std::string text = whole + (fraction.empty() ? "" : "." + fraction);
    // A sign alone is no number: what rounds to nothing is "0".
    if (text.empty()) {
        text = "0";
    } else if (value < 0) {
        text.insert(text.begin(), '-');
    }
    GLIB_StrCopy(buffer, text.c_str(), size);
}

char* GLIB_ToRoman(int value, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0) {
        return buffer;
    }
    buffer[0] = 0;
    static const struct {
        int value;
        const char* letters;
    } kSteps[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
                  {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
    char* end = buffer;
    if (value < 1 || value > 4999) {
        return end;
    }
    for (const auto& step : kSteps) {
        for (; value >= step.value; value -= step.value) {
            for (const char* letter = step.letters; *letter; ++letter) {
                // A negative result means that only the NUL fitted, and end already stands on it.
                if (GLIB_snprintf(end, size - static_cast<size_t>(end - buffer), "%c", *letter) < 0) {
                    return end;
                }
                ++end;
            }
        }
    }
    return end;
}

char* GLIB_ToLetters(int value, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0) {
        return buffer;
    }
    std::string letters;
    // The numbering has no zero digit, hence the - 1: 28 gives 'B' and leaves 1, which gives 'A',
    // so "AB".
    for (long long rest = value; rest > 0; rest = (rest - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (rest - 1) % 26));
    }
    GLIB_StrCopy(buffer, letters.c_str(), size);
    return buffer + std::min(letters.size(), size - 1);
}

char* GLIB_ToRepeatedLetters(int value, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0) {
        return buffer;
    }
    // 28 gives 27 / 26 + 1 = 2 letters, both 'B'.
    size_t count = value < 1 ? 0 : std::min(static_cast<size_t>((value - 1) / 26 + 1), size - 1);
    std::fill(buffer, buffer + count, static_cast<char>('A' + (value - 1) % 26));
    buffer[count] = 0;
    return buffer;
}
