// Save sets written, appended, verified and read back through the MTF
// tape format on .bkf files and tapes, checked by the independent checker.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ARCH/ARCH_Messages.h"
#include "CMTF/CMTF_Blocks.h"
#include "CMTF/CMTF_Catalog.h"
#include "CMTF/CMTF_SoftFileMarkBlock.h"
#include "CMTF/CMTF_TapeFormat.h"
#include "COMN/COMN_Guid.h"
#include "FLSY/FLSY_BkReadSFM.h"
#include "FLSY/FLSY_BkWriteSFM.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "SEQM/SEQM_TapeLocationWithSize.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"
#include "win32/Windows.h"

namespace {

using testsupport::TempDir;

std::wstring W(const std::string& text) { return PlatformUtf8ToWide(text); }
std::string U(const std::wstring& text) { return PlatformWideToUtf8(text); }
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const COMN_Guid kMedium(std::wstring(L"0f8fad5b-d9cb-469f-a165-70867728950e"));
const std::wstring kArchive = L"6ba7b810-9dad-11d1-80b4-00c04fd430c8";

// The Windows form of a Linux path (\tmp\x\y), which the file calls map
// back to it.
std::wstring Rooted(const std::string& path)
{
    std::wstring text = W(path);
    std::replace(text.begin(), text.end(), L'/', L'\\');
    return text;
}

uint32_t Crc(const std::string& bytes)
{
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// A backup reader that fails with error 23 once `good` bytes of the backup
// stream were delivered.
class FailingReader : public FLSY_BkReadSFM {
public:
    explicit FailingReader(uint64_t good) : m_left(good) {}
    DWORD Read(DWORD count, BYTE* buffer) override
    {
        if (m_failed) {
            return FLSY_BkReadSFM::Read(count, buffer);
        }
        const DWORD want = static_cast<DWORD>(std::min<uint64_t>(count, m_left));
        const DWORD got = want == 0 ? 0 : FLSY_BkReadSFM::Read(want, buffer);
        m_left -= got;
        if (m_left == 0 && got < count) {
            m_failed = true;
            SetLastError(ERROR_CRC);
        }
        return got;
    }

private:
    uint64_t m_left;
    bool m_failed = false;
};

// Records what the catalogue check is asked and agrees with the FLAs
// written, unless told otherwise.
class RecordingListener : public SEQM_TapeCatalogNotify {
public:
    bool CheckCatalogEntry(const SEQM_TapeCatalogEntry& entry, bool lenient) override
    {
        const auto& item = dynamic_cast<const SEQM_TapeLocationWithSize&>(*entry.location);
        asked.emplace_back(U(entry.path), item.GetItemAddress());
        lenients.push_back(lenient);
        auto known = expected.find(U(entry.path));
        return known == expected.end() ? lenient : known->second == item.GetItemAddress();
    }
    std::map<std::string, uint64_t> expected;
    std::vector<std::pair<std::string, uint64_t>> asked;
    std::vector<bool> lenients;
};

// One medium: a .bkf file or a tape bound to a SIMH image.
class Medium {
public:
    Medium(const std::string& path, bool tape) : m_path(path), m_tape(tape)
    {
        if (tape) {
            m_table = std::make_shared<PlatformMemoryTapeDriveTable>();
            PlatformTapeBinding binding;
            binding.image = path;
            binding.capacity = 1ull << 30;
            m_table->Bind(L"Tape3", binding);
            m_previous = PlatformSetTapeDriveTable(m_table);
            PlatformTapeResetTestState(L"Tape3");
        }
    }
    ~Medium()
    {
        Close();
        if (m_tape) {
            PlatformSetTapeDriveTable(m_previous);
        }
    }
    const std::string& Path() const { return m_path; }
    DWORD BlockSize() const { return m_tape ? 16384 : 1024; }
    const char* Mode() const { return m_tape ? "--tape" : ""; }

    CMTF_TapeFormat& Open(DWORD access)
    {
        const DWORD kind = m_tape ? SEQM_DeviceKindTape : SEQM_DeviceKindDisk;
        stream = std::make_unique<SEQM_StreamBuffer>(kind);
        format = std::make_unique<CMTF_TapeFormat>(kind, BlockSize(), stream.get());
        DWORD blockSize = m_tape ? BlockSize() : 0;
        EXPECT_EQ(stream->Open(m_tape ? L"\\\\.\\Tape3" : W(m_path).c_str(), &blockSize, access), 0u);
        format->setBlockSize(blockSize);
        format->SetBackupSources(
            [this](const std::wstring& path) -> std::unique_ptr<FLSY_BackupRead> {
                auto failing = failAfter.find(U(path));
                if (failing != failAfter.end()) {
                    return std::make_unique<FailingReader>(failing->second);
                }
                return std::make_unique<FLSY_BkReadSFM>();
            },
            [](const std::wstring&) { return std::make_unique<FLSY_BkWriteSFM>(); });
        return *format;
    }
    void Close()
    {
        if (stream && stream->isOpen()) {
            EXPECT_EQ(stream->Close(), 0u);
        }
        format.reset();
        stream.reset();
    }

    // The label, written directly (labelling through the format waits two
    // seconds), and its mark.
    void Label()
    {
        Open(2);
        ASSERT_EQ(stream->SetPosition(SEQM_StreamBuffer::kMethodWithinItem, 0, 0, true), 0u);
        CMTF_TapeDescriptorBlock tape(kMedium, L"Medium 1", 0x51F0A2B4, !m_tape, BlockSize(), 1024);
        ASSERT_FALSE(CMTF_WriteBlock(*stream, tape).IsError());
        WriteMark();
        Close();
    }
    void WriteMark()
    {
        if (m_tape) {
            SEQM_StreamBuffer::FileMark mark;
            ASSERT_EQ(stream->WriteFileMark(mark), 0u);
        } else {
            CMTF_SoftFileMarkBlock mark(1024, 1024);
            ASSERT_EQ(stream->WriteFileMark(mark), 0u);
        }
    }
    // Opens for appending: the end of data, found by the format.
    void EndOfData(ARCH_ErrorCode& status, uint32_t& lastSet, uint64_t& next, GUID& id)
    {
        Open(2);
        ASSERT_EQ(stream->SetPosition(TAPE_SPACE_END_OF_DATA, 0), 0u);
        format->positionAtEndOfData(status, lastSet, next, id);
    }
    // Appends a set; the files are (access path, recorded path, is file).
    struct Item {
        std::wstring path;
        bool isFile;
        bool includeSecurity = false;
    };
    struct Written {
        ARCH_ErrorCode status;
        uint64_t flas = 0;
        SEQM_TapeLocationWithSize location{1024, ARCH_TapeItem};
        uint64_t size = 0;
        uint32_t crc = 0;
    };
    std::vector<Written> AppendSet(const std::wstring& job, const std::vector<Item>& items,
                                   std::unique_ptr<AMDM_MediumLocation>& set, ARCH_ErrorCode& trailer)
    {
        ARCH_ErrorCode status;
        uint32_t lastSet = 0;
        uint64_t next = 0;
        GUID id{};
        EndOfData(status, lastSet, next, id);
        EXPECT_FALSE(status.IsError()) << status.ToString();
        EXPECT_EQ(stream->SetPosition(SEQM_StreamBuffer::kMethodWithinItem, next, 0, true), 0u);
        set.reset(format->newLocation(true));
        format->fillSaveSetLocation(next, *set);
        format->writeSaveSetHeader(status, L"l", kArchive, kMedium, job, {L"Version", L"1.0"}, *set, 1);
        EXPECT_FALSE(status.IsError()) << status.ToString();
        std::vector<Written> written;
        for (const Item& item : items) {
            Written w;
            FILETIME created{};
            FILETIME modified{};
            format->writeFile(w.status, item.path, item.path, item.includeSecurity, item.isFile, w.location, &next,
                              nullptr, created, modified, w.size, w.crc);
            written.push_back(w);
        }
        format->writeSaveSetTrailer(trailer, *set, nullptr);
        Close();
        return written;
    }

    testsupport::ChildResult Check(const std::string& extract = std::string()) const
    {
        std::vector<std::string> argv{"/usr/bin/python3", MTF_CHECKER, m_path};
        if (m_tape) {
            argv.push_back("--tape");
        }
        if (!extract.empty()) {
            argv.push_back("--extract");
            argv.push_back(extract);
        }
        return testsupport::RunChild(argv);
    }

    std::unique_ptr<SEQM_StreamBuffer> stream;
    std::unique_ptr<CMTF_TapeFormat> format;
    std::map<std::string, uint64_t> failAfter;

private:
    std::string m_path;
    bool m_tape;
    std::shared_ptr<PlatformMemoryTapeDriveTable> m_table;
    std::shared_ptr<PlatformTapeDriveTable> m_previous;
};

class SaveSetTest : public ::testing::TestWithParam<bool> {
protected:
    std::string Log() { return testsupport::ReadFile(m_dir.file("log.txt")); }

    TempDir m_dir;
    RegistryTestStore m_registry;
    testsupport::ScopedEnv m_log{"VELMO_LOG_FILE", m_dir.file("log.txt")};
};

bool MakeSparse(const std::string& path, off_t at, const std::string& piece, off_t length)
{
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    bool ok = ::pwrite(fd, piece.data(), piece.size(), at) == static_cast<ssize_t>(piece.size()) &&
              ::ftruncate(fd, length) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// Files in two folders and a subfolder (a named stream, a sparse file, an
// empty file, a file that cannot be read completely, names beyond ASCII)
// become one set: the checker accepts the medium, finds the layout and
// extracts what the sources hold; the set verifies against what writeFile
// returned, and every file reads back.
TEST_P(SaveSetTest, ATreeIsWrittenCheckedVerifiedAndReadBack)
{
    const bool tape = GetParam();
    const std::string src = m_dir.file("src");
    for (const char* folder : {"", "/A", "/A/sub", "/B"}) {
        ASSERT_EQ(::mkdir((src + folder).c_str(), 0755), 0);
    }
    testsupport::WriteFile(src + "/A/plain.txt", std::string(3000, 'p'));
    testsupport::WriteFile(src + "/A/named.txt", "with a stream");
    const std::string extra = "the named stream's bytes";
    ASSERT_EQ(::setxattr((src + "/A/named.txt").c_str(), "user.DosStream.extra:$DATA", (extra + '\0').data(),
                         extra.size() + 1, 0),
              0);
    ASSERT_TRUE(MakeSparse(src + "/A/sparse.bin", 65536, "x", 1 << 20));
    testsupport::WriteFile(src + "/A/sub/\xC3\xBCn\xC3\xAF.txt", "unicode");
    testsupport::WriteFile(src + "/A/sub/empty", "");
    testsupport::WriteFile(src + "/B/bad.bin", std::string(5000, 'b'));
    testsupport::WriteFile(src + "/B/good.txt", "good");
    const std::vector<std::string> files = {"A/plain.txt", "A/named.txt", "A/sparse.bin",
                                            "A/sub/\xC3\xBCn\xC3\xAF.txt", "A/sub/empty", "B/bad.bin",
                                            "B/good.txt"};

    Medium medium(m_dir.file(tape ? "tape.tap" : "medium.bkf"), tape);
    medium.failAfter[U(Rooted(src + "/B/bad.bin"))] = 20 + 1000;
    ASSERT_NO_FATAL_FAILURE(medium.Label());
    std::vector<Medium::Item> items;
    for (const std::string& f : files) {
        items.push_back({Rooted(src + "/" + f), true});
    }
    std::unique_ptr<AMDM_MediumLocation> set;
    ARCH_ErrorCode trailer;
    std::vector<Medium::Written> written = medium.AppendSet(L"Job 1", items, set, trailer);
    ASSERT_FALSE(trailer.IsError()) << trailer.ToString();
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i] == "B/bad.bin") {
            EXPECT_EQ(written[i].status.GetCode(), static_cast<uint32_t>(ERROR_CRC));
            EXPECT_EQ(written[i].status.GetKind(), ARCH_KindDisk);
        } else {
            EXPECT_FALSE(written[i].status.IsError()) << files[i] << " " << written[i].status.ToString();
        }
    }

