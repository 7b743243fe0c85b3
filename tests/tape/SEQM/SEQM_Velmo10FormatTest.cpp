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

#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Guid.h"
#include "FLSY/FLSY_BackupVerify.h"
#include "FLSY/FLSY_BkReadSFM.h"
#include "FLSY/FLSY_BkWriteSFM.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "SEQM/SEQM_TapeIO.h"
#include "SEQM/SEQM_Velmo10TapeFormat.h"
#include "SEQM_StreamTestSupport.h"
#include "locations/AMDM_MediumLocation.h"
#include "locations/SEQM_TapeLocationWithSize.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

using seqmtest::W;
using testsupport::TempDir;
constexpr DWORD kBlock = 16384;
// Physical archive ids are GUID texts of 36 characters.
const std::wstring kP1 = L"11111111-2222-3333-4444-555555555555";
const std::wstring kP2 = L"66666666-2222-3333-4444-555555555555";
const std::wstring kLogical = L"0123456789abcdef0123456789abcdef0123";

// Sizes of a backup stream as its reader produces it: headers and names
// apart from content.
DWORD StreamSizes(const wchar_t* path, uint64_t* data, uint64_t* headers, bool)
{
    FLSY_BkReadSFM reader;
    reader.Open(path, 0, false, nullptr);
    if (reader.IsError()) return reader.GetLastError();
    std::string stream;
    BYTE buffer[65536];
    for (DWORD got = 0; (got = reader.Read(sizeof buffer, buffer)) > 0;)
        stream.append(reinterpret_cast<char*>(buffer), got);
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
    hooks.reader = [](const wchar_t*) -> std::unique_ptr<FLSY_BackupRead> {
        return std::make_unique<FLSY_BkReadSFM>();
    };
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
    // The image's records and marks as SIMH's own dump lists them from the
    // last tape file on: that file's objects and the end of the image.
    std::string LastTapeFile() const
    {
        testsupport::ChildResult dump = testsupport::RunChild({"/usr/bin/mtdump", Image()});
        EXPECT_EQ(dump.exitCode, 0) << dump.error;
        const size_t last = dump.output.rfind("Processing tape file ");
        return last == std::string::npos ? dump.output : dump.output.substr(last);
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
        return uint32_t(
            std::stoul(testsupport::RunChild({"/usr/bin/python3", "-c",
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
    // The archive header list as the archive program hands it.
    std::vector<std::wstring> Metadata(const std::wstring& nextName) const
    {
        return {
            L"Version",     L"1.0",      L"Jacket Id",      m_jacket.ToUuidWString(), L"Jacket Name",      L"Job 1",
            L"Jacket Type", L"Brochure", L"Next Medium Id", m_id.ToUuidWString(),     L"Next Medium Name", nextName};
    }
    // The record in block n of the tape image (SIMH: a length word, the
    // bytes and the length again; a mark is one zero word).
    void LoadBlock(uint64_t n, SEQM_Velmo10Record& record) const
    {
        const std::string image = Read("tape.tap");
        size_t at = 0;
        for (uint64_t block = 0; at + 4 <= image.size(); ++block) {
            uint32_t length = 0;
            std::memcpy(&length, image.data() + at, 4);
            if (block == n) {
                ASSERT_GE(length, SEQM_Velmo10::kRecordSize);
                std::memcpy(record.Bytes(), image.data() + at + 4, SEQM_Velmo10::kRecordSize);
                return;
            }
            at += length == 0 ? 4 : 8 + length + (length & 1);
        }
        FAIL() << "no block " << n;
    }
    // Opened for writing at the end of the medium's data (its trailer), the
    // next save set's location filled in; answers its start block.
    uint64_t OpenAtEndOfData(SEQM_TapeLocationWithSize& set)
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
        m_format->fillSaveSetLocation(end, set);
        return end;
    }
    // A new medium with a save-set header written behind its label from
    // the metadata (and nothing more); the header's status.
    ARCH_ErrorCode HeaderOnNewMedium(const std::vector<std::wstring>& metadata)
    {
        PlatformTapeResetTestState(L"Tape3");
        NewMedium();
        SEQM_TapeLocationWithSize set(kBlock, ARCH_TapeItem);
        OpenAtEndOfData(set);
        ARCH_ErrorCode status;
        m_format->writeSaveSetHeader(status, kLogical, kP1, m_id, L"Job 1", metadata, set, 1);
        EXPECT_EQ(m_stream->Flush(), 0u);
        Close();
        return status;
    }
    // Appends a save set of the files (name, content); answers its location.
    SEQM_TapeLocationWithSize WriteSet(const std::vector<std::pair<std::string, std::string>>& files,
                                       std::vector<Written>& written, const std::wstring& physical)
    {
        SEQM_TapeLocationWithSize set(kBlock, ARCH_TapeItem);
        const uint64_t end = OpenAtEndOfData(set);
        ARCH_ErrorCode status;
        m_format->writeSaveSetHeader(status, kLogical, physical, m_id, L"Job 1", Metadata(L"Shelf 8"), set, 1);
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
    void ReadSet(const SEQM_TapeLocationWithSize& set, const std::vector<Written>& written,
                 const std::wstring& physical, bool retrieve)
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
            FILETIME modified{};
            std::wstring target = retrieve ? w.archived.substr(w.archived.rfind(L'\\') + 1) + L".back" : L"";
            const LFIL_NameAt destination = LFIL_NameAt::OfPath(W(m_dir.file("")) + target);
            m_format->readFile(status, w.location, &start, w.archived, retrieve ? &destination : nullptr, nullptr,
                               security, size, isFile, crc, &modified);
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
    COMN_Guid m_jacket{COMN_Guid::kCreate};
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
                      "header id=" +
                          id + " guid=" + guidHex +
                          "\n"
                          "header kind=1 block=16384 fixed=[3, 1, 1, 512, 255, 520, 2] name=Shelf 7 zeros=True\n"
                          "1 mark\n"
                          "2 record type=2 str=End of Tape version=5 length=2948 name=" +
                          id + " seq=0\n");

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
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 13 + i / 7);
    std::vector<Written> first;
    auto set1 = WriteSet({{"a.pdf", "alpha"}, {"big.tif", big}, {"c.txt", std::string(13416, 'c')}}, first, kP1);
    std::string dump = Dump();
    // header block 2; a.pdf shares its record's block (3); big.tif 4..7;
    // c.txt fills the rest of its block exactly (8); catalogue 9; trailer
    // 10, mark 11, medium trailer 12.
    EXPECT_NE(dump.find("2 record type=0 str=0123456789abcdef0123456789abcdef0123 version=5 length=2948 "
                        "name=11111111-2222-3333-4444-555555555555 seq=1 job=Job 1 ud=346,3 jacket=" +
                        m_jacket.ToAscii85String() +
                        " logical=0123456789abcdef0123456789abcdef0123 type=Brochure next=" + m_id.ToAscii85String() +
                        " nextname=Shelf 8\n"),
              std::string::npos)
        << dump;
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

// Every field of the header's user data fills its width: the 36
// characters of the logical id at character 20 right behind the 20 of the
// jacket id, a next medium name of 64 characters whole, a longer one cut.
TEST_F(Velmo10FormatTest, TheSaveSetHeaderHoldsEachUserDataFieldAtItsWidth)
{
    const std::wstring name64(64, L'n');
    for (const std::wstring& nextName : {name64, name64 + L"xyz"}) {
        SCOPED_TRACE(nextName.size());
        const ARCH_ErrorCode status = HeaderOnNewMedium(Metadata(nextName));
        ASSERT_FALSE(status.IsError()) << status.ToString();

        SEQM_Velmo10Record header;
        LoadBlock(2, header);
        using namespace SEQM_Velmo10;
        EXPECT_EQ(header.GetUserData(UserData::JacketId), m_jacket.ToAscii85WString());
        EXPECT_EQ(header.GetUserData(UserData::LogicalId), kLogical);
        EXPECT_EQ(header.GetUserData(UserData::JacketType), L"Brochure");
        EXPECT_EQ(header.GetUserData(UserData::NextMediumId), m_id.ToAscii85WString());
        EXPECT_EQ(header.GetUserData(UserData::NextMediumName), name64);
        // The outside reader takes the same widths.
        EXPECT_NE(Dump().find(" logical=" + std::string(kLogical.begin(), kLogical.end()) + " type=Brochure next=" +
                              m_id.ToAscii85String() + " nextname=" + std::string(64, 'n') + "\n"),
                  std::string::npos)
            << Dump();
    }
}

// A header whose metadata lacks a field of the user data is not written:
// the write fails and the medium still ends with its trailer.
TEST_F(Velmo10FormatTest, AHeaderWithoutItsUserDataIsNotWritten)
{
    const std::vector<std::wstring> full = Metadata(L"Shelf 8");
    std::vector<std::wstring> noName(full.begin(), full.end() - 2);
    std::vector<std::wstring> twice = full;
    twice[6] = L"Jacket Id";  // "Jacket Type" replaced by a second jacket id
    for (const auto& metadata : {noName, twice, std::vector<std::wstring>{}}) {
        SCOPED_TRACE(metadata.size());
        EXPECT_EQ(HeaderOnNewMedium(metadata).GetCode(), uint32_t(ARCH_MSG_ARCHIVE_NOT_CREATED));
        const std::string dump = Dump();
        EXPECT_NE(dump.find("2 record type=2 str=End of Tape"), std::string::npos) << dump;
        EXPECT_EQ(dump.find("type=0"), std::string::npos) << dump;
    }
}

// Media written with version 3 and 4 headers (built in Python): the label
// is read and claimed for each tape kind, the end of data is found behind
// the old medium trailer, and old file records are refused.
TEST_F(Velmo10FormatTest, OlderHeaderVersionsAreRecognisedAndOldFileRecordsRefused)
{
    COMN_Guid oldId;
    oldId.FromString("0123456789abcdefghij");
    struct Case {
        int version;
        int kind;
        const wchar_t* type;
        const wchar_t* description;
    } cases[] = {
        {3, 0, L"Vesk Brannhold Archive Tape", L"Brannhold tape 123456789abcdefghij created on "},
        {4, 1, L"Vesk Galvorin Archive Tape", L"Galvorin tape Old tape created on "},
        {4, 7, L"Vesk Tape of Unknown Type", L"Unknown Vesk tape format created on "},
        {3, 1, L"Vesk Galvorin Archive Tape", L"Galvorin tape Old tape created on "},
    };
    FILETIME created{0xA0000000u, 0x01D6B1F2u};
    SYSTEMTIME date{};
    FileTimeToSystemTime(&created, &date);
    const std::wstring day =
        std::to_wstring(date.wMonth) + L"/" + std::to_wstring(date.wDay) + L"/" + std::to_wstring(date.wYear);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version * 10 + c.kind);
        testsupport::RunChild(
            {"/usr/bin/python3", VELMO10_CHECK, "old", std::to_string(c.version), std::to_string(c.kind), Image()});
        PlatformTapeResetTestState(L"Tape3");
        Open(1);
        ARCH_ErrorCode status;
        GUID id{};
        m_format->readTapeHeader(status, id);
        EXPECT_FALSE(status.IsError()) << status.ToString();
        EXPECT_TRUE(COMN_Guid(id) == oldId);

        std::string label = Read("tape.tap.label");
        ASSERT_EQ(label.size(), 604u);
        auto bytes = std::make_unique<uint8_t[]>(label.size());
        std::memcpy(bytes.get(), label.data(), label.size());
        SEQM_MediaLabelInfo info{};
        ASSERT_EQ(m_format->claimMediaLabel(bytes.get(), uint32_t(label.size()), info), 0u);
        EXPECT_EQ(std::wstring(info.LabelType), c.type);
        EXPECT_EQ(std::wstring(info.LabelAppDescr), c.description + day);
        EXPECT_EQ(m_format->claimMediaLabel(bytes.get(), 603, info), uint32_t(ERROR_BAD_FORMAT));

        SEQM_TapeLocation record;
        record.SetBlock(2);
        uint64_t start = 0, size = 0;
        bool security = false, isFile = false;
        uint32_t crc = 0;
        FILETIME modified{};
        m_format->readFile(status, record, &start, L"", nullptr, nullptr, security, size, isFile, crc, &modified);
        EXPECT_EQ(status.GetCode(), uint32_t(ARCH_MSG_TAPE_FORMAT_INVALID));

        ASSERT_EQ(m_stream->SetPosition(TAPE_SPACE_END_OF_DATA, 0), 0u);
        uint32_t value = 9;
        uint64_t end = 0;
        GUID found{};
        m_format->positionAtEndOfData(status, value, end, found);
        EXPECT_FALSE(status.IsError()) << status.ToString();
        EXPECT_EQ(end, 3u);
        EXPECT_TRUE(COMN_Guid(found) == oldId);
        Close();
    }
}

TEST_F(Velmo10FormatTest, TheEndOfDataMustBeAMediumTrailer)
{
    // A mark as the last thing on the medium.
    Open(2);
    ARCH_ErrorCode status;
    m_format->writeTapeHeader(status, m_id, L"Shelf 7", nullptr);
    ASSERT_EQ(m_stream->Flush(), 0u);
    Close();
    Open(1);
    ASSERT_EQ(m_stream->SetPosition(TAPE_SPACE_END_OF_DATA, 0), 0u);
    uint32_t value = 0;
    uint64_t end = 0;
    GUID found{};
    m_format->positionAtEndOfData(status, value, end, found);
    EXPECT_EQ(status.GetCode(), uint32_t(ARCH_MSG_TAPE_FORMAT_INVALID));
    Close();

    // A medium trailer with a bad magic: appending is still possible.
    NewMedium();
    {
        std::fstream image(Image(), std::ios::in | std::ios::out | std::ios::binary);
        // header record (4 + 16384 + 4), mark (4), the trailer's length word.
        image.seekp(16392 + 4 + 4 + 260);
        image.put('X');
    }
    PlatformTapeResetTestState(L"Tape3");
    Open(1);
    ASSERT_EQ(m_stream->SetPosition(TAPE_SPACE_END_OF_DATA, 0), 0u);
    m_format->positionAtEndOfData(status, value, end, found);
    EXPECT_EQ(status.GetCode(), uint32_t(ARCH_MSG_TAPE_FORMAT_INVALID_NON_PERMANENT));
    Close();
}

TEST_F(Velmo10FormatTest, SizesFollowTheRecordAndCatalogueLayout)
{
    SEQM_Velmo10TapeFormat format(kBlock, nullptr, Hooks());
    // R = one block per record; bytes rounded to blocks; one block per
    // file for its pad; the catalogue record and text rounded up.
    struct Case {
        uint64_t bytes;
        uint32_t files;
        uint64_t expected;
    } cases[] = {
        {0, 0, 2 * kBlock + 2 * kBlock},
        {1, 1, kBlock + 3 * kBlock + kBlock + 2 * kBlock},
        {100000, 3, 7 * kBlock + 5 * kBlock + 3 * kBlock + 2 * kBlock},
        {0, 30, 32 * kBlock + 30 * kBlock + 3 * kBlock},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format.estimateSize(c.bytes, c.files, 99), c.expected) << c.files;
    const uint64_t needed = format.estimateSize(5000, 3, 0);
    EXPECT_EQ(format.spaceLeftAfter(5000, 2, 0, needed + kBlock + 100), kBlock);
    EXPECT_EQ(format.spaceLeftAfter(5000, 2, 0, needed - 1), 0u);
}

// A record found under another path is still copied, with 1054007; a save
// set whose metadata lacks a pair still gets its header.
TEST_F(Velmo10FormatTest, AFileUnderAnotherPathIsCopiedWithAMismatch)
{
    NewMedium();
    std::vector<Written> files;
    auto set = WriteSet({{"a.pdf", "alpha"}}, files, kP1);
    Open(1);
    uint64_t start = uint64_t(set.GetBlock());
    ARCH_ErrorCode status;
    bool security = false, isFile = false;
    uint64_t size = 0;
    uint32_t crc = 0;
    FILETIME modified{};
    const LFIL_NameAt destination = LFIL_NameAt::OfPath(W(m_dir.file("other.back")));
    m_format->readFile(status, files[0].location, &start, L"\\\\srv\\jobs\\b.pdf", &destination, nullptr, security,
                       size, isFile, crc, &modified);
    EXPECT_EQ(status.GetCode(), uint32_t(ARCH_MSG_FILE_NAME_MISMATCH));
    EXPECT_EQ(Read("other.back"), "alpha");
    // Letter case does not matter.
    m_format->readFile(status, files[0].location, &start, L"\\\\SRV\\JOBS\\A.PDF", nullptr, nullptr, security, size,
                       isFile, crc, &modified);
    EXPECT_FALSE(status.IsError()) << status.ToString();
    Close();
}

TEST_F(Velmo10FormatTest, AChangedCataloguePathIsOneCatalogueError)
{
    NewMedium();
    std::vector<Written> files;
    auto set = WriteSet({{"a.pdf", "alpha"}, {"b.pdf", "beta"}}, files, kP1);
    {
        // The catalogue is block 5: change the 'b' of "b.pdf" in its text.
        std::fstream image(Image(), std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(image)), std::istreambuf_iterator<char>());
        const std::string needle("b\0.\0p\0d\0f\0?\0", 12);
        size_t at = bytes.rfind(needle);
        ASSERT_NE(at, std::string::npos);
        image.seekp(std::streamoff(at));
        image.put('x');
    }
    PlatformTapeResetTestState(L"Tape3");
    Open(1);
    uint64_t start = uint64_t(set.GetBlock());
    ASSERT_EQ(m_stream->SetPosition(TAPE_LOGICAL_BLOCK, start, ~0ull, true), 0u);
    ARCH_ErrorCode status;
    m_format->readSaveSetHeader(status, set, kP1);
    ASSERT_FALSE(status.IsError());
    Catalogue catalogue;
    for (const Written& w : files)
        catalogue.expected[w.archived] = w.location.GetItemAddress();
    m_format->readSaveSetTrailer(status, catalogue);
    EXPECT_EQ(status.GetCode(), uint32_t(ARCH_MSG_BAD_TAPE_CATALOG));
    Close();
}

}  // namespace

