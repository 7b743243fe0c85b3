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
#include "CMTF/CMTF_Util.h"
#include "COMN/COMN_Guid.h"
#include "FLSY/FLSY_BkReadSFM.h"
#include "FLSY/FLSY_BkWriteSFM.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "locations/SEQM_TapeLocationWithSize.h"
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
    // Widens first and then turns every slash, so /tmp/x/y becomes \tmp\x\y. The tests use this
    // form as the key of failAfter and of the listener's map, so a path must go through here on
    // both sides to be found.
    std::wstring text = W(path);
    std::replace(text.begin(), text.end(), L'/', L'\\');
    return text;
}

uint32_t Crc(const std::string& bytes)
{
    // Starts zlib's CRC-32 at 0 and runs it over the whole string in one call, which gives a value
    // computed apart from the format's own to compare with.
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// A backup reader that fails with error 23 once `good` bytes of the backup
// stream were delivered.
class FailingReader : public FLSY_BkReadSFM {
public:
    // The limit counts bytes of the backup stream, headers included, and not bytes of the file's
    // data.
    explicit FailingReader(uint64_t good) : m_left(good) {}
    DWORD Read(DWORD count, BYTE* buffer) override
    {
        // Once the failure was reported, further calls go to the real reader with their full
        // count, so the error is raised a single time.
        if (m_failed) {
            return FLSY_BkReadSFM::Read(count, buffer);
        }
        // The request is capped at what is left. With 1020 left, Read(20) gives 20 and leaves
        // 1000; Read(4096) then gives 1000, which is short, and fails. With nothing left the real
        // reader is not called at all.
        const DWORD want = static_cast<DWORD>(std::min<uint64_t>(count, m_left));
        const DWORD got = want == 0 ? 0 : FLSY_BkReadSFM::Read(want, buffer);
        m_left -= got;
        // A read that ends exactly at the limit still succeeds, because got equals count; the next
        // non-empty read returns 0 and fails. The error is set after the real read, so that call
        // cannot overwrite it.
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
        // The cast is to a reference, so a location of another type throws and ends the test
        // instead of being recorded wrongly.
        const auto& item = dynamic_cast<const SEQM_TapeLocationWithSize&>(*entry.location);
        asked.emplace_back(U(entry.path), item.GetItemAddress());
        if (keepLocations) {
            kept.push_back(entry.location);
        }
        // Pushed once for each question, so lenients[i] belongs to asked[i].
        lenients.push_back(lenient);
        auto known = expected.find(U(entry.path));
        // A path with an expected address is accepted if the addresses match. An unknown path is
        // accepted only when the question is lenient, so an entry that nobody announced fails a
        // strict check.
        return known == expected.end() ? lenient : known->second == item.GetItemAddress();
    }
    std::map<std::string, uint64_t> expected;
    std::vector<std::pair<std::string, uint64_t>> asked;
    std::vector<bool> lenients;
    // The locations asked about, held past the question.
    bool keepLocations = false;
    std::vector<AMDM_MediumLocation::Ptr> kept;
};

// One medium: a .bkf file or a tape bound to a SIMH image.
class Medium {
public:
    // For a tape, the process-wide drive table is replaced by one that binds Tape3 to the image
    // file, with a capacity of 1 GiB. The table in force before is kept and put back by the
    // destructor. For a .bkf nothing global changes.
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
        // The stream must be closed while its drive is still bound, so this comes before the old
        // table returns.
        Close();
        if (m_tape) {
            PlatformSetTapeDriveTable(m_previous);
        }
    }
    const std::string& Path() const { return m_path; }
    // The two media differ in block size on purpose of coverage: positions and paddings are
    // computed from this value, so expectations must use it and not a literal.
    DWORD BlockSize() const { return m_tape ? 16384 : 1024; }
    const char* Mode() const { return m_tape ? "--tape" : ""; }

    // Makes a fresh stream and a format on top of it; the tests pass 1 to read and 2 to write. The
    // format holds a bare pointer to the stream, so a medium that is already open has to be closed
    // before it is opened again.
    CMTF_TapeFormat& Open(DWORD access)
    {
        const DWORD kind = m_tape ? SEQM_DeviceKindTape : SEQM_DeviceKindDisk;
        stream = std::make_unique<SEQM_StreamBuffer>(kind);
        format = std::make_unique<CMTF_TapeFormat>(kind, BlockSize(), stream.get());
        // Passed by address: a tape starts from its own block size and a file from 0, and the
        // format is given whatever value stands there after the stream was opened.
        DWORD blockSize = m_tape ? BlockSize() : 0;
        EXPECT_EQ(stream->Open(m_tape ? L"\\\\.\\Tape3" : W(m_path).c_str(), &blockSize, access), 0u);
        format->setBlockSize(blockSize);
        // The format asks here for a reader for each source file. The map is looked up at that
        // moment through this, so failAfter may be filled before or after Open, but the Medium
        // must outlive the format.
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
    // May be called when nothing is open. The format goes first because it points into the stream.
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
        // Works on a medium that is still empty and leaves it closed. The assertions leave only
        // this function when they fail, so the callers wrap the call in ASSERT_NO_FATAL_FAILURE to
        // stop as well.
        Open(2);
        ASSERT_EQ(stream->SetPosition(SEQM_StreamBuffer::kMethodWithinItem, 0, 0, true), 0u);
        CMTF_TapeDescriptorBlock tape(kMedium, L"Medium 1", 0x51F0A2B4, !m_tape, BlockSize(), 1024);
        ASSERT_FALSE(CMTF_WriteBlock(*stream, tape).IsError());
        WriteMark();
        Close();
    }
    void WriteMark()
    {
        // A tape has filemarks of its own, so an empty mark object is enough; in a .bkf the mark
        // is itself a block of 1024 bytes that takes up space in the file.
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
        // The stream has to stand at the end of data before the format is asked to look for the
        // last set from there. The medium stays open afterwards, so the caller must close it.
        Open(2);
        ASSERT_EQ(stream->SetPosition(TAPE_SPACE_END_OF_DATA, 0), 0u);
        format->positionAtEndOfData(status, lastSet, next, id);
    }
    // Appends a set; the files are (access path, recorded path, is file).
    struct Item {
        // AppendSet passes this one path both as the place to read from and as the path to record.
        // A test that needs the two to differ calls writeFile itself.
        std::wstring path;
        bool isFile;
        bool includeSecurity = false;
    };
    // What writeFile answered for one item. The later checks take these values as the truth for
    // addresses, sizes and checksums.
    struct Written {
        ARCH_ErrorCode status;
        uint64_t flas = 0;
        SEQM_TapeLocationWithSize location{1024, ARCH_TapeItem};
        uint64_t size = 0;
        uint32_t crc = 0;
    };
    // Runs a whole append: find the end of data, write the header there, write the items in order,
    // write the trailer and close. A failed item does not stop the set; its status is in the
    // result at the item's index, and the trailer's status comes back in its own argument.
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
        // The caller keeps this location, and it is what readSaveSetHeader later uses to find the
        // set again.
        format->fillSaveSetLocation(next, *set);
        format->writeSaveSetHeader(status, L"l", kArchive, kMedium, job, {L"Version", L"1.0"}, *set, 1);
        EXPECT_FALSE(status.IsError()) << status.ToString();
        std::vector<Written> written;
        for (const Item& item : items) {
            Written w;
            FILETIME created{};
            FILETIME modified{};
            // The same next goes through every call by address, from the header's position on, so
            // the items must be written one after the other in this order.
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
        // The script gets the medium's path, --tape for a tape image and, if a folder was given,
        // --extract with that folder. The exit code is left to the caller to judge.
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

    // Both are set from Open to Close and null otherwise.
    std::unique_ptr<SEQM_StreamBuffer> stream;
    std::unique_ptr<CMTF_TapeFormat> format;
    // Keyed by the path in its backslash form; the value is the number of backup stream bytes
    // delivered before the read error.
    std::map<std::string, uint64_t> failAfter;

private:
    std::string m_path;
    bool m_tape;
    std::shared_ptr<PlatformMemoryTapeDriveTable> m_table;
    std::shared_ptr<PlatformTapeDriveTable> m_previous;
};

// The parameter is true for a tape and false for a .bkf. The TEST_F tests share this fixture
// without a parameter, so they must not call GetParam and choose their medium themselves.
class SaveSetTest : public ::testing::TestWithParam<bool> {
protected:
    // Reads the whole log of the test so far. Text from an earlier case of a loop is still in it,
    // so a search must use words that only the current case can log.
    std::string Log() { return testsupport::ReadFile(m_dir.file("log.txt")); }

    // Labels a new medium and writes a set's header after the label; next
    // is where the set's first item goes.
    void OpenSet(Medium& medium, uint64_t& next, std::unique_ptr<AMDM_MediumLocation>& set)
    {
        // Leaves the medium open with the header written. The caller adds items through next,
        // writes the trailer with set and closes. As this returns nothing and uses ASSERT, callers
        // wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_NO_FATAL_FAILURE(medium.Label());
        ARCH_ErrorCode status;
        uint32_t lastSet = 0;
        GUID id{};
        medium.EndOfData(status, lastSet, next, id);
        ASSERT_EQ(medium.stream->SetPosition(SEQM_StreamBuffer::kMethodWithinItem, next, 0, true), 0u);
        set.reset(medium.format->newLocation(true));
        medium.format->fillSaveSetLocation(next, *set);
        medium.format->writeSaveSetHeader(status, L"l", kArchive, kMedium, L"Job", {}, *set, 1);
        ASSERT_FALSE(status.IsError());
    }

    // The order matters: m_log takes its path from m_dir, so the folder has to be constructed
    // before it and destroyed after it.
    TempDir m_dir;
    RegistryTestStore m_registry;
    testsupport::ScopedEnv m_log{"VELMO_LOG_FILE", m_dir.file("log.txt")};
};

bool MakeSparse(const std::string& path, off_t at, const std::string& piece, off_t length)
{
    // Writing at an offset past the start leaves a hole in front, and ftruncate adds one behind.
    // With 65536, "x" and 1 << 20, the file is 1 MiB long with one written byte. If open fails,
    // pwrite fails too and the result is false.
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
    // Parents come before their children, since mkdir makes one level at a time; the empty string
    // stands for src itself.
    for (const char* folder : {"", "/A", "/A/sub", "/B"}) {
        ASSERT_EQ(::mkdir((src + folder).c_str(), 0755), 0);
    }
    testsupport::WriteFile(src + "/A/plain.txt", std::string(3000, 'p'));
    testsupport::WriteFile(src + "/A/named.txt", "with a stream");
    const std::string extra = "the named stream's bytes";
    // The attribute's value ends with a NUL that does not belong to the stream: the extracted
    // stream is compared with extra, which lacks it.
    ASSERT_EQ(::setxattr((src + "/A/named.txt").c_str(), "user.DosStream.extra:$DATA", (extra + '\0').data(),
                         extra.size() + 1, 0),
              0);
    ASSERT_TRUE(MakeSparse(src + "/A/sparse.bin", 65536, "x", 1 << 20));
    testsupport::WriteFile(src + "/A/sub/\xC3\xBCn\xC3\xAF.txt", "unicode");
    testsupport::WriteFile(src + "/A/sub/empty", "");
    testsupport::WriteFile(src + "/B/bad.bin", std::string(5000, 'b'));
    testsupport::WriteFile(src + "/B/good.txt", "good");
    // The order groups the files by folder, which the expected layout relies on, and the indexes
    // are used further down: 3 is the first file in A/sub and 5 is the unreadable one.
    const std::vector<std::string> files = {"A/plain.txt", "A/named.txt", "A/sparse.bin",
                                            "A/sub/\xC3\xBCn\xC3\xAF.txt", "A/sub/empty", "B/bad.bin",
                                            "B/good.txt"};

    Medium medium(m_dir.file(tape ? "tape.tap" : "medium.bkf"), tape);
    // A backup stream begins with a 20-byte header before the data, so the reader delivers 1000 of
    // the file's 5000 bytes and then fails.
    medium.failAfter[U(Rooted(src + "/B/bad.bin"))] = 20 + 1000;
    ASSERT_NO_FATAL_FAILURE(medium.Label());
    std::vector<Medium::Item> items;
    for (const std::string& f : files) {
        items.push_back({Rooted(src + "/" + f), true});
    }
    std::unique_ptr<AMDM_MediumLocation> set;
    ARCH_ErrorCode trailer;
    std::vector<Medium::Written> written = medium.AppendSet(L"Job 1", items, set, trailer);
    // The trailer succeeds although one file failed: a read error is reported for its file and
    // does not spoil the set.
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
    // One DIRB stands before the files of each folder: three files in A, two in A/sub and two in
    // B. The CFIL follows the FILE of bad.bin, the first one in B. That makes 3 folders, 7 files
    // and 1 corrupt file, as in the set map's entry below.
    const std::string body = "SSET VOLB DIRB FILE FILE FILE DIRB FILE FILE DIRB FILE CFIL FILE";
    // The tape has an ESPB pad in front of the mark that ends the data, and the .bkf has none.
    const std::string layout = tape ? "layout: TAPE mark " + body + " ESPB mark ESET ESET mark"
                                    : "layout: TAPE mark " + body + " mark ESET ESET mark";
    EXPECT_TRUE(Has(checked.output, layout + "\nerrors: 0")) << checked.output;
    EXPECT_TRUE(Has(checked.output, "smap entry 1 set 1 dirs 3 files 7 corrupt 1")) << checked.output;
    EXPECT_TRUE(Has(checked.output, "smap count 1")) << checked.output;
    // The bad file's entry: corrupt (0x40000) besides archive (0x800).
    EXPECT_TRUE(Has(checked.output, " attr 0x40800\n")) << checked.output;
    // Drops the leading slash, because the checker extracts below out by the recorded folders:
    // out/tmp/x/src/A/plain.txt for a source in /tmp/x.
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
    // The unreadable file gets an expected address as well; the count further down shows that it
    // is not asked about.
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
        // Strict questions must be about known files: at() throws for a path that was not written.
        // Folders come as lenient questions and are looked at separately.
        if (!listener.lenients[i]) {
            ++filesAsked;
            EXPECT_EQ(listener.expected.at(listener.asked[i].first), listener.asked[i].second);
        }
    }
    EXPECT_EQ(filesAsked, files.size() - 1);  // the corrupt file is passed over
    // written[3] is the first file in A/sub. Its folder's DIRB was written directly before it, so
    // the folder's address is one less than the file's.
    EXPECT_TRUE(std::find(listener.asked.begin(), listener.asked.end(),
                          std::make_pair(U(Rooted(src + "/A/sub")), written[3].location.GetItemAddress() - 1)) !=
                listener.asked.end());
    medium.Close();

    // Reading back: each file from its own location into a new place.
    const std::string dst = m_dir.file("dst");
    ASSERT_EQ(::mkdir(dst.c_str(), 0755), 0);
    medium.Open(1);
    // The block of the first item's location serves as the start for every read, since all the
    // files belong to one set.
    const uint64_t start = written[0].location.GetBlock();
    for (size_t i = 0; i < files.size(); ++i) {
        // Targets are named by index, so seven files from different folders fit into one flat
        // folder and the names beyond ASCII play no part in the result.
        const LFIL_NameAt target = LFIL_NameAt::OfPath(Rooted(dst + "/" + std::to_string(i)));
        bool security = true;
        uint64_t size = 0;
        bool isFile = false;
        uint32_t crc = 0;
        FILETIME modified{};
        medium.format->readFile(status, written[i].location, &start, items[i].path, &target, nullptr, security, size,
                                isFile, crc, &modified);
        EXPECT_TRUE(isFile) << files[i];
        if (files[i] == "B/bad.bin") {
            // Reading a file that was archived incompletely is reported by a code of its own, and
            // not as the disk error that the write gave.
            EXPECT_EQ(status.GetCode(), ARCH_MSG_CORRUPT_RESTORED_FILE);
            continue;
        }
        EXPECT_FALSE(status.IsError()) << files[i] << " " << status.ToString();
        const std::string source = testsupport::ReadFile(src + "/" + files[i]);
        EXPECT_EQ(testsupport::ReadFile(dst + "/" + std::to_string(i)), source) << files[i];
        // Three checksums have to agree: the one taken while reading, the one taken while writing,
        // and zlib's over the source. For named.txt that is the main data without the named
        // stream, and for sparse.bin the holes count as zeros.
        EXPECT_EQ(crc, written[i].crc) << files[i];
        EXPECT_EQ(crc, Crc(source)) << files[i];
        EXPECT_EQ(size, written[i].size) << files[i];
    }
    // A file that failed part-way leaves the stream inside the set: the
    // trailer is found behind the set's mark all the same.
    const size_t bad = 5;
    bool security = false;
    uint64_t size = 0;
    bool isFile = false;
    uint32_t crc = 0;
    FILETIME modified{};
    // The medium is still open from the reads above. There is no target this time, as only the
    // position in which the failed read leaves the stream matters.
    medium.format->readFile(status, written[bad].location, &start, items[bad].path, nullptr, nullptr, security, size,
                            isFile, crc, &modified);
    EXPECT_EQ(status.GetCode(), ARCH_MSG_CORRUPT_RESTORED_FILE);
    RecordingListener again;
    again.expected = listener.expected;
    again.keepLocations = true;
    medium.format->readSaveSetTrailer(status, again);
    EXPECT_FALSE(status.IsError()) << status.ToString();
    // The second run must ask the same questions in the same order as the first, which started
    // straight after the set's header.
    EXPECT_EQ(again.asked, listener.asked);
    // A location the listener kept still says what it was asked about.
    ASSERT_EQ(again.kept.size(), again.asked.size());
    for (size_t i = 0; i < again.kept.size(); ++i) {
        const auto& item = dynamic_cast<const SEQM_TapeLocationWithSize&>(*again.kept[i]);
        EXPECT_EQ(item.GetItemAddress(), again.asked[i].second) << again.asked[i].first;
    }
}

