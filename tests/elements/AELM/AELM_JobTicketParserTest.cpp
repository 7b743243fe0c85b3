// The job-ticket parsers. The checks of a ticket run here; parsing runs as
// a program does it, in the probe, against velmo-peers in omniNames, a
// jacket folder on a scratch share and a SQLite catalogue of the test's
// own: the probe prints the stored files, the queued task messages and the
// code that stopped the parse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AELM/AELM_ArchiveParser.h"
#include "AELM/AELM_Messages.h"
#include "AELM/AELM_RetrieveParser.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_ArchiveRegistration.h"
#include "DBAR/DBAR_LogicalArchive.h"
#include "DBAR/DBAR_Medium.h"
#include "DBAR/DBAR_MediumCatalogue.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "XTRM/XTRM_JobTicket.h"
#include "XTRM/XTRM_PathForms.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "jtlib/JTFullJobTicket.h"
#include "private/iAELM_FileStore.h"
#include "testsupport/MessageTableCheck.h"
#include "testsupport/NamingService.h"
#include "testsupport/PeersCalls.h"
#include "testsupport/PeersJackets.h"
#include "testsupport/PeersServer.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TaskLeftovers.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32PathMap.h"

using nlohmann::json;
using testsupport::FileId;
using testsupport::Location;
using testsupport::Occurrences;
using testsupport::RegisteredFile;

namespace {

const wchar_t kSettings[] = L"Software\\Vesk\\Velmo\\Settings\\Default\\";
const wchar_t kPlatform[] = L"Software\\Vesk\\Velmo\\Platform\\Servers\\FILER";
const char kJacket[] = "00000000-0000-0000-0001-000000000000";

std::wstring Section(const wchar_t* name) { return std::wstring(kSettings) + name; }

// What a ticket holds; the defaults make a complete archive ticket of
// the whole jacket.
struct TicketSpec {
    int maxErrors = 0;  // -1: no key
    bool archiver = true;
    std::string jacket = kJacket;
    std::vector<std::string> selected;
    bool pool = true;
    bool lockJob = true;
    int overwrite = -1;  // -1: no key
};

// The Windows form of a Linux path.
std::wstring WindowsForm(const std::string& path)
{
    std::wstring wide = PlatformUtf8ToWide(path);
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    return wide;
}

void Fill(XTRM_JobTicket& ticket, const TicketSpec& spec, const std::string& path)
{
    ticket.ReadFromFile(XTRM_JobTicket::kNewTicket, RWWString(WindowsForm(path)));
    if (spec.maxErrors >= 0) ticket.SetMaxArchivalErrors(spec.maxErrors);
    if (spec.pool) ticket.SetSettingList(XTRM_JobTicket::FindSetting("KVR_ArchiveMediaPoolList")->row, {L"Pool A"});
    if (spec.lockJob) ticket.SetLockJob(false);
    if (spec.overwrite >= 0) ticket.SetOverwriteExistingFiles(spec.overwrite == 1);
    if (spec.archiver) {
        XTRM_Archiver archiver;
        archiver.SetArchiveId(COMN_Guid(spec.jacket.c_str()));
        for (const std::string& id : spec.selected)
            archiver.AddSelectedFileId(COMN_Guid(id.c_str()));
        ticket.GetContents().SetArchiver(archiver);
    }
}

// ---- checks of the ticket -----------------------------------------------------------

class TicketChecks : public testing::Test {
protected:
    std::string Log() const { return testsupport::ReadFile(m_log); }

    testsupport::TempDir m_dir;
    RegistryTestStore m_store;
    std::string m_log = m_dir.file("test.log");
    testsupport::ScopedEnv m_logTo{"VELMO_LOG_FILE", m_log};
};

}  // namespace

TEST(AELM_Messages, TheTaskMessageTableNamesItsCodes)
{
    testsupport::ExpectMessageTable(AELM_Messages(), "AELM_MSG_", 1054500, 1054799);
    EXPECT_EQ(AELM_MSG_FILE_ERROR_LIMIT_REACHED, 1054554);
    EXPECT_STREQ(AELM_Messages().Name(1054662), "AELM_MSG_SELECTED_FILES_NOT_FOUND");
    EXPECT_STREQ(AELM_Messages().Name(1054670), "AELM_MSG_NAME_ENDS_IN_BLANK_OR_DOT");
}

TEST_F(TicketChecks, AnIncompleteTicketStopsTheParseWithItsFirstFaultAndBothArchiveFaults)
{
    struct Case {
        const char* name;
        TicketSpec spec;
        bool twoContents;
        std::vector<std::string> lines;
    };
    TicketSpec noKey;
    noKey.maxErrors = -1;
    TicketSpec three;
    three.maxErrors = 3;
    TicketSpec noArchiver;
    noArchiver.archiver = false;
    TicketSpec nullJacket;
    nullJacket.jacket = "00000000-0000-0000-0000-000000000000";
    TicketSpec noPoolNoLock;
    noPoolNoLock.pool = false;
    noPoolNoLock.lockJob = false;
    TicketSpec valueThreeNoPool = three;
    valueThreeNoPool.pool = false;
    const std::vector<Case> cases = {
        {"no maximum", noKey, false, {"Job ticket must specify a maximum number of file errors"}},
        {"value 3", three, false, {"Job ticket specifies an invalid maximum file errors flag"}},
        {"two contents", TicketSpec(), true, {"Job ticket must specify 1 content, has: 2"}},
        {"no archiver", noArchiver, false, {"Job ticket must specify a valid archiver extension"}},
        {"null jacket", nullJacket, false, {"Job ticket must specify a valid jacket ID"}},
        {"no pool, no lock",
         noPoolNoLock,
         false,
         {"Archive job ticket must specify a target media pool", "Archive job ticket must specify a job lock option"}},
        // The archive checks run whatever the base found.
        {"value 3, no pool",
         valueThreeNoPool,
         false,
         {"Job ticket specifies an invalid maximum file errors flag",
          "Archive job ticket must specify a target media pool"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_log);
        const std::string path = m_dir.file("ticket.pdf");
        std::filesystem::remove(path);
        {
            XTRM_JobTicket written;
            Fill(written, c.spec, path);
            written.Write();
        }
        if (c.twoContents) {
            // A second, empty contents entry behind the first.
            XTRM_JobTicket opened;
            opened.ReadFromFile(XTRM_JobTicket::kOpenFile, RWWString(WindowsForm(path)));
            t_JTFullJobTicket* record = opened.GetJTHandle();
            t_JTJobTicket* raw = record->jobTicket;
            auto* contents = static_cast<t_JTJobTicketContents*>(std::calloc(2, sizeof(t_JTJobTicketContents)));
            std::memcpy(&contents[0], raw->contents, sizeof(t_JTJobTicketContents));
            std::free(raw->contents);
            raw->contents = contents;
            raw->contentsCount = 2;
            const RWCString pdfPath = XTRM_WindowsPathToPDFPath(RWWString(WindowsForm(path)), false);
            ASSERT_EQ(WriteFullJobTicket(pdfPath.data(), static_cast<int32_t>(pdfPath.length()), raw), kJTWriteOK);
        }
        XTRM_JobTicket ticket;
        ticket.ReadFromFile(XTRM_JobTicket::kOpenFile, RWWString(WindowsForm(path)));
        AELM_ArchiveParser parser(&ticket, AELM_BlackList::Ptr(new AELM_BlackList()));
        try {
            parser.Parse();
            ADD_FAILURE() << "the parse went on";
        } catch (const COMN_Exception& error) {
            EXPECT_EQ(error.GetCode(), ARCH_MSG_INVALID_JOB_TICKET);
        }
        EXPECT_TRUE(parser.IsParseStarted());
        const std::string log = Log();
        for (const std::string& line : c.lines) {
            EXPECT_EQ(Occurrences(log, " E \\[.*" + line), 1u) << log;
        }
        // Nothing else is an error (reading two contents reports its check).
        EXPECT_EQ(Occurrences(log, " E \\[") - Occurrences(log, "Precondition failed"), c.lines.size() + 1) << log;
        EXPECT_EQ(Occurrences(log, " E \\[.*The assigned job ticket is incomplete"), 1u) << log;
    }
}

namespace {

// ---- the store ----------------------------------------------------------------------

// Files on two shares of two servers, in a parser's store.
class Store : public TicketChecks {
protected:
    void SetUp() override
    {
        PlatformShareTableData table;
        table.remoteShares[L"FILER"] = {{L"jobs", m_dir.file("jobs"), L""}, {L"jobs2", m_dir.file("jobs2"), L""}};
        table.remoteShares[L"OTHER"] = {{L"data", m_dir.file("data"), L""}};
        table.details[L"FILER"].forkKinds = {{L"JOBS", 1}, {L"JOBS2", 1}};
        table.details[L"OTHER"].forkKinds = {{L"DATA", 1}};
        m_previous = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(std::move(table)));
        Fill(m_ticket, TicketSpec(), m_dir.file("ticket.pdf"));
    }
    void TearDown() override { PlatformSetShareTable(m_previous); }

    // A file of `bytes` bytes (a folder when bytes < 0) at the share path.
    AELM_JobTicketParser::FilePtr Make(const std::wstring& path, int bytes)
    {
        std::string local = PlatformWideToUtf8(path.substr(2));
        for (char& c : local) {
            if (c == '\\') c = '/';
        }
        const std::string server = local.substr(0, local.find('/'));
        local = m_dir.file(local.substr(server.size() + 1));
        std::filesystem::create_directories(bytes < 0 ? local : std::filesystem::path(local).parent_path().string());
        if (bytes >= 0) testsupport::WriteFile(local, std::string(static_cast<size_t>(bytes), 'x'));
        AELM_JobTicketParser::FilePtr file(
            new AELM_ArchiveFileInstance(path, bytes >= 0, 0, COMN_Guid(), AELM_ArchiveFileInstance::kOnline, path));
        file->setFileSize(static_cast<uint64_t>(bytes < 0 ? 0 : bytes));
        return file;
    }

    std::vector<std::wstring> Walk()
    {
        std::vector<std::wstring> paths;
        m_parser.ResetFileIterator();
        AELM_JobTicketParser::FilePtr file;
        while (m_parser.NextFile(file))
            paths.push_back(file->GetPath());
        return paths;
    }

    std::shared_ptr<PlatformShareTable> m_previous;
    XTRM_JobTicket m_ticket;
    AELM_ArchiveParser m_parser{&m_ticket, AELM_BlackList::Ptr(new AELM_BlackList())};
};

const std::wstring kFiler = L"\\\\FILER\\jobs";

const std::wstring kOther = L"\\\\OTHER\\data";

}  // namespace

