#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "COMN/COMN_Codecs.h"
#include "COMN/COMN_Conversions.h"
#include "COMN/COMN_Crc32.h"

namespace {

struct Decoded {
    bool ok;
    std::string bytes;
    size_t written, required, read, readToLast;
};

Decoded A85(const char* text, size_t capacity = 64)
{
    Decoded d;
    std::vector<unsigned char> out(capacity + 1);
    d.ok = COMN_Ascii85Decode(text, out.data(), capacity, d.written, d.required, d.read, d.readToLast);
    d.bytes.assign(reinterpret_cast<char*>(out.data()), d.written);
    return d;
}

}  // namespace

TEST(COMN_Ascii85, EncodingOfPartialAndZeroGroups)
{
    char out[32];
    size_t n = 0;
    const unsigned char zeros[5] = {0, 0, 0, 0, 0};
    COMN_Ascii85Encode(zeros, 5, out, n, true);
    EXPECT_STREQ(out, "z!!");
    COMN_Ascii85Encode(zeros, 4, out, n, false);
    EXPECT_STREQ(out, "!!!!!");
    const unsigned char abc[3] = {'a', 'b', 'c'};
    char* end = COMN_Ascii85Encode(abc, 3, out, n, false);
    EXPECT_STREQ(out, "@:E^");  // Python: base64.a85encode(b"abc")
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(end, out + 4);
}

TEST(COMN_Ascii85, DecodingTable)
{
    Decoded d = A85("@:E^");
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.bytes, "abc");
    d = A85("z!!");
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.bytes, std::string(5, '\0'));
    d = A85("!!z");  // "z" inside a group
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.read, 0u);
    d = A85("!!!!!s8W-\"");  // second group's value exceeds 2^32 - 1
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.read, 5u);
    EXPECT_EQ(d.written, 4u);
    d = A85("!!!!!!");  // final group of one character
    EXPECT_FALSE(d.ok);
    d = A85("s8W-!s8W-!", 6);  // capacity 6: 8 required, 6 stored
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.written, 6u);
    EXPECT_EQ(d.required, 8u);
    d = A85(" @:\nE^ ");
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.bytes, "abc");
}

// Texts that open with whole groups and go on with each kind of text that
// is none decode as the same text read character by character does: a
// leading blank, skipped, makes the decoder read every character, and moves
// every position by one (the last group's end only once a group ended).
TEST(COMN_Ascii85, WholeGroupsDecodeAsCharacterByCharacter)
{
    const std::string id = "0b^Ea+<VdL0JG170JP:A";  // four whole groups
    const char* const texts[] = {
        "",
        "0b^Ea+<VdL0JG170JP:A",
        "s8W-!s8W-!",       // the largest group, twice
        "s8W-\"!!!!!",     // a group past 2^32 - 1 first
        "!!!!!s8W-\"",     // and after a whole group
        "0b^Eaz+<VdL",      // a zero group between
        "0b^Ea+<V z",       // a blank in a group, then "z" in it
        "0b^Ea+<\ndL0",    // a line feed in a group
        "0b^Ea+<",          // a last group of two
        "0b^Ea+",           // a last group of one
        "0b^Eav!!!!",       // a character outside the alphabet
        "0b^Ea+<VdL\x80",  // a byte past ASCII
    };
    for (const char* text : texts) {
        for (const size_t capacity : {size_t(64), size_t(16), size_t(6)}) {
            const Decoded whole = A85(text, capacity);
            const Decoded each = A85((" " + std::string(text)).c_str(), capacity);
            const auto moved = [](size_t at) { return at == 0 ? 0 : at + 1; };
            const std::string label = std::string(text) + ", capacity " + std::to_string(capacity);
            EXPECT_EQ(whole.ok, each.ok) << label;
            EXPECT_EQ(whole.bytes, each.bytes) << label;
            EXPECT_EQ(whole.written, each.written) << label;
            EXPECT_EQ(whole.required, each.required) << label;
            EXPECT_EQ(whole.read + 1, each.read) << label;
            EXPECT_EQ(moved(whole.readToLast), each.readToLast) << label;
        }
    }
    const Decoded decoded = A85(id.c_str(), 16);
    EXPECT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.written, 16u);
    EXPECT_EQ(decoded.read, 20u);
}

