/*
 * Checks file opening with retries, file information and its stored path, temporary files, line
 * reading and the listing of shares and servers. The fixture offers one scratch folder in two
 * forms: tests create files through the Linux path from Share and reach them through the network
 * path from Unc. Tests that need other shares or servers edit m_data and pass it to m_table->Set,
 * after which the calls see the change. The retry tests hold a file busy and watch the opening
 * thread for sleep system calls, so they know a pause has begun without guessing at times.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "COMN/COMN_Win32Exception.h"
#include "LCMN/LCMN_AutoHandles.h"
#include "LCMN/LCMN_DebugStream.h"
#include "LFIL/LFIL_CreateFile.h"
#include "LFIL/LFIL_FileInfo.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_NetShares.h"
#include "LFIL/LFIL_TempFile.h"
#include "LFIL/LFIL_TextFileReader.h"
#include "LFIL_ShareFixture.h"
#include "netapi/NetApi.h"
#include "win32/Win32CodePage.h"
#include "testsupport/Await.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Turns the names into standard strings so that a whole list, order included, can be compared in
// one expectation.
std::vector<std::wstring> Texts(const LFIL_NameList& names)
{
    std::vector<std::wstring> out;
    for (const RWWString& name : names) {
        out.push_back(name.std());
    }
    return out;
}

// The retrying open of a held file, run in a thread of its own; the file is
// let go while the thread pauses between tries.
HANDLE OpenLetGoWhilePausing(const std::wstring& path, testsupport::HeldFile& held)
{
    // Stays invalid if the open never delivers a handle, so the caller's IsValid check fails. The
    // last argument of the open below, true, is what turns the retries on.
    HANDLE file = INVALID_HANDLE_VALUE;
    bool paused = testsupport::ActWhileThreadWaits(
        [&] {
            file =
                LFIL_CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr, true);
        },
        {SYS_nanosleep, SYS_clock_nanosleep}, [&] { held.Release(); });
    EXPECT_TRUE(paused) << "the open did not pause to try again";
    return file;
}

}  // namespace

TEST_F(LFIL_ShareFixture, OpeningRetriesOnlyBusyFiles)
{
    // The values in force when a test sets none: five retries, with 1000 ms between them.
    EXPECT_EQ(LFIL_GetMaxAccessRetries(), 5u);
    EXPECT_EQ(LFIL_GetAccessRetrySleep(), 1000u);
    WriteFile(Share("/busy"), "data");
    {
        testsupport::HeldFile busy(WIN32_FILE_PROBE, Share("/busy"));
        ASSERT_TRUE(busy.Held());
        // With the last argument false a single try is made, and its sharing violation comes
        // straight back.
        HANDLE once = LFIL_CreateFile(Unc(L"\\busy").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                      nullptr, false);
        EXPECT_EQ(once, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        // Taken before the open starts. The file is released only once the pause has begun, so the
        // time measured spans at least one whole pause.
        auto start = std::chrono::steady_clock::now();
        LCMN_AutoHandle retried(OpenLetGoWhilePausing(Unc(L"\\busy"), busy));
        EXPECT_TRUE(retried.IsValid());
        // The pause is the configured one.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    }
    HANDLE missing = LFIL_CreateFile(Unc(L"\\missing").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr,
                                     true);
    EXPECT_EQ(missing, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // This computer's share is opened through its local path; climbing out is refused.
    LCMN_AutoHandle local(LFIL_CreateFile(Unc(L"\\BUSY").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr, false));
    // The file was created as "busy", so the name is found without regard to case. The holder and
    // the earlier handle are gone by now, as their block has ended.
    EXPECT_TRUE(local.IsValid());
    HANDLE out = LFIL_CreateFile(Unc(L"\\..\\..\\etc\\passwd").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr, true);
    EXPECT_EQ(out, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME));
}

TEST_F(LFIL_ShareFixture, RetriesComeFromTheConfiguration)
{
    // A pause far longer than any open takes: an open that paused is seen pausing.
    SetAccessSettings(0, 600000);
    EXPECT_EQ(LFIL_GetMaxAccessRetries(), 0u);
    EXPECT_EQ(LFIL_GetAccessRetrySleep(), 600000u);
    WriteFile(Share("/busy"), "data");
    testsupport::HeldFile busy(WIN32_FILE_PROBE, Share("/busy"));
    ASSERT_TRUE(busy.Held());
    // No retry is made and so no pause is taken.
    std::atomic<long> opener{0};
    // Set last in the thread, after the handle and the error are stored. A true value therefore
    // means that both are complete.
    std::atomic<bool> back{false};
    HANDLE once = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    std::thread open([&] {
        // Publishes the kernel's thread id, which the wait below needs to look at this thread.
        // Zero means the thread has not started yet.
        opener = static_cast<long>(::syscall(SYS_gettid));
        once = LFIL_CreateFile(Unc(L"\\busy").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                               nullptr, true);
        // The last error belongs to the calling thread, so it has to be fetched here and not after
        // the join.
        error = GetLastError();
        back = true;
    });
    ASSERT_TRUE(testsupport::AwaitCondition([&] {
        // The wait ends in both outcomes, on return or on a pause, so a wrong retry shows up at
        // once instead of after ten minutes. The next expectation tells the two apart.
        return back || (opener != 0 && testsupport::ThreadSleepsIn(opener, {SYS_nanosleep, SYS_clock_nanosleep}));
    }));
    EXPECT_TRUE(back) << "the open paused to try again";
    // A plain join would block for the whole 600000 ms if the open were pausing.
    if (!testsupport::JoinOnceDone(
            open, [&] { return back.load(); }, 0)) {
        // Stuck in the pause for good: the test has failed.
        return;
    }
    EXPECT_EQ(once, INVALID_HANDLE_VALUE);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // New settings apply to the next open in the same process. The file is still held from above,
    // so this open has to pause before it can succeed.
    SetAccessSettings(3, 700);
    LCMN_AutoHandle retried(OpenLetGoWhilePausing(Unc(L"\\busy"), busy));
    EXPECT_TRUE(retried.IsValid());
}

TEST_F(LFIL_ShareFixture, FileInformationIsReadOnceAndTimesAreWrittenBack)
{
    std::string big = Share("/big");
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Gives the file its size without writing data. 5 << 30 is 5368709120, which needs more than
    // 32 bits: the high half is 1 and the low half 1073741824, so losing either half changes the
    // result.
    ASSERT_EQ(::ftruncate(fd, 5LL << 30), 0);
    ::close(fd);
    LFIL_FileInfo info(Unc(L"\\big").c_str());
    EXPECT_EQ(info.GetSize(), 5ULL << 30);
    EXPECT_FALSE(info.IsReadOnly());
    std::filesystem::resize_file(big, 10);
    // The size was read once and kept, so the shrunken file still counts as 5 GB until Invalidate
    // drops what was read.
    EXPECT_EQ(info.GetSize(), 5ULL << 30);
    info.Invalidate();
    EXPECT_EQ(info.GetSize(), 10u);

    // A folder answers with size 0 and does not throw.
    LFIL_FileInfo folder(Unc().c_str());
    EXPECT_EQ(folder.GetSize(), 0u);

    FILETIME created, accessed;
    info.GetCreationFileTime(created);
    info.GetLastAccessFileTime(accessed);
    FILETIME written = PlatformFileTimeFromValue(130000000000000000ULL);
    // A null pointer leaves that time as it is, so only the last-write time changes. Zero means
    // success.
    EXPECT_EQ(info.SetFileTimes(nullptr, nullptr, &written), 0u);
    FILETIME created2, accessed2, written2;
    info.GetCreationFileTime(created2);
    info.GetLastAccessFileTime(accessed2);
    // The object had already read its times, so this shows that SetFileTimes does not leave the
    // old last-write time in it.
    info.GetLastWriteFileTime(written2);
    EXPECT_EQ(PlatformFileTimeValue(written2), 130000000000000000ULL);
    EXPECT_EQ(PlatformFileTimeValue(created2), PlatformFileTimeValue(created));
    EXPECT_EQ(PlatformFileTimeValue(accessed2), PlatformFileTimeValue(accessed));
    // Starts as true so that the check below proves the call cleared it.
    bool failed = true;
    EXPECT_TRUE(info.GetLastWriteTime(&failed).isValid());
    EXPECT_FALSE(failed);

    // Building the object for a missing file does not throw; the first question about the file
    // does.
    LFIL_FileInfo missing(Unc(L"\\none").c_str());
    try {
        missing.GetSize();
        ADD_FAILURE() << "no exception";
    } catch (const COMN_Win32Exception& e) {
        EXPECT_EQ(e.GetCode(), ERROR_FILE_NOT_FOUND);
        EXPECT_NE(std::wstring(e.GetText()).find(L"LFIL_CreateFile failed for file '"), std::wstring::npos);
    }
}

// The information keeps its path in a compact form: every path comes back
// exactly as given, through copies, moves and resets, also one that UTF-8
// cannot carry (a lone surrogate, a value past U+10FFFF) or that holds a
// NUL (given as a string, not as a C string); a file with characters beyond
// ASCII in its name is found through it.
TEST_F(LFIL_ShareFixture, FileInformationGivesItsPathBackExactly)
{
    // wchar_t has 32 bits here, so a single element can hold a lone surrogate or a value past
    // U+10FFFF. The texts with a NUL state their length, since a constructor taking only the
    // literal would stop at the first NUL: L"ab\0cd" would give two characters instead of five.
    // The order matters, because paths[3] is used again at the end.
    const std::vector<std::wstring> paths = {
        L"",
        Unc(L"\\d12\\f345.bin"),
        Unc(L"\\caf\u00e9\\\u00ff\u65e5\u672c.pdf"),
        Unc(L"\\\U0001F600 smile.tif"),
        std::wstring(L"\\\\FILER\\jobs\\") + wchar_t(0xD800) + L"x",
        std::wstring(1, wchar_t(0xDFFF)),
        std::wstring(L"a") + wchar_t(0x110000) + wchar_t(-1),
        std::wstring(L"\u00ff\u00ffz"),
        std::wstring(L"ab\0cd", 5),
        std::wstring(L"\0", 1),
        std::wstring(L"x\0\u00e9\0", 4),
    };
    for (const std::wstring& path : paths) {
        const std::string label = PlatformWideToUtf8(path) + " (" + std::to_string(path.size()) + " characters)";
        // A path with a NUL comes in as a string only.
        const bool asCString = path.find(L'\0') == std::wstring::npos;
        // A C string ends at its first NUL, so such a path starts out as a placeholder and is then
        // set through Reset.
        LFIL_FileInfo info(asCString ? path.c_str() : L"other");
        if (!asCString) info.Reset(RWWString(path));
        EXPECT_EQ(info.GetPath().std(), path) << label;
        const LFIL_FileInfo copied(info);
        EXPECT_EQ(copied.GetPath().std(), path) << label;
        // Starts with a different path, so the assignment has to replace one and not merely fill
        // an empty object.
        LFIL_FileInfo assigned(L"other");
        assigned = info;
        EXPECT_EQ(assigned.GetPath().std(), path) << label;
        const LFIL_FileInfo moved(std::move(info));
        EXPECT_EQ(moved.GetPath().std(), path) << label;
        EXPECT_EQ(info.GetPath().std(), L"") << label << ": the information moved from keeps no path";
        LFIL_FileInfo reset(L"other");
        reset.Reset(RWWString(path));
        EXPECT_EQ(reset.GetPath().std(), path) << label;
    }
    // The name on disk is UTF-8: C3 A9 is U+00E9 and F0 9F 98 80 is U+1F600, the same characters
    // as in the wide path passed to Reset below.
    std::string named = Share("/caf\xc3\xa9 \xf0\x9f\x98\x80.bin");
    testsupport::WriteFile(named, "12345");
    LFIL_FileInfo info(paths[3].c_str());
    EXPECT_THROW(info.GetSize(), COMN_Win32Exception) << "no such file yet";
    // Reset also puts the object to use again after a failed read: the next question goes to the
    // new path.
    info.Reset(RWWString(Unc(L"\\caf\u00e9 \U0001F600.bin")));
    EXPECT_EQ(info.GetSize(), 5u);
}

// A path given as UTF-8 (as the catalogue holds it) is held as the wide
// text it decodes to, up to its first NUL: an ASCII path as it stands, any
// other decoded, a sequence that is no UTF-8 as U+FFFD.
TEST(LFIL_FileInfo, APathGivenAsUtf8ReadsBackAsItsWideText)
{
    // The literal "ab\xff" "cd" is split because a hex escape takes in all hex digits that follow,
    // and c and d are such digits. In the last case the text ends at the NUL, so the bad byte
    // behind it yields no U+FFFD.
    const struct {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"", L""},
        {"\\\\FILER\\jobs\\a.pdf", L"\\\\FILER\\jobs\\a.pdf"},
        {"\\\\FILER\\caf\xc3\xa9\\\xe6\x97\xa5.tif", L"\\\\FILER\\caf\u00e9\\\u65e5.tif"},
        {"\xf0\x9f\x98\x80 smile", L"\U0001F600 smile"},
        {"ab\xff" "cd", L"ab\uFFFDcd"},
        {"cut\xc3", L"cut\uFFFD"},
        {std::string("ab\0cd", 5), L"ab"},
        {std::string("\0x", 2), L""},
        {std::string("\xc3\xa9\0\xff", 4), L"\u00e9"},
    };
    for (const auto& c : cases) {
        LFIL_FileInfo info(L"other");
        info.ResetUtf8(c.utf8);
        EXPECT_EQ(info.GetPath().std(), c.wide) << c.utf8;
        LFIL_FileInfo wide(L"other");
        wide.Reset(RWWString(c.wide));
        // Reads through a copy, so the form made from UTF-8 has to survive copying as well.
        EXPECT_EQ(LFIL_FileInfo(info).GetPath().std(), wide.GetPath().std()) << c.utf8 << ": held as the wide text is";
    }
}

// A held path compares with a text as its wide form would: character by
// character, the whole of both, whether it is held as UTF-8 or wide.
TEST(LFIL_FileInfo, ItsPathComparesAsItsWideText)
{
    // Three kinds of held path: plain ASCII, one with a character beyond ASCII and one that UTF-8
    // cannot carry. The first two both have 18 characters, but the second takes 19 bytes in UTF-8,
    // so a byte count cannot stand in for the length of the text.
    const std::wstring unc = L"\\\\FILER\\jobs\\a.pdf";
    const std::wstring cafe = L"\\\\FILER\\caf\u00e9\\a.pdf";
    const std::wstring lone = std::wstring(L"\\\\FILER\\") + wchar_t(0xD800);
    // The near misses differ in the last character, in case, or in length by a few characters. The
    // added NUL makes 19 characters against 18, so a comparison that stops at a NUL would wrongly
    // call the two equal.
    const struct {
        std::wstring held;
        std::wstring text;
        bool same;
    } cases[] = {
        {unc, unc, true},
        {unc, L"\\\\FILER\\jobs\\a.pdX", false},
        {unc, L"\\\\FILER\\jobs\\a", false},
        {unc, unc + L"2", false},
        {unc, unc + std::wstring(1, L'\0'), false},
        {unc, L"\\\\filer\\jobs\\a.pdf", false},
        {cafe, cafe, true},
        {cafe, L"\\\\FILER\\cafe\\a.pdf", false},
        {cafe, cafe + L"x", false},
        {cafe, cafe.substr(0, cafe.size() - 1), false},
        {lone, lone, true},
        {lone, L"\\\\FILER\\", false},
        {L"", L"", true},
        {L"", L"a", false},
        {L"a", L"", false},
    };
    for (const auto& c : cases) {
        LFIL_FileInfo info(L"other");
        info.Reset(RWWString(c.held));
        EXPECT_EQ(info.PathIs(c.text), c.same) << PlatformWideToUtf8(c.held) << " / " << PlatformWideToUtf8(c.text);
    }
}

TEST(LFIL_TempFile, ItsFileLivesAsLongAsTheObject)
{
    testsupport::TempDir dir;
    // The object takes a Windows path, while the scratch folder is known by its Linux one.
    std::wstring folder = PlatformWindowsFormOfLinuxPath(dir.path());
    RWWString path;
    {
        LFIL_TempFile temp(folder);
        path = temp.GetPath();
        // The file name begins with "qzt", directly inside the given folder.
        EXPECT_EQ(path.std().rfind(folder + L"\\qzt", 0), 0u);
        ASSERT_NE(temp.Open(), nullptr);
        EXPECT_EQ(temp.Write("abc", 1, 3), 3u);
        temp.Close();
        // After Close a write stores nothing and answers 0 items.
        EXPECT_EQ(temp.Write("x", 1, 1), 0u);
        // Also proves that the file outlives Close: for a missing file the call returns
        // INVALID_FILE_ATTRIBUTES, which has all bits set, so the directory bit would not be 0.
        EXPECT_EQ(GetFileAttributesW(path) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    }
    EXPECT_EQ(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
    {
        // Never opened, so this covers destruction without any write. The folder must be empty
        // afterwards.
        LFIL_TempFile unused(folder);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(LFIL_TextFileReader, ReadsLongLinesAndALastLineWithoutLineFeed)
{
    testsupport::TempDir dir;
    // The 600 characters have to come back as one line, not in pieces.
    std::string longLine(600, 'x');
    WriteFile(dir.file("t.txt"), "first\n" + longLine + "\nlast");
    std::wstring path = PlatformWindowsFormOfLinuxPath(dir.file("t.txt"));
    LFIL_TextFileReader reader(path.c_str(), L"r");
    RWCString line;
    EXPECT_EQ(reader.ReadLine(line), 0);
    EXPECT_EQ(line.std(), "first");
    EXPECT_EQ(reader.ReadLine(line), 0);
    EXPECT_EQ(line.std(), longLine);
    // The result is 1 where the file ends without a line feed, but the text read up to there is
    // still delivered. A caller that drops the line on a nonzero result would lose "last".
    EXPECT_EQ(reader.ReadLine(line), 1);
    EXPECT_EQ(line.std(), "last");
    EXPECT_TRUE(reader.IsEof());
    EXPECT_EQ(reader.Close(), 0);
    // The same reader can be opened again after Close. A failed open answers -1 and its path is
    // kept for the error text below.
    EXPECT_EQ(reader.Open(L"\\no\\such\\file", L"r"), -1);
    EXPECT_EQ(reader.GetErrorText(L"Cannot read", ENOENT).std(),
              L"Cannot read \\no\\such\\file: No such file or directory");
}

TEST_F(LFIL_ShareFixture, ShareEnumerationsFollowTheShareTable)
{
    std::wstring host = ThisComputer();
    LFIL_NameList shares;
    // The last argument decides whether the administrative share C$ is listed along with the
    // ordinary one.
    EXPECT_EQ(LFIL_EnumShares(shares, host.c_str(), true), 0u);
    EXPECT_EQ(Texts(shares), (std::vector<std::wstring>{L"Data", L"C$"}));
    shares.clear();
    EXPECT_EQ(LFIL_EnumShares(shares, host.c_str(), false), 0u);
    EXPECT_EQ(Texts(shares), (std::vector<std::wstring>{L"Data"}));
    EXPECT_EQ(LFIL_EnumShares(shares, nullptr, true), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(LFIL_EnumShares(shares, L"nosuchserver", true), static_cast<DWORD>(ERROR_BAD_NETPATH));

    RWWString path;
    // The share is named "Data" in the table, so the lookup ignores case.
    EXPECT_EQ(LFIL_GetSharePath(path, host.c_str(), L"DATA"), 0u);
    EXPECT_EQ(path.std(), Local());
    EXPECT_EQ(LFIL_GetSharePath(path, host.c_str(), L"none"), static_cast<DWORD>(NERR_NetNameNotFound));

    RWWString network;
    EXPECT_EQ(LFIL_FindLocalDomainNetwork(network), 0u);
    EXPECT_EQ(network.std(), L"Microsoft Windows Network");
    m_data.domain = L"PREPRESS";
    // Editing m_data alone changes nothing for the calls; Set hands the new state to the table
    // they read.
    m_table->Set(m_data);
    RWWString domain;
    EXPECT_EQ(LFIL_GetServerDomain(domain), 0u);
    EXPECT_EQ(domain.std(), L"PREPRESS");
}

TEST_F(LFIL_ShareFixture, ServerListsArePagedWithoutRepeats)
{
    // Adds SRV00000 to SRV01499. Together with this computer that makes 1501 names, enough to need
    // more than one page.
    for (int i = 0; i < 1500; ++i) {
        wchar_t name[32];
        std::swprintf(name, 32, L"SRV%05d", i);
        m_data.remoteShares[name].push_back({L"jobs", "/nonexistent", L""});
    }
    m_table->Set(m_data);
    LFIL_NameList servers;
    EXPECT_EQ(LFIL_EnumServers(servers, L"WORKGROUP", SV_TYPE_ALL, nullptr), 0u);
    ASSERT_EQ(servers.size(), 1501u);
    // The list's size alone could hide one server lost and another repeated. The set drops
    // repeats, so equal sizes mean that all the names differ.
    std::set<std::wstring> unique;
    for (const RWWString& server : servers) {
        unique.insert(server.std());
    }
    EXPECT_EQ(unique.size(), 1501u);
    EXPECT_EQ(unique.count(ThisComputer()), 1u);
    // Another workgroup falls back to the network listing, which does not know it either.
    EXPECT_EQ(LFIL_EnumServers(servers, L"ELSEWHERE", SV_TYPE_ALL, nullptr),
              static_cast<DWORD>(ERROR_NO_BROWSER_SERVERS_FOUND));
    LFIL_NameList jobs;
    // The server name is given with its leading backslashes here, although the table holds it
    // without them.
    EXPECT_EQ(LFIL_EnumServerShares(jobs, L"\\\\SRV00007", nullptr), 0u);
    EXPECT_EQ(Texts(jobs), (std::vector<std::wstring>{L"jobs"}));
}

TEST_F(LFIL_ShareFixture, DiagnosticLinesReachTheDebuggerChannel)
{
    // Must exist before the failing call, as the test reads the diagnostic from it.
    testsupport::DebugOutputCapture capture;
    LCMN_DebugStream.clear();
    // The path climbs out of the share, so the call fails and writes a line with both the path and
    // the system's error text.
    EXPECT_EQ(LFIL_GetAttributes(Unc(L"\\..\\..\\x").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(capture.Text().find("Could not get attributes for \\\\"), std::string::npos) << capture.Text();
    EXPECT_NE(capture.Text().find("The specified path is invalid."), std::string::npos) << capture.Text();
}