TEST_F(Store, FilesAreKeptOncePerShareRootAndWalkedInRootOrder)
{
    m_parser.AddFile(Make(kOther + L"\\x.pdf", 50), false);
    m_parser.AddFile(Make(kFiler + L"\\J\\big.pdf", 300), false);
    m_parser.AddFile(Make(kFiler + L"\\J\\small.pdf", 10), false);
    // Another case of a stored path is the same file.
    m_parser.AddFile(Make(L"\\\\filer\\JOBS\\J\\BIG.PDF", 300), false);
    m_parser.AddFile(Make(kFiler + L"\\J\\mid.pdf", 100), true);
    EXPECT_EQ(m_parser.GetFileCount(), 4u);
    EXPECT_EQ(m_parser.SumFileSizes(), 460u);
    EXPECT_TRUE(m_parser.IsInNameHash(L"\\\\FILER\\JOBS\\j\\Small.pdf"));
    EXPECT_EQ(m_parser.FindFileByPath(L"\\\\filer\\jobs\\j\\mid.PDF")->GetPath(), kFiler + L"\\J\\mid.pdf");
    EXPECT_EQ(m_parser.FindFileByPath(kFiler + L"\\J\\none.pdf").Get(), nullptr);
    EXPECT_EQ(Occurrences(Log(), " W \\[.*BIG\\.PDF' is already included in the list"), 1u) << Log();

    std::wstring root;
    ASSERT_TRUE(m_parser.FirstRoot(root));
    EXPECT_EQ(root, kFiler);
    ASSERT_TRUE(m_parser.NextRoot(root));
    EXPECT_EQ(root, kOther);
    EXPECT_FALSE(m_parser.NextRoot(root));

    // Roots in key order, each root's files as they came; removing the
    // current file keeps the walk going.
    m_parser.ResetFileIterator();
    AELM_JobTicketParser::FilePtr file;
    std::vector<std::wstring> seen;
    while (m_parser.NextFile(file)) {
        seen.push_back(file->GetPath());
        if (file->GetPath() == kFiler + L"\\J\\small.pdf") m_parser.RemoveCurrentFile();
    }
    EXPECT_EQ(seen, (std::vector<std::wstring>{kFiler + L"\\J\\big.pdf", kFiler + L"\\J\\small.pdf",
                                               kFiler + L"\\J\\mid.pdf", kOther + L"\\x.pdf"}));
    EXPECT_EQ(Walk(),
              (std::vector<std::wstring>{kFiler + L"\\J\\big.pdf", kFiler + L"\\J\\mid.pdf", kOther + L"\\x.pdf"}));
    EXPECT_FALSE(m_parser.IsInNameHash(kFiler + L"\\J\\small.pdf"));
    // Adding a file ends a walk.
    m_parser.ResetFileIterator();
    m_parser.AddFile(Make(kFiler + L"\\J\\late.pdf", 1), false);
    EXPECT_FALSE(m_parser.NextFile(file));
}

// A job's files come share by share and folder by folder, but not always:
// a file on another share or in another folder between two of the same one
// keeps each counted where it lies (a share whose name begins with another's
// is a share of its own).
TEST_F(Store, FilesOfSharesAndFoldersThatComeInterleavedAreCountedWhereTheyLie)
{
    const std::wstring jobs2 = L"\\\\FILER\\jobs2";
    const std::vector<std::pair<std::wstring, int>> files = {
        {kFiler + L"\\J\\a.pdf", 10}, {kOther + L"\\J\\b.pdf", 20}, {kFiler + L"\\J\\c.pdf", 30},
        {kFiler + L"\\K\\d.pdf", 90}, {jobs2 + L"\\J\\g.pdf", 40},  {kFiler + L"\\J\\e.pdf", 50},
        {kOther + L"\\M\\f.pdf", 60},
    };
    for (const auto& [path, bytes] : files)
        m_parser.AddFile(Make(path, bytes), false);
    // Another case of a stored path, between files of other folders.
    m_parser.AddFile(Make(L"\\\\filer\\JOBS\\j\\A.PDF", 10), false);
    EXPECT_EQ(m_parser.GetFileCount(), files.size());

    std::vector<std::wstring> roots;
    std::wstring root;
    for (bool more = m_parser.FirstRoot(root); more; more = m_parser.NextRoot(root))
        roots.push_back(root);
    EXPECT_EQ(roots, (std::vector<std::wstring>{kFiler, jobs2, kOther}));
    EXPECT_EQ(m_parser.GetFolderFileCount(kFiler), 4u);
    EXPECT_EQ(m_parser.GetFolderFileCount(jobs2), 1u);
    EXPECT_EQ(m_parser.GetFolderFileCount(kOther), 2u);
    EXPECT_EQ(m_parser.CountFolderDirectories(kFiler), 2u);
    EXPECT_EQ(m_parser.CountFolderDirectories(jobs2), 1u);
    EXPECT_EQ(m_parser.CountFolderDirectories(kOther), 2u);
    EXPECT_EQ(m_parser.GetFolderBytes(kFiler), m_parser.FindFileByPath(kFiler + L"\\J\\a.pdf")->GetArchiveSize() +
                                                   m_parser.FindFileByPath(kFiler + L"\\J\\c.pdf")->GetArchiveSize() +
                                                   m_parser.FindFileByPath(kFiler + L"\\K\\d.pdf")->GetArchiveSize() +
                                                   m_parser.FindFileByPath(kFiler + L"\\J\\e.pdf")->GetArchiveSize());

    // K's one file out: K counts no more, J still does.
    AELM_JobTicketParser::FilePtr file;
    ASSERT_TRUE(m_parser.RemoveFilesOfFolder(kFiler, 1000000, file));
    EXPECT_EQ(file->GetPath(), kFiler + L"\\K\\d.pdf");
    EXPECT_EQ(m_parser.CountFolderDirectories(kFiler), 1u);
    // A file of K again, after files of J: K counts again.
    m_parser.AddFile(Make(kFiler + L"\\K\\h.pdf", 5), false);
    EXPECT_EQ(m_parser.CountFolderDirectories(kFiler), 2u);
    for (const auto& [path, bytes] : files) {
        const AELM_JobTicketParser::FilePtr found = m_parser.FindFileByPath(path);
        if (path == kFiler + L"\\K\\d.pdf") {
            EXPECT_EQ(found.Get(), nullptr);
            continue;
        }
        ASSERT_NE(found.Get(), nullptr) << PlatformWideToUtf8(path);
        EXPECT_EQ(found->GetPath(), path);
    }
}