    // The independent checker: layout, catalogue, addresses, extraction.
    const std::string out = m_dir.file("extracted");
    testsupport::ChildResult checked = medium.Check(out);
    EXPECT_EQ(checked.exitCode, 0) << checked.output << checked.error;
    const std::string body = "SSET VOLB DIRB FILE FILE FILE DIRB FILE FILE DIRB FILE CFIL FILE";
    const std::string layout = tape ? "layout: TAPE mark " + body + " ESPB mark ESET ESET mark"
                                    : "layout: TAPE mark " + body + " mark ESET ESET mark";
    EXPECT_TRUE(Has(checked.output, layout + "\nerrors: 0")) << checked.output;
    EXPECT_TRUE(Has(checked.output, "smap entry 1 set 1 dirs 3 files 7 corrupt 1")) << checked.output;
    EXPECT_TRUE(Has(checked.output, "smap count 1")) << checked.output;
    // The bad file's entry: corrupt (0x40000) besides archive (0x800).
    EXPECT_TRUE(Has(checked.output, " attr 0x40800\n")) << checked.output;
    const std::string root = src.substr(1);
    for (const std::string& f : files) {
        if (f == "B/bad.bin") {
            // The unreadable part is kept as zeros.
            std::string expected = std::string(1000, 'b') + std::string(4000, '\0');
            EXPECT_EQ(testsupport::ReadFile(out + "/" + root + "/" + f), expected);
            continue;
        }
        EXPECT_EQ(testsupport::ReadFile(out + "/" + root + "/" + f), testsupport::ReadFile(src + "/" + f)) << f;
    }
    EXPECT_EQ(testsupport::ReadFile(out + "/" + root + "/A/named.txt:extra:$DATA"), extra);

