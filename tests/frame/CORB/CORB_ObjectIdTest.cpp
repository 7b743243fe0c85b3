/*
 * Checks the 16-byte object id: how it is created, read from text, written as text, compared,
 * copied and cleared. Text comes in three forms, ASCII85, UUID and plain hex, and each must lead
 * back to the same bytes through the class and through the free functions. The rule that runs
 * through the parsing tests is that refused text throws and leaves the target id as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Guid.h"
#include "COMN/COMN_Messages.h"
#include "CORB/CORB_ObjectId.h"
#include "CORB/CORB_ObjectIdFunctions.h"

TEST(CORB_ObjectId, NullIdIsTwentyExclamationMarks)
{
    CORB_ObjectId id;
    EXPECT_TRUE(id.IsNull());
    // ASCII85 writes four bytes as five characters, so 16 bytes make 20. A zero group is five
    // exclamation marks.
    EXPECT_EQ(id.AsString().std(), std::string(20, '!'));
    // The number is not kept: an id made from 7 is null.
    EXPECT_TRUE(CORB_ObjectId(7).IsNull());
    EXPECT_EQ(CORB_ObjectId(std::string(20, '!').c_str()), id);
}

TEST(CORB_ObjectId, NewIdRoundTripsThroughEachTextForm)
{
    CORB_ObjectId id(CORB_ObjectId::kCreate);
    ASSERT_FALSE(id.IsNull());
    // A second created id must differ from the first.
    EXPECT_NE(CORB_ObjectId(CORB_ObjectId::kCreate), id);

    COMN_Guid guid(id.objectId, 16);
    std::string ascii85 = id.AsString().std();
    std::string uuid = guid.ToUuidString();
    std::string hex = guid.ToHexString();
    // The three lengths differ, 20, 36 and 32, so they alone can tell the forms apart.
    ASSERT_EQ(ascii85.size(), 20u);
    ASSERT_EQ(uuid.size(), 36u);
    ASSERT_EQ(hex.size(), 32u);
    for (const std::string& text : {ascii85, uuid, hex}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(CORB_ObjectId(text.c_str()), id);
        // Wide text is read like narrow text. Copying character by character is enough here
        // because the three forms are pure ASCII.
        EXPECT_EQ(CORB_ObjectId(std::wstring(text.begin(), text.end()).c_str()), id);
        unsigned char bytes[16] = {};
        CORB_ObjectIdFromString(bytes, text.c_str());
        EXPECT_EQ(std::memcmp(bytes, id.objectId, 16), 0);
    }
    RWCString text;
    CORB_ObjectIdToString(text, id.objectId);
    EXPECT_EQ(text.std(), ascii85);
}

TEST(CORB_ObjectId, BytesAreTheGuidsInMemoryOrder)
{
    COMN_Guid guid("00112233-4455-6677-8899-aabbccddeeff");
    CORB_ObjectId id(guid);
    // The first three groups are stored with their low byte first, so 00112233 becomes 33 22 11
    // 00, while the last eight bytes keep their written order. Plain hex follows memory, not the
    // UUID spelling, as the last check shows.
    const unsigned char expected[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                        0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    unsigned char bytes[16];
    id.GetBytes(bytes);
    EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);
    EXPECT_EQ(CORB_ObjectId("33221100554477668899aabbccddeeff"), id);
}

TEST(CORB_ObjectId, BadTextThrows1000001AndLeavesTheIdAlone)
{
    CORB_ObjectId id(CORB_ObjectId::kCreate);
    const CORB_ObjectId before(id);
    const std::string bad[] = {"",
                               std::string(19, '!'),                    // one short of ASCII85
                               "vvvvvvvvvvvvvvvvvvvv",                  // outside the ASCII85 alphabet
                               "0011223344556677889900aabbccddeeffgg",  // 36, not a UUID
                               "0123456789abcdef0123456789abcdeg"};     // 32, not hex
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        const std::wstring wide(text.begin(), text.end());
        // Four ways in: constructor and assignment, each from narrow and wide text. Only the
        // assignments could damage id, which is compared with its copy after every bad text.
        const std::function<void()> attempts[] = {
            [&] { CORB_ObjectId parsed(text.c_str()); },
            [&] { CORB_ObjectId parsed(wide.c_str()); },
            [&] { id = text.c_str(); },
            [&] { id = wide.c_str(); },
        };
        for (const std::function<void()>& attempt : attempts) {
            try {
                attempt();
                // Records the failure without leaving the loop, so the remaining ways are still
                // tried.
                ADD_FAILURE() << "accepted";
            } catch (const COMN_Exception& error) {
                EXPECT_EQ(error.GetCode(), COMN_MSG_GENERAL_ERROR);
            }
        }
        EXPECT_EQ(id, before);
    }
}

TEST(CORB_ObjectId, WideTextWithCharactersBeyondAsciiIsRefused)
{
    // U+0121 would be "!" if it were cut to its low byte.
    std::wstring text(20, L'!');
    // The other 19 characters would form the valid null id. Cutting this one to a byte would
    // therefore set id to null without any error.
    text[3] = L'\u0121';
    CORB_ObjectId id(CORB_ObjectId::kCreate);
    const CORB_ObjectId before(id);
    EXPECT_THROW(id = text.c_str(), COMN_Exception);
    EXPECT_EQ(id, before);
}

TEST(CORB_ObjectId, CompareOrdersByTheFirstDifferingUnsignedByte)
{
    // Names a single byte of an id; those not listed stay zero.
    struct Byte {
        int index;
        unsigned char value;
    };
    struct Case {
        std::vector<Byte> a, b;
        int expected;
    };
    // 0x7F against 0x80 shows that bytes compare as unsigned: as signed values they would be 127
    // and -128, and the order would turn round.
    const Case cases[] = {
        {{{0, 0x7F}}, {{0, 0x80}}, -1},
        {{{0, 0x80}}, {{0, 0x7F}}, 1},
        {{{3, 0x01}, {15, 0x00}}, {{3, 0x00}, {15, 0xFF}}, 1},  // the first difference decides
        {{{15, 0xFE}}, {{15, 0xFF}}, -1},
        {{{2, 0x42}, {9, 0x99}}, {{2, 0x42}, {9, 0x99}}, 0},
    };
    for (const Case& c : cases) {
        unsigned char a[16] = {}, b[16] = {};
        for (const Byte& byte : c.a) a[byte.index] = byte.value;
        for (const Byte& byte : c.b) b[byte.index] = byte.value;
        // The result is exactly -1, 0 or 1, and equality must agree with a result of 0.
        EXPECT_EQ(CORB_ObjectIdCompare(a, b), c.expected);
        EXPECT_EQ(CORB_ObjectIdEqual(a, b), c.expected == 0);
    }
}

TEST(CORB_ObjectId, CopiesAssignmentsAndClear)
{
    CORB_ObjectId id(CORB_ObjectId::kCreate);
    CORB::idlObjectId raw = id.AsIdl();
    EXPECT_EQ(std::memcmp(raw.objectId, id.objectId, 16), 0);

    CORB_ObjectId other;
    other = raw;
    EXPECT_EQ(other, id);
    other = other;  // self-assignment keeps the id
    EXPECT_EQ(other, id);

    unsigned char bytes[16];
    // Gives 0xF0 to 0xFF, so the last byte is 0xFF and the id is certainly not null before Clear.
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(0xF0 + i);
    other.SetBytes(bytes);
    EXPECT_EQ(other.objectId[15], 0xFF);
    EXPECT_FALSE(CORB_ObjectIdIsNull(other.objectId));
    other.Clear();
    EXPECT_TRUE(other.IsNull());
    EXPECT_TRUE(CORB_ObjectIdIsNull(other.objectId));
}