TEST_F(Store, RemovingTakesTheLargestFileThatFitsOrFoldersFirst)
{
    for (int bytes : {300, 10, 100}) {
        m_parser.AddFile(Make(kFiler + L"\\J\\f" + std::to_wstring(bytes), bytes), false);
    }
    m_parser.AddFile(Make(kOther + L"\\x.pdf", 50), false);
    EXPECT_EQ(m_parser.GetFolderFileCount(kFiler), 3u);
    EXPECT_GT(m_parser.GetFolderBytes(kFiler), 410u);
    EXPECT_EQ(m_parser.SumFileSizesAndCount(), m_parser.GetFolderBytes(kFiler) + m_parser.GetFolderBytes(kOther));
    AELM_JobTicketParser::FilePtr file;
    ASSERT_TRUE(m_parser.RemoveFilesOfFolder(kFiler, 250, file));
    EXPECT_EQ(file->GetPath(), kFiler + L"\\J\\f100");
    ASSERT_TRUE(m_parser.RemoveFilesOfFolder(kFiler, 250, file));
    EXPECT_EQ(file->GetPath(), kFiler + L"\\J\\f10");
    EXPECT_FALSE(m_parser.RemoveFilesOfFolder(kFiler, 250, file));
    EXPECT_FALSE(m_parser.RemoveFilesOfFolder(L"\\\\NONE\\x", 1000, file));
    EXPECT_EQ(m_parser.GetFileCount(), 2u);

    // Folders first, by path, from the first root with files.
    m_parser.AddFile(Make(kFiler + L"\\J\\b", -1), false);
    m_parser.AddFile(Make(kFiler + L"\\J\\a", -1), false);
    std::vector<std::wstring> removed;
    while (m_parser.RemoveFile(file, AELM_JobTicketParser::kFoldersFirstByPath))
        removed.push_back(file->GetPath());
    EXPECT_EQ(removed, (std::vector<std::wstring>{kFiler + L"\\J\\a", kFiler + L"\\J\\b", kFiler + L"\\J\\f300",
                                                  kOther + L"\\x.pdf"}));
    EXPECT_EQ(m_parser.GetFileCount(), 0u);
}

// Keys outside ASCII: names that differ only in one such character (of
// the basic plane or above it, U+1D11E against U+D11E, or one with a
// backslash's byte in its code)
// stay apart, are found by any case of their path, and the folders they
// lie in are counted once each.
TEST_F(Store, NamesOutsideAsciiStayApartAndTheirFoldersAreCountedOnce)
{
    const std::vector<std::wstring> names = {L"\\J\\caf\u00e9.pdf", L"\\J\\caf\u00e8.pdf", L"\\J\\caf\u0165.pdf",
                                             L"\\J\\\u015c.pdf",    L"\\J\\\u5c5c.pdf",    L"\\J\\\U0001d11e.pdf",
                                             L"\\J\u5c5c\\a.pdf",   L"\\J\u015c\\a.pdf",   L"\\J\U0001d11e\\a.pdf",
                                             L"\\J\\cafe.pdf",      L"\\J\\\ud11e.pdf"};
    for (const std::wstring& name : names)
        m_parser.AddFile(Make(kFiler + name, 10), false);
    EXPECT_EQ(m_parser.GetFileCount(), names.size());
    for (const std::wstring& name : names) {
        const AELM_JobTicketParser::FilePtr found = m_parser.FindFileByPath(kFiler + name);
        ASSERT_NE(found.Get(), nullptr) << PlatformWideToUtf8(name);
        EXPECT_EQ(found->GetPath(), kFiler + name);
    }
    // Another case of the same name: \u015c's lower case is \u015d.
    EXPECT_EQ(m_parser.FindFileByPath(L"\\\\filer\\JOBS\\j\\\u015d.PDF")->GetPath(), kFiler + L"\\J\\\u015c.pdf");
    EXPECT_EQ(m_parser.FindFileByPath(kFiler + L"\\J\\caf\u00ea.pdf").Get(), nullptr);
    // J and its three folders.
    EXPECT_EQ(m_parser.CountFolderDirectories(kFiler), 4u);
}

// The bytes and the largest file of a root, which the archive service asks
// before each archive, stay what the root's files add up to whatever was
// taken, removed or added in between.
TEST_F(Store, ARootsBytesAndLargestFileFollowWhatIsTakenAddedAndRemoved)
{
    const auto expect = [this](const std::string& step) {
        uint64_t bytes = 0;
        uint64_t largest = 0;
        m_parser.ResetFileIterator();
        AELM_JobTicketParser::FilePtr file;
        while (m_parser.NextFile(file)) {
            if (file->GetPath().rfind(kFiler, 0) != 0) continue;
            bytes += file->GetArchiveSize();
            largest = std::max(largest, file->GetArchiveSize());
        }
        EXPECT_EQ(m_parser.GetFolderBytes(kFiler), bytes) << step;
        EXPECT_EQ(m_parser.GetFolderLargestFileSize(kFiler), largest) << step;
    };
    for (int bytes : {300, 10, 100, 700, 40}) {
        m_parser.AddFile(Make(kFiler + L"\\J\\f" + std::to_wstring(bytes), bytes), false);
    }
    m_parser.AddFile(Make(kOther + L"\\x.pdf", 5000), false);
    expect("as added");
    AELM_JobTicketParser::FilePtr file;
    ASSERT_TRUE(m_parser.RemoveFilesOfFolder(kFiler, 1000000, file));  // the largest
    expect("the largest taken");
    ASSERT_TRUE(m_parser.RemoveFilesOfFolder(kFiler, 250, file));
    expect("one that fits taken");
    m_parser.AddFile(Make(kFiler + L"\\J\\late", 20), false);
    expect("one added after");
    ASSERT_TRUE(m_parser.RemoveFilesOfFolder(kFiler, 50, file));
    expect("a small one taken after sorting again");
    m_parser.ResetFileIterator();
    while (m_parser.NextFile(file)) {
        if (file->GetPath() == kFiler + L"\\J\\late") m_parser.RemoveCurrentFile();
    }
    expect("one removed in a walk");
    ASSERT_TRUE(m_parser.RemoveFile(file, AELM_JobTicketParser::kFoldersFirstByPath));
    expect("the first by path taken");
    while (m_parser.RemoveFilesOfFolder(kFiler, 1000000, file)) {
    }
    expect("all taken");
    EXPECT_EQ(m_parser.GetFolderBytes(kFiler), 0u);
    EXPECT_EQ(m_parser.GetFolderBytes(kOther), m_parser.SumFileSizesAndCount());
}

// Taking every file out of a store, as a retrieve (in the order the files
// came) and a purge (folders first, by path) do, after a walk that dropped
// every third file, as the parsers' checks do: the work (the store's slots
// looked at or moved) grows with the files, not with their square. For 32
// times the files it is about 32 times; taking files off the front of a
// list that closes up behind them made it over a thousand.
TEST_F(Store, DrainingAStoreTakesWorkInProportionToItsFiles)
{
    const auto drain = [this](int files, int32_t order) {
        AELM_ArchiveParser parser(&m_ticket, AELM_BlackList::Ptr(new AELM_BlackList()));
        for (int i = 0; i < files; ++i) {
            const std::wstring path = kFiler + L"\\J\\d" + std::to_wstring(i % 7) + L"\\f" + std::to_wstring(i);
            parser.AddFile(AELM_JobTicketParser::FilePtr(new AELM_ArchiveFileInstance(
                               path, i % 50 != 0, 0, COMN_Guid(), AELM_ArchiveFileInstance::kOnline, path)),
                           false);
        }
        const size_t start = parser.GetStoreSteps();
        parser.ResetFileIterator();
        AELM_JobTicketParser::FilePtr file;
        for (int i = 0; parser.NextFile(file); ++i) {
            if (i % 3 == 0) parser.RemoveCurrentFile();
        }
        size_t taken = 0;
        while (parser.RemoveFile(file, order))
            ++taken;
        EXPECT_EQ(taken, static_cast<size_t>(files - (files + 2) / 3));
        EXPECT_EQ(parser.GetFileCount(), 0u);
        return static_cast<double>(parser.GetStoreSteps() - start);
    };
    for (int32_t order : {AELM_JobTicketParser::kUnsorted, AELM_JobTicketParser::kFoldersFirstByPath}) {
        const double small = drain(500, order);
        const double large = drain(16000, order);
        EXPECT_GT(small, 500.0) << "order " << order;
        EXPECT_LT(large / small, 40.0) << "order " << order << ": " << small << " steps, " << large << " steps";
    }
}

