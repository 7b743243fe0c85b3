// The Velmo 1.0 tape format on a virtual tape (a drive bound to an image in
// a scratch folder), its bytes checked by an outside reader (Python's
// struct), files written through the named-stream backup reader and read
// back through its writer.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AMDM/AMDM_MediumLocation.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Guid.h"
#include "FLSY/FLSY_BkReadSFM.h"
#include "FLSY/FLSY_BkWriteSFM.h"
#include "FLSY/FLSY_BackupVerify.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "SEQM/SEQM_TapeIO.h"
#include "SEQM/SEQM_TapeLocationWithSize.h"
#include "SEQM/SEQM_Velmo10TapeFormat.h"
#include "SEQM_StreamTestSupport.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

using seqmtest::W;
using testsupport::TempDir;
constexpr DWORD kBlock = 16384;
// Physical archive ids are GUID texts of 36 characters.
const std::wstring kP1 = L"11111111-2222-3333-4444-555555555555";
const std::wstring kP2 = L"66666666-2222-3333-4444-555555555555";

// Sizes of a backup stream as its reader produces it: headers and names
// apart from content.
DWORD StreamSizes(const wchar_t* path, uint64_t* data, uint64_t* headers, bool)
{
    FLSY_BkReadSFM reader;
    reader.Open(path, 0, false, nullptr);
    if (reader.IsError()) return reader.GetLastError();
    std::string stream;
    BYTE buffer[65536];
    for (DWORD got = 0; (got = reader.Read(sizeof buffer, buffer)) > 0;) stream.append(reinterpret_cast<char*>(buffer), got);
    *data = *headers = 0;
    for (size_t at = 0; at + 20 <= stream.size();) {
        FLSY_StreamHeader header = FLSY_StreamHeader::From(reinterpret_cast<const BYTE*>(stream.data() + at));
        *headers += 20 + header.nameSize;
        *data += header.size;
        at += 20 + header.nameSize + header.size;
    }
    return 0;
}

SEQM_Velmo10BackupHooks Hooks()
{
    SEQM_Velmo10BackupHooks hooks;
    hooks.reader = [](const wchar_t*) -> std::unique_ptr<FLSY_BackupRead> { return std::make_unique<FLSY_BkReadSFM>(); };
    hooks.writer = [](const wchar_t* path) -> std::unique_ptr<FLSY_BackupWrite> {
        if (path == nullptr) return std::make_unique<FLSY_BackupVerify>();
        return std::make_unique<FLSY_BkWriteSFM>();
    };
    hooks.sizes = StreamSizes;
    return hooks;
}

struct Catalogue : SEQM_TapeCatalogNotify {
    std::map<std::wstring, uint64_t> expected;
    bool CheckCatalogEntry(const SEQM_TapeCatalogEntry& entry, bool) override
    {
        auto* location = dynamic_cast<SEQM_TapeLocation*>(entry.location.Get());
        auto found = expected.find(entry.path);
        return location && found != expected.end() && uint64_t(location->GetBlock()) == found->second;
    }
};

