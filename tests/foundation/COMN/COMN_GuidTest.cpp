/*
 * Takes GUIDs through their text forms, byte buffers, ordering and persistent streams, and checks
 * that failed reads leave the old value alone. FromHexBytes builds the expected GUIDs from raw
 * bytes, so they don't depend on the text parsing under test. CodeOf turns a thrown exception into
 * its code, so a failing call can be checked in one line. Freshly created GUIDs serve where any
 * value that isn't null will do.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "COMN/COMN_Codecs.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Guid.h"
#include "COMN/COMN_Messages.h"
#include "COMN/COMN_PersistableGuid.h"
#include "rwtools/RWvstream.h"
#include "testsupport/TestSupport.h"

namespace {

// Takes 32 hex digits, two for each byte, in memory order. A length of 16 makes the constructor
// take the buffer as the raw value; the lengths 32 and 40 used further down are read as text.
COMN_Guid FromHexBytes(const char* hex)
{
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i) {
        bytes[i] = static_cast<unsigned char>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    }
    return COMN_Guid(bytes, 16);
}

// Answers 0 when nothing is thrown, so it can only tell failures whose code isn't 0. Exceptions of
// other types pass through and fail the test.
int32_t CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const COMN_Exception& e) {
        return e.GetCode();
    }
    return 0;
}

}  // namespace

// Memory-order bytes, their ASCII85 text (Python's base64.a85decode of it
// gives the bytes back) and the UUID text (Python's uuid.UUID(bytes_le=...)).
TEST(COMN_Guid, TextFormsAgreeWithPython)
{
    struct Row {
        const char* bytes;
        const char* ascii85;
        const char* uuid;
    } rows[] = {
        {"00000000000000000000000000000000", "!!!!!!!!!!!!!!!!!!!!", "00000000-0000-0000-0000-000000000000"},
        {"ffffffffffffffffffffffffffffffff", "s8W-!s8W-!s8W-!s8W-!", "ffffffff-ffff-ffff-ffff-ffffffffffff"},
        {"000102030405060708090a0b0c0d0e0f", "!!*-'\"9eu7#RLhG$k3[W", "03020100-0504-0706-0809-0a0b0c0d0e0f"},
        {"00112233445566778899aabbccddeeff", "!\"gD26rdiCLmb9Tbh_^e", "33221100-5544-7766-8899-aabbccddeeff"},
        {"78563412bc9af0de0123456789abcdef", "GZHX6]UJ?H!@($GM6\"ni", "12345678-9abc-def0-0123-456789abcdef"},
        {"deadbeef00000000ffffffff01020304", "hQ=N\\!!!!!s8W-!!<N?+", "efbeadde-0000-0000-ffff-ffff01020304"},
    };
    // Each row is checked in both directions. The constructor takes all three forms, which differ
    // in length: 20 characters of ASCII85, 36 of UUID text and 32 of hex. In the fifth row the
    // bytes 78 56 34 12 read as 12345678 in the UUID text, because the first three fields are
    // little-endian, while the last eight bytes keep their order.
    for (const Row& r : rows) {
        COMN_Guid g = FromHexBytes(r.bytes);
        EXPECT_EQ(g.ToAscii85String(), r.ascii85);
        EXPECT_EQ(g.ToUuidString(), r.uuid);
        EXPECT_EQ(g.ToHexString(), r.bytes);
        EXPECT_EQ(COMN_Guid(r.ascii85), g);
        EXPECT_EQ(COMN_Guid(r.uuid), g);
        EXPECT_EQ(COMN_Guid(r.bytes), g);
        EXPECT_EQ(g.ToAscii85WString(), RWWString(r.ascii85, RWWString::ascii).std());
        EXPECT_EQ(g.ToUuidWString(), RWWString(r.uuid, RWWString::ascii).std());
    }
    EXPECT_TRUE(COMN_Guid().IsNull());
    EXPECT_FALSE(COMN_Guid(COMN_Guid::kCreate).IsNull());
    EXPECT_NE(COMN_Guid(COMN_Guid::kCreate), COMN_Guid(COMN_Guid::kCreate));
}

TEST(COMN_Guid, BadTexts)
{
    // 21 characters: wrong length throws with the text in the developer text.
    try {
        COMN_Guid g("!!!!!!!!!!!!!!!!!!!!!");
        // Reached only if nothing was thrown; without it the test would pass with no check made.
        FAIL();
    } catch (const COMN_Exception& e) {
        EXPECT_EQ(e.GetCode(), COMN_MSG_GENERAL_ERROR);
        EXPECT_STREQ(e.GetText(), L"Invalid length string for creating a GUID. String value = !!!!!!!!!!!!!!!!!!!!!");
        EXPECT_STREQ(e.GetSourceFile(), L"COMN_Guid");
        EXPECT_EQ(e.GetLine(), 466);
    }
    // FromString reports a bad text by returning false, where the constructors throw. The GUID
    // must keep its value through all four failures, so nothing may be written before the whole
    // text is accepted.
    COMN_Guid g = FromHexBytes("00112233445566778899aabbccddeeff");
    const COMN_Guid before = g;
    EXPECT_FALSE(g.FromString("v!!!!!!!!!!!!!!!!!!!"));       // outside the alphabet
    EXPECT_FALSE(g.FromString("!!!!!!!!!! !!!!!!!!!"));       // a blank leaves 15 bytes
    EXPECT_FALSE(g.FromString("0011223344556677889 aabbccddeeff"));
    EXPECT_FALSE(g.FromString("00000000-0000-0000-0000_000000000000"));
    EXPECT_EQ(g, before);
    // These 20 characters have a valid length and fail only in decoding; the next text fails by
    // its length. Both give the same code.
    EXPECT_EQ(CodeOf([] { COMN_Guid x("zzzzzzzzzzzzzzzzzzzz"); }), COMN_MSG_GENERAL_ERROR);
    EXPECT_EQ(CodeOf([] { COMN_Guid x(std::wstring(L"short")); }), COMN_MSG_GENERAL_ERROR);
    // Hex digits are accepted in upper case too.
    EXPECT_TRUE(g.FromString("00112233445566778899AABBCCDDEEFF"));
    EXPECT_EQ(g, before);
}

TEST(COMN_Guid, ByteBufferForms)
{
    COMN_Guid g = FromHexBytes("78563412bc9af0de0123456789abcdef");
    // 40 bytes: a UTF-16LE text of 20 characters.
    std::string a85 = g.ToAscii85String();
    // Puts a zero byte after each ASCII character, which makes its UTF-16LE form: 20 characters
    // become 40 bytes.
    std::string utf16;
    for (char c : a85) {
        utf16 += c;
        utf16 += '\0';
    }
    EXPECT_EQ(COMN_Guid(utf16.data(), 40), g);
    // A narrow text in a buffer without NUL is read only up to its length.
    char unterminated[32];
    std::memcpy(unterminated, g.ToHexString().data(), 32);
    EXPECT_EQ(COMN_Guid(unterminated, 32), g);
    // The length of 40 has this read as wide text, whose first character, 'v', can't be decoded.
    std::string badWide(40, '\0');
    badWide[0] = 'v';
    EXPECT_EQ(CodeOf([&] { COMN_Guid x(badWide.data(), 40); }), COMN_MSG_GENERAL_ERROR);
}

TEST(COMN_Guid, OrderIsFieldByFieldUnsigned)
{
    COMN_Guid low, high;
    // As signed numbers the order would turn round, since 80000000 would be negative.
    low.Data1 = 0x7FFFFFFF;
    high.Data1 = 0x80000000;
    EXPECT_LT(low, high);
    EXPECT_FALSE(high < low);
    COMN_Guid a, b;
    // Data3 is compared before Data4, so the 1 in b decides, whatever stands in the last byte of
    // a.
    a.Data4[7] = 1;
    b.Data3 = 1;
    EXPECT_LT(a, b);
}

TEST(COMN_PersistableGuid, RoundTripAndCorruptTextThrows)
{
    COMN_PersistableGuid g(COMN_Guid::kCreate);
    std::stringstream buffer;
    RWpostream out(buffer);
    COMN_PersistableGuid::saveOn(out, g);
    RWpistream in(buffer);
    COMN_PersistableGuid restored;
    COMN_PersistableGuid::restoreFrom(in, restored);
    EXPECT_EQ(restored, g);

    // The stored text can be read but not decoded, so the restore throws and leaves the target as
    // it was.
    std::stringstream corrupt("20\nvvvvvvvvvvvvvvvvvvvv\n");
    RWpistream bad(corrupt);
    COMN_PersistableGuid kept(g);
    EXPECT_EQ(CodeOf([&] { COMN_PersistableGuid::restoreFrom(bad, kept); }), COMN_MSG_GENERAL_ERROR);
    EXPECT_EQ(kept, g);
}

TEST(COMN_PersistableGuid, AStreamWithoutMoreTextLeavesTheGuid)
{
    std::istringstream empty("");
    RWpistream in(empty);
    COMN_PersistableGuid g(COMN_Guid::kCreate);
    COMN_PersistableGuid kept(g);
    // Here nothing is thrown: the failed stream is the only sign that no GUID was read.
    COMN_PersistableGuid::restoreFrom(in, g);
    EXPECT_EQ(g, kept);
    EXPECT_TRUE(in.fail());
}
