#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "XTRM/XTRM_PDFText.h"
#include "testsupport/TestSupport.h"

TEST(XTRM_DecodePDFText, ByteSequences)
{
    struct Row {
        std::string bytes;
        std::wstring text;
    };
    const Row rows[] = {
        {"abc", L"abc"},
        {std::string("\xFE\xFF\x00\x41\x00\xE9", 6), L"A\u00E9"},
        {std::string("\xFF\xFE\x41\x00", 4), L"A"},
        // Odd length: the last byte is a high byte with a zero low byte.
        {std::string("\xFE\xFF\x00\x41\x30", 5), L"A\u3000"},
        // A little-endian string drops an odd last byte.
        {std::string("\xFF\xFE\x41\x00\x42", 5), L"A"},
        // Bytes above 127 without a marker are the characters of that value.
        {std::string("caf\xE9", 4), L"caf\u00E9"},
        {std::string("\xFE", 1), L"\u00FE"},
        {std::string("\xFE\xFF", 2), L""},
        // A surrogate pair is one character; a lone surrogate is replaced.
        {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), L"\U0001F600"},
        {std::string("\xFE\xFF\xD8\x3D\x00\x41", 6), L"\uFFFDA"},
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(XTRM_DecodePDFText(row.bytes.data(), static_cast<int32_t>(row.bytes.size())).std(), row.text)
            << testing::PrintToString(row.bytes);
    }
    EXPECT_EQ(XTRM_DecodePDFText(nullptr, 5), RWWString());
}

TEST(XTRM_EncodePDFText, AsciiAsBytesOtherwiseBigEndianUtf16)
{
    struct Row {
        std::wstring text;
        std::string bytes;   // what the reported length covers
        size_t zeros;        // zero bytes after it
    };
    const Row rows[] = {
        {L"abc", "abc", 1},
        {L"", "", 1},
        {L"\u00E9", std::string("\xFE\xFF\x00\xE9", 4), 2},
        {L"A\u00E9", std::string("\xFE\xFF\x00\x41\x00\xE9", 6), 2},
        {L"\U0001F600", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), 2},
    };
    for (const Row& row : rows) {
        int32_t length = -1;
        char* bytes = XTRM_EncodePDFText(RWWString(row.text), length);
        ASSERT_EQ(length, static_cast<int32_t>(row.bytes.size()));
        EXPECT_EQ(std::string(bytes, row.bytes.size()), row.bytes);
        for (size_t i = 0; i < row.zeros; ++i) {
            EXPECT_EQ(bytes[row.bytes.size() + i], 0);
        }
        // What is encoded decodes to the same text.
        EXPECT_EQ(XTRM_DecodePDFText(bytes, length).std(), row.text);
        std::free(bytes);
    }
}
