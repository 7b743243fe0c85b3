#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ARCH/ARCH_Messages.h"
#include "CMTF/CMTF_Blocks.h"
#include "CMTF/CMTF_DateTime.h"
#include "CMTF/CMTF_SoftFileMarkBlock.h"
#include "CMTF/CMTF_VeskStream.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

using testsupport::TempDir;

std::wstring W(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::vector<std::wstring> SystemPairs(const std::wstring& jacketName)
{
    return {L"Version",
            L"1.0",
            L"Medium Id",
            L"0f8fad5b-d9cb-469f-a165-70867728950e",
            L"Physical Archive Id",
            L"7c9e6679-7425-40de-944b-e07fc1f90ae7",
            L"Logical Archive Id",
            L"2c1b8f4e-3a0d-4f67-9a85-1d2e3f4a5b6c",
            L"Jacket Id",
            L"9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d",
            L"Jacket Name",
            jacketName,
            L"Jacket Type",
            L"Job",
            L"Next Medium Id",
            L"00000000-0000-0000-0000-000000000000",
            L"Next Medium Name",
            L""};
}

class VeskTest : public ::testing::Test {
protected:
    std::wstring File() const { return W(m_dir.file(m_name)); }
    // An SSET with the pairs, then a CFIL, then a soft mark.
    void WriteSet(const std::vector<std::wstring>& pairs)
    {
        SEQM_StreamBuffer stream(SEQM_DeviceKindDisk);
        CMTF_SoftFileMarkBlock mark(1024, 1024);
        DWORD blockSize = 0;
        ASSERT_EQ(stream.Open(File().c_str(), &blockSize, 2), 0u);
        CMTF_DateTime date;
        int8_t zone = date.SetNow();
        CMTF_SSetBlock set(1024, 1, 0, 2, zone, date, L"set", L"", L"", L"");
        set.AttachVesk(std::make_unique<CMTF_VeskStream>(pairs));
        ASSERT_FALSE(CMTF_WriteBlock(stream, set).IsError());
        CMTF_CorruptBlock after(1024, 1, 0, 0);
        ASSERT_FALSE(CMTF_WriteBlock(stream, after).IsError());
        ASSERT_EQ(stream.WriteFileMark(mark), 0u);
        ASSERT_EQ(stream.Close(), 0u);
    }
    ARCH_ErrorCode ReadSet(std::vector<std::wstring>& pairs)
    {
        SEQM_StreamBuffer stream(SEQM_DeviceKindDisk);
        DWORD blockSize = 0;
        EXPECT_EQ(stream.Open(File().c_str(), &blockSize, 1), 0u);
        CMTF_SSetBlock set(1024);
        ARCH_ErrorCode status = CMTF_ReadBlock(stream, set);
        if (set.Vesk() != nullptr) {
            pairs = set.Vesk()->Strings();
        }
        if (!status.IsError()) {
            // The SSET's pad was found: the next block starts where it should.
            CMTF_CorruptBlock after(1024);
            EXPECT_FALSE(CMTF_ReadBlock(stream, after).IsError());
        }
        return status;
    }

    TempDir m_dir;
    std::string m_name = "a.bkf";
    RegistryTestStore m_registry;
    testsupport::ScopedEnv m_log{"VELMO_LOG_FILE", m_dir.file("log.txt")};
};

TEST_F(VeskTest, BodyIsEachStringWithItsNulThenOneMore)
{
    CMTF_VeskStream version({L"Version", L"1.0"});
    EXPECT_EQ(version.bodyLength(), 26);
    EXPECT_EQ(version.GetLength(), 26u);
    EXPECT_EQ(CMTF_VeskStream(std::vector<std::wstring>{}).bodyLength(), 2);
    // An astral character is two UTF-16 units.
    EXPECT_EQ(CMTF_VeskStream({L"\U0001F4D6", L""}).bodyLength(), 2 * 2 + 2 + 2 + 2);
}

// The system's nine pairs, the last value empty, with bodies that are and
// are not multiples of 4: every pair comes back, and the pad behind the
// SSET is where it belongs.
TEST_F(VeskTest, TheSystemsPairsReadBackWholeWhateverTheBodyLength)
{
    for (const std::wstring& jacket : {std::wstring(L"Brochure \U0001F4D6"), std::wstring(L"Brochure")}) {
        std::vector<std::wstring> pairs = SystemPairs(jacket);
        m_name = jacket.size() == 8 ? "plain.bkf" : "astral.bkf";
        CMTF_VeskStream vesk(pairs);
        SCOPED_TRACE(vesk.bodyLength() % 4);
        WriteSet(pairs);
        std::vector<std::wstring> read;
        ASSERT_FALSE(ReadSet(read).IsError());
        EXPECT_EQ(read, pairs);
    }
    EXPECT_NE(CMTF_VeskStream(SystemPairs(L"Brochure \U0001F4D6")).bodyLength() % 4,
              CMTF_VeskStream(SystemPairs(L"Brochure")).bodyLength() % 4);
}

TEST_F(VeskTest, ABodyWithoutItsEndMarkerIsRefused)
{
    WriteSet({L"Version", L"1.0"});
    // Shorten the stream's length by the end marker, checksum kept right.
    std::string bytes = testsupport::ReadFile(m_dir.file("a.bkf"));
    size_t vesk = bytes.find("VESK");
    ASSERT_NE(vesk, std::string::npos);
    bytes[vesk + 8] = 24;
    uint16_t sum = 0;
    for (int i = 0; i < 20; i += 2) {
        sum ^= static_cast<uint16_t>(static_cast<unsigned char>(bytes[vesk + i]) |
                                     static_cast<unsigned char>(bytes[vesk + i + 1]) << 8);
    }
    bytes[vesk + 20] = static_cast<char>(sum);
    bytes[vesk + 21] = static_cast<char>(sum >> 8);
    testsupport::WriteFile(m_dir.file("a.bkf"), bytes);
    std::vector<std::wstring> read;
    EXPECT_EQ(ReadSet(read).GetCode(), ARCH_MSG_VESK_DATA_MISSING);

    // A body whose string runs past its length.
    m_name = "b.bkf";
    WriteSet({L"Version", L"1.0"});
    bytes = testsupport::ReadFile(m_dir.file("b.bkf"));
    bytes[vesk + 22 + 14] = 'x';  // the NUL after "Version"
    bytes[vesk + 22 + 22] = 'y';  // the NUL after "1.0"
    testsupport::WriteFile(m_dir.file("b.bkf"), bytes);
    EXPECT_EQ(ReadSet(read).GetCode(), ARCH_MSG_VESK_DATA_MISSING);
}

TEST(CMTFDateTime, PacksMostSignificantBitFirstAndRoundTripsInTheSetsZone)
{
    SYSTEMTIME when = {2024, 7, 1, 15, 13, 45, 30, 0};
    CMTF_DateTime date;
    date.Pack(when);
    // 2024 = 0b00011111101000, 7 = 0111, 15 = 01111, 13 = 01101, 45 = 101101, 30 = 011110
    const uint8_t expected[5] = {0x1F, 0xA1, 0xDE, 0xDB, 0x5E};
    EXPECT_EQ(std::vector<uint8_t>(date.Bytes(), date.Bytes() + 5), std::vector<uint8_t>(expected, expected + 5));
    EXPECT_EQ(date.ToText(), L"2024/07/15.13:45:30");
    date.Clear();
    EXPECT_EQ(date.ToText(), L"0000/00/00.00:00:00");

    testsupport::ScopedEnv tz("TZ", std::string("Europe/Berlin"));
    CMTF_DateTime now;
    int zone = now.SetNow();
    EXPECT_TRUE(zone == 4 || zone == 8) << zone;
    for (ULONGLONG utc : {133485408123456789ULL /* January */, 133642656987654321ULL /* July */}) {
        FILETIME in = PlatformFileTimeFromValue(utc);
        for (int setZone : {zone, -20, CMTF_DateTime::kUnknownZone}) {
            CMTF_DateTime packed;
            packed.FromFileTime(in, setZone);
            ULONGLONG back = PlatformFileTimeValue(packed.ToFileTime(setZone));
            EXPECT_EQ(back, utc / 10000000ULL * 10000000ULL) << setZone;
        }
        // In the zone -20 (UTC-5) the local text moves by 5 hours from UTC.
        CMTF_DateTime west;
        west.FromFileTime(in, -20);
        SYSTEMTIME utcTime = {};
        FileTimeToSystemTime(&in, &utcTime);
        EXPECT_EQ((west.Hour() + 5) % 24, utcTime.wHour);
    }
}

// Times packed together read as each packed alone in the same zone, at the
// ends of the range too (a time that cannot be moved into local time packs
// as the zero time).
TEST(CMTFDateTime, DatesPackedTogetherAnswerAsEachAlone)
{
    const FILETIME times[] = {
        PlatformFileTimeFromValue(133485000000000000ULL),  // 2024
        PlatformFileTimeFromValue(0),
        PlatformFileTimeFromValue(600000000ULL * 60),  // an hour after the start of 1601
        PlatformFileTimeFromValue(static_cast<ULONGLONG>(INT64_MAX) - 600000000ULL * 60),
        PlatformFileTimeFromValue(static_cast<ULONGLONG>(INT64_MAX) + 1),
    };
    const FILETIME* const pointers[] = {&times[0], &times[1], &times[2], &times[3], &times[4]};
    for (const char* zoneName : {"Europe/Berlin", "America/St_Johns", "Asia/Kolkata", "UTC", "Pacific/Kiritimati"}) {
        testsupport::ScopedEnv tz("TZ", std::string(zoneName));
        for (bool local : {true, false}) {
            CMTF_DateTime together[5];
            const int zone = CMTF_DateTime::FromFileTimes(pointers, together, 5, local);
            EXPECT_EQ(zone, local ? CMTF_DateTime::CurrentZone() : 0) << zoneName;
            for (size_t i = 0; i < 5; ++i) {
                CMTF_DateTime alone;
                alone.FromFileTime(times[i], zone);
                EXPECT_EQ(together[i].ToText(), alone.ToText()) << zoneName << " local " << local << " time " << i;
            }
        }
    }
}

TEST(CMTFDateTime, DatesUnpackedTogetherAnswerAsEachAlone)
{
    // Zones east and west, of whole and of half hours, and one far east.
    for (const char* zoneName : {"Europe/Berlin", "America/St_Johns", "Asia/Kolkata", "UTC", "Pacific/Kiritimati"}) {
        testsupport::ScopedEnv tz("TZ", std::string(zoneName));
        CMTF_DateTime packed[5];
        packed[0].Pack({2024, 1, 1, 5, 8, 30, 0, 0});
        packed[1].Pack({2024, 7, 0, 31, 23, 59, 59, 0});
        packed[2].Pack({1601, 1, 1, 1, 0, 0, 0, 0});  // before 1601 in UTC for zones east of it
        packed[3].Pack({9999, 12, 5, 31, 23, 59, 59, 0});
        // packed[4] stays the zero date, which is no time at all.
        // What each date means through the platform's own conversions: the
        // local time of the date's zone, moved into the current zone.
        const auto expected = [](const CMTF_DateTime& date, int zone) {
            const SYSTEMTIME fields = date.Unpack();
            FILETIME local = {};
            SystemTimeToFileTime(&fields, &local);
            const int current = CMTF_DateTime::CurrentZone();
            if (current != CMTF_DateTime::kUnknownZone && zone != current) {
                local = PlatformFileTimeFromValue(PlatformFileTimeValue(local) + (current - zone) * 15 * 600000000LL);
            }
            FILETIME utc = {};
            LocalFileTimeToFileTime(&local, &utc);
            return PlatformFileTimeValue(utc);
        };
        for (bool local : {true, false}) {
            FILETIME together[5] = {};
            CMTF_DateTime::ToFileTimes(packed, together, 5, local);
            const int zone = local ? CMTF_DateTime::CurrentZone() : 0;
            for (size_t i = 0; i < 5; ++i) {
                EXPECT_EQ(PlatformFileTimeValue(together[i]), expected(packed[i], zone))
                    << zoneName << " local " << local << " date " << i;
                EXPECT_EQ(PlatformFileTimeValue(packed[i].ToFileTime(zone)), expected(packed[i], zone))
                    << zoneName << " local " << local << " date " << i;
            }
            if (local) {
                SYSTEMTIME back = {};
                FILETIME shown = {};
                FileTimeToLocalFileTime(&together[0], &shown);
                FileTimeToSystemTime(&shown, &back);
                EXPECT_EQ(back.wHour, 8) << zoneName << ": a local date reads back as the same local time";
            }
        }
    }
}

}  // namespace