// The store's index keeps a hash of each key, not the key: files whose
// hashes are equal (every key's, or those of one length) must still be
// kept apart, found by any case of their own path only, and taken out
// without taking another file's place in the index.
TEST_F(Store, FilesWhoseKeysHashAlikeStayApart)
{
    struct OwnHashAfter {
        ~OwnHashAfter() { iAELM_SetStoreKeyHash(nullptr); }
    } ownHashAfter;
    const std::vector<std::pair<const char*, iAELM_KeyHash>> hashes = {
        {"own hash", nullptr},
        {"one hash for all", [](const std::wstring&) { return 7u; }},
        {"hash by length", [](const std::wstring& key) { return static_cast<uint32_t>(key.size()); }},
    };
    const std::vector<std::wstring> names = {L"\\J\\a.pdf", L"\\J\\b.pdf", L"\\J\\K\\c.pdf", L"\\J\\K\\d.pdf",
                                             L"\\L\\e.pdf"};
    for (const auto& [label, hash] : hashes) {
        SCOPED_TRACE(label);
        iAELM_SetStoreKeyHash(hash);
        AELM_ArchiveParser parser(&m_ticket, AELM_BlackList::Ptr(new AELM_BlackList()));
        int bytes = 10;
        for (const std::wstring& name : names) {
            parser.AddFile(Make(kFiler + name, bytes), false);
            bytes += 10;
        }
        // Another case of a stored path is the same file.
        parser.AddFile(Make(L"\\\\filer\\JOBS\\j\\B.PDF", 20), false);
        EXPECT_EQ(parser.GetFileCount(), names.size());
        EXPECT_EQ(parser.CountFolderDirectories(kFiler), 3u);
        for (const std::wstring& name : names) {
            const AELM_JobTicketParser::FilePtr found = parser.FindFileByPath(kFiler + name);
            ASSERT_NE(found.Get(), nullptr) << PlatformWideToUtf8(name);
            EXPECT_EQ(found->GetPath(), kFiler + name);
        }
        EXPECT_EQ(parser.FindFileByPath(kFiler + L"\\J\\x.pdf").Get(), nullptr);

        // Removing one file in a walk leaves the others found.
        parser.ResetFileIterator();
        AELM_JobTicketParser::FilePtr file;
        while (parser.NextFile(file)) {
            if (file->GetPath() == kFiler + L"\\J\\b.pdf") parser.RemoveCurrentFile();
        }
        EXPECT_FALSE(parser.IsInNameHash(kFiler + L"\\J\\b.pdf"));
        EXPECT_EQ(parser.FindFileByPath(kFiler + L"\\J\\a.pdf")->GetPath(), kFiler + L"\\J\\a.pdf");
        // Taking the largest files out, one folder emptied.
        ASSERT_TRUE(parser.RemoveFilesOfFolder(kFiler, 1000000, file));
        EXPECT_EQ(file->GetPath(), kFiler + L"\\L\\e.pdf");
        EXPECT_EQ(parser.CountFolderDirectories(kFiler), 2u);
        for (const wchar_t* name : {L"\\J\\a.pdf", L"\\J\\K\\c.pdf", L"\\J\\K\\d.pdf"}) {
            const AELM_JobTicketParser::FilePtr found = parser.FindFileByPath(kFiler + name);
            ASSERT_NE(found.Get(), nullptr) << PlatformWideToUtf8(name);
            EXPECT_EQ(found->GetPath(), kFiler + name);
        }
        // A file taken out can come again.
        parser.AddFile(Make(kFiler + L"\\J\\b.pdf", 20), false);
        EXPECT_EQ(parser.GetFileCount(), 4u);
        size_t taken = 0;
        while (parser.RemoveFile(file, AELM_JobTicketParser::kFoldersFirstByPath)) {
            ++taken;
            EXPECT_FALSE(parser.IsInNameHash(file->GetPath())) << PlatformWideToUtf8(file->GetPath());
        }
        EXPECT_EQ(taken, 4u);
        EXPECT_EQ(parser.CountFolderDirectories(kFiler), 0u);
    }
}

TEST(OwnedFiles, AFoldersChainIsReleasedLinkByLink)
{
    // The files found in a folder hold it, and its chain holds them: the
    // parser unlinks the chain when it goes. A long chain must not be
    // taken down one destructor inside the next.
    AELM_JobTicketParser::FilePtr folder(new AELM_ArchiveFileInstance(
        L"\\\\FILER\\jobs\\J", false, 0, COMN_Guid(), AELM_ArchiveFileInstance::kOnline, L"\\\\FILER\\jobs\\J"));
    AELM_JobTicketParser::FilePtr first;
    for (int i = 0; i < 200000; ++i) {
        AELM_JobTicketParser::FilePtr file(new AELM_ArchiveFileInstance(L"\\\\FILER\\jobs\\J\\f", true, 0, COMN_Guid(),
                                                                        AELM_ArchiveFileInstance::kOnline,
                                                                        L"\\\\FILER\\jobs\\J\\f"));
        file->SetOwner(folder);
        folder->InsertOwnedFile(file);
        if (i == 0) first = file;
    }
    EXPECT_NE(folder->GetNextOwned().Get(), nullptr);
    folder->ReleaseOwnedFiles();
    EXPECT_EQ(folder->GetNextOwned().Get(), nullptr);
    EXPECT_EQ(first->GetNextOwned().Get(), nullptr);
    EXPECT_TRUE(first->HasOwner());
}

namespace {

// ---- parsing in the probe -----------------------------------------------------------

class Parsing : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir.file("jobs/Job 1"));
        RegistryTestStore::SetText(Section(L"SYSTEM").c_str(), L"PrimaryNodeName", L"127.0.0.1");
        RegistryTestStore::SetNumber(Section(L"TORB").c_str(), L"DefaultNSPort", m_naming.Port());
        RegistryTestStore::SetText(Section(L"TORB").c_str(), L"NameServiceObjectKey", L"NameService");
        RegistryTestStore::SetNumber(Section(L"CORB").c_str(), L"DefaultRetryValue", 0);
        RegistryTestStore::SetNumber(Section(L"CORB").c_str(), L"DefaultCORBAInvocationTimeout", 10000);
        RegistryTestStore::SetText(kPlatform, L"jobs", PlatformUtf8ToWide(m_dir.file("jobs")));
        RegistryTestStore::SetNumber((std::wstring(kPlatform) + L"\\ForkKinds").c_str(), L"jobs", 1);
    }

    void StartPeers(const json& files, const json& more = json::object())
    {
        json jacket = {{"id", kJacket},
                       {"name", "Job 1"},
                       {"rootFolder", Location("Job 1")},
                       {"files", files},
                       {"hotFolders", json::array()}};
        json fixture = {{"jackets", {jacket}}};
        for (auto& [key, value] : more.items()) {
            if (key == "hotFolders") {
                fixture["jackets"][0]["hotFolders"] = value;
            } else {
                fixture[key] = value;
            }
        }
        m_peers.reset();
        testsupport::WriteFile(m_dir.file("peers.json"), fixture.dump());
        m_peers = std::make_unique<testsupport::PeersServer>(testsupport::PeersServer::Settings{
            VELMO_PEERS, m_dir.file("peers.json"), m_dir.file("peers.log"), m_naming.HostPort(), "PEERNODE"});
    }

    std::string WriteTicket(const TicketSpec& spec)
    {
        const std::string path = m_dir.file("ticket" + std::to_string(++m_tickets) + ".pdf");
        XTRM_JobTicket ticket;
        Fill(ticket, spec, path);
        ticket.Write();
        return path;
    }

    // The probe's parse of the ticket, then the probe's log.
    json Parse(const TicketSpec& spec, const std::vector<std::string>& before = {}, const char* verb = "parse:")
    {
        std::vector<std::string> argv{AELM_PROBE};
        argv.insert(argv.end(), before.begin(), before.end());
        argv.push_back(verb + WriteTicket(spec));
        auto environment = m_db.Environment();
        environment["VELMO_LOG_FILE"] = m_dir.file("probe.log");
        environment["AELM_diagDebug"] = "2";
        std::filesystem::remove(m_dir.file("probe.log"));
        const std::vector<std::string> lines = testsupport::RunProbe(argv, environment);
        EXPECT_FALSE(lines.empty());
        if (lines.empty()) return json();
        return json::parse(lines.back());
    }

    std::string Log() const { return testsupport::ReadFile(m_dir.file("probe.log")); }

    void Write(const std::string& relative, const std::string& text = "x")
    {
        const std::filesystem::path path = m_dir.file("jobs/Job 1/" + relative);
        std::filesystem::create_directories(path.parent_path());
        testsupport::WriteFile(path.string(), text);
    }

    static std::vector<std::string> Paths(const json& result)
    {
        std::vector<std::string> paths;
        for (const json& file : result["files"])
            paths.push_back(file[0].get<std::string>());
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    cataloguetest::CatalogueTestDatabase m_db{DBIF_Backend::SQLite};
    testsupport::TempDir m_dir;
    testsupport::NamingService m_naming;
    std::unique_ptr<testsupport::PeersServer> m_peers;
    int m_tickets = 0;
};