// Runs each TEST_P of the fixture on both media and names the two runs Bkf and Tape.
INSTANTIATE_TEST_SUITE_P(Media, SaveSetTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tape" : "Bkf"; });

namespace {

std::string Decode(const std::string& file)
{
    // The decoder lists a medium's blocks with their fields, where the checker judges them. A
    // non-zero exit fails the test, but the output is still returned, so the searches that follow
    // go on.
    testsupport::ChildResult result = testsupport::RunChild({"/usr/bin/python3", MTF_DECODER, file});
    EXPECT_EQ(result.exitCode, 0) << result.output << result.error;
    return result.output;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // Goes on one character behind each hit, so overlapping hits count too: "aa" is found twice in
    // "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace

// An empty set, then two sets of one file: the empty one has a catalogue
// of only its FEND, verifies, and both its ESETs say aborted; the set map
// behind the third lists all three, each leading to its SSET; the end of
// data is found behind each set with the medium's ids.
TEST_P(SaveSetTest, SetsAppendBehindEachOtherAndTheLastSetMapListsThemAll)
{
    const bool tape = GetParam();
    Medium medium(m_dir.file(tape ? "tape.tap" : "medium.bkf"), tape);
    ASSERT_NO_FATAL_FAILURE(medium.Label());
    testsupport::WriteFile(m_dir.file("one.txt"), "one");
    ASSERT_EQ(::mkdir(m_dir.file("folder").c_str(), 0755), 0);
    // A whole second far in the past, so that the restored folder's time cannot be mistaken for
    // the time of the test. Nothing may be created inside the folder after this, as that would
    // change its time.
    const struct timespec folderTimes[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, m_dir.file("folder").c_str(), folderTimes, 0), 0);
    std::vector<std::unique_ptr<AMDM_MediumLocation>> sets(3);
    // Ends up holding the third set's results, whose second entry is the folder.
    std::vector<Medium::Written> last;
    // Set 0 has no items, set 1 has one file, and set 2 has the file and a folder. Each round
    // reopens the medium behind what the previous one left.
    for (int i = 0; i < 3; ++i) {
        std::vector<Medium::Item> items;
        if (i > 0) {
            items.push_back({Rooted(m_dir.file("one.txt")), true});
        }
        if (i == 2) {
            // A folder as an item of its own.
            items.push_back({Rooted(m_dir.file("folder")), false});
        }
        ARCH_ErrorCode trailer;
        std::vector<Medium::Written> written = medium.AppendSet(L"Job " + std::to_wstring(i), items, sets[i], trailer);
        ASSERT_FALSE(trailer.IsError()) << i << " " << trailer.ToString();
        for (const Medium::Written& w : written) {
            ASSERT_FALSE(w.status.IsError()) << w.status.ToString();
        }
        last = written;
        ARCH_ErrorCode status;
        uint32_t lastSet = 0;
        uint64_t next = 0;
        GUID id{};
        // Opens the medium anew, so the numbers come from the medium and not from the format that
        // wrote the set. After the first round the last set is 1 and the next one is 2.
        medium.EndOfData(status, lastSet, next, id);
        EXPECT_FALSE(status.IsError()) << status.ToString();
        EXPECT_EQ(lastSet, static_cast<uint32_t>(i + 1));
        EXPECT_EQ(COMN_Guid(id), kMedium);
        EXPECT_EQ(medium.format->GetFamilyId(), 0x51F0A2B4u);
        EXPECT_EQ(medium.format->GetNextDataSetNumber(), i + 2);
        // EndOfData left the medium open, and AppendSet opens it again in the next round.
        medium.Close();
    }
    testsupport::ChildResult checked = medium.Check();
    EXPECT_EQ(checked.exitCode, 0) << checked.output << checked.error;
    EXPECT_TRUE(Has(checked.output, "block ESET in item 2 at 0\n  stream OTCP")) << checked.output;
    // The empty set's catalogue: FEND only.
    EXPECT_TRUE(Has(checked.output, "stream TFDD length " + std::to_string(medium.BlockSize() - 22) +
                                        "\n  fdd FEND at 0 length " + std::to_string(medium.BlockSize() - 22)))
        << checked.output;
    EXPECT_TRUE(Has(checked.output, "smap count 1\n")) << checked.output;
    EXPECT_TRUE(Has(checked.output, "smap count 2\n")) << checked.output;
    // Set 3 counts two folders, the one that holds one.txt and the folder item itself, but only
    // one file.
    EXPECT_TRUE(Has(checked.output, "smap entry 3 set 3 dirs 2 files 1 corrupt 0\n  smap count 3\n")) << checked.output;
    EXPECT_TRUE(Has(checked.output, "errors: 0")) << checked.output;
    if (!tape) {
        // Aborted (0x40000) on both ESETs of the empty set only.
        EXPECT_EQ(Count(Decode(medium.Path()), "block ESET at "), 6u);
        const std::string decoded = Decode(medium.Path());
        // Label, mark, SSET and mark take one 1024-byte block each, which puts the empty set's
        // first ESET at 4096.
        EXPECT_TRUE(Has(decoded, "block ESET at 4096 attr=0x40000")) << decoded;
        EXPECT_TRUE(Has(decoded, "block ESET at 7168 attr=0x40000")) << decoded;
        EXPECT_EQ(Count(decoded, "attr=0x40000"), 2u);
    }

    // The empty set verifies.
    medium.Open(1);
    RecordingListener listener;
    ARCH_ErrorCode status;
    medium.format->readSaveSetHeader(status, *sets[0], kArchive);
    ASSERT_FALSE(status.IsError()) << status.ToString();
    medium.format->readSaveSetTrailer(status, listener);
    EXPECT_FALSE(status.IsError()) << status.ToString() << Log();
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(listener.asked.empty()) << listener.asked.front().first << " " << listener.asked.front().second;

    // The folder item of the third set reads back as a folder with its
    // archived last-write time, which readFile answers.
    const std::string restored = m_dir.file("restored-folder");
    const uint64_t start = last[1].location.GetBlock();
    // Each value starts as the opposite of what a folder must give, so size 0 and isFile false can
    // only come from readFile.
    bool security = true;
    uint64_t size = 1;
    bool isFile = true;
    uint32_t crc = 1;
    FILETIME modified{};
    const LFIL_NameAt folderTarget = LFIL_NameAt::OfPath(Rooted(restored));
    medium.format->readFile(status, last[1].location, &start, Rooted(m_dir.file("folder")), &folderTarget, nullptr,
                            security, size, isFile, crc, &modified);
    EXPECT_FALSE(status.IsError()) << status.ToString() << Log();
    EXPECT_FALSE(isFile);
    EXPECT_EQ(size, 0u);
    struct stat st;
    EXPECT_EQ(::stat(restored.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mtime, 1000000000);
    // A FILETIME counts 100-nanosecond steps from 1601, and 116444736000000000 of them lead up to
    // 1970. The folder's Unix time of 1000000000 seconds adds 10000000 steps for each second.
    const uint64_t ticks = (uint64_t(modified.dwHighDateTime) << 32) | modified.dwLowDateTime;
    EXPECT_EQ(ticks, 116444736000000000ull + 1000000000ull * 10000000ull);
}

// The end of data must be a set's closing mark: garbage and a mark behind
// the last set are stepped over with a warning (1054001); three marks
// without an ESET or TAPE behind them are 1054000.
TEST_F(SaveSetTest, TheEndOfDataIsASetsClosingMark)
{
    struct Case {
        const char* name;
        bool withSet;
        int garbageItems;
        uint32_t code;
        const char* logged;
    } cases[] = {
        {"garbage", true, 1, ARCH_MSG_TAPE_FORMAT_INVALID_NON_PERMANENT, "Skipped back over 2 filemark(s) on this tape!"},
        {"no set", false, 3, ARCH_MSG_TAPE_FORMAT_INVALID, nullptr},
    };
    for (const Case& c : cases) {
        Medium medium(m_dir.file(std::string(c.name) + ".bkf"), false);
        ASSERT_NO_FATAL_FAILURE(medium.Label());
        if (c.withSet) {
            // The set has no files; its closing mark is all that this case needs.
            std::unique_ptr<AMDM_MediumLocation> set;
            ARCH_ErrorCode trailer;
            medium.AppendSet(L"Job", {}, set, trailer);
            ASSERT_FALSE(trailer.IsError());
        }
        medium.Open(2);
        ASSERT_EQ(medium.stream->SetPosition(TAPE_SPACE_END_OF_DATA, 0), 0u);
        // The position at the end of data is read first and then set explicitly as the place to
        // write, so the garbage lands behind the last mark.
        uint64_t end = 0;
        ASSERT_EQ(medium.stream->GetPosition(&end), 0u);
        ASSERT_EQ(medium.stream->SetPosition(SEQM_StreamBuffer::kMethodWithinItem, end, 0, true), 0u);
        // Each garbage block is closed by a mark of its own. With three of them, the last three
        // marks on the medium all have garbage before them, and the label's mark lies further back
        // than the search goes.
        for (int i = 0; i < c.garbageItems; ++i) {
            ASSERT_EQ(medium.stream->Write(std::string(1024, 'x').data(), 1024), 0u);
            medium.WriteMark();
        }
        // Closed so that EndOfData starts from a new stream and format, which know nothing of the
        // garbage just written.
        medium.Close();
        ARCH_ErrorCode status;
        uint32_t lastSet = 0;
        uint64_t next = 0;
        GUID id{};
        medium.EndOfData(status, lastSet, next, id);
        EXPECT_EQ(status.GetCode(), c.code) << c.name << " " << status.ToString();
        EXPECT_EQ(status.GetKind(), ARCH_KindLogic) << c.name;
        // Only the case with a set has something to recover: after the garbage is skipped, the
        // set's number and the medium's id must still come out.
        if (c.logged != nullptr) {
            EXPECT_TRUE(Has(Log(), c.logged)) << Log();
            EXPECT_EQ(lastSet, 1u);
            EXPECT_EQ(COMN_Guid(id), kMedium);
        }
        medium.Close();
    }
}

// Encrypted files are refused before anything is written; a path recorded
// on a volume this machine lacks, read from elsewhere, still gets its VOLB
// and DIRB.
TEST_F(SaveSetTest, EncryptedFilesAreRefusedAndPathsOfOtherVolumesAreWritten)
{
    const std::string secret = m_dir.file("secret.txt");
    testsupport::WriteFile(secret, "secret");
    // This attribute makes the file count as encrypted, which the first write below has to answer
    // with ARCH_MSG_ENCRYPTED_FILE.
    ASSERT_EQ(::setxattr(secret.c_str(), "user.velmo.dosattrib", "4020", 4, 0), 0);
    testsupport::WriteFile(m_dir.file("elsewhere.txt"), "read from elsewhere");

    Medium medium(m_dir.file("medium.bkf"), false);
    uint64_t next = 0;
    std::unique_ptr<AMDM_MediumLocation> set;
    ASSERT_NO_FATAL_FAILURE(OpenSet(medium, next, set));
    ARCH_ErrorCode status;

    // GetPosition also gives the byte count within the current item. It is taken before and after
    // the refused write, and the two being equal shows that no byte reached the stream.
    uint64_t before = 0;
    uint64_t itemBefore = 0;
    ASSERT_EQ(medium.stream->GetPosition(&before, nullptr, &itemBefore), 0u);
    SEQM_TapeLocationWithSize location(1024, ARCH_TapeItem);
    FILETIME created{};
    FILETIME modified{};
    uint64_t size = 0;
    uint32_t crc = 0;
    medium.format->writeFile(status, Rooted(secret), Rooted(secret), false, true, location, &next, nullptr, created,
                             modified, size, crc);
    EXPECT_EQ(status.GetCode(), ARCH_MSG_ENCRYPTED_FILE);
    EXPECT_EQ(status.GetKind(), ARCH_KindLogic);
    uint64_t itemAfter = 0;
    ASSERT_EQ(medium.stream->GetPosition(&before, nullptr, &itemAfter), 0u);
    EXPECT_EQ(itemAfter, itemBefore);
    EXPECT_TRUE(Has(Log(), "Encrypted files cannot be archived (yet). File path: ")) << Log();

    // Read from the test's folder but recorded under Q:. It goes into the same open set with the
    // same next, so this also shows that a refused file does not hinder the one after it.
    medium.format->writeFile(status, Rooted(m_dir.file("elsewhere.txt")), L"Q:\\gone\\folder\\elsewhere.txt", false,
                             true, location, &next, nullptr, created, modified, size, crc);
    EXPECT_FALSE(status.IsError()) << status.ToString() << Log();
    medium.format->writeSaveSetTrailer(status, *set, nullptr);
    ASSERT_FALSE(status.IsError());
    medium.Close();
    const std::string decoded = Decode(medium.Path());
    // The decoder prints the NULs between folder names as \0, and the C++ literal needs a second
    // backslash to match that text.
    EXPECT_TRUE(Has(decoded, "volb_attr=0x4 device(")) << decoded;
    EXPECT_TRUE(Has(decoded, ")=Q: volume(0,0)=")) << decoded;
    EXPECT_TRUE(Has(decoded, "=gone\\0folder\\0")) << decoded;
    testsupport::ChildResult checked = medium.Check();
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    // A single VOLB, DIRB and FILE: the refused file left no block, not even for its volume or
    // folder.
    EXPECT_TRUE(Has(checked.output, "layout: TAPE mark SSET VOLB DIRB FILE mark ESET ESET mark")) << checked.output;
}

// A written file's dates come back as the archive records them: the
// modification time the file has, the creation time its own.
TEST_F(SaveSetTest, AWrittenFileGivesBackItsCreationAndModificationTimes)
{
    const std::string file = m_dir.file("dated.txt");
    testsupport::WriteFile(file, "dated");
    // Sets the access and modification times. The creation time cannot be set this way, so it
    // stays at the moment the test made the file.
    const struct timespec times[] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    Medium medium(m_dir.file("medium.bkf"), false);
    uint64_t next = 0;
    std::unique_ptr<AMDM_MediumLocation> set;
    ASSERT_NO_FATAL_FAILURE(OpenSet(medium, next, set));
    ARCH_ErrorCode status;
    SEQM_TapeLocationWithSize location(1024, ARCH_TapeItem);
    FILETIME created{};
    FILETIME modified{};
    uint64_t size = 0;
    uint32_t crc = 0;
    medium.format->writeFile(status, Rooted(file), Rooted(file), false, true, location, &next, nullptr, created,
                             modified, size, crc);
    ASSERT_FALSE(status.IsError()) << status.ToString() << Log();
    // From 100-nanosecond steps since 1601 to seconds since 1970: divide by 10000000, then take
    // off the 11644473600 seconds between the two dates.
    const auto seconds = [](const FILETIME& time) {
        const uint64_t ticks = (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
        return static_cast<int64_t>(ticks / 10000000ull) - 11644473600ll;
    };
    EXPECT_EQ(seconds(modified), 1000000000);
    // The creation time must be later than the modification time that was set back, so a writer
    // that returned one date for both would fail here.
    EXPECT_GT(seconds(created), 1000000000);
}

// Damage the verify must find: an entry's FLA that is not the one written,
// and a second ESET whose catalogue address is not where the catalogue is.
TEST_F(SaveSetTest, VerifyFindsAChangedCatalogueAddress)
{
    testsupport::WriteFile(m_dir.file("a.txt"), "a");
    testsupport::WriteFile(m_dir.file("b.txt"), "b");
    Medium medium(m_dir.file("good.bkf"), false);
    ASSERT_NO_FATAL_FAILURE(medium.Label());
    std::unique_ptr<AMDM_MediumLocation> set;
    ARCH_ErrorCode trailer;
    std::vector<Medium::Written> written = medium.AppendSet(
        L"Job", {{Rooted(m_dir.file("a.txt")), true}, {Rooted(m_dir.file("b.txt")), true}}, set, trailer);
    ASSERT_FALSE(trailer.IsError());
    // The undamaged medium serves as the pattern: each case changes one byte in a copy of it.
    const std::string good = testsupport::ReadFile(medium.Path());
    const size_t fdd = good.find("TFDD");
    ASSERT_NE(fdd, std::string::npos);
    // The type letters come two bytes after the start of an entry, behind its length, so the first
    // FILE entry begins two bytes earlier. The search starts at TFDD in order to pass over the
    // FILE blocks themselves.
    const size_t firstFile = good.find("FILE", fdd) - 2;
    size_t secondEset = good.find("ESET");
    // The first hit is the ESET in front of the catalogue and the next one the ESET behind it. The
    // check on 1024 makes sure that the hit is the start of a block and not text inside one.
    secondEset = good.find("ESET", secondEset + 1);
    ASSERT_EQ(secondEset % 1024, 0u);

    struct Case {
        const char* name;
        size_t at;
        const char* logged;
    } cases[] = {
        {"entry", firstFile + 12, "Verify found 1 errors in tape catalog (FDD)."},
        {"eset", secondEset + 68, "FDD address ("},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        // Adding 1 changes the byte whatever its value was, and the copy keeps its length, so all
        // other offsets stay valid.
        bytes[c.at] = static_cast<char>(bytes[c.at] + 1);
        Medium damaged(m_dir.file(std::string(c.name) + ".bkf"), false);
        testsupport::WriteFile(damaged.Path(), bytes);
        damaged.Open(1);
        RecordingListener listener;
        // The addresses are those that the undamaged medium was written with. In the first case
        // the changed entry no longer matches its file's address, and that is the one error
        // counted.
        listener.expected[U(Rooted(m_dir.file("a.txt")))] = written[0].location.GetItemAddress();
        listener.expected[U(Rooted(m_dir.file("b.txt")))] = written[1].location.GetItemAddress();
        ARCH_ErrorCode status;
        // The set's location from the good medium fits the copy as well. The header still reads
        // without an error, because the damage lies behind it.
        damaged.format->readSaveSetHeader(status, *set, kArchive);
        ASSERT_FALSE(status.IsError());
        damaged.format->readSaveSetTrailer(status, listener);
        EXPECT_EQ(status.GetCode(), ARCH_MSG_BAD_TAPE_CATALOG) << c.name;
        EXPECT_EQ(status.GetKind(), ARCH_KindLogic) << c.name;
        EXPECT_TRUE(Has(Log(), c.logged)) << c.name << "\n" << Log();
    }
}

// The catalogue on its own: whatever the distance of the entries' end to
// the block boundary, the stream's length is the bytes written, the FEND's
// length its own extent, and the entries read back; so do they when both
// lengths are written the short way. Siblings chain A -> B -> C, a file
// links its folder.
TEST(CMTFCatalogue, LengthsAreTheBytesWrittenAndSiblingsChain)
{
    TempDir dir;
    RegistryTestStore registry;
    const BYTE dates[20] = {};
    // Five distances for each block size. They say how many bytes are left between the end of the
    // entries and the next block boundary, which decides how much room the FEND has there.
    for (DWORD block : {1024u, 16384u}) {
        for (DWORD distance : {0u, 10u, 22u, 40u, 58u}) {
            const std::string file = dir.file("fdd-" + std::to_string(block) + "-" + std::to_string(distance));
            CMTF_FDDStream fdd(block);
            const std::wstring nul(1, L'\0');
            fdd.AddDirectory(L"A" + nul, 1, 0, 1, L"\\A", dates);
            fdd.AddDirectory(L"B" + nul, 2, 0, 1, L"\\B", dates);
            fdd.AddDirectory(L"C" + nul, 3, 0, 1, L"\\C", dates);
            fdd.AddFile(L"f", 4, 0x800, 5, dates);
            // An entry takes 68 bytes plus two for each character of its name: 72 for a folder's
            // letter and NUL, 70 for "f", 286 together.
            const DWORD entries = 3 * 72 + 70;
            // Chosen so that 22 + entries + filler ends the wanted distance before a boundary. For
            // block 1024 and distance 0 it is (2048 - 22 - 286) % 1024 = 716, and 22 + 286 + 716 =
            // 1024. For distance 58 it is 658, which ends at 966.
            DWORD filler = (2 * block - distance - 22 - entries) % block;
            // 70 bytes is the smallest entry with a name of one character; adding a whole block
            // keeps the distance as it is.
            if (filler < 70) {
                filler += block;
            }
            // The name brings the entry to exactly filler bytes: for 716 it has (716 - 68) / 2 =
            // 324 characters.
            fdd.AddFile(std::wstring((filler - 68) / 2, L'n'), 5, 0, 0, dates);
            {
                SEQM_StreamBuffer stream(SEQM_DeviceKindDisk);
                DWORD size = 0;
                ASSERT_EQ(stream.Open(W(file).c_str(), &size, 2), 0u);
                ASSERT_EQ(stream.SetPosition(SEQM_StreamBuffer::kMethodWithinItem, 0, 0, true), 0u);
                ASSERT_FALSE(CMTF_WriteStream(stream, fdd).IsError());
                // The padded stream has to end on a block boundary, and the length it states must
                // cover everything behind its 22-byte header.
                EXPECT_EQ(stream.GetItemByteCount() % block, 0u) << block << " " << distance;
                EXPECT_EQ(stream.GetItemByteCount(), 22 + fdd.GetLength()) << block << " " << distance;
                CMTF_SoftFileMarkBlock mark(1024, 1024);
                ASSERT_EQ(stream.WriteFileMark(mark), 0u);
                ASSERT_EQ(stream.Close(), 0u);
            }
            std::string bytes = testsupport::ReadFile(file);
            const size_t fend = 22 + entries + filler;
            ASSERT_EQ(bytes.substr(fend + 2, 4), "FEND");
            // The length is stored low byte first. The casts to uint8_t keep bytes above 127 from
            // turning negative before they are joined.
            const uint16_t fendLength = static_cast<uint8_t>(bytes[fend]) | static_cast<uint8_t>(bytes[fend + 1]) << 8;
            // The FEND's length reaches from its own first byte to the end of the stream, so
            // nothing remains behind it.
            EXPECT_EQ(fend + fendLength, 22 + fdd.GetLength()) << block << " " << distance;
            auto link = [&](size_t entry) {
                // Reads the two low bytes of the link at offset 28 of an entry. Entry offsets and
                // link values both count from the end of the 22-byte header: A is at 0, B at 72, C
                // at 144 and f at 216.
                return static_cast<uint8_t>(bytes[22 + entry + 28]) | static_cast<uint8_t>(bytes[22 + entry + 29]) << 8;
            };
            EXPECT_EQ(link(0), 72);    // A -> B
            EXPECT_EQ(link(72), 144);  // B -> C
            EXPECT_EQ(link(144), 0);   // C is the last
            EXPECT_EQ(link(216), 144); // f is in C

            // The same catalogue with the short lengths: still read to FEND.
            std::string shortWay = bytes;
            // The length of the blocks that the entries alone need, less the header. For distance
            // 0 the entries take 1002 bytes, so it is 1024 - 22 = 1002, and the FEND at 1024 lies
            // outside the stated length.
            const uint64_t shortLength = (entries + filler + block - 1) / block * block - 22;
            for (int i = 0; i < 8; ++i) {
                shortWay[8 + i] = static_cast<char>(shortLength >> (8 * i));
            }
            // The header's last word is the XOR of the ten 16-bit words before it. It has to be
            // computed again because the length in bytes 8 to 15 has changed.
            uint16_t sum = 0;
            for (int i = 0; i < 20; i += 2) {
                sum ^= static_cast<uint16_t>(static_cast<uint8_t>(shortWay[i]) | static_cast<uint8_t>(shortWay[i + 1]) << 8);
            }
            shortWay[20] = static_cast<char>(sum & 0xff);
            shortWay[21] = static_cast<char>(sum >> 8);
            // The short form of the FEND's length stops at the next boundary: 58 for distance 58,
            // and 0 when the FEND starts on a boundary.
            const DWORD toBoundary = (block - (22 + entries + filler) % block) % block;
            shortWay[fend] = static_cast<char>(toBoundary & 0xff);
            shortWay[fend + 1] = static_cast<char>(toBoundary >> 8);
            for (const std::string& image : {bytes, shortWay}) {
                testsupport::WriteFile(file, image);
                SEQM_StreamBuffer stream(SEQM_DeviceKindDisk);
                DWORD size = 0;
                ASSERT_EQ(stream.Open(W(file).c_str(), &size, 1), 0u);
                CMTF_FDDStream read(block);
                ASSERT_FALSE(CMTF_ReadStream(stream, read).IsError()) << block << " " << distance;
                // Three folders and two files; the FEND is not counted as an entry.
                ASSERT_EQ(read.Count(), 5u);
                CMTF_FDDItem item;
                ASSERT_TRUE(read.NextEntry(item));
                EXPECT_EQ(item.type, CMTF_FDDEntry::kDirectory);
                EXPECT_EQ(item.name, L"A" + nul);
                // The reader must also consume the whole stream when the stated lengths are too
                // short, or whatever follows the catalogue would be read from the wrong place.
                EXPECT_EQ(stream.GetItemByteCount(), 22 + fdd.GetLength()) << block << " " << distance;
                ASSERT_EQ(stream.Close(), 0u);
            }
        }
    }
}

// A catalogue read back gives every entry as written, whatever came before
// it: names long and short, empty, beyond the BMP, of each kind in turn.
TEST(CMTFCatalogue, EntriesReadBackAsWritten)
{
    TempDir dir;
    RegistryTestStore registry;
    const BYTE dates[20] = {};
    const std::wstring nul(1, L'\0');
    // A character beyond 16 bits: one wchar_t on this platform, but two units in UTF-16, so the
    // name's length differs between the two forms.
    const std::wstring astral = std::wstring(L"x") + wchar_t(0x1F600) + L"y.pdf";
    CMTF_FDDStream fdd(1024);
    // The order matters: a long name comes before a short one and that before an empty one, and
    // the kinds alternate, so anything left over from the entry before would show up in the
    // comparison.
    fdd.AddVolume(L"\\\\srv\\jobs", L"jobs", L"srv", 1, 0x8, CMTF_DateTime());
    fdd.AddDirectory(L"Folder with a long name" + nul, 2, 0x10, 1, L"\\Folder with a long name", dates);
    fdd.AddFile(L"a-file-name-longer-than-the-next.dat", 3, 0x800, 4096, dates);
    fdd.AddFile(L"b", 4, 0x100, 7, dates);
    fdd.AddFile(L"", 5, 0, 0, dates);
    fdd.AddDirectory(L"B" + nul + L"C" + nul, 6, 0, 2, L"\\B\\C", dates);
    // The size is 2 to the power of 36, which does not survive being cut to 32 bits.
    fdd.AddFile(astral, 7, 0x800, 0xFFFFFFFFFull + 1, dates);
    fdd.AddVolume(L"D:", L"", L"", 8, 0x4, CMTF_DateTime());
    fdd.AddFile(L"last", 9, 0, 1, dates);
    const std::string file = dir.file("fdd");
    {
        SEQM_StreamBuffer stream(SEQM_DeviceKindDisk);
        DWORD size = 0;
        ASSERT_EQ(stream.Open(W(file).c_str(), &size, 2), 0u);
        ASSERT_EQ(stream.SetPosition(SEQM_StreamBuffer::kMethodWithinItem, 0, 0, true), 0u);
        ASSERT_FALSE(CMTF_WriteStream(stream, fdd).IsError());
        CMTF_SoftFileMarkBlock mark(1024, 1024);
        ASSERT_EQ(stream.WriteFileMark(mark), 0u);
        ASSERT_EQ(stream.Close(), 0u);
    }
    SEQM_StreamBuffer stream(SEQM_DeviceKindDisk);
    DWORD size = 0;
    ASSERT_EQ(stream.Open(W(file).c_str(), &size, 1), 0u);
    CMTF_FDDStream read(1024);
    // Read twice into one stream: the second read replaces the first.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(stream.SetPosition(SEQM_StreamBuffer::kMethodWithinItem, 0, 0, true), 0u);
        ASSERT_FALSE(CMTF_ReadStream(stream, read).IsError());
        ASSERT_EQ(read.Count(), fdd.Count());
        // NextEntry moves a cursor inside each catalogue. Both go back to the start, as the first
        // pass left them at the end.
        fdd.Rewind();
        read.Rewind();
        CMTF_FDDItem written;
        CMTF_FDDItem back;
        // back is used for all entries without being cleared, and it starts with a name in it, so
        // NextEntry has to replace every field, even by an empty name.
        back.name = L"left over from before";
        for (size_t i = 0; i < fdd.Count(); ++i) {
            ASSERT_TRUE(fdd.NextEntry(written));
            ASSERT_TRUE(read.NextEntry(back)) << i;
            EXPECT_EQ(back.type, written.type) << i;
            EXPECT_EQ(back.name, written.name) << i;
            EXPECT_EQ(back.address, written.address) << i;
            EXPECT_EQ(back.attributes, written.attributes) << i;
            EXPECT_EQ(back.size, written.size) << i;
        }
        // Past the last entry the answer is false.
        EXPECT_FALSE(read.NextEntry(back));
    }
    ASSERT_EQ(stream.Close(), 0u);
}

// Paths on the medium: split into volume, folder and name; folder names
// with NUL between components; catalogue paths joined back; last
// components compared whatever separates them.
TEST(CMTFPaths, SplitJoinAndCompare)
{
    const std::wstring nul(1, L'\0');
    // One path with the parts it must split into. With a result other than 0, the parts are not
    // compared.
    struct Split {
        std::wstring path;
        bool isFile;
        std::wstring root, folder, name;
        bool unc;
        DWORD result;
    } splits[] = {
        {L"C:\\jobs\\a\\f.txt", true, L"C:", L"jobs\\a", L"f.txt", false, 0},
        {L"\\\\srv\\share\\jobs\\f", true, L"\\\\srv\\share", L"jobs", L"f", true, 0},
        {L"\\\\srv\\share\\f", true, L"\\\\srv\\share", L"", L"f", true, 0},
        {L"\\tmp\\x\\dir\\", false, L"", L"tmp\\x\\dir", L"", false, 0},
        {L"C:\\", false, L"C:", L"", L"", false, 0},
        {L"C:\\jobs\\", true, L"C:", L"", L"", false, ERROR_BAD_PATHNAME},
        {L"", false, L"", L"", L"", false, ERROR_BAD_PATHNAME},
    };
    // The name alone, without the split's copies, is the split's name.
    const std::wstring names[] = {L"C:\\jobs\\a\\f.txt", L"\\\\srv\\share\\jobs\\f", L"\\\\srv\\share\\f",
                                  L"\\\\srv\\share", L"\\\\srv\\share\\", L"\\\\srv", L"\\\\srv\\",
                                  L"\\\\srv/share/x", L"\\\\a\\b\\\\c", L"C:f", L"C:", L"C:\\", L"C:\\jobs\\",
                                  L"f", L"\\f", L"/tmp/x/f", L"a\\\\b", L"\\\\", L"\\\\\\x", L"//srv/share", L"//srv/share/f", L"\\\\?\\C:\\x\\f", L""};
    // Both functions have to agree on odd input too: where the split refuses a path, the name
    // alone is empty.
    for (const std::wstring& path : names) {
        std::wstring root, folder, name;
        bool unc = false;
        const DWORD split = CMTF_SplitExistingPath(path, true, root, folder, name, unc);
        EXPECT_EQ(std::wstring(CMTF_ExistingFileName(path)), split == 0 ? name : std::wstring()) << U(path);
    }
    for (const Split& c : splits) {
        std::wstring root, folder, name;
        // Starts as the opposite of the expected answer, so the split has to set it.
        bool unc = !c.unc;
        EXPECT_EQ(CMTF_SplitExistingPath(c.path, c.isFile, root, folder, name, unc), c.result) << U(c.path);
        if (c.result == 0) {
            EXPECT_EQ(root, c.root) << U(c.path);
            EXPECT_EQ(folder, c.folder) << U(c.path);
            EXPECT_EQ(name, c.name) << U(c.path);
            EXPECT_EQ(unc, c.unc) << U(c.path);
        }
    }
    // Each component ends with a NUL, the last one included, and the root folder is a single NUL.
    EXPECT_EQ(CMTF_DirectoryName(L"jobs\\a"), L"jobs" + nul + L"a" + nul);
    EXPECT_EQ(CMTF_DirectoryName(L""), nul);
    // The NULs turn back into backslashes. An empty name leaves no separator at the end, and the
    // root folder adds no component between volume and name.
    EXPECT_EQ(CMTF_CatalogPath(L"C:", L"jobs" + nul + L"a" + nul, L"f.txt"), L"C:\\jobs\\a\\f.txt");
    EXPECT_EQ(CMTF_CatalogPath(L"C:", L"jobs" + nul + L"a" + nul, L""), L"C:\\jobs\\a");
    EXPECT_EQ(CMTF_CatalogPath(L"\\\\srv\\share", nul, L"f"), L"\\\\srv\\share\\f");
    // Only the last component counts, without regard to case or to a closing separator: Folder
    // matches folder, and B matches b in another place. The last pair compares folder with jobs
    // and must differ, although jobs occurs in both.
    EXPECT_TRUE(CMTF_SameLastComponent(L"jobs" + nul + L"Folder" + nul, L"C:\\jobs\\folder"));
    EXPECT_TRUE(CMTF_SameLastComponent(L"C:\\a\\b\\", L"\\\\s\\x\\B"));
    EXPECT_FALSE(CMTF_SameLastComponent(L"jobs" + nul + L"folder" + nul, L"C:\\jobs"));
}