class Velmo10FormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_table = std::make_shared<PlatformMemoryTapeDriveTable>();
        PlatformTapeBinding binding;
        binding.image = Image();
        binding.capacity = 1ull << 30;
        m_table->Bind(L"Tape3", binding);
        m_previous = PlatformSetTapeDriveTable(m_table);
        PlatformTapeResetTestState(L"Tape3");
    }
    void TearDown() override
    {
        m_format.reset();
        m_stream.reset();
        PlatformSetTapeDriveTable(m_previous);
    }
    std::string Image() const { return m_dir.file("tape.tap"); }
    void Open(DWORD access)
    {
        m_format.reset();
        m_stream.reset();
        m_stream = std::make_unique<SEQM_StreamBuffer>(std::make_unique<SEQM_TapeIO>());
        DWORD blockSize = kBlock;
        ASSERT_EQ(m_stream->Open(L"\\\\.\\Tape3", &blockSize, access), 0u);
        ASSERT_EQ(blockSize, kBlock);
        m_format = std::make_unique<SEQM_Velmo10TapeFormat>(kBlock, m_stream.get(), Hooks());
    }
    void Close()
    {
        m_format.reset();
        ASSERT_EQ(m_stream->Close(), 0u);
        m_stream.reset();
    }
    std::string Dump() const
    {
        return testsupport::RunChild({"/usr/bin/python3", VELMO10_CHECK, "dump", Image()}).output;
    }
    std::wstring File(const std::string& name, const std::string& content)
    {
        std::ofstream(m_dir.file(name), std::ios::binary) << content;
        return W(m_dir.file(name));
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(m_dir.file(name), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    uint32_t PythonCrc(const std::string& name) const
    {
        return uint32_t(std::stoul(testsupport::RunChild({"/usr/bin/python3", "-c",
                                                          "import zlib,sys;print(zlib.crc32(open(sys.argv[1],'rb').read()))",
                                                          m_dir.file(name)})
                                       .output));
    }
    void NewMedium(std::string* label = nullptr)
    {
        Open(2);
        ARCH_ErrorCode status;
        m_format->writeTapeHeader(status, m_id, L"Shelf 7", label);
        ASSERT_FALSE(status.IsError()) << status.ToString();
        m_format->writeTapeTrailer(status, m_id, 0);
        ASSERT_FALSE(status.IsError()) << status.ToString();
        ASSERT_EQ(m_stream->Flush(), 0u);
        Close();
    }
    struct Written {
        std::wstring archived;
        SEQM_TapeLocationWithSize location;
        uint32_t crc = 0;
        uint64_t size = 0;
    };
    // Appends a save set of the files (name, content); answers its location.
    SEQM_TapeLocationWithSize WriteSet(const std::vector<std::pair<std::string, std::string>>& files,
                                       std::vector<Written>& written, const std::wstring& physical)
    {
        Open(2);
        EXPECT_EQ(m_stream->SetPosition(TAPE_SPACE_END_OF_DATA, 0), 0u);
        ARCH_ErrorCode status;
        uint32_t value = 7;
        uint64_t end = 0;
        GUID found{};
        m_format->positionAtEndOfData(status, value, end, found);
        EXPECT_FALSE(status.IsError()) << status.ToString();
        EXPECT_TRUE(COMN_Guid(found) == m_id);
        SEQM_TapeLocationWithSize set(kBlock, ARCH_TapeItem);
        m_format->fillSaveSetLocation(end, set);
        std::vector<std::wstring> metadata = {L"Jacket Id", COMN_Guid(COMN_Guid::kCreate).ToUuidWString(),
                                              L"Jacket Type", L"Brochure", L"Next Medium Id",
                                              m_id.ToUuidWString(), L"Next Medium Name", L"Shelf 8"};
        m_format->writeSaveSetHeader(status, L"0123456789abcdef0123456789abcdef0123", physical, m_id, L"Job 1",
                                     metadata, set, 1);
        EXPECT_FALSE(status.IsError()) << status.ToString();
        for (const auto& [name, content] : files) {
            Written w{L"\\\\srv\\jobs\\" + W(name), SEQM_TapeLocationWithSize(kBlock, ARCH_TapeItem)};
            FILETIME created{}, modified{};
            m_format->writeFile(status, File(name, content), w.archived, false, true, w.location, &end, nullptr,
                                created, modified, w.size, w.crc);
            EXPECT_FALSE(status.IsError()) << status.ToString();
            written.push_back(w);
        }
        m_format->writeSaveSetTrailer(status, set, nullptr);
        EXPECT_FALSE(status.IsError()) << status.ToString();
        m_format->writeTapeTrailer(status, m_id, 0);
        EXPECT_FALSE(status.IsError());
        EXPECT_EQ(m_stream->Flush(), 0u);
        Close();
        return set;
    }
    // Verifies (destination null) or retrieves a save set.
    void ReadSet(const SEQM_TapeLocationWithSize& set, const std::vector<Written>& written, const std::wstring& physical,
                 bool retrieve)
    {
        Open(1);
        uint64_t start = 0;
        m_format->blockOf(set, start);
        ASSERT_EQ(m_stream->SetPosition(TAPE_LOGICAL_BLOCK, start, ~0ull, true), 0u);
        ARCH_ErrorCode status;
        m_format->readSaveSetHeader(status, set, physical);
        ASSERT_FALSE(status.IsError()) << status.ToString();
        Catalogue catalogue;
        for (const Written& w : written) {
            bool security = true, isFile = false;
            uint64_t size = 0;
            uint32_t crc = 0;
            std::wstring target = retrieve ? w.archived.substr(w.archived.rfind(L'\\') + 1) + L".back" : L"";
            std::wstring destination = W(m_dir.file("")) + target;
            m_format->readFile(status, w.location, &start, w.archived, retrieve ? destination.c_str() : nullptr,
                               nullptr, security, size, isFile, crc);
            EXPECT_FALSE(status.IsError()) << status.ToString();
            EXPECT_EQ(crc, w.crc);
            EXPECT_TRUE(isFile);
            catalogue.expected[w.archived] = w.location.GetItemAddress();
        }
        if (!retrieve) {
            m_format->readSaveSetTrailer(status, catalogue);
            EXPECT_FALSE(status.IsError()) << status.ToString();
            uint32_t value = 0;
            GUID id{};
            m_format->readTapeTrailer(status, value, id);
            EXPECT_FALSE(status.IsError()) << status.ToString();
        }
        Close();
    }

    TempDir m_dir;
    std::shared_ptr<PlatformMemoryTapeDriveTable> m_table;
    std::shared_ptr<PlatformTapeDriveTable> m_previous;
    std::unique_ptr<SEQM_StreamBuffer> m_stream;
    std::unique_ptr<SEQM_Velmo10TapeFormat> m_format;
    COMN_Guid m_id{COMN_Guid::kCreate};
};

TEST_F(Velmo10FormatTest, TheLabelIsTheTabledHeaderAndIsReadAndClaimedBack)
{
    std::string label;
    NewMedium(&label);
    ASSERT_EQ(label.size(), 1120u);
    std::string guidHex;
    for (int i = 0; i < 16; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", m_id.Bytes()[i]);
        guidHex += hex;
    }
    const std::string id = m_id.ToAscii85String();
    EXPECT_EQ(Dump(), "header magic=5645534b version=5 three=3 arch=IIII length=1120\n"
                      "header id=" + id + " guid=" + guidHex + "\n"
                      "header kind=1 block=16384 fixed=[3, 1, 1, 512, 255, 520, 2] name=Shelf 7 zeros=True\n"
                      "1 mark\n"
                      "2 record type=2 str=End of Tape version=5 length=2948 name=" + id + " seq=0\n");

    Open(1);
    ARCH_ErrorCode status;
    GUID read{};
    m_format->readTapeHeader(status, read);
    EXPECT_FALSE(status.IsError()) << status.ToString();
    EXPECT_TRUE(COMN_Guid(read) == m_id);

    SEQM_MediaLabelInfo info{};
    uint32_t size = 0;
    m_format->maxMediaLabel(size);
    EXPECT_EQ(size, 1120u);
    ASSERT_EQ(m_format->claimMediaLabel(reinterpret_cast<const uint8_t*>(label.data()), 1120, info), 0u);
    EXPECT_EQ(std::wstring(info.LabelType), L"Vesk Galvorin Archive Tape");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.LabelID), info.LabelIDSize), id);
    EXPECT_EQ(std::wstring(info.LabelAppDescr).rfind(L"Galvorin tape Shelf 7 created on ", 0), 0u);

    // Too few bytes for the header, or another format's label: not ours,
    // and nothing is read past the bytes given.
    auto cut = std::make_unique<uint8_t[]>(600);
    std::memcpy(cut.get(), label.data(), 600);
    EXPECT_EQ(m_format->claimMediaLabel(cut.get(), 600, info), uint32_t(ERROR_BAD_FORMAT));
    auto mtf = std::make_unique<uint8_t[]>(1024);
    std::memset(mtf.get(), 0, 1024);
    std::memcpy(mtf.get(), "TAPE", 4);
    EXPECT_EQ(m_format->claimMediaLabel(mtf.get(), 1024, info), uint32_t(ERROR_BAD_FORMAT));
}

