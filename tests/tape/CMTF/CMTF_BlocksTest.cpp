/*
 * Writes MTF blocks of several kinds to a scratch .bkf and checks them through an outside
 * decoder's text, by reading them back with the same classes, or both. The fixture's one stream
 * buffer serves both directions, so a test opens it for writing, writes its blocks, ends with the
 * file mark and close, and then decodes the file or opens it again for reading. Damage is put into
 * the closed file's bytes between the two passes. The expected offsets follow from logical blocks
 * of 1024 bytes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ARCH/ARCH_Messages.h"
#include "CMTF/CMTF_Blocks.h"
#include "CMTF_BkfFixture.h"
#include "CMTF/CMTF_DateTime.h"
#include "CMTF/CMTF_SoftFileMarkBlock.h"
#include "CMTF/CMTF_Stream.h"
#include "CMTF/CMTF_Util.h"
#include "CMTF/CMTF_VeskStream.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {


// Widens byte by byte, so it suits ASCII text only: a byte above 0x7F would not come out as its
// character.
std::wstring W(const std::string& text) { return std::wstring(text.begin(), text.end()); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A block with a fixed part of a chosen size, to end it where a test needs.
class SizedBlock : public CMTF_FixedBlock {
public:
    explicit SizedBlock(DWORD fixedSize) : CMTF_FixedBlock("CFIL", 1024, fixedSize) {}
};


using BlocksTest = CmtfBkfTest;

// A block that ends on a logical block gets a whole block of pad; one that
// ends 10 bytes before it gets 10 + 1024 bytes.
TEST_F(BlocksTest, PadStreamsEndOnTheBoundaryAndAreNeverShorterThanTheirHeader)
{
    OpenForWrite();
    // The common block header takes 52 bytes (the bare ESPB in the next test decodes as first=52),
    // so 52 + 972 ends exactly at 1024.
    SizedBlock exact(1024 - 52);
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, exact).IsError());
    MarkAndClose();
    std::string decoded = Decode();
    EXPECT_TRUE(Has(decoded, "block CFIL at 0 attr=0x0 first=1024 os=14/2")) << decoded;
    // The whole block of pad includes the stream's own 22-byte header: 1024 - 22 = 1002, and 1024
    // + 22 + 1002 = 2048.
    EXPECT_TRUE(Has(decoded, "stream SPAD at 1024 length=1002 fsattr=0x0 checksum=ok zero=True end=2048")) << decoded;

    // 10 bytes before the boundary: 10 + 1024 bytes of pad; a pad only
    // when needed writes nothing on the boundary.
    SEQM_StreamBuffer other(SEQM_DeviceKindDisk);
    DWORD blockSize = 0;
    ASSERT_EQ(other.Open(W(m_dir.file("b.bkf")).c_str(), &blockSize, 2), 0u);
    // Ten bytes are left before 1024, too few for the 22-byte stream header, so the pad runs on to
    // 2048 and its body is 10 + 1024 - 22 = 1012 bytes.
    std::string raw(1014, '\0');
    ASSERT_EQ(other.Write(raw.data(), static_cast<DWORD>(raw.size())), 0u);
    CMTF_SPADStream pad(1024, CMTF_ID_SPAD);
    ASSERT_FALSE(CMTF_WriteStream(other, pad).IsError());
    EXPECT_EQ(pad.GetLength(), 1012u);
    EXPECT_EQ(other.GetItemByteCount(), 2u * 1024);
    // The negative size asks for a pad only off the boundary. At 2048 nothing is written, where
    // the positive size would add a whole block.
    CMTF_SPADStream onlyWhenNeeded(-1024, CMTF_ID_SPAD);
    ASSERT_FALSE(CMTF_WriteStream(other, onlyWhenNeeded).IsError());
    EXPECT_EQ(other.GetItemByteCount(), 2u * 1024);
    ASSERT_EQ(other.Close(), 0u);
    // No file mark goes into this file, so its size is the raw bytes and the one pad.
    EXPECT_EQ(testsupport::ReadFile(m_dir.file("b.bkf")).size(), 2048u);
}

TEST_F(BlocksTest, TapeAndSetBlocksCarryTheirFieldsAndStrings)
{
    OpenForWrite();
    COMN_Guid medium(std::wstring(L"0f8fad5b-d9cb-469f-a165-70867728950e"));
    CMTF_TapeDescriptorBlock tape(medium, L"Medium \u00e9 1", 0x1234, true, 1024, 1024);
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, tape).IsError());
    // The third SYSTEMTIME field is the day of the week (1, a Monday); the day of the month is the
    // 15 after it, which the decoder shows as 2024/07/15.
    SYSTEMTIME when = {2024, 7, 1, 15, 13, 45, 30, 0};
    CMTF_DateTime date;
    date.Pack(when);
    CMTF_SSetBlock set(1024, 3, 1, 2, -4, date, L"Job 7 (Galvorin Archive)", L"\\\\srv\\share\\job/abc", L"", L"");
    set.AttachVesk(std::make_unique<CMTF_VeskStream>(std::vector<std::wstring>{L"Version", L"1.0"}));
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, set).IsError());
    CMTF_CorruptBlock corrupt(1024, 2, 0x20000, 0x20000);
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, corrupt).IsError());
    CMTF_ESPBlock espb(1024, 1024);
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, espb).IsError());
    MarkAndClose();

    std::string decoded = Decode();
    EXPECT_TRUE(Has(decoded, "block TAPE at 0 attr=0x30000 first=")) << decoded;
    EXPECT_TRUE(Has(decoded, "family=4660 tape_attr=0x3 seq=1 pwd_alg=0 sfm_size=1 catalog_type=1 name(20,94)=Medium "
                             "\xc3\xa9 1"))
        << decoded;
    EXPECT_TRUE(Has(decoded, "|Medium \xc3\xa9 1|1|{0f8fad5b-d9cb-469f-a165-70867728950e}|| password(0,0)= "
                             "software(20,"))
        << decoded;
    EXPECT_TRUE(Has(decoded, "=Vesk (MTF) flbs=1024 vendor=0x534b")) << decoded;
    EXPECT_TRUE(Has(decoded, "description(") && Has(decoded, "=MTF Media Label|1.0|Vesk|Quillet Pellimor|"));
    EXPECT_TRUE(Has(decoded, "block SSET at 1024 attr=0x10000")) << decoded;
    EXPECT_TRUE(Has(decoded, "sset_attr=0x2 pwd_alg=0 compression=0 vendor=0x534b set_number=3 name(48,98)=Job 7 "
                             "(Galvorin Archive)"))
        << decoded;
    EXPECT_TRUE(Has(decoded, "pba=1 date=2024/07/15.13:45:30 sw_major=1 sw_minor=0 zone=-4 mtf_minor=0 "
                             "catalog_version=2"))
        << decoded;
    EXPECT_TRUE(Has(decoded, "stream VESK at ")) << decoded;
    // The strings are two bytes per character, each closed by a null, with one more null at the
    // end: (7 + 1 + 3 + 1 + 1) * 2 = 26.
    EXPECT_TRUE(Has(decoded, " length=26 fsattr=0x0 checksum=ok strings=Version|1.0||")) << decoded;
    EXPECT_TRUE(Has(decoded, "cfil_attr=0x20000 reserved=0 stream_offset=131072 stream_number=2")) << decoded;
    // TAPE, SSET, CFIL and ESPB take one logical block each, so the ESPB lies at 3 * 1024 and the
    // closing file mark at 4096.
    EXPECT_TRUE(Has(decoded, "block ESPB at 3072 attr=0x0 first=52 os=14/2 disp=0 fla=3 cbid=0 osdata=(0,0) "
                             "strtype=0 checksum=ok"))
        << decoded;
    EXPECT_TRUE(Has(decoded, "block SFMB at 4096")) << decoded;
    EXPECT_TRUE(Has(decoded, "sfmb entries=241 used=0 marks= zero_rest=True size=1024")) << decoded;
    EXPECT_FALSE(Has(decoded, "BAD"));

    // Read back, the VESK of the set included.
    OpenForRead();
    CMTF_TapeDescriptorBlock tapeRead(1024, 1024);
    ASSERT_FALSE(CMTF_ReadBlock(m_stream, tapeRead).IsError());
    EXPECT_EQ(tapeRead.GetMediumId(), medium);
    EXPECT_EQ(tapeRead.GetMediaName(), L"Medium \u00e9 1");
    std::string image;
    tapeRead.AppendImage(image);
    // The image rebuilt from the fields read must equal the file's own bytes up to the first
    // event, so a field lost or changed in reading shows here even when no getter is checked for
    // it.
    EXPECT_EQ(image, testsupport::ReadFile(File()).substr(0, tapeRead.GetOffsetToFirstEvent()));
    CMTF_SSetBlock setRead(1024);
    ASSERT_FALSE(CMTF_ReadBlock(m_stream, setRead).IsError());
    EXPECT_EQ(setRead.GetTimeZone(), -4);
    EXPECT_EQ(setRead.GetDescription(), L"\\\\srv\\share\\job/abc");
    ASSERT_NE(setRead.Vesk(), nullptr);
    EXPECT_EQ(setRead.Vesk()->Value(L"Version"), L"1.0");
    CMTF_CorruptBlock corruptRead(1024);
    ASSERT_FALSE(CMTF_ReadBlock(m_stream, corruptRead).IsError());
    EXPECT_EQ(corruptRead.GetStreamNumber(), 2u);
    EXPECT_EQ(corruptRead.GetStreamOffset(), 0x20000u);
}

TEST_F(BlocksTest, SoftFileMarkBlocksFillOnePhysicalBlock)
{
    for (DWORD physical : {1024u, 16384u}) {
        CMTF_SoftFileMarkBlock mark(physical, 1024);
        // The two sizes differ by 15360 bytes and 3840 entries, so an entry takes 4 bytes. What is
        // left for the headers is 60 bytes in both: 1024 - 241 * 4 and 16384 - 4081 * 4.
        EXPECT_EQ(mark.Table().GetNumberOfEntries(), physical == 1024 ? 241u : 4081u);
        EXPECT_EQ(mark.dataSize(), physical);
    }
    OpenForWrite();
    CMTF_SoftFileMarkBlock big(16384, 1024);
    big.AddMark(3);
    ASSERT_EQ(big.WriteInto(m_stream), 0u);
    EXPECT_EQ(m_stream.GetItemByteCount(), 16384u);
    // A mark written before the listed ones drops them.
    MarkAndClose();
    std::string decoded = Decode();
    EXPECT_TRUE(Has(decoded, "block SFMB at 0 attr=0x0 first=16384 os=14/2 disp=16384 fla=0 cbid=2")) << decoded;
    EXPECT_TRUE(Has(decoded, "sfmb entries=4081 used=0 marks= zero_rest=True size=16384")) << decoded;
    // This second mark is the fixture's own 1024-byte one. It lies at logical block 16384 / 1024 =
    // 16, and the file ends at 16384 + 1024 = 17408.
    EXPECT_TRUE(Has(decoded, "block SFMB at 16384 attr=0x0 first=1024 os=14/2 disp=1024 fla=16 cbid=2")) << decoded;
    EXPECT_TRUE(Has(decoded, "end at 17408 of 17408")) << decoded;
}

TEST_F(BlocksTest, DamagedOrUnexpectedBlocksAreRefused)
{
    OpenForWrite();
    CMTF_CorruptBlock first(1024, 1, 0, 0x10000);
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, first).IsError());
    CMTF_CorruptBlock second(1024, 1, 0, 0x10000);
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, second).IsError());
    CMTF_ESPBlock third(1024, 1024);
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, third).IsError());
    MarkAndClose();
    std::string bytes = testsupport::ReadFile(File());
    // Byte 5 lies behind the four identifier bytes, so the block still calls itself CFIL and the
    // checksum has to refuse it.
    bytes[5] ^= 0x10;                      // a flipped bit in the first header
    std::memcpy(&bytes[2048], "XYZW", 4);  // an identifier nobody knows
    testsupport::WriteFile(File(), bytes);

    OpenForRead();
    CMTF_CorruptBlock flipped(1024);
    EXPECT_EQ(CMTF_ReadBlock(m_stream, flipped).GetCode(), ARCH_MSG_BLOCK_HEADER_CHECKSUM);
    // An absolute position makes this check independent of how far the refused read got. Block 1
    // is the undamaged second CFIL at 1024.
    ASSERT_EQ(m_stream.SetPosition(TAPE_ABSOLUTE_BLOCK, 1, SEQM_StreamBuffer::kUnknown, true), 0u);
    CMTF_ESPBlock wrongType(1024, 1024);
    ARCH_ErrorCode refused = CMTF_ReadBlock(m_stream, wrongType);
    EXPECT_EQ(refused.GetCode(), ARCH_MSG_TAPE_FORMAT_INVALID);
    EXPECT_EQ(refused.GetKind(), ARCH_KindLogic);
    EXPECT_TRUE(Has(testsupport::ReadFile(m_dir.file("log.txt")), "Block type 'CFIL' doesn't match expected 'ESPB'."));
    ASSERT_EQ(m_stream.SetPosition(TAPE_ABSOLUTE_BLOCK, 2, SEQM_StreamBuffer::kUnknown, true), 0u);
    uint32_t index = 0;
    uint32_t raw = 0;
    ARCH_ErrorCode unknown = CMTF_PeekBlockType(m_stream, &index, &raw);
    EXPECT_EQ(unknown.GetCode(), ARCH_MSG_UNRECOGNIZED_BLOCK);
    // For an unknown identifier the index carries the message code instead of a block type, and
    // the raw value still tells which four bytes were met.
    EXPECT_EQ(index, ARCH_MSG_UNRECOGNIZED_BLOCK);
    EXPECT_EQ(CMTF_IdText(raw), "XYZW");
}

// Text after the first "{" that is no medium id, or no "{" at all: the null
// id, which the caller reports as a medium it does not know.
TEST_F(BlocksTest, MediumIdIsNullUnlessTheDescriptionHoldsOne)
{
    COMN_Guid medium(std::wstring(L"0f8fad5b-d9cb-469f-a165-70867728950e"));
    for (int variant = 0; variant < 3; ++variant) {
        std::remove(File().c_str());
        OpenForWrite();
        // In variant 1 the first "{" of the description is the one in the medium's name, and
        // "name" behind it is no id, although the real id follows later.
        CMTF_TapeDescriptorBlock tape(medium, variant == 1 ? L"odd{name" : L"plain", 1, true, 1024, 1024);
        ASSERT_FALSE(CMTF_WriteBlock(m_stream, tape).IsError());
        MarkAndClose();
        if (variant == 2) {
            std::string bytes = testsupport::ReadFile(File());
            // A "{" on the medium is two bytes, and the explicit length keeps the zero byte in the
            // searched text. The read below still succeeds after the change, so the header
            // checksum does not cover these strings.
            size_t brace = bytes.find(std::string("{\0", 2));
            ASSERT_NE(brace, std::string::npos);
            bytes[brace] = '(';
            testsupport::WriteFile(File(), bytes);
        }
        OpenForRead();
        CMTF_TapeDescriptorBlock read(1024, 1024);
        ASSERT_FALSE(CMTF_ReadBlock(m_stream, read).IsError());
        EXPECT_EQ(read.GetMediumId().IsNull(), variant != 0) << variant;
        if (variant == 0) {
            EXPECT_EQ(read.GetMediumId(), medium);
        }
        static_cast<void>(m_stream.Close());
        // The mark block outlives the file, so what it lists is dropped before the next variant
        // starts a new file at position 0.
        m_mark.Clear();
    }
}

}  // namespace
