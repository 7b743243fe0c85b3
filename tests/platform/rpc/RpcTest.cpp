/*
 * Checks that UUIDs survive parsing and formatting, that malformed texts are refused and that
 * created UUIDs are well formed and distinct.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "rpc/Rpc.h"

TEST(Rpc, TextFormRoundTripsAndShowsTheFieldsAsNumbers)
{
    UUID u;
    // Upper and lower case digits are mixed here on purpose: parsing accepts both, while the text
    // written back is all lower case.
    ASSERT_EQ(UuidFromStringA(reinterpret_cast<RPC_CSTR>(const_cast<char*>("12345678-9ABC-def0-0123-456789abcdef")), &u), RPC_S_OK);
    EXPECT_EQ(u.Data1, 0x12345678u);
    EXPECT_EQ(u.Data2, 0x9abc);
    EXPECT_EQ(u.Data3, 0xdef0);
    EXPECT_EQ(u.Data4[0], 0x01);
    EXPECT_EQ(u.Data4[7], 0xef);
    RPC_CSTR text = nullptr;
    ASSERT_EQ(UuidToStringA(&u, &text), RPC_S_OK);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "12345678-9abc-def0-0123-456789abcdef");
    RpcStringFreeA(&text);
    EXPECT_EQ(text, nullptr);
}

TEST(Rpc, MalformedTextsAreRefused)
{
    // In order: one digit short, one digit too many, a wrong separator, a non-hex digit, and the
    // empty text.
    const char* bad[] = {"12345678-9abc-def0-0123-456789abcde", "12345678-9abc-def0-0123-456789abcdeff",
                         "12345678x9abc-def0-0123-456789abcdef", "1234567g-9abc-def0-0123-456789abcdef", ""};
    for (const char* b : bad) {
        UUID u;
        EXPECT_EQ(UuidFromStringA(reinterpret_cast<RPC_CSTR>(const_cast<char*>(b)), &u), RPC_S_INVALID_STRING_UUID) << b;
    }
}

TEST(Rpc, NewUuidsAreVersionFourAndDistinct)
{
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        UUID u;
        ASSERT_EQ(UuidCreate(&u), RPC_S_OK);
        EXPECT_EQ(u.Data3 >> 12, 4);
        // The top two bits must be binary 10, so this byte lies between 0x80 and 0xBF.
        EXPECT_EQ(u.Data4[0] & 0xC0, 0x80);
        // The explicit length keeps zero bytes from cutting the key short.
        seen.insert(std::string(reinterpret_cast<char*>(&u), 16));
    }
    EXPECT_EQ(seen.size(), 100u);
}