    // Verify: every entry is asked with the path and FLA writeFile gave it.
    medium.Open(1);
    RecordingListener listener;
    for (size_t i = 0; i < files.size(); ++i) {
        listener.expected[U(items[i].path)] = written[i].location.GetItemAddress();
    }
    ARCH_ErrorCode status;
    medium.format->readSaveSetHeader(status, *set, kArchive);
    ASSERT_FALSE(status.IsError()) << status.ToString();
    medium.format->readSaveSetTrailer(status, listener);
    EXPECT_FALSE(status.IsError()) << status.ToString() << Log();
    size_t filesAsked = 0;
    for (size_t i = 0; i < listener.asked.size(); ++i) {
        if (!listener.lenients[i]) {
            ++filesAsked;
            EXPECT_EQ(listener.expected.at(listener.asked[i].first), listener.asked[i].second);
        }
    }
    EXPECT_EQ(filesAsked, files.size() - 1);  // the corrupt file is passed over
    EXPECT_TRUE(std::find(listener.asked.begin(), listener.asked.end(),
                          std::make_pair(U(Rooted(src + "/A/sub")), written[3].location.GetItemAddress() - 1)) !=
                listener.asked.end());
    medium.Close();

    // Reading back: each file from its own location into a new place.
    const std::string dst = m_dir.file("dst");
    ASSERT_EQ(::mkdir(dst.c_str(), 0755), 0);
    medium.Open(1);
    const uint64_t start = written[0].location.GetBlock();
    for (size_t i = 0; i < files.size(); ++i) {
        const std::wstring target = Rooted(dst + "/" + std::to_string(i));
        bool security = true;
        uint64_t size = 0;
        bool isFile = false;
        uint32_t crc = 0;
        medium.format->readFile(status, written[i].location, &start, items[i].path, target.c_str(), nullptr,
                                security, size, isFile, crc);
        EXPECT_TRUE(isFile) << files[i];
        if (files[i] == "B/bad.bin") {
            EXPECT_EQ(status.GetCode(), ARCH_MSG_CORRUPT_RESTORED_FILE);
            continue;
        }
        EXPECT_FALSE(status.IsError()) << files[i] << " " << status.ToString();
        const std::string source = testsupport::ReadFile(src + "/" + files[i]);
        EXPECT_EQ(testsupport::ReadFile(dst + "/" + std::to_string(i)), source) << files[i];
        EXPECT_EQ(crc, written[i].crc) << files[i];
        EXPECT_EQ(crc, Crc(source)) << files[i];
        EXPECT_EQ(size, written[i].size) << files[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Media, SaveSetTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tape" : "Bkf"; });
