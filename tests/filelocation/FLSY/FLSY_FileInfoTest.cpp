// A file's stream size and CRC before archiving, and the front end's view
// of paths. The share's fork kind comes from the share table, so no file
// daemon is asked.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>

#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Win32Exception.h"
#include "FLSY/FLSY_FileInfo.h"
#include "FLSY/FLSY_ForkFileException.h"
#include "LFIL/LFIL_CheckedFile.h"
#include "FLSY/FLSY_FrontEndPath.h"
#include "FLSY_TestStreams.h"
#include "rsproxy/ReportingServerProxy.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32Backup.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32PathMap.h"
#include "win32/Win32ShareDetails.h"

using namespace flsytest;

namespace {

class FileInfo : public testing::Test {
protected:
    void SetUp() override
    {
        PlatformShareTableData table;
        table.localShares.push_back(PlatformShare{L"J", m_dir.path(), L""});
        table.details[L""].forkKinds[L"J"] = 1;
        // Forks in "._" companions on D, in ".rsrc" resource files on H.
        for (const auto& [share, kind] : {std::pair{L"D", 2u}, std::pair{L"H", 3u}}) {
            const std::string folder = m_dir.file(PlatformWideToUtf8(share));
            std::filesystem::create_directories(folder);
            table.localShares.push_back(PlatformShare{share, folder, L""});
            table.details[L""].forkKinds[share] = kind;
        }
        m_previous = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(std::move(table)));
    }
    void TearDown() override { PlatformSetShareTable(m_previous); }

    RegistryTestStore m_store;
    testsupport::TempDir m_dir;
    std::shared_ptr<PlatformShareTable> m_previous;
};

namespace fs = std::filesystem;

}  // namespace