TEST(COMN_Hex, EncodeDecodeCaseAndOddDigit)
{
    const unsigned char bytes[3] = {0xAB, 0x01, 0xF0};
    char out[7];
    COMN_HexEncode(bytes, 3, out, true);
    EXPECT_STREQ(out, "AB01F0");
    COMN_HexEncode(bytes, 3, out, false);
    EXPECT_STREQ(out, "ab01f0");
    unsigned char back[4] = {};
    size_t w, r, dr, drl;
    EXPECT_TRUE(COMN_HexDecode("aB01f", back, 4, w, r, dr, drl));
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(back[1], 0x01);
    EXPECT_EQ(back[2], 0xF0);
    EXPECT_FALSE(COMN_HexDecode("ab 01", back, 4, w, r, dr, drl));
}

TEST(COMN_Crc32, CheckValueAndAgreementWithZlib)
{
    COMN_Crc32 crc;
    EXPECT_EQ(crc.GetValue(), 0u);
    crc.Update("123456789", 9);
    EXPECT_EQ(crc.GetValue(), 0xCBF43926u);

    std::vector<unsigned char> data(3 * 1024 * 1024 + 17);
    std::mt19937 random(7);
    for (auto& b : data) b = static_cast<unsigned char>(random());
    COMN_Crc32 big;
    big.Update(data.data(), 1000);  // in pieces, as streams arrive
    big.Update(data.data() + 1000, data.size() - 1000);
    EXPECT_EQ(big.GetValue(), static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
}

// Zeros counted rather than given: the CRC the same zero bytes give, after
// any prefix, and a hole of exabytes costs no more than a small one.
TEST(COMN_Crc32, ZerosByCountAgreeWithZerosGiven)
{
    for (size_t prefix : {size_t(0), size_t(5)}) {
        for (uint64_t count : {uint64_t(0), uint64_t(1), uint64_t(3), uint64_t(65536), uint64_t(1000003)}) {
            std::vector<unsigned char> bytes(prefix + count, 0);
            for (size_t i = 0; i < prefix; ++i)
                bytes[i] = static_cast<unsigned char>('a' + i);
            COMN_Crc32 given;
            given.Update(bytes.data(), bytes.size());
            COMN_Crc32 counted;
            counted.Update(bytes.data(), prefix);
            counted.UpdateZeros(count);
            EXPECT_EQ(counted.GetValue(), given.GetValue()) << prefix << " " << count;
        }
    }
    // 2^64 - 1 zeros are 2^64 - 2^62 - 1 zeros and then 2^62 more.
    COMN_Crc32 whole;
    whole.UpdateZeros(~0ull);
    COMN_Crc32 split;
    split.UpdateZeros(~0ull - (1ull << 62));
    split.UpdateZeros(1ull << 62);
    EXPECT_EQ(whole.GetValue(), split.GetValue());
}

namespace {

// Bit by bit, the way the polynomial defines it.
uint32_t ReferenceCrc32(const unsigned char* bytes, size_t length)
{
    uint32_t v = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        v ^= bytes[i];
        for (int k = 0; k < 8; ++k) {
            v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
        }
    }
    return ~v;
}

}  // namespace

