/*
 * Checks the string helpers on their edge cases: conversion between wide and UTF-8 text, splitting
 * into tokens, heap copies whose source lies inside the buffer being replaced, and bounded
 * copying. The tests share no state. In the heap tests each call takes over the pointer from the
 * one before, so the result has to replace the old pointer.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "STRG/STRG_cstring.h"
#include "STRG/STRG_functions.h"
#include "STRG/STRG_tstring.h"
#include "testsupport/TestSupport.h"

TEST(STRG_tstring, NarrowIsUtf8AndUnencodableBecomesQuestionMark)
{
    // Multi-byte characters convert whole (a one-byte-per-character buffer
    // would have failed on them).
    EXPECT_EQ(STRG_ToNarrow(L"Stra\u00DFe \u4E2D \U0001F600"), "Stra\xC3\x9F" "e \xE4\xB8\xAD \xF0\x9F\x98\x80");
    // A lone surrogate has no UTF-8 form; it becomes one question mark and the text around it
    // survives.
    EXPECT_EQ(STRG_ToNarrow(std::wstring(L"a") + wchar_t(0xD800) + L"b"), "a?b");
    // The literal is split because the e would otherwise be read as a further hex digit of the
    // escape.
    EXPECT_EQ(STRG_ToWide("Stra\xC3\x9F" "e"), L"Stra\u00DFe");
    EXPECT_EQ(STRG_ToWide(""), L"");
}

TEST(STRG_Tokenize, SeparatorsAndMaximumCount)
{
    // Null separators mean white space here, and leading, repeated or trailing ones give no empty
    // tokens.
    std::list<RWCString> all = STRG_Tokenize(RWCString("  a  b\tc \n"), nullptr, 0);
    EXPECT_EQ(all, (std::list<RWCString>{"a", "b", "c"}));
    // After the one allowed token the rest comes back as a last element, untouched and with its
    // leading blanks.
    std::list<RWCString> one = STRG_Tokenize(RWCString("  a  b\tc "), nullptr, 1);
    EXPECT_EQ(one, (std::list<RWCString>{"a", "  b\tc "}));
    std::list<RWWString> wide = STRG_Tokenize(RWWString(L"x;;y;"), L";", 0);
    EXPECT_EQ(wide, (std::list<RWWString>{L"x", L"y"}));
    EXPECT_TRUE(STRG_Tokenize(RWCString("   "), nullptr, 0).empty());
}

TEST(STRG_HeapCopies, DoubleNulAndOverlappingSources)
{
    char* text = STRG_StrDup(nullptr, "previous text");
    // "previous " has 9 characters, so the source is "text" within the old block, which must stay
    // readable until it has been copied.
    text = STRG_StrDup(text, text + 9);  // source inside the previous string
    EXPECT_STREQ(text, "text");
    EXPECT_EQ(STRG_StrDup(text, nullptr), nullptr);

    void* buffer = STRG_CopyWithDoubleNul(nullptr, "abcdef", 6);
    buffer = STRG_CopyWithDoubleNul(buffer, static_cast<char*>(buffer) + 2, 3);
    // Compares 5 bytes, the three copied from offset 2 and both terminators, which a string
    // comparison would not see.
    EXPECT_EQ(std::memcmp(buffer, "cde\0\0", 5), 0);
    EXPECT_EQ(STRG_CopyWithDoubleNul(buffer, "x", 0), nullptr);  // frees the buffer
}

TEST(STRG_Functions, SmallUtilities)
{
    EXPECT_EQ(STRG_DecodeUnicodeEscapes(RWWString(L"caf\\u00e9")), RWWString(L"caf\u00E9"));
    // An escape needs four hex digits; with fewer, or with other characters, the text stays as it
    // is.
    EXPECT_EQ(STRG_DecodeUnicodeEscapes(RWWString(L"end\\u12")), RWWString(L"end\\u12"));
    EXPECT_EQ(STRG_DecodeUnicodeEscapes(RWWString(L"\\u00zz")), RWWString(L"\\u00zz"));
    EXPECT_EQ(STRG_StripQuotes(RWWString(L"\"q\"")), RWWString(L"q"));
    // A single quote mark is not a pair, so it is kept.
    EXPECT_EQ(STRG_StripQuotes(RWWString(L"\"")), RWWString(L"\""));
    EXPECT_EQ(STRG_ReplaceAll(RWWString(L"a\\b\\c"), L'\\', L'/'), RWWString(L"a/b/c"));
    EXPECT_TRUE(STRG_Contains(RWWString(L"Job Folder"), RWWString(L"FOLDER"), RWWString::ignoreCase));
    EXPECT_FALSE(STRG_Contains(RWWString(L"Job Folder"), RWWString(L"FOLDER"), RWWString::exact));
    EXPECT_TRUE(STRG_IsNarrow(L"\u00FF"));
    EXPECT_FALSE(STRG_IsNarrow(L"\u0100"));
    // The explicit length keeps the embedded nul, which would otherwise cut the string to 1
    // character.
    EXPECT_EQ(STRG_MakeRWCString("a\0b", 3).length(), 3u);
    std::vector<RWWString> list;
    STRG_AppendToList(list, nullptr);
    STRG_AppendToList(list, L"x");
    EXPECT_EQ(list, (std::vector<RWWString>{RWWString(), RWWString(L"x")}));
}

TEST(STRG_CopyBounded, AlwaysTerminatesWithinCount)
{
    // Filled with x so that a terminator found later must have been written by the call. The count
    // of 4 includes it, which leaves room for "abc".
    wchar_t out[4] = {L'x', L'x', L'x', L'x'};
    STRG_CopyBounded(out, L"abcdef", 4);
    EXPECT_STREQ(out, L"abc");
    STRG_CopyBounded(out, L"", 4);
    EXPECT_STREQ(out, L"");
}