const std::string kRoot = "\\\\FILER\\jobs\\Job 1\\";

}  // namespace

TEST_F(Parsing, AWholeJacketGivesItsRegisteredFilesAndTheRootsOtherFilesWithoutLitterAndHotFolders)
{
    Write("a.pdf");
    Write("b.pdf");
    Write("c.txt");
    Write("sub/d.txt");
    Write(".DS_Store");
    Write("hotfolder/e.txt");
    Write("hot/f.txt");
    const json files = {RegisteredFile(1, "Job 1\\a.pdf"), RegisteredFile(2, "Job 1\\b.pdf")};

    // The spool server cannot be bound: the default hot folder is left out.
    StartPeers(files, {{"injections", {{"SPLS::idlSpoolServer::NegotiateVersion", {{"transients", 3}}}}}});
    json result = Parse(TicketSpec());
    EXPECT_TRUE(result["error"].is_null()) << result;
    EXPECT_EQ(Paths(result), (std::vector<std::string>{kRoot + "a.pdf", kRoot + "b.pdf", kRoot + "c.txt",
                                                       kRoot + "hot\\f.txt", kRoot + "sub\\d.txt"}));
    EXPECT_EQ(result["messages"], json::array());
    // Registered files first, in the server's order; the root's files are
    // included (the whole jacket is owned).
    EXPECT_EQ(result["files"][0], json::array({kRoot + "a.pdf", false}));
    EXPECT_EQ(result["files"][2][1], true);
    std::string log = Log();
    EXPECT_EQ(Occurrences(log, " W \\[.*COMN_Exception while reading hot folder shares: "), 1u) << log;
    EXPECT_EQ(Occurrences(log, "No hot folder shares available for job, will not archive unregistered files within "
                               "default hot folder location '\\\\\\\\FILER\\\\jobs\\\\Job 1\\\\hotfolder'"),
              1u)
        << log;

    // The job's own hot folder is left out; hotfolder is an ordinary folder.
    StartPeers(files, {{"hotFolders", {Location("Job 1\\hot")}}});
    result = Parse(TicketSpec());
    EXPECT_EQ(Paths(result), (std::vector<std::string>{kRoot + "a.pdf", kRoot + "b.pdf", kRoot + "c.txt",
                                                       kRoot + "hotfolder\\e.txt", kRoot + "sub\\d.txt"}));
    log = Log();
    EXPECT_EQ(Occurrences(log, " W \\["), 0u) << log;
    EXPECT_EQ(Occurrences(log, "Path migration for job " + std::string(kJacket) + " returned "), 1u) << log;
}

TEST_F(Parsing, TheOtherFilesOfOwnedFoldersAreLookedUpInTransactionsThatDoNotGrowWithTheFiles)
{
    // The whole jacket owns its root: each other file there is looked up
    // in the catalogue, the parse of 3 and of 12 in as many transactions.
    StartPeers(json::array({RegisteredFile(1, "Job 1\\a.pdf")}));
    Write("a.pdf");
    std::vector<std::string> expected{kRoot + "a.pdf"};
    json results[2];
    int written = 0;
    for (const int files : {3, 12}) {
        for (; written < files; ++written) {
            const std::string name = "o" + std::to_string(written + 10) + ".txt";
            Write(name);
            expected.push_back(kRoot + name);
        }
        std::sort(expected.begin(), expected.end());
        results[files == 3 ? 0 : 1] = Parse(TicketSpec());
        const json& result = results[files == 3 ? 0 : 1];
        EXPECT_TRUE(result["error"].is_null()) << result;
        EXPECT_EQ(Paths(result), expected);
        EXPECT_EQ(result["messages"], json::array());
    }
    EXPECT_EQ(results[1]["transactions"], results[0]["transactions"]) << results[0] << results[1];
}

TEST_F(Parsing, AJacketsFilesComeInBatchesOf64)
{
    json files = json::array();
    for (int i = 0; i < 150; ++i)
        files.push_back(RegisteredFile(i, "Job 1\\f" + std::to_string(i) + ".pdf"));
    StartPeers(files);
    const json result = Parse(TicketSpec());
    EXPECT_TRUE(result["error"].is_null()) << result;
    std::vector<size_t> batches;
    for (const std::string& line : m_peers->CallLog()) {
        const json call = json::parse(line);
        if (call["operation"] == "QueryJacketFileInfo") {
            EXPECT_EQ(call["arguments"]["howMany"], 64);
            batches.push_back(call["returned"]["batch"].size());
        }
        if (call["operation"] == "next_n") batches.push_back(call["returned"]["batch"].size());
    }
    // The empty batch ends the iterator.
    EXPECT_EQ(batches, (std::vector<size_t>{64, 64, 22, 0}));
    // None of them is on the share: each is a warning within the budget (10).
    EXPECT_EQ(result["files"], json::array());
    ASSERT_EQ(result["messages"].size(), 11u) << result;
    EXPECT_EQ(result["messages"][0], json::array({AELM_MSG_FILE_NOT_ONLINE, kRoot + "f0.pdf"}));
    EXPECT_EQ(result["messages"][10], json::array({AELM_MSG_FILE_WARNING_LIMIT_REACHED}));
}

// The batches come one ahead of their files' taking in: every file of
// every batch is stored once, in the server's order (the names run against
// the sorted order, and the last batch is a short one).
TEST_F(Parsing, AJacketsBatchesAreTakenInInTheServersOrder)
{
    json files = json::array();
    std::vector<std::string> expected;
    for (int i = 0; i < 200; ++i) {
        const std::string name = "f" + std::to_string(999 - i * 7 % 200) + "-" + std::to_string(i) + ".pdf";
        Write(name);
        files.push_back(RegisteredFile(i, "Job 1\\" + name));
        expected.push_back(kRoot + name);
    }
    StartPeers(files);
    const json result = Parse(TicketSpec());
    EXPECT_TRUE(result["error"].is_null()) << result;
    EXPECT_EQ(result["messages"], json::array());
    std::vector<std::string> stored;
    for (const json& file : result["files"])
        stored.push_back(file[0].get<std::string>());
    EXPECT_EQ(stored, expected);
}

TEST_F(Parsing, SelectedFilesAreStoredOnceAndMissingOnesAreCounted)
{
    Write("a.pdf");
    Write("c.txt");
    StartPeers(json::array({RegisteredFile(1, "Job 1\\a.pdf")}));
    TicketSpec twice;
    twice.selected = {FileId(1), FileId(1)};
    json result = Parse(twice);
    EXPECT_EQ(Paths(result), (std::vector<std::string>{kRoot + "a.pdf"}));
    // The second copy counts as not found.
    EXPECT_EQ(result["messages"], json::array({json::array({AELM_MSG_SELECTED_FILES_NOT_FOUND, "2", "1"})}));
    std::string log = Log();
    EXPECT_EQ(Occurrences(log, " W \\[.*File ' \\\\\\\\FILER\\\\jobs\\\\Job 1\\\\a\\.pdf' is already included in the "
                               "list of files to be processed, duplicate will be ignored"),
              1u)
        << log;

    TicketSpec unknown;
    unknown.selected = {FileId(1), FileId(9)};
    result = Parse(unknown);
    EXPECT_EQ(Paths(result), (std::vector<std::string>{kRoot + "a.pdf"}));
    EXPECT_EQ(result["messages"], json::array({json::array({AELM_MSG_SELECTED_FILES_NOT_FOUND, "2", "1"})}));
    log = Log();
    EXPECT_EQ(Occurrences(log, " E \\[.*Job ticket specified 2 selected files, while database could only get info for "
                               "1 of those files\\. Job name = Job 1"),
              1u)
        << log;
}