// The medium ends with its trailer record and no mark: the next save set
// overwrites the trailer, which appending finds one block before the end
// of data. Outside readers see the label's file, one file per set, then
// the trailer's record and the end of the image, also after appending.
TEST_F(Velmo10FormatTest, TheMediumEndsWithItsTrailerRecordAndNoMark)
{
    const std::string label = "record 16384\nmark\n";
    const std::string set = "record 16384\nrecord 16384\nrecord 16384\nrecord 16384\nmark\n";
    const std::string trailer = "record 16384\n";
    auto walk = [&] { return testsupport::RunChild({"/usr/bin/python3", TAP_WALKER, Image()}).output; };
    // The trailer as the last file's one record: the image's object and
    // byte position (a record takes 16392 bytes, a mark 4).
    auto lastFile = [](int file, int object, uint64_t position) {
        return "Processing tape file " + std::to_string(file) + "\nObj " + std::to_string(object) + ", position " +
               std::to_string(position) + ", record 1, length = 16384 (0x4000)\nEnd of physical tape\n";
    };
    NewMedium();
    EXPECT_EQ(walk(), label + trailer);
    EXPECT_EQ(LastTapeFile(), lastFile(2, 3, 16392 + 4));

    std::vector<Written> first, second;
    const SEQM_TapeLocationWithSize set1 = WriteSet({{"a.pdf", "alpha"}}, first, kP1);
    EXPECT_EQ(walk(), label + set + trailer);
    EXPECT_EQ(LastTapeFile(), lastFile(3, 8, 5 * 16392 + 2 * 4));

    const SEQM_TapeLocationWithSize set2 = WriteSet({{"b.pdf", "beta"}}, second, kP2);
    EXPECT_EQ(walk(), label + set + set + trailer);
    EXPECT_EQ(LastTapeFile(), lastFile(4, 13, 9 * 16392 + 3 * 4));

    ReadSet(set1, first, kP1, false);
    ReadSet(set2, second, kP2, false);
}