// Where a file keeps its forks beside it (its "._" companion, its ".rsrc"
// resource file) lies something that is no regular file, or cannot be
// opened. The file's size and CRC fail with what is wrong there, never
// taking the file for one without forks; nothing waits for a FIFO that
// another program holds open, no FIFO or device is ever opened, also not
// through a link (an open would wake a FIFO's writer, or call a device's
// driver: a tape rewinds), and what lies there stays as it was. Where the
// ".rsrc" folder itself is no folder, no resource file can be kept: the
// file is read as one without forks, but the check before a deletion (the
// CRC read that notes the companion) fails naming it, for the deletion
// would meet it.
TEST_F(FileInfo, AForkFileThatIsNoFileFailsItsFileWithTheReasonAndStaysAsItIs)
{
    using Odd = testsupport::OddEntry;
    struct Case {
        const char* share;  // D: AppleDouble, H: Helios
        const char* entry;  // made below the case's folder, which holds the file f
        Odd::Kind kind;
        DWORD error;
        const char* says;  // after the fork file's path, or for ".rsrc" after its folder's
    };
    const char* const noFile = "is not a regular file (a FIFO or a device)";
    const char* const noSocket = "is not a regular file (a socket or a device)";
    const char* const nowhere = "is a symbolic link that leads nowhere";
    const Case cases[] = {
        {"D", "._f", Odd::kFolder, ERROR_CANT_ACCESS_FILE, "is a folder"},
        {"D", "._f", Odd::kLinkToFolder, ERROR_CANT_ACCESS_FILE, "is a symbolic link to a folder"},
        {"D", "._f", Odd::kHeldFifo, ERROR_CANT_ACCESS_FILE, noFile},
        {"D", "._f", Odd::kLinkToHeldFifo, ERROR_CANT_ACCESS_FILE, "is a symbolic link to a FIFO"},
        {"D", "._f", Odd::kFifo, ERROR_CANT_ACCESS_FILE, noFile},
        {"D", "._f", Odd::kLinkToFifo, ERROR_CANT_ACCESS_FILE, "is a symbolic link to a FIFO"},
        {"D", "._f", Odd::kSocket, ERROR_CANT_ACCESS_FILE, noSocket},
        {"D", "._f", Odd::kDevice, ERROR_CANT_ACCESS_FILE, noFile},
        {"D", "._f", Odd::kLinkToDevice, ERROR_CANT_ACCESS_FILE, "is a symbolic link to a device"},
        {"D", "._f", Odd::kDanglingLink, ERROR_CANT_ACCESS_FILE, nowhere},
        {"D", "._f", Odd::kLinkLoop, ERROR_CANT_RESOLVE_FILENAME,
         "cannot be opened: The name of the file cannot be resolved by the system."},
        {"H", ".rsrc/f", Odd::kHeldFifo, ERROR_CANT_ACCESS_FILE, noFile},
        {"H", ".rsrc/f", Odd::kLinkToFifo, ERROR_CANT_ACCESS_FILE, "is a symbolic link to a FIFO"},
        {"H", ".rsrc/f", Odd::kFolder, ERROR_CANT_ACCESS_FILE, "is a folder"},
        {"H", ".rsrc/f", Odd::kSocket, ERROR_CANT_ACCESS_FILE, noSocket},
        {"H", ".rsrc/f", Odd::kDevice, ERROR_CANT_ACCESS_FILE, noFile},
        {"H", ".rsrc/f", Odd::kLinkToDevice, ERROR_CANT_ACCESS_FILE, "is a symbolic link to a device"},
        {"H", ".rsrc/f", Odd::kDanglingLink, ERROR_CANT_ACCESS_FILE, nowhere},
        // No resource file can be kept there: without forks, except for
        // the check before a deletion.
        {"H", ".rsrc", Odd::kFile, ERROR_CANT_ACCESS_FILE, "is a file"},
        {"H", ".rsrc", Odd::kFifo, ERROR_CANT_ACCESS_FILE, "is a FIFO"},
        {"H", ".rsrc", Odd::kSocket, ERROR_CANT_ACCESS_FILE, "is a socket"},
        {"H", ".rsrc", Odd::kLinkToDevice, ERROR_CANT_ACCESS_FILE, "is a symbolic link to a device"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string place = std::string(c.share) + "/case" + std::to_string(++n) + "/";
        SCOPED_TRACE(place + c.entry);
        fs::create_directories(fs::path(m_dir.file(place + c.entry)).parent_path());
        testsupport::WriteFile(m_dir.file(place + "f"), "data");
        const Odd odd(c.kind, m_dir.file(place + c.entry), m_dir.file("outside" + std::to_string(n)));
        if (c.kind == Odd::kDevice && !odd.Made()) {
            continue;  // no right to make a device node here
        }
        ASSERT_TRUE(odd.Made());
        const std::string before = odd.Snapshot();

        std::wstring folder = L"\\\\localhost\\" + PlatformUtf8ToWide(place);
        std::replace(folder.begin(), folder.end(), L'/', L'\\');
        FLSY_FileInfo info((folder + L"f").c_str());
        const bool appleDouble = c.share == std::string("D");
        const bool aboutFolder = c.entry == std::string(".rsrc");
        const std::wstring fault =
            aboutFolder ? L"the folder " + folder + L".rsrc that would keep the resource file " +
                              PlatformUtf8ToWide(c.says)
                        : std::wstring(appleDouble ? L"the AppleDouble file " : L"the resource file ") + folder +
                              (appleDouble ? L"._f " : L".rsrc\\f ") + PlatformUtf8ToWide(c.says);
        if (aboutFolder) {
            EXPECT_EQ(info.GetCRC(), static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>("data"), 4)));
        }
        for (int call = aboutFolder ? 2 : 0; call < 3; ++call) {
            try {
                LFIL_CheckedFile checked;
                call == 0   ? static_cast<void>(info.GetArchiveSize(false))
                : call == 1 ? static_cast<void>(info.GetCRC())
                            : static_cast<void>(info.RefreshWithCRC(nullptr, nullptr, &checked));
                ADD_FAILURE() << "the file was read as one without forks (call " << call << ")";
            } catch (const FLSY_ForkFileException& failure) {
                EXPECT_EQ(static_cast<DWORD>(failure.GetCode()), c.error);
                EXPECT_EQ(failure.Fault(), fault);
                EXPECT_EQ(FLSY_FailureText(failure), fault);
            } catch (const COMN_Win32Exception& failure) {
                ADD_FAILURE() << "failed without its fork file's fault (call " << call
                              << "): " << PlatformWideToUtf8(failure.GetText());
            }
        }
        EXPECT_EQ(odd.Snapshot(), before);
        EXPECT_TRUE(odd.NothingWritten());
        EXPECT_TRUE(odd.NeverOpened()) << "the FIFO or device was opened";
    }
}

TEST_F(FileInfo, SizesCountContentAndHeadersOfTheStream)
{
    testsupport::WriteFile(m_dir.file("f"), std::string(100, 'd'));
    // A stream of 10 bytes whose name takes 16 bytes (":a:$DATA").
    ASSERT_EQ(::setxattr(m_dir.file("f").c_str(), "user.DosStream.a:$DATA", "0123456789\0", 11, 0), 0);
    uint64_t data = 0;
    uint64_t headers = 0;
    EXPECT_EQ(FLSY_GetArchiveSizes(L"\\\\localhost\\J\\f", &data, &headers, false), 0u);
    EXPECT_EQ(data, 110u);
    EXPECT_EQ(headers, 56u);

    FLSY_FileInfo info(L"\\\\localhost\\J\\f");
    EXPECT_EQ(info.GetArchiveSize(true), 166u);
    EXPECT_EQ(FLSY_GetArchiveSizes(L"\\\\localhost\\J\\missing", &data, &headers, false),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    FLSY_FileInfo missing(L"\\\\localhost\\J\\missing");
    EXPECT_THROW(missing.GetArchiveSize(false), COMN_Win32Exception);
}

TEST_F(FileInfo, AReadErrorMakesTheCrcThrowAndStayUnknown)
{
    std::string content(100000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    testsupport::WriteFile(m_dir.file("f"), content);
    const uint32_t expected =
        static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(content.data()), content.size()));

    FLSY_FileInfo info(L"\\\\localhost\\J\\f");
    PlatformFailBackupReadAt(50000, ERROR_IO_DEVICE, 1000);
    try {
        info.GetCRC();
        ADD_FAILURE() << "the read error was not reported";
    } catch (const COMN_Win32Exception& failure) {
        EXPECT_EQ(failure.GetCode(), ERROR_IO_DEVICE);
    }
    PlatformFailBackupReadAt(0, 0, 0);
    EXPECT_EQ(info.GetCRC(), expected);

    // Kept until Refresh.
    testsupport::WriteFile(m_dir.file("f"), "changed");
    FLSY_FileInfo copy(info);
    EXPECT_EQ(copy.GetCRC(), expected);
    info.Refresh();
    EXPECT_EQ(info.GetCRC(), static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>("changed"), 7)));
}

