/*
 * Checks functions that write a number as text into a caller's buffer: Roman numerals, two letter
 * schemes and decimal text. Each table pairs values with the expected text; for the first three
 * functions, values out of range give empty text. A small buffer then shows that the text is cut
 * but still terminated. GLIB_ToRoman and GLIB_ToLetters return a pointer to the terminator,
 * GLIB_ToRepeatedLetters the start of the buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "GLIB/GLIB_NumberText.h"

TEST(GLIB_ToRoman, SubtractivePairsAndThousands)
{
    struct Case {
        int value;
        const char* text;
    } cases[] = {{1, "I"},        {4, "IV"},     {9, "IX"},         {14, "XIV"},        {40, "XL"},
                 {90, "XC"},      {400, "CD"},   {900, "CM"},       {1994, "MCMXCIV"}, {3999, "MMMCMXCIX"},
                 {4000, "MMMM"},  {4999, "MMMMCMXCIX"}, {0, ""},    {5000, ""},         {-1, ""}};
    for (const Case& c : cases) {
        char buffer[16];
        char* end = GLIB_ToRoman(c.value, buffer, sizeof(buffer));
        EXPECT_STREQ(buffer, c.text) << c.value;
        EXPECT_EQ(end, buffer + std::string(c.text).size()) << c.value;
    }
    char small[4];
    char* end = GLIB_ToRoman(4999, small, sizeof(small));
    EXPECT_STREQ(small, "MMM");
    EXPECT_EQ(end, small + 3);
}

TEST(GLIB_ToLetters, BijectiveBase26)
{
    // There is no digit for zero: 702 = 26 * 26 + 26 is "ZZ", and 703 = 676 + 26 + 1 is "AAA".
    struct Case {
        int value;
        const char* text;
    } cases[] = {{1, "A"},     {26, "Z"},     {27, "AA"},       {52, "AZ"},  {53, "BA"},
                 {702, "ZZ"},  {703, "AAA"},  {18278, "ZZZ"},   {18279, "AAAA"},
                 {2147483647, "FXSHRXW"},     {0, ""},          {-5, ""}};
    for (const Case& c : cases) {
        char buffer[16];
        char* end = GLIB_ToLetters(c.value, buffer, sizeof(buffer));
        EXPECT_STREQ(buffer, c.text) << c.value;
        EXPECT_EQ(end, buffer + std::string(c.text).size()) << c.value;
    }
    char small[3];
    EXPECT_EQ(GLIB_ToLetters(703, small, sizeof(small)), small + 2);
    EXPECT_STREQ(small, "AA");
}

TEST(GLIB_ToRepeatedLetters, OneLetterRepeatedPerRound)
{
    struct Case {
        int value;
        const char* text;
    } cases[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {28, "BB"}, {52, "ZZ"}, {53, "AAA"}, {0, ""}, {-3, ""}};
    for (const Case& c : cases) {
        char buffer[8];
        EXPECT_EQ(GLIB_ToRepeatedLetters(c.value, buffer, sizeof(buffer)), buffer);
        EXPECT_STREQ(buffer, c.text) << c.value;
    }
    char small[3];
    // 999 % 26 = 11 selects L and 999 / 26 + 1 = 39 is the full length, of which two letters fit.
    EXPECT_STREQ(GLIB_ToRepeatedLetters(1000, small, sizeof(small)), "LL");
}

TEST(GLIB_FormatDouble, DigitsWithoutTrailingZeros)
{
    // Zeros go on both sides of the point, and a value that rounds to zero loses its sign.
    // Negative decimals act like 0, so 2.6 gives "3".
    struct Case {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {3.14159, 2, "3.14"}, {2.5, 3, "2.5"},   {0.5, 1, ".5"},       {7, 0, "7"},        {-0.5, 1, "-.5"},
        {0.05, 3, ".05"},     {0.999, 2, "1"},   {-12.26, 1, "-12.3"}, {1234567, 2, "1234567"},
        {0, 2, "0"},          {0.001, 2, "0"},   {-0.001, 2, "0"},     {2.6, -1, "3"},     {100, 0, "100"},
    };
    for (const Case& c : cases) {
        char buffer[32];
        GLIB_FormatDouble(c.value, c.decimals, buffer, sizeof(buffer));
        EXPECT_STREQ(buffer, c.text) << c.value << " " << c.decimals;
    }
    char small[4];
    GLIB_FormatDouble(3.14159, 4, small, sizeof(small));
    EXPECT_STREQ(small, "3.1");
}