TEST_F(Velmo10FormatTest, SaveSetsAreWrittenAppendedVerifiedAndRetrieved)
{
    NewMedium();
    std::string big(40000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 13 + i / 7);
    std::vector<Written> first;
    auto set1 = WriteSet({{"a.pdf", "alpha"}, {"big.tif", big}, {"c.txt", std::string(13416, 'c')}}, first, kP1);
    std::string dump = Dump();
    // header block 2; a.pdf shares its record's block (3); big.tif 4..7;
    // c.txt fills the rest of its block exactly (8); catalogue 9; trailer
    // 10, mark 11, medium trailer 12.
    EXPECT_NE(dump.find("2 record type=0 str=0123456789abcdef0123456789abcdef0123 version=5 length=2948 name=11111111-2222-3333-4444-555555555555 seq=1 "
                        "job=Job 1 ud=346,3 jacket="),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("type=Brochure next=" + m_id.ToAscii85String() + " nextname=Shelf 8"), std::string::npos);
    EXPECT_NE(dump.find("3 record type=127 str=a.pdf version=5 length=2948 name=a.pdf seq=1 size=5 header=20 attr="),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("path=\\\\srv\\jobs\\a.pdf shared blocks=1"), std::string::npos);
    EXPECT_NE(dump.find("4 record type=127 str=big.tif"), std::string::npos);
    EXPECT_NE(dump.find("size=40000 header=20 attr="), std::string::npos);
    EXPECT_NE(dump.find("path=\\\\srv\\jobs\\big.tif blocks=4"), std::string::npos);
    EXPECT_NE(dump.find("8 record type=127 str=c.txt"), std::string::npos);
    EXPECT_NE(dump.find("path=\\\\srv\\jobs\\c.txt shared blocks=1"), std::string::npos);
    EXPECT_NE(dump.find("9 record type=125"), std::string::npos) << dump;
    EXPECT_NE(dump.find("stream=1,True"), std::string::npos);
    EXPECT_NE(dump.find("  line VELMO_ARCHIVE503?0123456789abcdef0123456789abcdef0123?0.0?" + m_id.ToAscii85String() +
                        "?0?0\n"),
              std::string::npos);
    EXPECT_NE(dump.find("?5?0?1?0 \n"), std::string::npos);
    EXPECT_NE(dump.find("?40000?0?2?0 \n"), std::string::npos);
    EXPECT_NE(dump.find("?13416?0?6?0 \n"), std::string::npos);
    EXPECT_NE(dump.find("  line T?TOTAL_ARCHIVE_SIZE?0.0?53421?0?0\n"), std::string::npos);
    EXPECT_NE(dump.find("10 record type=1 str=End of Archive version=5 length=2948 name= seq=2 total=53421\n11 mark\n"
                        "12 record type=2 str=End of Tape"),
              std::string::npos)
        << dump;
    EXPECT_EQ(set1.GetBlock(), 2);
    EXPECT_EQ(set1.GetSize(), 10u);
    EXPECT_EQ(first[1].location.GetItemAddress(), 2u);
    EXPECT_EQ(first[1].location.GetSize(), 4u);
    EXPECT_EQ(first[2].location.GetSize(), 1u);

    // A one byte larger stream starts on the next block.
    std::vector<Written> second;
    auto set2 = WriteSet({{"d.txt", std::string(13417, 'd')}}, second, kP2);
    EXPECT_EQ(set2.GetBlock(), 12);
    EXPECT_NE(Dump().find("path=\\\\srv\\jobs\\d.txt blocks=2"), std::string::npos);

    ReadSet(set1, first, kP1, false);
    ReadSet(set2, second, kP2, false);
    ReadSet(set1, first, kP1, true);
    EXPECT_EQ(Read("big.tif.back"), big);
    EXPECT_EQ(Read("a.pdf.back"), "alpha");
    EXPECT_EQ(first[1].crc, PythonCrc("big.tif"));
    // The archived size counts the whole backup stream (20-byte header).
    EXPECT_EQ(first[0].size, 25u);
}

}  // namespace