TEST_F(FileInfo, AMovedInfoKeepsWhatWasReadAndAResetOneReadsItsNewFileAfresh)
{
    const auto crc = [](const std::string& text) {
        return static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
    };
    testsupport::WriteFile(m_dir.file("f"), std::string(100, 'd'));
    testsupport::WriteFile(m_dir.file("g"), "other");
    FLSY_FileInfo info(L"\\\\localhost\\J\\f");
    ASSERT_EQ(info.GetCRC(), crc(std::string(100, 'd')));
    ASSERT_EQ(info.GetSize(), 100u);
    const uint64_t archiveSize = info.GetArchiveSize(false);

    // What was read moves along: the file is not read again.
    testsupport::WriteFile(m_dir.file("f"), "changed");
    FLSY_FileInfo moved(std::move(info));
    EXPECT_EQ(moved.GetPath(), RWWString(L"\\\\localhost\\J\\f"));
    EXPECT_EQ(moved.GetCRC(), crc(std::string(100, 'd')));
    EXPECT_EQ(moved.GetSize(), 100u);
    EXPECT_EQ(moved.GetArchiveSize(false), archiveSize);
    EXPECT_TRUE(info.GetPath().isNull());

    moved.Reset(RWWString(L"\\\\localhost\\J\\g"));
    EXPECT_EQ(moved.GetPath(), RWWString(L"\\\\localhost\\J\\g"));
    EXPECT_EQ(moved.GetCRC(), crc("other"));
    EXPECT_EQ(moved.GetSize(), 5u);
    uint64_t data = 0;
    uint64_t headers = 0;
    ASSERT_EQ(FLSY_GetArchiveSizes(L"\\\\localhost\\J\\g", &data, &headers, false), 0u);
    EXPECT_EQ(moved.GetArchiveSize(false), data + headers);
}

TEST_F(FileInfo, TheFrontEndSeesAPathThroughItsProxy)
{
    RWWString server;
    RWWString result = L"unchanged";
    EXPECT_TRUE(FLSY_TranslateToFrontEndLocalPath(L"\\\\localhost\\X\\a b\\c#d", server, result));
    EXPECT_EQ(ReportingServerProxy::LastUrlsForTesting(), std::vector<std::string>{"smb://127.0.0.1/X/a%20b/c%23d"});
    EXPECT_EQ(result.std(), L"/X/a b/c#d");
    EXPECT_EQ(server.std(), L"localhost");

    result = L"unchanged";
    EXPECT_FALSE(FLSY_TranslateToFrontEndLocalPath(L"\\\\no-such-host.invalid\\X\\a", server, result));
    EXPECT_EQ(result.std(), L"Could not translate IP address for server 'no-such-host.invalid'");

    ReportingServerProxy::SetFailureForTesting(true);
    result = L"unchanged";
    EXPECT_FALSE(FLSY_TranslateToFrontEndLocalPath(L"\\\\localhost\\X\\a", server, result));
    EXPECT_EQ(result.std(), L"unchanged");
    ReportingServerProxy::SetFailureForTesting(false);

    RWWString same;
    EXPECT_TRUE(FLSY_GetEquivalentPath(L"\\\\localhost\\X\\a", same));
    EXPECT_EQ(same.std(), L"\\\\localhost\\X\\a");
    EXPECT_FALSE(FLSY_GetVirtualServerPath(L"\\\\localhost\\X\\a", same));
}

TEST_F(FileInfo, TheMangleScriptRunsOnlyWhenSwitchedOn)
{
    EXPECT_FALSE(FLSY_IsRunMangleScriptEnabled());
    RegistryTestStore::SetNumber(L"Software\\Vesk\\Velmo\\Settings\\Default\\Archiver", L"RunMangleScript", 1);
    EXPECT_TRUE(FLSY_IsRunMangleScriptEnabled());
}