TEST_F(Parsing, FileProblemsAreQueuedWithinTheBudgetOrStopTheParseAsTheTicketSays)
{
    RegistryTestStore::SetNumber(Section(L"Archiver").c_str(), L"MaxFileErrorsWarnings", 2);
    Write("good.pdf");
    // Three offline files, then three whose names cannot be archived; none
    // is on the share.
    const json files = {RegisteredFile(1, "Job 1\\off1.pdf"), RegisteredFile(2, "Job 1\\off2.pdf"),
                        RegisteredFile(3, "Job 1\\off3.pdf"), RegisteredFile(4, "Job 1\\x1."),
                        RegisteredFile(5, "Job 1\\d. \\x2"),  RegisteredFile(6, "Job 1\\x3 "),
                        RegisteredFile(7, "Job 1\\good.pdf")};
    StartPeers(files);
    const json off1 = {AELM_MSG_FILE_NOT_ONLINE, kRoot + "off1.pdf"};
    const json off2 = {AELM_MSG_FILE_NOT_ONLINE, kRoot + "off2.pdf"};
    const json x1 = {AELM_MSG_NAME_ENDS_IN_BLANK_OR_DOT, kRoot + "x1."};
    const json x2 = {AELM_MSG_FOLDER_NAME_ENDS_IN_BLANK_OR_DOT, kRoot + "d. \\x2"};
    const json warningsSpent = {AELM_MSG_FILE_WARNING_LIMIT_REACHED};
    const json errorsSpent = {AELM_MSG_FILE_ERROR_LIMIT_REACHED};
    struct Case {
        int value;
        json error;
        json messages;
    };
    const std::vector<Case> cases = {
        {0, nullptr, {off1, off2, warningsSpent, x1, x2, errorsSpent}},
        {1, ARCH_MSG_FILE_ERROR_LIMIT, {off1, off2, warningsSpent, x1}},
        {2, ARCH_MSG_FILE_ERROR_LIMIT, {off1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TicketSpec spec;
        spec.maxErrors = c.value;
        for (int i = 1; i <= 7; ++i)
            spec.selected.push_back(FileId(i));
        const json result = Parse(spec);
        EXPECT_EQ(result["error"], c.error);
        EXPECT_EQ(result["messages"], c.messages);
        if (c.value == 0) {
            EXPECT_EQ(Paths(result), (std::vector<std::string>{kRoot + "good.pdf"}));
        }
        const std::string log = Log();
        EXPECT_EQ(Occurrences(log, " W \\[.*Could not archive file '.*off1\\.pdf' -- not online"), 1u) << log;
        if (c.value == 0) {
            EXPECT_EQ(Occurrences(log, " E \\[.*Could not access file '.*x1\\.' -- filename is invalid \\(ends in "
                                       "' ' or '\\.'"),
                      1u)
                << log;
            EXPECT_EQ(Occurrences(log, " W \\[.*6 file errors/warnings occurred during verification -- continuing"), 1u)
                << log;
        }
        if (c.value == 2) {
            EXPECT_EQ(Occurrences(log, " E \\[.*1 file warnings occurred during parsing -- maximum number of "
                                       "errors exceeded"),
                      1u)
                << log;
        }
    }
}

// A file's check: what opens is there (a folder too, whatever its
// registration says); what does not open is a missing file only when
// nothing is at its path, and otherwise a file error.
TEST_F(Parsing, TheCheckTellsFilesThatAreMissingFromFilesThatCannotBeRead)
{
    Write("a.pdf", "abc");
    std::filesystem::create_directories(m_dir.file("jobs/Job 1/sub"));
    std::filesystem::create_symlink(m_dir.file("nowhere"), m_dir.file("jobs/Job 1/link.pdf"));
    StartPeers({RegisteredFile(1, "Job 1\\a.pdf"), RegisteredFile(2, "Job 1\\gone.pdf"),
                RegisteredFile(3, "Job 1\\link.pdf"), RegisteredFile(4, "Job 1\\sub")});
    TicketSpec spec;
    for (int i = 1; i <= 4; ++i)
        spec.selected.push_back(FileId(i));
    const json result = Parse(spec);
    EXPECT_TRUE(result["error"].is_null()) << result;
    EXPECT_EQ(Paths(result), (std::vector<std::string>{kRoot + "a.pdf", kRoot + "sub"}));
    // The server has them online: so they stay.
    const json online = AELM_ArchiveFileInstance::kOnline;
    EXPECT_EQ(result["checks"][kRoot + "a.pdf"], json::array({online, true}));
    EXPECT_EQ(result["checks"][kRoot + "sub"], json::array({online, false}));
    ASSERT_EQ(result["messages"].size(), 2u) << result;
    EXPECT_EQ(result["messages"][0], json::array({AELM_MSG_FILE_NOT_ONLINE, kRoot + "gone.pdf"}));
    EXPECT_EQ(result["messages"][1][0], AELM_MSG_FILE_CHECK_SYSTEM_ERROR);
    EXPECT_EQ(result["messages"][1][1], kRoot + "link.pdf");
}

// The check of a job of several of the server's batches, whose files are
// walked ahead as they come in: what is missing or cannot be read is
// reported in the order the files came, wherever it lies among the
// batches, and each once.
TEST_F(Parsing, TheChecksOfManyFilesReportInTheOrderTheFilesCameIn)
{
    json registered = json::array();
    json expected = json::array();
    std::vector<std::string> kept;
    for (int i = 1; i <= 200; ++i) {
        const std::string name = "f" + std::to_string(i) + ".pdf";
        registered.push_back(RegisteredFile(i, "Job 1\\" + name));
        if (i % 45 == 7) {
            expected.push_back(json::array({AELM_MSG_FILE_NOT_ONLINE, kRoot + name}));
        } else if (i % 45 == 30) {
            std::filesystem::create_symlink(m_dir.file("nowhere"), m_dir.file("jobs/Job 1/" + name));
            expected.push_back(json::array({AELM_MSG_FILE_CHECK_SYSTEM_ERROR, kRoot + name}));
        } else {
            Write(name, std::string(static_cast<size_t>(i), 'x'));
            kept.push_back(kRoot + name);
        }
    }
    std::sort(kept.begin(), kept.end());
    StartPeers(registered);
    const json result = Parse(TicketSpec());
    EXPECT_TRUE(result["error"].is_null()) << result;
    EXPECT_EQ(Paths(result), kept);
    json reported = json::array();
    for (const json& message : result["messages"])
        reported.push_back(json::array({message[0], message[1]}));
    EXPECT_EQ(reported, expected);
}

TEST_F(Parsing, UnregisteredFilesWithNamesThatCannotBeArchivedAreReported)
{
    Write("ok.txt");
    Write("bad. /inner.txt");
    Write("trailing ");
    StartPeers(json::array());
    const json result = Parse(TicketSpec());
    EXPECT_EQ(Paths(result), (std::vector<std::string>{kRoot + "ok.txt"}));
    json codes = json::array();
    for (const json& message : result["messages"])
        codes.push_back(message[0]);
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, json::array({AELM_MSG_NAME_ENDS_IN_BLANK_OR_DOT, AELM_MSG_FOLDER_NAME_ENDS_IN_BLANK_OR_DOT}));
    EXPECT_EQ(Occurrences(Log(), "-- filename ends in ' ' or '\\.'"), 1u) << Log();
}

// On a Helios share a ".rsrc" that is no folder keeps no resource file: it
// is reported as the purge's check of the files beside it reports it, not
// archived, and the files beside it are the job's; on other shares it is a
// file of the job like any other.
TEST_F(Parsing, TheWalkReportsAResourceFolderThatIsNoFolder)
{
    Write("a.pdf");
    Write("sub/b.txt");
    Write(".rsrc", "no folder");
    Write("sub/.rsrc/b.txt", std::string(512, '\0') + "the resource fork of b.txt");
    StartPeers(json::array());
    struct Case {
        const char* what;
        DWORD forkKinds;
        std::vector<std::string> files;
        json messages;
    };
    const Case cases[] = {
        {"Helios", 3, {kRoot + "a.pdf", kRoot + "sub\\b.txt"},
         json::array({json::array({AELM_MSG_FILE_CHECK_SYSTEM_ERROR, kRoot + ".rsrc",
                                   "the folder " + kRoot + ".rsrc that would keep the resource files is a file"})})},
        {"named streams", 1,
         {kRoot + ".rsrc", kRoot + "a.pdf", kRoot + "sub\\.rsrc\\b.txt", kRoot + "sub\\b.txt"},
         json::array()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryTestStore::SetNumber((std::wstring(kPlatform) + L"\\ForkKinds").c_str(), L"jobs", c.forkKinds);
        const json result = Parse(TicketSpec());
        EXPECT_TRUE(result["error"].is_null()) << result;
        EXPECT_EQ(Paths(result), c.files);
        EXPECT_EQ(result["messages"], c.messages);
    }

    // Whatever else ".rsrc" is on the Helios share, the report says what.
    using Odd = testsupport::OddEntry;
    const std::pair<Odd::Kind, const char*> odd[] = {
        {Odd::kFifo, "a FIFO"},
        {Odd::kDanglingLink, "a symbolic link that leads nowhere"},
        {Odd::kLinkToFifo, "a symbolic link to a FIFO"},
    };
    RegistryTestStore::SetNumber((std::wstring(kPlatform) + L"\\ForkKinds").c_str(), L"jobs", 3);
    for (const auto& [kind, what] : odd) {
        SCOPED_TRACE(what);
        std::filesystem::remove(m_dir.file("jobs/Job 1/.rsrc"));
        const Odd entry(kind, m_dir.file("jobs/Job 1/.rsrc"), m_dir.file("outside"));
        ASSERT_TRUE(entry.Made());
        const json result = Parse(TicketSpec());
        EXPECT_TRUE(result["error"].is_null()) << result;
        EXPECT_EQ(Paths(result), (std::vector<std::string>{kRoot + "a.pdf", kRoot + "sub\\b.txt"}));
        EXPECT_EQ(result["messages"],
                  json::array({json::array({AELM_MSG_FILE_CHECK_SYSTEM_ERROR, kRoot + ".rsrc",
                                            "the folder " + kRoot + ".rsrc that would keep the resource files is " +
                                                what})}));
        EXPECT_TRUE(entry.NeverOpened());
    }
}

// The walk of a job's folder passes over only what this system's tasks
// leave there when they do not finish (made by the code that makes them,
// in probes that end themselves there): a restore's files and fork files,
// an AppleDouble file being written, what a deletion moved aside (a folder
// of its own passed over whole), a copy's file. It names each once in a
// warning, however many walks meet it (sub is a registered folder, walked
// on its own and within the job's), within the budget of file warnings
// and never failing the parse, even when the ticket makes warnings fatal.
// Every other name is the job's, however like those it is.
TEST_F(Parsing, TheWalkPassesOverOnlyWhatUnfinishedTasksLeaveAndNamesEachOnce)
{
    const std::vector<std::string> users = {
        "a.pdf",           ".~velmo-notes.txt",        ".~velmo-old/inner.txt",      ".~velmo-restore",
        "._.~velmo-new",   ".~velmo-delete-notes.txt", ".~velmo-delete-old/in.txt",  ".~velmo-copy-abc12",
        "sub/.~velmo-restore.0123456789abcdef.1",      "sub/._b.txt.~velmo-new.pdf"};
    std::vector<std::string> files = {kRoot + "e.pdf", kRoot + "sub", kRoot + "sub\\e.pdf"};
    for (const std::string& name : users) {
        Write(name, "the user's " + name);
        std::string path = kRoot + name;
        std::replace(path.begin(), path.end(), '/', '\\');
        files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> left;
    const testsupport::TaskLeftoverProbes probes{FLSY_LEFTOVERS_PROBE, WIN32_DELETION_PROBE};
    for (const auto& [folder, shown] : {std::pair{"jobs/Job 1", ""}, std::pair{"jobs/Job 1/sub", "sub\\"}}) {
        for (const testsupport::TaskLeftover& entry :
             testsupport::MakeTaskLeftovers(probes, m_dir.file(folder), m_dir.path())) {
            left.push_back(kRoot + shown + entry.name);
        }
    }
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left.size(), 20u);
    StartPeers(json::array({RegisteredFile(1, "Job 1\\sub", 2)}));

    RegistryTestStore::SetNumber(Section(L"Archiver").c_str(), L"MaxFileErrorsWarnings", 30);
    json result = Parse(TicketSpec());
    EXPECT_TRUE(result["error"].is_null()) << result;
    EXPECT_EQ(Paths(result), files);
    std::vector<std::string> named;
    for (const json& message : result["messages"]) {
        ASSERT_EQ(message.size(), 2u) << message;
        EXPECT_EQ(message[0], AELM_MSG_TEMPORARY_FILE_LEFT);
        named.push_back(message[1].get<std::string>());
    }
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, left);
    EXPECT_EQ(Occurrences(Log(), " W \\[.*Not archiving '.*': it has the name of "), left.size()) << Log();

    // Three warnings and the end of the budget; the ticket that makes the
    // first file warning fatal parses the same.
    RegistryTestStore::SetNumber(Section(L"Archiver").c_str(), L"MaxFileErrorsWarnings", 3);
    TicketSpec fatal;
    fatal.maxErrors = 2;
    result = Parse(fatal);
    EXPECT_TRUE(result["error"].is_null()) << result;
    EXPECT_EQ(Paths(result), files);
    ASSERT_EQ(result["messages"].size(), 4u) << result;
    EXPECT_EQ(result["messages"][3], json::array({AELM_MSG_FILE_WARNING_LIMIT_REACHED}));
    EXPECT_EQ(Occurrences(Log(), " W \\[.*Not archiving '.*': it has the name of "), left.size()) << Log();
}

TEST_F(Parsing, AnOwnedFolderThatGoesAwayBeforeItIsSearchedStopsTheParse)
{
    Write("sub/a.txt");
    StartPeers(json::array({RegisteredFile(1, "Job 1\\sub", 2)}));
    TicketSpec spec;
    spec.selected = {FileId(1)};
    const json result = Parse(spec, {"vanish"});
    EXPECT_EQ(result["error"], ARCH_MSG_REGISTERED_FOLDER_NOT_FOUND) << result;
    const std::string log = Log();
    EXPECT_EQ(Occurrences(log, " E \\[.*Unexpected error 3 finding first file in the folder: "
                               "\\\\\\\\FILER\\\\jobs\\\\Job 1\\\\sub"),
              1u)
        << log;
}

TEST_F(Parsing, RemoteFailuresStopTheParseWithTheServersCode)
{
    StartPeers(json::array(), {{"injections",
                                {{"RFIL::idlRegisteredFile::QueryJacketFileInfo",
                                  {{"failure", {{"code", 1990002}, {"message", "db down"}}}}}}}});
    json result = Parse(TicketSpec());
    EXPECT_EQ(result["error"], ARCH_MSG_REGISTERED_FILE_SERVER_CORBA);
    EXPECT_EQ(
        Occurrences(Log(), " E \\[.*CORB\\(idlFailure\\) on QueryJacketFileInfo\ncode = 1990002\nmessage = 'db down'"),
        1u)
        << Log();

    StartPeers(json::array(),
               {{"injections", {{"JKDR::idlJacketDirectory::GetJacketRootFolderEx", {{"transients", 1}}}}}});
    result = Parse(TicketSpec());
    EXPECT_EQ(result["error"], ARCH_MSG_JACKET_SERVER_CORBA);
    EXPECT_EQ(Occurrences(Log(), " E \\[.*CORBA system exception on GetJacketRootFolderEx\nTRANSIENT"), 1u) << Log();

    // A failed call of the jacket's iterator, which is asked one batch
    // ahead, stops the parse in its turn, after the batches before it.
    json files = json::array();
    for (int i = 0; i < 150; ++i)
        files.push_back(RegisteredFile(i, "Job 1\\f" + std::to_string(i) + ".pdf"));
    const json iteratorFailures[] = {
        {{"failure", {{"code", 1990003}, {"message", "cursor lost"}}}},
        {{"transients", 1}},
    };
    const char* const lines[] = {" E \\[.*CORB\\(idlFailure\\) on QueryJacketFileInfo\ncode = 1990003\nmessage = 'cursor lost'",
                                 " E \\[.*CORBA system exception on QueryJacketFileInfo\nTRANSIENT"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        StartPeers(files, {{"injections", {{"RFIL::idlJacketFileInfoIterator::next_n", iteratorFailures[i]}}}});
        result = Parse(TicketSpec());
        EXPECT_EQ(result["error"], ARCH_MSG_REGISTERED_FILE_SERVER_CORBA) << result;
        const std::string log = Log();
        EXPECT_EQ(Occurrences(log, lines[i]), 1u) << log;
        // The failed call is the iterator's last.
        std::vector<std::string> calls;
        for (const std::string& line : m_peers->CallLog()) {
            const json call = json::parse(line);
            calls.push_back(call["operation"].get<std::string>() + " " + call["outcome"].get<std::string>());
        }
        const std::string failed = i == 0 ? "next_n idlFailure" : "next_n TRANSIENT";
        EXPECT_EQ(std::count(calls.begin(), calls.end(), failed), 1) << json(calls);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "next_n ok"), 0) << json(calls);
    }
}