// Any cut into pieces, empty ones included, gives the CRC of the whole; the
// value read on the way leaves the accumulator running; Reset starts anew.
TEST(COMN_Crc32, PiecesValuesOnTheWayAndReset)
{
    std::vector<unsigned char> data(4099);
    std::mt19937 random(11);
    for (auto& b : data) b = static_cast<unsigned char>(random());
    const std::vector<std::vector<size_t>> cuts = {{0}, {1}, {7, 0, 4092}, {4096, 3}, {4099}, {1000, 1000, 1000, 1099}};
    for (const std::vector<size_t>& pieces : cuts) {
        COMN_Crc32 crc;
        size_t done = 0;
        for (size_t piece : pieces) {
            crc.Update(data.data() + done, piece);
            done += piece;
            EXPECT_EQ(crc.GetValue(), ReferenceCrc32(data.data(), done)) << done;
        }
    }
    COMN_Crc32 crc;
    crc.Update(data.data(), data.size());
    crc.Reset();
    crc.Update("123456789", 9);
    EXPECT_EQ(crc.GetValue(), 0xCBF43926u);
    // An empty piece without bytes (zlib's way to ask for the start value)
    // changes nothing.
    crc.Update(nullptr, 0);
    EXPECT_EQ(crc.GetValue(), 0xCBF43926u);
}

// The vector code reads in blocks of 16 to 256 bytes and finishes the rest
// apart, starting from any address: every length up to past a few blocks,
// from every start within a word, whole and cut in two at every point with
// the value read between the pieces, and with zeros counted in between,
// against zlib over the same bytes.
TEST(COMN_Crc32, AgreesWithZlibAtEveryLengthStartAndCut)
{
    const size_t kLongest = 300;
    const size_t kZeros = 37;
    std::vector<unsigned char> data(kLongest + 8);
    std::mt19937 random(23);
    for (auto& b : data)
        b = static_cast<unsigned char>(random());
    auto zlib = [](const unsigned char* bytes, size_t length) {
        return static_cast<uint32_t>(crc32_z(0, bytes, length));
    };
    std::vector<unsigned char> withZeros;
    for (size_t start = 0; start < 8; ++start) {
        const unsigned char* bytes = data.data() + start;
        for (size_t length = 0; length <= kLongest; ++length) {
            COMN_Crc32 whole;
            whole.Update(bytes, length);
            ASSERT_EQ(whole.GetValue(), zlib(bytes, length)) << "start " << start << " length " << length;
            for (size_t cut = 0; cut <= length; ++cut) {
                COMN_Crc32 pieces;
                pieces.Update(bytes, cut);
                ASSERT_EQ(pieces.GetValue(), zlib(bytes, cut)) << "start " << start << " cut " << cut;
                pieces.Update(bytes + cut, length - cut);
                ASSERT_EQ(pieces.GetValue(), whole.GetValue())
                    << "start " << start << " length " << length << " cut " << cut;
            }
            // Zeros counted after the first third, then the rest given.
            const size_t cut = length / 3;
            withZeros.assign(bytes, bytes + cut);
            withZeros.insert(withZeros.end(), kZeros, 0);
            withZeros.insert(withZeros.end(), bytes + cut, bytes + length);
            COMN_Crc32 holed;
            holed.Update(bytes, cut);
            holed.UpdateZeros(kZeros);
            holed.Update(bytes + cut, length - cut);
            ASSERT_EQ(holed.GetValue(), zlib(withZeros.data(), withZeros.size()))
                << "start " << start << " length " << length;
        }
    }
}

TEST(COMN_Conversions, DWordOverflowMarkerAndInt64)
{
    uint32_t out = 0;
    EXPECT_TRUE(COMN_UInt64ToDWord(4294967294ull, out));
    EXPECT_EQ(out, 4294967294u);
    EXPECT_FALSE(COMN_UInt64ToDWord(4294967295ull, out));
    EXPECT_EQ(out, 0xFFFFFFFFu);
    EXPECT_FALSE(COMN_UInt64ToDWord(1ull << 32, out));
    EXPECT_EQ(COMN_MakeInt64(1, 2), (1ull << 32) | 2);
    EXPECT_EQ(COMN_ToAscii(RWWString(L"abc")), RWCString("abc"));
}