// ---- the retrieve parser ---------------------------------------------------------------

namespace {

const char kDisk[] = "00000000-0000-0000-00d1-000000000001";
const char kRecycled[] = "00000000-0000-0000-00d1-000000000002";
const char kUnknown[] = "00000000-0000-0000-00d1-000000000003";

class Retrieving : public Parsing {
protected:
    void SetUp() override
    {
        Parsing::SetUp();
        ASSERT_EQ(DBIF_DatabaseFactory::Connect(L"test", false), 0);
        for (const auto& [id, name] :
             {std::pair{kDisk, L"\\\\FILER\\arch1\\"}, std::pair{kRecycled, L"T0002"}, std::pair{kUnknown, L"gone"}}) {
            DBAR_Medium medium;
            medium.SetMediumId(COMN_Guid(id));
            medium.SetName(RWWString(name));
            medium.SetFreeSpace(1ull << 30);
            DBAR_RegisterMedium(medium);
        }
        json media = {{kDisk, {{"state", "mounted"}, {"pool", "Pool A"}}}, {kRecycled, {{"state", "recycled"}}}};
        testsupport::WriteFile(m_dir.file("media.json"), media.dump());
    }

    // One archived copy of the file at "Job 1\<relative>" on the medium:
    // registered file n (its path id 1000 + n), or, with n 0, an
    // unregistered file of the folder with that path id.
    void Archived(int n, const std::string& relative, const char* medium, uint64_t pathId = 0, uint64_t owner = 0)
    {
        DBAR_LogicalArchive archive;
        archive.SetId(COMN_Guid(COMN_Guid::kCreate));
        archive.SetCreateTime(cataloguetest::LocalTime(2024, 2, 1, 12, 0));
        const COMN_Guid physical(COMN_Guid::kCreate);
        archive.AddPhysicalArchive(physical);
        DBAR_PhysicalArchive& added = archive.GetPhysicalArchive(physical);
        added.SetMediumId(COMN_Guid(medium));
        added.SetStartLocation(L"001 Job\\1");
        added.SetTotalBytes(100);
        DBAR_ArchiveFile file;
        if (n > 0) file.SetFileId(COMN_Guid(FileId(n).c_str()));
        file.SetMediumLocation(L"001 " + PlatformUtf8ToWide(relative));
        file.SetBytesWhenArchived(42);
        file.SetUncPath(PlatformUtf8ToWide(relative.rfind("\\\\", 0) == 0 ? relative : kRoot + relative));
        file.SetModifiedDateWhenArchive(cataloguetest::LocalTime(2024, 1, 10, 8, 0));
        file.SetCreationDateWhenArchive(cataloguetest::LocalTime(2024, 1, 9, 7, 0));
        file.SetCrcWhenArchived(0x1234);
        file.SetPathKind(DBAR_ArchiveFile::kPathKindFile);
        file.SetPathId(n > 0 ? 1000 + n : pathId);
        file.SetOwnerPathId(owner);
        file.SetPrimaryDataSize(42);
        added.AddFile(file);
        DBAR_RegisterLogicalArchive(CORB_ObjectId(COMN_Guid(kJacket)), L"Job 1", archive);
        archives[relative] = physical.ToUuidString();
    }

    // Registration failures of the catalogue are CORBA failures: shown.
    void Archive(int n, const std::string& relative, const char* medium, uint64_t pathId = 0, uint64_t owner = 0)
    {
        try {
            Archived(n, relative, medium, pathId, owner);
        } catch (const CORB::idlFailure& failure) {
            ADD_FAILURE() << "registration of " << relative << " failed: " << failure.code;
        }
    }

    json Retrieve(int overwrite)
    {
        TicketSpec spec;
        spec.overwrite = overwrite;
        return Parse(spec, {"media:" + m_dir.file("media.json")}, "retrieve:");
    }

    std::map<std::string, std::string> archives;
};

}  // namespace

TEST_F(Retrieving, OnlyFilesWithAUsableCopyThatMayAndNeedBeBroughtBackStay)
{
    // 1 archived, not online: kept. 2 never archived, online: dropped
    // silently. 3 never archived, not online: 1054520. 4 only on a recycled
    // medium: 1054653. 5 on a medium the catalogue does not hold: 1054557
    // with the medium's id, and only that file is dropped. 6 archived and
    // changed online: 1054535 (no overwrite). The folder 7 holds an
    // archived file (kept) and a catalogue row that climbs out (1054505).
    Write("b.pdf");
    Write("f.pdf", "changed");
    std::filesystem::create_directories(m_dir.file("jobs/Job 1/docs"));
    Archive(1, "a.pdf", kDisk);
    Archive(4, "d.pdf", kRecycled);
    Archive(5, "e.pdf", kUnknown);
    // The catalogue lost the medium's row (its archives stay).
    m_db.Execute("PRAGMA foreign_keys = OFF; DELETE FROM dbcs_archmedm WHERE archivemedmid = '" +
                 COMN_Guid(kUnknown).ToAscii85String() + "'");
    Archive(6, "f.pdf", kDisk);
    Archive(0, "docs\\x.txt", kDisk, 2001, 1007);
    Archive(0, "docs\\..\\x.txt", kDisk, 2002, 1007);
    StartPeers(json::array({RegisteredFile(1, "Job 1\\a.pdf"), RegisteredFile(2, "Job 1\\b.pdf"),
                            RegisteredFile(3, "Job 1\\c.pdf"), RegisteredFile(4, "Job 1\\d.pdf"),
                            RegisteredFile(5, "Job 1\\e.pdf"), RegisteredFile(6, "Job 1\\f.pdf"),
                            RegisteredFile(7, "Job 1\\docs", 2)}));

    json result = Retrieve(0);
    ASSERT_TRUE(result["error"].is_null()) << result.dump();
    std::map<std::string, std::string> kept;
    for (const json& file : result["files"]) {
        kept[file[0].get<std::string>()] = file.size() > 2 ? file[2].get<std::string>() : "";
    }
    const std::map<std::string, std::string> expected = {{kRoot + "a.pdf", archives["a.pdf"]},
                                                         {kRoot + "docs\\x.txt", archives["docs\\x.txt"]}};
    EXPECT_EQ(kept, expected) << result.dump();
    const json messages = result["messages"];
    auto has = [&](const json& message) {
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    };
    EXPECT_TRUE(has(json::array({AELM_MSG_NO_ARCHIVED_COPY, kRoot + "c.pdf"}))) << messages.dump();
    EXPECT_TRUE(has(json::array({AELM_MSG_COPY_ON_RECYCLED_MEDIUM, kRoot + "d.pdf", "T0002"}))) << messages.dump();
    EXPECT_TRUE(has(json::array({AELM_MSG_COPY_ON_REJECTED_MEDIUM, kRoot + "e.pdf",
                                 PlatformWideToUtf8(COMN_Guid(kUnknown).ToAscii85WString())})))
        << messages.dump();
    EXPECT_TRUE(has(json::array({AELM_MSG_ONLINE_VERSION_DIFFERS, kRoot + "f.pdf"}))) << messages.dump();
    EXPECT_TRUE(has(json::array({AELM_MSG_FILE_CHECK_ERROR, kRoot + "docs\\..\\x.txt"}))) << messages.dump();
    EXPECT_EQ(messages.size(), 5u) << "b.pdf goes silently";

    // With overwriting allowed the changed online file comes back too.
    result = Retrieve(1);
    kept.clear();
    for (const json& file : result["files"]) {
        kept[file[0].get<std::string>()] = file.size() > 2 ? file[2].get<std::string>() : "";
    }
    EXPECT_EQ(kept.count(kRoot + "f.pdf"), 1u) << result.dump();

    // A ticket without the overwrite option is incomplete.
    result = Retrieve(-1);
    EXPECT_EQ(result["error"], ARCH_MSG_INVALID_JOB_TICKET);
    EXPECT_NE(Log().find("Retrieve job ticket must specify an overwrite existing files option"), std::string::npos);
}

TEST_F(Retrieving, TheCopiesOfAllFilesAreReadInTransactionsThatDoNotGrowWithTheFiles)
{
    // Archived, not online files (each kept with its copy) and one archived
    // file changed online (checked against its copy, dropped with 1054535):
    // the parse of 3 and of 12 such files begins as many transactions.
    std::vector<json> registered;
    auto parseOf = [&](int files) {
        for (int n = static_cast<int>(registered.size()) + 1; n <= files; ++n) {
            const std::string name = "f" + std::to_string(n) + ".pdf";
            Archive(n, name, kDisk);
            registered.push_back(RegisteredFile(n, "Job 1\\" + name));
        }
        StartPeers(json(registered));
        return Retrieve(0);
    };
    Write("f1.pdf", "changed");
    const json small = parseOf(3);
    const json large = parseOf(12);
    ASSERT_TRUE(small["error"].is_null()) << small.dump();
    ASSERT_TRUE(large["error"].is_null()) << large.dump();
    EXPECT_EQ(small["files"].size(), 2u) << small.dump();
    EXPECT_EQ(large["files"].size(), 11u) << large.dump();
    for (const json& result : {small, large}) {
        EXPECT_EQ(result["messages"], json::array({json::array({AELM_MSG_ONLINE_VERSION_DIFFERS, kRoot + "f1.pdf"})}))
            << result.dump();
        for (const json& file : result["files"]) {
            const std::string path = file[0].get<std::string>();
            EXPECT_EQ(file[2], archives[path.substr(kRoot.size())]) << path;
        }
    }
    EXPECT_EQ(large["transactions"], small["transactions"]) << small.dump() << large.dump();
}
