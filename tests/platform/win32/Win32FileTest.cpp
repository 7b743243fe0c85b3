/*
 * These tests drive the Win32 file calls and their Platform extensions on Linux and compare each
 * result with what the Linux file system holds. Most of them use a fixture that installs a share
 * table over scratch folders, then address the same file twice, by UNC or drive path through the
 * calls under test and by Linux path through std::filesystem, stat or the testsupport helpers. The
 * share table and the deletion hook are set for the whole process, so the test that sets one has
 * to put it back before the next test runs. GetLastError is read directly after the call it
 * belongs to, as a further file call could replace the code. Many tests walk a table of cases;
 * where rows build on each other, their order is part of the test.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/TestSupport.h"
#include "win32/Win32Volume.h"
#include "win32/Windows.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Gives the name the local share is addressed by. The size goes in as the capacity with room for
// the terminating zero. A failure is noted with EXPECT, because an ASSERT cannot be used in a
// function that returns a value.
std::wstring ThisComputer()
{
    WCHAR name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    EXPECT_TRUE(GetComputerNameW(name, &size));
    return name;
}

// A share table of this computer's share DATA, the share JOBS of the server
// FILER mounted here, and the drive X:, all in a scratch folder; the previous
// table comes back at the end.
class ShareFixture : public ::testing::Test {
protected:
    // The folders are made before the table that names them is installed: a share whose folder is
    // missing answers ERROR_BAD_NETPATH, as the dead-share test below shows, and every test on the
    // fixture would then see that error instead of its own.
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir.file("share"));
        std::filesystem::create_directories(m_dir.file("filer-jobs"));
        std::filesystem::create_directories(m_dir.file("x"));
        PlatformShareTableData data;
        // The folder of DATA is given with a slash at its end and the one of jobs without. The
        // mapping test expects "share/x/y.txt" with one slash between, so the mapping has to cope
        // with both forms.
        data.localShares.push_back({L"DATA", m_dir.file("share") + "/", L""});
        data.remoteShares[L"FILER"].push_back({L"jobs", m_dir.file("filer-jobs"), L""});
        data.drives[L'X'] = m_dir.file("x");
        // A device name that the table has to supply: "\\.\Changer0" maps to this path, while the
        // tape names in the mapping test map without an entry here.
        data.devices[L"CHANGER0"] = "/dev/sch0";
        // Setting a table hands back the one that was in force. It is kept in the fixture so that
        // TearDown can reinstall it, also after a failed ASSERT has ended the test body early.
        m_previous = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(data));
    }
    void TearDown() override { PlatformSetShareTable(m_previous); }

    // The Linux side of the share. The rest is appended as it stands, so it has to begin with "/",
    // or with nothing for the share's own folder.
    std::string Share(const std::string& rest = "") const { return m_dir.file("share") + rest; }
    // The Windows side of the same share. The table says DATA and the path says data, so each call
    // through this helper also depends on share names being found in any letter case. The rest
    // begins with a backslash or is empty; empty names the share's root.
    std::wstring Unc(const std::wstring& rest) const { return L"\\\\" + ThisComputer() + L"\\data" + rest; }
    // A folder of the share opened beneath it (INVALID_HANDLE_VALUE, a
    // failure noted, when it does not open).
    HANDLE HeldFolder(const std::wstring& rest) const
    {
        // An empty second argument opens the root itself. The caller owns the handle and closes
        // it; a folder that does not open is noted here and the test goes on with
        // INVALID_HANDLE_VALUE.
        HANDLE folder = PlatformOpenFolderBeneath(Unc(rest).c_str(), L"");
        EXPECT_NE(folder, INVALID_HANDLE_VALUE) << PlatformWideToUtf8(rest);
        return folder;
    }

    TempDir m_dir;
    std::shared_ptr<PlatformShareTable> m_previous;
};

// One path and the answer its mapping must give. With an error other than 0 the expected path
// stays empty and is not compared.
struct MapCase {
    std::wstring input;
    std::string expected;  // relative to the scratch folder, or an absolute path
    DWORD error;
};

// Shortens the many CreateFileW calls to the arguments that vary. The last error is left as the
// call set it, so callers may read it right after. Without FILE_FLAG_BACKUP_SEMANTICS in the flags
// a folder does not open, and the caller closes the handle it gets.
HANDLE Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING,
            DWORD flags = 0)
{
    return CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// Collects a listing in the order the find calls answer it, dots included, since order is part of
// what the tests compare. The error is the one that ended the listing: the failure of the first
// call, or the answer of the FindNextFileW that found nothing more.
std::vector<std::wstring> List(const std::wstring& pattern, DWORD* error = nullptr)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        if (error != nullptr) {
            *error = GetLastError();
        }
        return names;
    }
    // The first call has already filled the record, so the name is taken before the next entry is
    // asked for. A loop that asked first would lose the first entry.
    do {
        names.push_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    // Read before FindClose, which is a call of its own and could replace the code.
    if (error != nullptr) {
        *error = GetLastError();
    }
    FindClose(find);
    return names;
}

}  // namespace

// Maps each path form and compares the Linux path or the error. No file needs to exist at the
// mapped places: most of the names in the table, such as share/x/y.txt, are not made by the
// fixture, so the answers come from the path text and the share table.
TEST_F(ShareFixture, WindowsPathFormsMapToTheirFolders)
{
    std::wstring host = ThisComputer();
    // The climbing rows turn on depth below the root. "X:\a\..\b" goes down one, up one and down
    // again, so it maps to x/b, while "\data\a\..\.." goes one up more than it went down and is
    // refused. The last rows separate an unknown server or an empty share name
    // (ERROR_BAD_NETPATH), an unknown share on a known server (ERROR_BAD_NET_NAME) and a drive
    // letter the table lacks (ERROR_PATH_NOT_FOUND).
    const MapCase cases[] = {
        {L"\\\\" + host + L"\\DATA\\x\\y.txt", "share/x/y.txt", 0},
        {L"\\\\" + host + L"\\data", "share", 0},
        {L"//localhost/Data/x", "share/x", 0},
        {L"\\\\?\\UNC\\LocalHost\\data\\a\\.\\b", "share/a/b", 0},
        {L"\\\\filer\\JOBS\\j1\\f", "filer-jobs/j1/f", 0},
        {L"X:\\a\\..\\b", "x/b", 0},
        {L"x:b", "x/b", 0},
        {L"\\\\?\\X:\\b", "x/b", 0},
        {L"\\\\.\\X:\\b", "x/b", 0},
        {L"\\\\.\\Tape0", "/dev/nst0", 0},
        {L"\\\\.\\tape12", "/dev/nst12", 0},
        {L"\\\\.\\Changer0", "/dev/sch0", 0},
        {L"\\\\.\\NUL", "/dev/null", 0},
        {L"/usr/../etc\\hosts", "/etc/hosts", 0},
        {L"\\\\.\\Scanner", "", ERROR_FILE_NOT_FOUND},
        {L"\\\\" + host + L"\\data\\..\\..\\etc\\passwd", "", ERROR_BAD_PATHNAME},
        {L"\\\\" + host + L"\\data\\a\\..\\..", "", ERROR_BAD_PATHNAME},
        {L"X:\\..\\y", "", ERROR_BAD_PATHNAME},
        {L"/tmp/../../etc", "", ERROR_BAD_PATHNAME},
        {L"\\\\nosuchserver\\share\\x", "", ERROR_BAD_NETPATH},
        {L"\\\\" + host, "", ERROR_BAD_NETPATH},
        {L"\\\\" + host + L"\\\\x", "", ERROR_BAD_NETPATH},
        {L"\\\\" + host + L"\\nosuch\\x", "", ERROR_BAD_NET_NAME},
        {L"\\\\filer\\other", "", ERROR_BAD_NET_NAME},
        {L"Q:\\x", "", ERROR_PATH_NOT_FOUND},
    };
    for (const MapCase& c : cases) {
        PlatformMappedPath mapped;
        DWORD error = PlatformMapPath(c.input.c_str(), mapped);
        // A path that starts with "/" is absolute, as for the devices; anything else is taken
        // below the scratch folder, so "x/b" becomes that folder's x/b. The empty text of the
        // failing rows is kept empty.
        std::string expected = c.expected.empty() || c.expected[0] == '/' ? c.expected : m_dir.file(c.expected);
        EXPECT_EQ(error, c.error) << PlatformWideToUtf8(c.input);
        // On failure only the code counts; what the mapped path holds then is left open.
        if (c.error == 0) {
            EXPECT_EQ(mapped.path, expected) << PlatformWideToUtf8(c.input);
        }
    }
}

TEST_F(ShareFixture, ShareFileIsReachedInAnyLetterCaseAndClimbingOutIsRefused)
{
    // The folder is X and the file y.txt, so each of the three spellings below differs from the
    // disk in another place: the folder only, the file only, or both.
    std::filesystem::create_directories(Share("/X"));
    WriteFile(Share("/X/y.txt"), "payload");
    for (const wchar_t* rest : {L"\\x\\y.txt", L"\\X\\Y.TXT", L"\\x\\Y.txt"}) {
        HANDLE file = Open(Unc(rest), GENERIC_READ, FILE_SHARE_READ);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << PlatformWideToUtf8(rest);
        char buffer[16] = {};
        DWORD got = 0;
        // Two functions called ReadFile are visible here, and the arguments choose between them: a
        // handle and a buffer mean the Win32 call, a path alone means the test helper that answers
        // a file's whole content.
        EXPECT_TRUE(ReadFile(file, buffer, sizeof(buffer), &got, nullptr));
        EXPECT_EQ(std::string(buffer, got), "payload");
        CloseHandle(file);
    }
    // The exact name wins over one that differs only in case.
    WriteFile(Share("/X/Y.txt"), "other");
    // At this point y.txt and Y.txt both exist in X. Asking for Y.txt has an exact match and opens
    // the file holding "other"; a spelling that matched neither would be ambiguous, which a later
    // test covers.
    HANDLE exact = Open(Unc(L"\\X\\Y.txt"), GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(exact, INVALID_HANDLE_VALUE);
    char buffer[16] = {};
    DWORD got = 0;
    ReadFile(exact, buffer, sizeof(buffer), &got, nullptr);
    EXPECT_EQ(std::string(buffer, got), "other");
    CloseHandle(exact);

    // Opening, reading attributes, deleting and listing each get a path that climbs above the
    // share. Each has to refuse it, and where the code is checked it is the mapping's
    // ERROR_BAD_PATHNAME rather than "not found", so a caller cannot take the refusal for a
    // missing file.
    std::wstring climbing = Unc(L"\\..\\..\\etc\\passwd");
    EXPECT_EQ(Open(climbing, GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME));
    EXPECT_EQ(GetFileAttributesW(climbing.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(DeleteFileW(climbing.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME));
    WIN32_FIND_DATAW data;
    EXPECT_EQ(FindFirstFileW(Unc(L"\\..\\..\\etc\\*").c_str(), &data), INVALID_HANDLE_VALUE);
}

// A share that is down must never look like files that are gone: a share
// whose folder is missing, and a share marked as a mount point with nothing
// mounted on it, answer "network path not found" for every name on them.
TEST(Win32DeadShares, ASharesMissingFolderOrAnEmptyMountPointIsNoNetworkPath)
{
    // This test installs its own table instead of using the fixture. The checks that follow are
    // all EXPECT, so the last line, which puts the previous table back, is reached; an ASSERT that
    // failed in between would return early and leave this table to the tests after it.
    TempDir dir;
    std::filesystem::create_directories(dir.file("up/job"));
    WriteFile(dir.file("up/job/a.pdf"), "x");
    std::filesystem::create_directories(dir.file("unmounted/job"));
    // A file that really lies in the folder where the mount is missing. A look-up that skipped the
    // mount check would find it and answer 0, so the case below would catch that.
    WriteFile(dir.file("unmounted/job/a.pdf"), "left under the mount point");
    PlatformShareTableData data;
    data.remoteShares[L"FILER"] = {{L"up", dir.file("up"), L""},
                                   {L"gone", dir.file("gone"), L""},
                                   {L"unmounted", dir.file("unmounted"), L""},
                                   {L"proc", "/proc", L""}};
    // Mount points are listed by share name, here in another letter case than the shares
    // themselves. /proc is a mounted file system and passes the check, while the scratch folder
    // "unmounted" is a plain folder and does not.
    data.details[L"FILER"].mountPoints = {L"UNMOUNTED", L"PROC"};
    std::shared_ptr<PlatformShareTable> previous =
        PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(data));

    // The rows on the live share tell two kinds of missing apart: with the folder there, only the
    // file is not found; with a folder of the way missing, or a file standing where a folder
    // should be (a.pdf\x), the path is not found. On a dead share both kinds must turn into
    // ERROR_BAD_NETPATH.
    struct Case {
        const wchar_t* path;
        DWORD error;  // 0: the attributes are read
    } cases[] = {
        {L"\\\\FILER\\up\\job\\a.pdf", 0},
        {L"\\\\FILER\\up\\job\\missing.pdf", ERROR_FILE_NOT_FOUND},
        {L"\\\\FILER\\up\\nojob\\missing.pdf", ERROR_PATH_NOT_FOUND},
        {L"\\\\FILER\\up\\JOB\\A.PDF", 0},
        {L"\\\\FILER\\up\\JOB\\missing.pdf", ERROR_FILE_NOT_FOUND},
        {L"\\\\FILER\\up\\job\\a.pdf\\x", ERROR_PATH_NOT_FOUND},
        {L"\\\\FILER\\up\\job\\a.pdf\\x\\y", ERROR_PATH_NOT_FOUND},
        {L"\\\\FILER\\gone\\job\\a.pdf", ERROR_BAD_NETPATH},
        {L"\\\\FILER\\gone\\job", ERROR_BAD_NETPATH},
        {L"\\\\FILER\\gone", ERROR_BAD_NETPATH},
        {L"\\\\FILER\\unmounted\\job\\a.pdf", ERROR_BAD_NETPATH},
        {L"\\\\FILER\\unmounted\\job\\b.pdf", ERROR_BAD_NETPATH},
        {L"\\\\FILER\\proc\\version", 0},
    };
    for (const Case& c : cases) {
        // Cleared first, so that a code left by the case before cannot pass for this one's.
        SetLastError(0);
        DWORD attributes = GetFileAttributesW(c.path);
        EXPECT_EQ(attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0u, c.error) << c.path;
    }
    // The volume of a share's root, as a disk medium's free space is asked.
    for (const Case& c : {Case{L"\\\\FILER\\up\\", 0}, Case{L"\\\\FILER\\gone\\", ERROR_BAD_NETPATH},
                          Case{L"\\\\FILER\\unmounted\\", ERROR_BAD_NETPATH}}) {
        // Both free-space calls are asked for the same root, because a caller may use either; they
        // have to agree on whether the share can be reached. The numbers themselves are not
        // compared.
        DWORD sectors = 0, bytes = 0, free = 0, total = 0;
        SetLastError(0);
        const BOOL answered = GetDiskFreeSpaceW(c.path, &sectors, &bytes, &free, &total);
        EXPECT_EQ(answered ? 0u : GetLastError(), c.error) << c.path;
        ULARGE_INTEGER available;
        SetLastError(0);
        EXPECT_EQ(GetDiskFreeSpaceExW(c.path, &available, nullptr, nullptr) ? 0u : GetLastError(), c.error) << c.path;
    }
    HANDLE file = CreateFileW(L"\\\\FILER\\unmounted\\job\\a.pdf", GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_NETPATH));
    // Deletion is where the difference matters most: the file below the mount point exists, yet it
    // is not the share's file, so the call must fail and the Linux look afterwards must still find
    // it.
    EXPECT_FALSE(DeleteFileW(L"\\\\FILER\\unmounted\\job\\a.pdf"));
    EXPECT_TRUE(std::filesystem::exists(dir.file("unmounted/job/a.pdf"))) << "nothing below the mount point is touched";
    PlatformSetShareTable(previous);
}

// Two files whose names differ only in letter case are asked for by a third spelling. Opening,
// deleting and finding must all answer ERROR_CANT_RESOLVE_FILENAME instead of picking one, since a
// deletion that picked could remove the wrong file.
TEST_F(ShareFixture, NamesThatDifferOnlyInCaseAreNeverGuessed)
{
    WriteFile(Share("/Case.txt"), "one");
    WriteFile(Share("/CASE.TXT"), "two");
    EXPECT_EQ(Open(Unc(L"\\case.txt"), GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));
    EXPECT_FALSE(DeleteFileW(Unc(L"\\case.TXT").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));
    WIN32_FIND_DATAW data;
    EXPECT_EQ(FindFirstFileW(Unc(L"\\case.txt").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));
    // Whoever looks the case up while the exact name is there gets that name.
    for (const char* exact : {"Case.txt", "CASE.TXT"}) {
        PlatformMappedPath mapped;
        // The mapping and the search for the letter case are called here as two separate steps.
        // With the exact name on disk the second step has to leave the path as written, although a
        // twin in another case lies beside it, and must not report the parent folder as missing.
        ASSERT_EQ(PlatformMapPathAsWritten(Unc(L"\\" + PlatformUtf8ToWide(exact)).c_str(), mapped), 0u);
        EXPECT_EQ(PlatformResolvePathCase(mapped), 0u);
        EXPECT_EQ(mapped.path, Share(std::string("/") + exact));
        EXPECT_FALSE(mapped.parentMissing);
    }
    // The exact spelling still works while both files exist, and it takes Case.txt only. That
    // leaves CASE.TXT as the single match, so the same "\case.txt" that was ambiguous above can be
    // deleted at the end.
    EXPECT_TRUE(DeleteFileW(Unc(L"\\Case.txt").c_str()));
    EXPECT_EQ(ReadFile(Share("/CASE.TXT")), "two");
    // With one left the name is found again.
    EXPECT_TRUE(DeleteFileW(Unc(L"\\case.txt").c_str()));
}

// Checks the text of full paths, which need not exist. Where the mapping refuses a path that
// climbs above its root, this form stops at the root: "C:\..\..\x" becomes "C:\x" and
// "\\srv\share\..\..\x" becomes "\\srv\share\x". A separator at the end is kept, and "\\?\" and
// "\\.\" paths pass through unchanged.
TEST(Win32Path, FullPathTextFollowsWindows)
{
    // Relative names are completed from the current folder, so the expectation for "rel\f" is
    // built from it at run time.
    std::wstring cwd = PlatformWindowsFormOfLinuxPath(std::filesystem::current_path().string());
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"C:\\a\\b.txt", L"C:\\a\\b.txt"},
        {L"c:/a//b\\", L"c:\\a\\b\\"},
        {L"C:\\a\\.\\b\\..\\c", L"C:\\a\\c"},
        {L"C:\\..\\..\\x", L"C:\\x"},
        {L"C:", L"C:\\"},
        {L"C:rel", L"C:\\rel"},
        {L"\\\\srv\\share", L"\\\\srv\\share"},
        {L"\\\\srv\\share\\", L"\\\\srv\\share\\"},
        {L"\\\\srv\\share\\..\\..\\x", L"\\\\srv\\share\\x"},
        {L"\\\\srv", L"\\\\srv"},
        {L"/tmp/x/../y", L"\\tmp\\y"},
        {L"\\", L"\\"},
        {L"rel\\f", cwd + L"\\rel\\f"},
        {L"\\\\?\\C:\\a\\..", L"\\\\?\\C:\\a\\.."},
        {L"\\\\.\\Tape0", L"\\\\.\\Tape0"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(PlatformFullPathText(input), expected) << PlatformWideToUtf8(input);
    }
    // The return value counts characters and has two meanings. "C:\dir\name.ext" has 15, returned
    // without the terminating zero when it fits; with room for only 5 the call returns 16, the
    // size needed with the zero. The file part points at "name.ext" inside the buffer and is null
    // for a path that ends in a separator.
    WCHAR buffer[MAX_PATH];
    LPWSTR filePart = nullptr;
    EXPECT_EQ(GetFullPathNameW(L"C:\\dir\\name.ext", MAX_PATH, buffer, &filePart), 15u);
    EXPECT_STREQ(filePart, L"name.ext");
    EXPECT_EQ(GetFullPathNameW(L"C:\\dir\\", MAX_PATH, buffer, &filePart), 7u);
    EXPECT_EQ(filePart, nullptr);
    EXPECT_EQ(GetFullPathNameW(L"C:\\dir\\name.ext", 5, buffer, &filePart), 16u);
}

// Follows each attribute to the place it is kept: read-only in the write permissions, hidden in a
// leading dot or in the extended attribute, the rest in the extended attribute, and directory and
// reparse point in the kind of entry. Later steps build on the state the earlier ones left in
// f.txt.
TEST_F(ShareFixture, AttributesLiveInPermissionsNamesAndAnExtendedAttribute)
{
    WriteFile(Share("/f.txt"), "x");
    WriteFile(Share("/.dot"), "x");
    std::filesystem::create_directories(Share("/dir"));
    std::filesystem::create_directories(m_dir.file("outside"));
    ASSERT_EQ(::symlink(m_dir.file("outside").c_str(), Share("/link").c_str()), 0);
    ASSERT_EQ(::symlink(Share("/f.txt").c_str(), Share("/filelink").c_str()), 0);

    // A file that has no stored attributes answers ARCHIVE. A name starting with a dot adds HIDDEN
    // to that, again without anything stored.
    EXPECT_EQ(GetFileAttributesW(Unc(L"\\f.txt").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesW(Unc(L"\\.dot").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesW(Unc(L"\\dir").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    // A link is reported as a link and not as its target: the one to a folder adds DIRECTORY, the
    // one to a file answers REPARSE_POINT alone, without the ARCHIVE its target would show.
    EXPECT_EQ(GetFileAttributesW(Unc(L"\\link").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    EXPECT_EQ(GetFileAttributesW(Unc(L"\\filelink").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT));
    EXPECT_EQ(GetFileAttributesW(Unc(L"").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    // The two misses differ: the last name missing in an existing folder is ERROR_FILE_NOT_FOUND,
    // a missing folder on the way is ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(GetFileAttributesW(Unc(L"\\missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(Unc(L"\\missing\\f").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    std::wstring file = Unc(L"\\f.txt");
    // Setting replaces the whole set instead of adding to it: ARCHIVE, which the file answered
    // before, is not among the flags given and is gone from the next answer.
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                     FILE_ATTRIBUTE_SYSTEM));
    EXPECT_EQ(GetFileAttributesW(file.c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    struct stat st;
    ASSERT_EQ(::stat(Share("/f.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    char stored[32] = {};
    // One byte of the zeroed buffer is held back from the read, so the text always ends in a zero
    // and can be compared as a string.
    ASSERT_GT(::getxattr(Share("/f.txt").c_str(), "user.velmo.dosattrib", stored, sizeof(stored) - 1), 0);
    // The stored number is hidden (2) plus system (4), 6 in all. Read-only, which was set in the
    // same call, is missing from it because the permission bits already carry it.
    EXPECT_STREQ(stored, "0x00000006");

    // NORMAL clears everything: the answer afterwards is NORMAL itself and not the ARCHIVE of a
    // file with nothing stored, so an empty set is remembered too. The owner's write permission
    // comes back with it.
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(file.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    ASSERT_EQ(::stat(Share("/f.txt").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    // A hidden name stays hidden; a folder keeps read-only beside its bits.
    ASSERT_TRUE(SetFileAttributesW(Unc(L"\\.dot").c_str(), 0));
    EXPECT_NE(GetFileAttributesW(Unc(L"\\.dot").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    ASSERT_TRUE(SetFileAttributesW(Unc(L"\\dir").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesW(Unc(L"\\dir").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    // A read-only folder is refused removal although it is empty; the attribute set just above is
    // the only thing in the way.
    EXPECT_FALSE(RemoveDirectoryW(Unc(L"\\dir").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // Encrypted (a file another system encrypted) is reported where it is
    // stored; setting attributes neither sets nor clears it.
    WriteFile(Share("/sealed"), "x");
    // 0x4020 is ENCRYPTED (0x4000) plus ARCHIVE (0x20), written here in a shorter form than the
    // one the calls store and without a terminating zero, so reading has to accept both.
    ASSERT_EQ(::setxattr(Share("/sealed").c_str(), "user.velmo.dosattrib", "0x4020", 6, 0), 0);
    EXPECT_EQ(GetFileAttributesW(Unc(L"\\sealed").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_ARCHIVE));
    // ARCHIVE is replaced by HIDDEN as usual, but ENCRYPTED survives although the caller did not
    // name it. The next call shows the other half of the rule: asking for ENCRYPTED on a file
    // without it adds nothing.
    ASSERT_TRUE(SetFileAttributesW(Unc(L"\\sealed").c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesW(Unc(L"\\sealed").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_ENCRYPTED));
    EXPECT_EQ(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_ENCRYPTED, 0u);
}

// A link has to be removable like any other name, with what it leads to left alone. The first half
// checks the refusals, each with its own code, and the second half removes one link to a folder
// and one to a file.
TEST_F(ShareFixture, RemovingNamesNeverReachesALinksTarget)
{
    std::filesystem::create_directories(m_dir.file("outside"));
    WriteFile(m_dir.file("outside/keep.txt"), "keep");
    ASSERT_EQ(::symlink(m_dir.file("outside").c_str(), Share("/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink(m_dir.file("outside/keep.txt").c_str(), Share("/filelink").c_str()), 0);
    std::filesystem::create_directories(Share("/full"));
    WriteFile(Share("/full/f"), "x");
    WriteFile(Share("/ro"), "x");
    ::chmod(Share("/ro").c_str(), 0444);

    EXPECT_FALSE(RemoveDirectoryW(Unc(L"\\full").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    // Each call keeps to its own kind: DeleteFileW refuses a folder with ERROR_ACCESS_DENIED, and
    // RemoveDirectoryW refuses a link to a file with ERROR_DIRECTORY. The read-only file is
    // refused through its missing write permission.
    EXPECT_FALSE(DeleteFileW(Unc(L"\\full").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileW(Unc(L"\\ro").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The root of a share cannot be removed through the share.
    EXPECT_FALSE(RemoveDirectoryW(Unc(L"").c_str()));
    EXPECT_FALSE(RemoveDirectoryW(Unc(L"\\filelink").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));

    // A link to a folder counts as a directory, so RemoveDirectoryW takes it. The target folder
    // holds a file, so a removal that followed the link would fail with ERROR_DIR_NOT_EMPTY.
    EXPECT_TRUE(RemoveDirectoryW(Unc(L"\\dirlink").c_str()));
    EXPECT_TRUE(DeleteFileW(Unc(L"\\filelink").c_str()));
    // symlink_status looks at the name itself. A plain exists() follows links, and a link left
    // behind with its target gone would then count as removed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Share("/dirlink"))));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Share("/filelink"))));
    EXPECT_EQ(ReadFile(m_dir.file("outside/keep.txt")), "keep");
}

// A test aid makes the removal of one folder fail a set number of times. The test shows that the
// count belongs to the folder and not to the spelling or to the call that reaches it.
TEST_F(ShareFixture, AnArmedRemovalFaultFailsThatFolderOnlyAsOftenAsAsked)
{
    std::filesystem::create_directories(Share("/job/stuck"));
    std::filesystem::create_directories(Share("/job/other"));
    std::filesystem::create_directories(Share("/inner"));
    // Armed for two failures. The removal of "other" uses none of them, the one by path in another
    // letter case uses the first, the one through the open parent the second, and the third
    // attempt removes the folder.
    ASSERT_TRUE(PlatformFailRemoveDirectory(Unc(L"\\job\\stuck").c_str(), ERROR_ACCESS_DENIED, 2));
    EXPECT_TRUE(RemoveDirectoryW(Unc(L"\\job\\other").c_str()));
    // The same folder named otherwise, then through its open parent.
    EXPECT_FALSE(RemoveDirectoryW(Unc(L"\\JOB\\STUCK").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    HANDLE job = Open(Unc(L"\\job"), 0, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(job, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(PlatformRemoveDirectoryAt(job, L"stuck"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(std::filesystem::exists(Share("/job/stuck")));
    EXPECT_TRUE(PlatformRemoveDirectoryAt(job, L"stuck"));
    CloseHandle(job);

    ASSERT_TRUE(PlatformFailRemoveDirectory(Unc(L"\\inner").c_str(), ERROR_SHARING_VIOLATION, 5));
    // Arming again replaces what was armed: error 0 with count 0 cancels the five failures set one
    // line earlier, so the folder can be removed at the first attempt.
    ASSERT_TRUE(PlatformFailRemoveDirectory(Unc(L"\\inner").c_str(), 0, 0));  // disarmed
    EXPECT_TRUE(RemoveDirectoryW(Unc(L"\\inner").c_str()));
    // The folder has just been removed, and a fault can be armed only for a folder that exists.
    EXPECT_FALSE(PlatformFailRemoveDirectory(Unc(L"\\inner").c_str(), ERROR_ACCESS_DENIED, 1));
}

// Two names swap what they hold, a link as a link, and swap back; a name
// that holds nothing swaps with nothing. An armed rename fault fails the
// renames and swaps that give its name a new entry, by path or in an open
// folder, as often as asked, and changes nothing. A name is removed as a
// rename over it would remove it.
TEST_F(ShareFixture, NamesSwapWhatTheyHoldAndAnArmedRenameFaultFailsThatNameOnly)
{
    // The start for the swaps: new and old hold their own names as text, and link leads to a file
    // outside the share, so the content read later tells which entry lies under which name.
    std::filesystem::create_directories(Share("/job"));
    std::filesystem::create_directories(m_dir.file("outside"));
    WriteFile(Share("/job/new"), "new");
    WriteFile(Share("/job/old"), "old");
    WriteFile(m_dir.file("outside/f"), "outside");
    ASSERT_EQ(::symlink(m_dir.file("outside/f").c_str(), Share("/job/link").c_str()), 0);
    HANDLE job = Open(Unc(L"\\job"), 0, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(job, INVALID_HANDLE_VALUE);

    // With a folder handle the names are single names in that folder; with a null handle further
    // down they are full paths. The second call undoes the first, so old holds "old" and new holds
    // "new" again before the link comes into play.
    EXPECT_TRUE(PlatformExchangeNamesAt(job, L"new", L"old"));
    EXPECT_EQ(ReadFile(Share("/job/old")), "new");
    EXPECT_EQ(ReadFile(Share("/job/new")), "old");
    EXPECT_TRUE(PlatformExchangeNamesAt(nullptr, Unc(L"\\job\\new").c_str(), Unc(L"\\job\\old").c_str()));
    EXPECT_EQ(ReadFile(Share("/job/old")), "old");
    // After this swap the name new is the link and the name link is the plain file holding "new".
    // The names stay this way for the rest of the test, which is why later checks read "new" from
    // link.
    EXPECT_TRUE(PlatformExchangeNamesAt(job, L"new", L"link"));
    EXPECT_TRUE(std::filesystem::is_symlink(Share("/job/new")));
    EXPECT_EQ(ReadFile(Share("/job/link")), "new");
    EXPECT_EQ(ReadFile(m_dir.file("outside/f")), "outside");
    EXPECT_FALSE(PlatformExchangeNamesAt(job, L"link", L"none"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ReadFile(Share("/job/link")), "new");

    // The three ways a name can get a new entry. Each one, if it went through, would put what link
    // holds under the name old.
    struct Rename {
        const char* how;
        std::function<BOOL()> call;
    };
    const Rename renames[] = {
        {"a path's rename", [this] {
             return MoveFileExW(Unc(L"\\job\\link").c_str(), Unc(L"\\job\\old").c_str(), MOVEFILE_REPLACE_EXISTING);
         }},
        {"a rename in the open folder", [job] { return PlatformMoveFileAt(job, L"link", L"old", MOVEFILE_REPLACE_EXISTING); }},
        {"a swap", [job] { return PlatformExchangeNamesAt(job, L"link", L"old"); }},
    };
    // Each round leaves the folder as it found it: link is renamed away and back, and the call
    // under test fails without a change. So the same two content checks hold for all three ways.
    for (const Rename& r : renames) {
        SCOPED_TRACE(r.how);
        // Armed for a single failure, with the folder spelled in another letter case. The two
        // renames of link that come first must not use it up, since neither gives old a new entry.
        ASSERT_TRUE(PlatformFailRenameTo(Unc(L"\\JOB\\old").c_str(), ERROR_ACCESS_DENIED, 1));
        // Another name of the folder is renamed as ever.
        EXPECT_TRUE(PlatformMoveFileAt(job, L"link", L"moved", 0));
        EXPECT_TRUE(PlatformMoveFileAt(job, L"moved", L"link", 0));
        EXPECT_FALSE(r.call());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(ReadFile(Share("/job/old")), "old");
        EXPECT_EQ(ReadFile(Share("/job/link")), "new");
    }
    ASSERT_TRUE(PlatformFailRenameTo(Unc(L"\\job\\old").c_str(), ERROR_ACCESS_DENIED, 5));
    ASSERT_TRUE(PlatformFailRenameTo(Unc(L"\\job\\old").c_str(), 0, 0));  // disarmed
    EXPECT_TRUE(PlatformMoveFileAt(job, L"link", L"old", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadFile(Share("/job/old")), "new");
    // A name whose folder does not exist cannot be armed.
    EXPECT_FALSE(PlatformFailRenameTo(Unc(L"\\job\\missing\\old").c_str(), ERROR_ACCESS_DENIED, 1));

    // A name goes as a rename over it would take it: a read-only file, one
    // held open without sharing its deletion, a link as a link; a folder
    // stays.
    WriteFile(Share("/job/locked"), "locked");
    ASSERT_TRUE(SetFileAttributesW(Unc(L"\\job\\locked").c_str(), FILE_ATTRIBUTE_READONLY));
    // This handle does not share deletion, so the ordinary deletion is refused while it is open.
    // PlatformRemoveNameAt goes by the rule for a name that is renamed over and removes it all the
    // same.
    HANDLE held = Open(Unc(L"\\job\\old"), GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(PlatformDeleteFileAt(job, L"old"));
    EXPECT_TRUE(PlatformRemoveNameAt(job, L"old"));
    CloseHandle(held);
    EXPECT_TRUE(PlatformRemoveNameAt(nullptr, Unc(L"\\job\\locked").c_str()));
    EXPECT_TRUE(PlatformRemoveNameAt(job, L"new"));  // the link
    EXPECT_EQ(ReadFile(m_dir.file("outside/f")), "outside");
    std::filesystem::create_directories(Share("/job/folder"));
    // A folder is the one kind of entry refused here, with the code DeleteFileW gives. The name
    // old, removed above, is now simply not found, and the listing at the end shows that nothing
    // was left under a temporary name.
    EXPECT_FALSE(PlatformRemoveNameAt(job, L"folder"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(PlatformRemoveNameAt(job, L"old"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(List(Unc(L"\\job\\*")), (std::vector<std::wstring>{L".", L"..", L"folder"}));
    CloseHandle(job);
}

// Runs through the creation dispositions and checks the last error after success as well, because
// callers learn from ERROR_ALREADY_EXISTS whether an open found a file or made one.
TEST_F(ShareFixture, CreateFileHonoursDispositionsAndReadOnly)
{
    WriteFile(Share("/old"), "old content");
    WriteFile(Share("/ro"), "ro");
    ::chmod(Share("/ro").c_str(), 0444);
    struct Case {
        std::wstring path;
        DWORD access;
        DWORD disposition;
        bool opens;
        DWORD error;
    };
    // The rows share their files, so a refused row must leave them alone: old has to exist for its
    // later rows, and new must not exist before the last one. Overwriting the read-only file is
    // refused even when only GENERIC_READ is asked, because CREATE_ALWAYS itself would change it.
    // A folder without backup semantics is refused as access denied.
    const Case cases[] = {
        {Unc(L"\\old"), GENERIC_WRITE, CREATE_NEW, false, ERROR_FILE_EXISTS},
        {Unc(L"\\none"), GENERIC_READ, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND},
        {Unc(L"\\none"), GENERIC_WRITE, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND},
        {Unc(L"\\nodir\\f"), GENERIC_WRITE, CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND},
        {Unc(L"\\old\\f"), GENERIC_READ, OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND},
        {Unc(L"\\ro"), GENERIC_WRITE, OPEN_EXISTING, false, ERROR_ACCESS_DENIED},
        {Unc(L"\\ro"), GENERIC_READ, CREATE_ALWAYS, false, ERROR_ACCESS_DENIED},
        {Unc(L"\\ro"), GENERIC_READ, OPEN_EXISTING, true, ERROR_SUCCESS},
        {Unc(L"\\a*b"), GENERIC_WRITE, CREATE_NEW, false, ERROR_INVALID_NAME},
        {Unc(L""), GENERIC_READ, OPEN_EXISTING, false, ERROR_ACCESS_DENIED},
        {Unc(L"\\old"), GENERIC_READ, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS},
        {Unc(L"\\new"), GENERIC_WRITE, OPEN_ALWAYS, true, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        HANDLE file = Open(c.path, c.access, FILE_SHARE_READ, c.disposition);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << PlatformWideToUtf8(c.path);
        EXPECT_EQ(GetLastError(), c.error) << PlatformWideToUtf8(c.path);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        }
    }
    // Overwriting an existing file succeeds and still sets ERROR_ALREADY_EXISTS. The file is empty
    // from the open on, before anything is written.
    HANDLE again = Open(Unc(L"\\old"), GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(GetFileSize(again, nullptr), 0u);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(again, "new", 3, &written, nullptr));
    char buffer[4];
    DWORD got = 0;
    // The handle was opened for writing only, so reading through it is refused by the handle's own
    // access and not by the file's permissions.
    EXPECT_FALSE(ReadFile(again, buffer, 3, &got, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(again);
    EXPECT_EQ(ReadFile(Share("/old")), "new");

    // Overwriting marks the file written, an empty one as much as one with
    // content (its emptying changes nothing else).
    for (const char* content : {"", "eleven char"}) {
        WriteFile(Share("/stale"), content);
        // Both times are set far back, so the open leaves a visible trace. The write time must
        // have moved on by more than the 86400 seconds allowed for below, and the access time must
        // still be exactly the one set here.
        const struct timespec past[2] = {{946684800, 0}, {946684800, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Share("/stale").c_str(), past, 0), 0);
        HANDLE overwritten = Open(Unc(L"\\stale"), GENERIC_WRITE, 0, CREATE_ALWAYS);
        ASSERT_NE(overwritten, INVALID_HANDLE_VALUE) << content;
        EXPECT_EQ(GetFileSize(overwritten, nullptr), 0u) << content;
        CloseHandle(overwritten);
        struct stat st;
        ASSERT_EQ(::stat(Share("/stale").c_str(), &st), 0);
        EXPECT_GT(st.st_mtim.tv_sec, 946684800 + 86400) << content;
        EXPECT_EQ(st.st_atim.tv_sec, 946684800) << content;
    }

    // Folders open only for backup semantics.
    HANDLE folder = Open(Unc(L""), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    // A folder opened this way can be asked like a file. It answers the directory attribute and
    // size 0, whatever size Linux keeps for the folder itself.
    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_TRUE(GetFileInformationByHandle(folder, &info));
    EXPECT_NE(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(info.nFileSizeLow, 0u);
    CloseHandle(folder);

    // A new file gets the attributes given with it.
    HANDLE hidden = Open(Unc(L"\\h"), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    ASSERT_NE(hidden, INVALID_HANDLE_VALUE);
    // The file was created read-only, yet the handle that created it may write: access is settled
    // at the open. ARCHIVE comes on top of the two attributes given.
    EXPECT_TRUE(WriteFile(hidden, "h", 1, &written, nullptr));
    CloseHandle(hidden);
    EXPECT_EQ(GetFileAttributesW(Unc(L"\\h").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
}

// Opens the same file twice with various accesses and share modes. The second open must fit both
// ways: its access has to be allowed by the first handle's share mode, and the first handle's
// access by its own.
TEST_F(ShareFixture, ShareModesHoldBetweenHandles)
{
    WriteFile(Share("/f"), "data");
    std::wstring path = Unc(L"\\f");
    // The first two values describe the handle already open, the next two the one that is tried
    // against it.
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    };
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE;
    // In the second row the first handle shares only reading, so a writer is refused; in the third
    // the newcomer shares nothing and is refused because of the reader already there. An access of
    // 0 takes no part and opens even with a share mode of 0.
    const Case cases[] = {
        {R, FILE_SHARE_READ, R, FILE_SHARE_READ, true},
        {R, FILE_SHARE_READ, W, FILE_SHARE_READ, false},
        {R, FILE_SHARE_READ, R, 0, false},
        {R, FILE_SHARE_READ | FILE_SHARE_WRITE, W, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {W, 0, R, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {W, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, R | W, 0, false},
        {R, FILE_SHARE_READ, 0, 0, true},
        {R, FILE_SHARE_READ, DELETE, FILE_SHARE_READ, false},
        {R, FILE_SHARE_READ | FILE_SHARE_DELETE, DELETE, FILE_SHARE_READ, true},
    };
    for (const Case& c : cases) {
        HANDLE first = Open(path, c.firstAccess, c.firstShare);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = Open(path, c.secondAccess, c.secondShare);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens)
            << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/" << c.secondShare;
        if (second != INVALID_HANDLE_VALUE) {
            CloseHandle(second);
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
        CloseHandle(first);
    }

    // Deleting by name counts as an open for deletion, so a holder that shares only reading blocks
    // it.
    HANDLE holder = Open(path, R, FILE_SHARE_READ);
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(CopyFileW(Unc(L"\\other").c_str(), path.c_str(), FALSE));
    CloseHandle(holder);
    // With deletion shared, the name goes while the handle is still open; the holder closes
    // afterwards as usual.
    holder = Open(path, R, FILE_SHARE_READ | FILE_SHARE_DELETE);
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    CloseHandle(holder);
}

// A duplicate is a second handle to the same open and not a second open, so it is not checked
// against the original's share mode. The share mode stays in force until both are closed.
TEST_F(ShareFixture, ADuplicatedFileHandleSharesTheOpenFileAndHoldsItsShareModesUntilTheLastCloses)
{
    WriteFile(Share("/f"), "");
    const std::wstring path = Unc(L"\\f");
    HANDLE original = Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
    ASSERT_NE(original, INVALID_HANDLE_VALUE);
    HANDLE copy = nullptr;
    // DUPLICATE_SAME_ACCESS copies the access of the original, so the 0 passed as wanted access is
    // ignored. Further down the flag is left out and GENERIC_READ makes a copy that may do less
    // than its original.
    ASSERT_TRUE(
        DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(copy, "shared", 6, &done, nullptr));
    EXPECT_EQ(ReadFile(Share("/f")), "shared");
    HANDLE reader = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &reader, GENERIC_READ, FALSE, 0));
    EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(reader);

    // The copy alone still keeps others from writing; after it nothing does.
    CloseHandle(original);
    // The original shared only reading and is closed by now. The newcomer asks to write and is
    // refused, so the restriction has lived on in the copy; after the copy closes the same open
    // succeeds.
    EXPECT_EQ(Open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(copy);
    HANDLE writer = Open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    CloseHandle(writer);

    // Whose last handle deletes the name is not decided by copies.
    HANDLE temporary =
        Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(temporary, INVALID_HANDLE_VALUE);
    // A handle that deletes its file on closing cannot be duplicated, and the code is
    // ERROR_NOT_SUPPORTED. Only the handle called temporary is left to close.
    EXPECT_FALSE(
        DuplicateHandle(GetCurrentProcess(), temporary, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    CloseHandle(temporary);
}

// Attributes set through a handle must reach the file that was opened, and not whatever has its
// old name by now. The rename is done with a plain Linux call, so the file calls under test are
// not told of it.
TEST_F(ShareFixture, AttributesSetThroughAHandleReachItsFileWhateverBecameOfItsName)
{
    WriteFile(Share("/f.txt"), "x");
    std::filesystem::create_directories(Share("/dir"));
    HANDLE file = Open(Unc(L"\\f.txt"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE);
    HANDLE folder = Open(Unc(L"\\dir"), GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    std::filesystem::rename(Share("/f.txt"), Share("/moved.txt"));
    // A second file takes the old name. If the attributes were set by the remembered path, this
    // file would become read-only and hidden, and the check of f.txt below would show it.
    WriteFile(Share("/f.txt"), "another file");

    EXPECT_TRUE(PlatformSetFileAttributesByHandle(file, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(PlatformSetFileAttributesByHandle(folder, FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesW(Unc(L"\\moved.txt").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesW(Unc(L"\\f.txt").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesW(Unc(L"\\dir").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    // The handle still writes what it opened for writing.
    DWORD done = 0;
    // The file became read-only two steps earlier, but a handle opened for writing goes on
    // writing. The single byte lands at the start, over the "x" the file began with.
    EXPECT_TRUE(WriteFile(file, "y", 1, &done, nullptr));
    EXPECT_TRUE(PlatformSetFileAttributesByHandle(file, FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(Unc(L"\\moved.txt").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    CloseHandle(file);
    CloseHandle(folder);
    EXPECT_EQ(ReadFile(Share("/moved.txt")), "y");
}

// A helper program run as another process holds the file. The open here offers to share reading
// and writing and is still refused, so it is the other process's hold that decides.
TEST_F(ShareFixture, AnotherProcessHoldingAFileKeepsItBusyUntilItCloses)
{
    WriteFile(Share("/busy"), "data");
    testsupport::HeldFile held(WIN32_FILE_PROBE, Share("/busy"));
    // Without this the refusals below would say nothing about the hold. Release ends it and
    // answers 0, which the test expects before it tries to open the file again.
    ASSERT_TRUE(held.Held());
    EXPECT_EQ(Open(Unc(L"\\busy"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileW(Unc(L"\\busy").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(held.Release(), 0);
    HANDLE file = Open(Unc(L"\\busy"), GENERIC_READ, FILE_SHARE_READ);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
}

// An open with access 0 is enough to have the file deleted at its close. The name has to stay
// visible until then, which is why it is looked up once before CloseHandle and once after.
TEST_F(ShareFixture, DeleteOnCloseRemovesTheNameWhenTheHandleCloses)
{
    WriteFile(Share("/temp"), "t");
    HANDLE file = Open(Unc(L"\\temp"), 0, FILE_SHARE_DELETE, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(std::filesystem::exists(Share("/temp")));
    CloseHandle(file);
    EXPECT_FALSE(std::filesystem::exists(Share("/temp")));
}

// Compares patterns with names without any file. The rows hold the rules that differ from a Unix
// shell: "*.*" also matches a name without a dot, "*." matches only names without one, and "x.*"
// matches plain "x".
TEST(Win32Find, WildcardsFollowWindows)
{
    struct Case {
        const wchar_t* pattern;
        const wchar_t* name;
        bool matches;
    };
    // "a*b*c" against "aXbYbc" needs the second star to stretch: the first covers X up to the
    // first b, and the second must take "Yb" so that the final c still fits. A matcher that
    // stopped at the nearest b would miss it.
    const Case cases[] = {
        {L"*", L"anything", true},       {L"*.*", L"noextension", true}, {L"*.txt", L"A.TXT", true},
        {L"*.txt", L"a.txt.bak", false}, {L"a?c", L"abc", true},         {L"a?c", L"ac", false},
        {L"*.", L"README", true},        {L"*.", L"a.b", false},         {L"x.*", L"x", true},
        {L"*b*", L"abc", true},          {L"a*b*c", L"aXbYbc", true},    {L"A*Z", L"abz", true},
        {L"report", L"REPORT", true},    {L"report", L"reports", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlatformWildcardMatch(c.pattern, c.name), c.matches)
            << PlatformWideToUtf8(c.pattern) << " ~ " << PlatformWideToUtf8(c.name);
    }
}

// Checks which names a listing answers and in which order, whatever order Linux reads the folder
// in.
TEST_F(ShareFixture, ListingsComeInNtfsOrderWithDotsFirst)
{
    std::filesystem::create_directories(Share("/d"));
    for (const char* name : {"b.txt", "A.txt", "c.doc", "._b.txt"}) {
        WriteFile(Share(std::string("/d/") + name).c_str(), "x");
    }
    std::filesystem::create_directories(Share("/d/Sub"));
    std::vector<std::wstring> all = List(Unc(L"\\D\\*"));
    // Letters are ordered without regard to case, so Sub comes after c.doc; by plain character
    // codes the capital S would come before the small b. The dot of "._b.txt" sorts before the
    // letters.
    EXPECT_EQ(all, (std::vector<std::wstring>{L".", L"..", L"._b.txt", L"A.txt", L"b.txt", L"c.doc", L"Sub"}));
    EXPECT_EQ(List(Unc(L"\\d\\*.TXT")), (std::vector<std::wstring>{L"._b.txt", L"A.txt", L"b.txt"}));
    EXPECT_EQ(List(Unc(L"\\d\\a.txt")), (std::vector<std::wstring>{L"A.txt"}));
    // A share root is a folder with dots too; the Linux root has none.
    EXPECT_EQ(List(Unc(L"\\*")), (std::vector<std::wstring>{L".", L"..", L"d"}));
    EXPECT_NE(List(L"/*").front(), L".");

    DWORD error = 0;
    // Four ways to find nothing. A pattern without a match is ERROR_FILE_NOT_FOUND and a missing
    // folder is ERROR_PATH_NOT_FOUND. The bare share root and a path ending in a separator hold no
    // name to look for and also answer ERROR_FILE_NOT_FOUND.
    EXPECT_TRUE(List(Unc(L"\\d\\*.none"), &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(List(Unc(L"\\nodir\\*"), &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(List(Unc(L""), &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(List(Unc(L"\\d\\"), &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // An entry removed after the listing was taken is passed over.
    WIN32_FIND_DATAW data;
    // The first call answers "._b.txt", and A.txt would be next. It is removed in between, so the
    // next call has to go on to b.txt instead of answering a name that is gone or ending early.
    HANDLE find = FindFirstFileW(Unc(L"\\d\\*.txt").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::filesystem::remove(Share("/d/A.txt"));
    ASSERT_TRUE(FindNextFileW(find, &data));
    EXPECT_STREQ(data.cFileName, L"b.txt");
    EXPECT_FALSE(FindNextFileW(find, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(find));
    // A find handle is spent by its first FindClose, and a second one must report failure.
    EXPECT_FALSE(FindClose(find));
}

// A copy has to carry everything that belongs to the file: the bytes, the permission bits, the
// times and the extended attributes, both the one that holds the Windows attributes and one the
// file calls know nothing of.
TEST_F(ShareFixture, CopyCarriesDataTimesModeAndExtendedAttributes)
{
    std::string source = Share("/src.bin");
    std::string data(300000, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        // Fills the data with a running pattern: byte 1 is 7, byte 2 is 14, and byte 37 is 259,
        // which is kept as 3. The text repeats every 256 bytes, so content shifted by a smaller
        // amount would not compare equal.
        data[i] = static_cast<char>(i * 7);
    }
    WriteFile(source, data);
    ::chmod(source.c_str(), 0640);
    ASSERT_TRUE(SetFileAttributesW(Unc(L"\\src.bin").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_EQ(::setxattr(source.c_str(), "user.finder", "info", 4, 0), 0);
    // The first entry is the access time and the second the write time. Both fractions are
    // multiples of 100 nanoseconds, the step of a FILETIME, so they come through unrounded even if
    // a copy passes them through that form.
    struct timespec times[2] = {{1000000000, 123456700}, {1200000000, 987654300}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

    // The last argument asks to fail if the target exists. There is none yet, so the copy goes
    // through here; the same call is refused later, once the target is in place.
    ASSERT_TRUE(CopyFileW(Unc(L"\\SRC.bin").c_str(), L"X:\\copy.bin", TRUE));
    std::string target = m_dir.file("x/copy.bin");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 987654300);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(ReadFile(target), data);
    char value[16] = {};
    EXPECT_EQ(::getxattr(target.c_str(), "user.finder", value, sizeof(value)), 4);
    EXPECT_STREQ(value, "info");
    EXPECT_EQ(GetFileAttributesW(L"X:\\copy.bin"), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));

    // Fail-if-exists leaves the existing target as it was; so does a missing source.
    WriteFile(target, "existing");
    EXPECT_FALSE(CopyFileW(Unc(L"\\src.bin").c_str(), L"X:\\copy.bin", TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    // This call would be allowed to overwrite, but its source is missing. The target must still
    // hold "existing" afterwards, so the source has to be found before the target is touched.
    EXPECT_FALSE(CopyFileW(Unc(L"\\missing").c_str(), L"X:\\copy.bin", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ReadFile(target), "existing");
    EXPECT_TRUE(CopyFileW(Unc(L"\\src.bin").c_str(), L"X:\\copy.bin", FALSE));
    EXPECT_EQ(ReadFile(target), data);
    // No temporary names are left behind.
    EXPECT_EQ(List(L"X:\\*"), (std::vector<std::wstring>{L".", L"..", L"copy.bin"}));
}

// The creation time is read from the file system's birth time and cannot be changed. Asking to set
// it is not an error: the call succeeds and sets the times it can.
TEST_F(ShareFixture, TimesReadBirthAndNeverSetIt)
{
    WriteFile(Share("/t"), "t");
    HANDLE file = Open(Unc(L"\\t"), GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME created, accessed, written;
    ASSERT_TRUE(GetFileTime(file, &created, &accessed, &written));
    EXPECT_NE(PlatformFileTimeValue(created), 0u);
    // A FILETIME counts steps of 100 nanoseconds, 10000000 to the second, so the part added here
    // is 86400 seconds, one day.
    FILETIME old = PlatformFileTimeFromValue(116444736000000000ULL + 10000000ULL * 86400);
    // The creation time is passed and must have no effect; the null in the middle leaves the
    // access time as it is; only the write time takes the new value. The three comparisons below
    // check exactly these.
    ASSERT_TRUE(SetFileTime(file, &old, nullptr, &old));
    FILETIME created2, accessed2, written2;
    ASSERT_TRUE(GetFileTime(file, &created2, &accessed2, &written2));
    EXPECT_EQ(PlatformFileTimeValue(created2), PlatformFileTimeValue(created));
    EXPECT_EQ(PlatformFileTimeValue(accessed2), PlatformFileTimeValue(accessed));
    EXPECT_EQ(PlatformFileTimeValue(written2), PlatformFileTimeValue(old));
    CloseHandle(file);
}

// A folder that exists in another letter case counts as existing, and so does the root of the
// share. A missing parent is not made along the way: "\a\b" fails and nothing is created.
TEST_F(ShareFixture, FoldersAreCreatedOnceAndOnlyUnderExistingParents)
{
    EXPECT_TRUE(CreateDirectoryW(Unc(L"\\new").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW(Unc(L"\\NEW").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryW(Unc(L"\\a\\b").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(CreateDirectoryW(Unc(L"").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(std::filesystem::is_directory(Share("/new")));
    EXPECT_TRUE(RemoveDirectoryW(Unc(L"\\New").c_str()));
    EXPECT_FALSE(std::filesystem::exists(Share("/new")));
}

TEST_F(ShareFixture, WideFopenMapsWindowsPaths)
{
    // The mode carries the Windows text and encoding flags, which must be understood and not
    // refused. What lands in the file is the plain text with a single line feed, with no carriage
    // return and no mark at its start.
    FILE* out = _wfopen(Unc(L"\\w.txt").c_str(), L"wt, ccs=UTF-8");
    ASSERT_NE(out, nullptr);
    std::fputs("line\n", out);
    std::fclose(out);
    EXPECT_EQ(ReadFile(Share("/w.txt")), "line\n");
    // Opening by stream follows the same path rules as the other calls: a path that climbs out of
    // the share and one through a missing folder both answer null, even when the mode would create
    // a file.
    EXPECT_EQ(_wfopen(Unc(L"\\..\\..\\w.txt").c_str(), L"r"), nullptr);
    EXPECT_EQ(_wfopen(Unc(L"\\none\\w.txt").c_str(), L"w"), nullptr);
}

// A name that cannot be looked at must not be reported as missing, because a caller might then
// treat the file as deleted. Each case stops on the way to "victim" for another reason and has to
// show that reason's code in deleting, asking attributes and opening.
TEST_F(ShareFixture, OnlyAMissingNameIsMissing)
{
    testsupport::MakeUnexaminableNames(Share());
    struct Case {
        const char* what;
        std::wstring path;
        DWORD error;
    };
    const Case cases[] = {
        {"a folder on the way that may not be searched", Unc(L"\\locked\\victim"), ERROR_ACCESS_DENIED},
        {"a name on the way too long for Linux", Unc(L"\\" + std::wstring(300, L'x') + L"\\victim"),
         ERROR_FILENAME_EXCED_RANGE},
        {"a link loop on the way", Unc(L"\\loop\\victim"), ERROR_CANT_RESOLVE_FILENAME},
        {"a relative name once the current folder is gone", L"victim", ERROR_PATH_NOT_FOUND},
    };
    // From here until the object goes, the current folder is one that has been removed. The last
    // case, a bare relative name, depends on it; the other cases have full paths that were built
    // before.
    testsupport::CurrentFolderGone gone;
    // The locked-folder case holds only for a caller whom the permission bits bind. Root passes
    // them, so the calls run inside a helper that makes the bits count.
    testsupport::RunBoundByFilePermissions([&] {
        for (const Case& c : cases) {
            EXPECT_FALSE(DeleteFileW(c.path.c_str())) << c.what;
            EXPECT_EQ(GetLastError(), c.error) << c.what;
            EXPECT_EQ(GetFileAttributesW(c.path.c_str()), INVALID_FILE_ATTRIBUTES) << c.what;
            EXPECT_EQ(GetLastError(), c.error) << c.what;
            EXPECT_EQ(Open(c.path, GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE) << c.what;
            EXPECT_EQ(GetLastError(), c.error) << c.what;
        }
    });
    // The full path text still says where the folder was; it names nothing.
    std::wstring former = PlatformWindowsFormOfLinuxPath(gone.path()) + L"\\victim";
    WCHAR buffer[MAX_PATH];
    // The path text can still be built from the folder's former place, and the call returns its
    // length without the terminating zero. Deleting by that text fails as a missing path, the same
    // answer the relative name got.
    EXPECT_EQ(GetFullPathNameW(L"victim", MAX_PATH, buffer, nullptr), former.size());
    EXPECT_EQ(buffer, former);
    EXPECT_FALSE(DeleteFileW(buffer));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    ::chmod(Share("/locked").c_str(), 0755);
    // Read by plain Linux means once the folder may be searched again: none of the refused
    // deletions reached the file.
    EXPECT_EQ(ReadFile(Share("/locked/victim")), "keep");
}

// Takes every pair out of 6 accesses and 8 share modes, 48 requests and so 2304 pairs, and
// compares the outcome with the rule written out in the test.
TEST_F(ShareFixture, EveryPairOfOpensFollowsTheWindowsShareRule)
{
    WriteFile(Share("/shared"), "data");
    std::wstring path = Unc(L"\\shared");
    const DWORD accesses[] = {0,      GENERIC_READ,         GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE,
                              DELETE, GENERIC_READ | DELETE};
    struct Request {
        DWORD access;
        DWORD share;
    };
    std::vector<Request> requests;
    for (DWORD access : accesses) {
        // The three share flags are the bits 1, 2 and 4, so counting from 0 to 7 gives every
        // combination once.
        for (DWORD share = 0; share <= 7; ++share) {
            requests.push_back({access, share});
        }
    }
    // Kinds: 1 read, 2 write, 4 delete. An open without any of them neither
    // checks nor holds.
    auto kinds = [](DWORD access) {
        return ((access & GENERIC_READ) ? 1u : 0u) | ((access & GENERIC_WRITE) ? 2u : 0u) |
               ((access & DELETE) ? 4u : 0u);
    };
    // A conflict exists when either side uses a kind the other does not share. A reader sharing
    // only reading (share 1) against a writer (kind 2): 2 is not covered by 1, so they conflict.
    // With share 3 on both sides the uncovered part is 0 and both may open.
    auto conflict = [&](const Request& a, const Request& b) {
        unsigned accessA = kinds(a.access);
        unsigned accessB = kinds(b.access);
        return accessA != 0 && accessB != 0 && ((accessB & ~a.share & 7u) != 0 || (accessA & ~b.share & 7u) != 0);
    };
    for (const Request& first : requests) {
        // Each earlier handle has been closed by now, so the first open of a round has no rival
        // and must succeed whatever it asks for.
        HANDLE held = Open(path, first.access, first.share);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        for (const Request& second : requests) {
            bool expected = !conflict(first, second);
            HANDLE other = Open(path, second.access, second.share);
            EXPECT_EQ(other != INVALID_HANDLE_VALUE, expected)
                << std::hex << first.access << "/" << first.share << " then " << second.access << "/" << second.share;
            if (other != INVALID_HANDLE_VALUE) {
                CloseHandle(other);
            } else if (!expected) {
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
            }
        }
        CloseHandle(held);
    }
}

// Calls that take a folder handle must work on the folder that was opened, even after its path
// leads somewhere else. The outside folder has files of the same names, so a call that went by
// path again would change them and the last two checks would fail.
TEST_F(ShareFixture, CallsInAnOpenFolderStayInThatFolder)
{
    std::filesystem::create_directories(Share("/job/sub"));
    std::filesystem::create_directories(m_dir.file("outside"));
    WriteFile(Share("/job/sub/a.txt"), "a");
    WriteFile(Share("/job/sub/b.txt"), "b");
    WriteFile(m_dir.file("outside/a.txt"), "outside");
    WriteFile(m_dir.file("outside/b.txt"), "outside");
    HANDLE folder = Open(Unc(L"\\job\\sub"), 0, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);

    // The folder's name now leads elsewhere; the open folder is still the same.
    std::filesystem::rename(Share("/job/sub"), Share("/job/moved"));
    // The old place of the folder now holds a link to the outside folder, while the handle's
    // folder lives on as /job/moved. The results are therefore looked up under moved.
    ASSERT_EQ(::symlink(m_dir.file("outside").c_str(), Share("/job/sub").c_str()), 0);
    EXPECT_TRUE(PlatformDeleteFileAt(folder, L"a.txt"));
    EXPECT_FALSE(std::filesystem::exists(Share("/job/moved/a.txt")));
    EXPECT_EQ(PlatformGetFileAttributesAt(folder, L"b.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_TRUE(PlatformSetFileAttributesAt(folder, L"b.txt", FILE_ATTRIBUTE_READONLY));
    struct stat st;
    ASSERT_EQ(::stat(Share("/job/moved/b.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_TRUE(PlatformSetFileAttributesAt(folder, L"b.txt", FILE_ATTRIBUTE_NORMAL));
    WIN32_FIND_DATAW data;
    // A listing in an open folder answers no dot entries, unlike one by path: b.txt is the first
    // and only name, a.txt having been deleted above.
    HANDLE find = PlatformFindFirstFileAt(folder, L"*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, L"b.txt");
    EXPECT_FALSE(FindNextFileW(find, &data));
    FindClose(find);

    // Names are single components taken as listed.
    struct Refused {
        const wchar_t* name;
        DWORD error;
    };
    for (const Refused& r : {Refused{L"..", ERROR_INVALID_NAME}, Refused{L".", ERROR_INVALID_NAME},
                             Refused{L"x\\..\\..\\b.txt", ERROR_INVALID_NAME}, Refused{L"../b.txt", ERROR_INVALID_NAME},
                             Refused{L"", ERROR_INVALID_NAME}}) {
        // Anything but one plain name is refused before it is looked up. Going up, a path with
        // either separator and an empty name all get ERROR_INVALID_NAME, so a name can not lead
        // out of the folder.
        EXPECT_FALSE(PlatformDeleteFileAt(folder, r.name)) << PlatformWideToUtf8(r.name);
        EXPECT_EQ(GetLastError(), r.error) << PlatformWideToUtf8(r.name);
    }
    CloseHandle(folder);

    // The link in the folder's old place is opened itself, never followed.
    HANDLE job = Open(Unc(L"\\job"), 0, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(job, INVALID_HANDLE_VALUE);
    // Both flags are needed: one lets a folder-like entry open at all, the other opens the link
    // instead of following it. The handle then describes the link.
    HANDLE link = PlatformCreateFileAt(job, L"sub", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    ASSERT_NE(link, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION information;
    ASSERT_TRUE(GetFileInformationByHandle(link, &information));
    EXPECT_NE(information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    // A link opened itself is no folder, so it can neither be listed nor be used as the folder of
    // a deletion.
    EXPECT_EQ(PlatformFindFirstFileAt(link, L"*", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_FALSE(PlatformDeleteFileAt(link, L"a.txt"));
    CloseHandle(link);
    // The entry sub is by now the link, and removing it as a directory takes only the link away.
    // The outside files are read afterwards to show it.
    EXPECT_TRUE(PlatformRemoveDirectoryAt(job, L"sub"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Share("/job/sub"))));
    CloseHandle(job);
    EXPECT_EQ(ReadFile(m_dir.file("outside/a.txt")), "outside");
    EXPECT_EQ(ReadFile(m_dir.file("outside/b.txt")), "outside");
}

// A folder is opened step by step below a root, and no step may be a link, also not the root or
// the last one. The second half shows that a folder once opened stays the same one, whatever is
// put on its path later.
TEST_F(ShareFixture, AFolderOpenedBeneathARootNeverPassesALink)
{
    namespace fs = std::filesystem;
    // The outside folder repeats the names b and f.txt. A walk that followed the link out would
    // find them and succeed, so it would show up as an open or a deletion that should have failed.
    fs::create_directories(Share("/job/a/b/empty"));
    fs::create_directories(m_dir.file("outside/b"));
    WriteFile(Share("/job/a/b/f.txt"), "inside");
    WriteFile(m_dir.file("outside/f.txt"), "outside");
    WriteFile(m_dir.file("outside/b/f.txt"), "outside");
    ASSERT_EQ(::symlink(m_dir.file("outside").c_str(), Share("/job/out").c_str()), 0);
    ASSERT_EQ(::symlink(Share("/job").c_str(), Share("/joblink").c_str()), 0);
    const std::wstring root = Unc(L"\\job");

    struct Refused {
        std::wstring root;
        const wchar_t* below;
        DWORD error;
    };
    // The codes tell why the walk stopped: a link gives ERROR_CANT_RESOLVE_FILENAME, a ".." gives
    // ERROR_INVALID_NAME even where it would stay inside the root, and a missing folder or a file
    // standing in its place gives ERROR_PATH_NOT_FOUND.
    const Refused refused[] = {
        {root, L"out\\b", ERROR_CANT_RESOLVE_FILENAME},     // a link on the way
        {root, L"out", ERROR_CANT_RESOLVE_FILENAME},        // the folder itself
        {Unc(L"\\joblink"), L"a", ERROR_CANT_RESOLVE_FILENAME},  // the root itself
        {root, L"a\\..\\out", ERROR_INVALID_NAME},
        {root, L"..", ERROR_INVALID_NAME},
        {root, L"a\\missing", ERROR_PATH_NOT_FOUND},
        {root, L"a\\b\\f.txt", ERROR_PATH_NOT_FOUND},
        {Unc(L"\\missing"), L"", ERROR_PATH_NOT_FOUND},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(PlatformWideToUtf8(r.root) + " + " + PlatformWideToUtf8(r.below));
        EXPECT_EQ(PlatformOpenFolderBeneath(r.root.c_str(), r.below), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), r.error);
    }
    EXPECT_EQ(ReadFile(m_dir.file("outside/f.txt")), "outside");

    // Found in any letter case and with either separator; the calls on it
    // keep what deleting by path does.
    HANDLE folder = PlatformOpenFolderBeneath(root.c_str(), L"A/B");
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    // A successful open clears the last error, so a caller that checks only the code is not misled
    // by an older failure.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(PlatformDeleteFileAt(folder, L"empty"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(PlatformDeleteFileAt(folder, L"none.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The holder shares only reading, so a deletion in the open folder meets the same sharing
    // check as one by path. After it closes, the read-only attribute is the next thing to stop the
    // deletion, and then it is cleared again for the last step.
    HANDLE holder = Open(Unc(L"\\job\\a\\b\\f.txt"), GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(PlatformDeleteFileAt(folder, L"f.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(holder);
    ASSERT_TRUE(PlatformSetFileAttributesAt(folder, L"f.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(PlatformDeleteFileAt(folder, L"f.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(PlatformSetFileAttributesAt(folder, L"f.txt", FILE_ATTRIBUTE_NORMAL));

    // A link swapped in for a folder on the way after the open: the calls
    // still reach the folder that was found, never the link's target.
    fs::rename(Share("/job/a"), Share("/job/a.old"));
    ASSERT_EQ(::symlink(m_dir.file("outside").c_str(), Share("/job/a").c_str()), 0);
    // The path /job/a is a link by now, and the handle still means the folder that moved to a.old.
    // The deletion and the removal are checked there, and a fresh walk along the same path is
    // refused at the link.
    EXPECT_TRUE(PlatformDeleteFileAt(folder, L"f.txt"));
    EXPECT_TRUE(PlatformRemoveDirectoryAt(folder, L"empty"));
    CloseHandle(folder);
    EXPECT_FALSE(fs::exists(Share("/job/a.old/b/f.txt")));
    EXPECT_FALSE(fs::exists(Share("/job/a.old/b/empty")));
    EXPECT_EQ(PlatformOpenFolderBeneath(root.c_str(), L"a\\b"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));
    EXPECT_EQ(ReadFile(m_dir.file("outside/b/f.txt")), "outside");

    // Root itself, and a folder that may be passed but not listed.
    ::chmod(Share("/job/a.old").c_str(), 0311);
    // The mode set above allows passing through the folder but not reading its names, so the walk
    // must open it without listing it. The doubled and the final separator are skipped. The mode
    // is put back before the result is checked, so a failure does not leave the folder locked.
    folder = PlatformOpenFolderBeneath(root.c_str(), L"a.old\\\\b\\");
    ::chmod(Share("/job/a.old").c_str(), 0755);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    CloseHandle(folder);
    folder = PlatformOpenFolderBeneath(root.c_str(), L"");
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    // The name out is the link made at the start; removing it from the root's handle leaves the
    // folder it points to untouched.
    EXPECT_TRUE(PlatformRemoveDirectoryAt(folder, L"out"));
    CloseHandle(folder);
    EXPECT_EQ(ReadFile(m_dir.file("outside/f.txt")), "outside");
}

// Asks whether a name still leads to the folder a handle holds. Two folders are tried, and each is
// replaced by four different things in turn; after each change the original is put back and the
// answer must turn to yes again.
TEST_F(ShareFixture, AHeldFolderIsStillTheOneAWalkOpensOnlyWhileNoLinkOrOtherFolderTookItsPlace)
{
    // The root by its path (null parent) and a folder below it by its name
    // in the root: each changed the way a folder may change after it was
    // opened, then put back.
    namespace fs = std::filesystem;
    fs::create_directories(Share("/job/sub"));
    fs::create_directories(m_dir.file("outside"));
    HANDLE root = PlatformOpenFolderBeneath(Unc(L"\\job").c_str(), L"");
    ASSERT_NE(root, INVALID_HANDLE_VALUE);
    // FALSE asks that nothing be created: sub has to exist already.
    HANDLE sub = PlatformOpenFolderBeneathAt(root, L"sub", FALSE, nullptr);
    ASSERT_NE(sub, INVALID_HANDLE_VALUE);
    struct Held {
        const char* name;
        HANDLE parent;
        std::wstring asked;  // its name in parent, or its path
        std::string path;
        HANDLE folder;
    };
    const std::wstring rootPath = Unc(L"\\job");
    // The root has no parent handle, so it is asked for by its full path with a null parent; sub
    // is asked for by its name in the root's handle.
    const Held held[] = {{"root", nullptr, rootPath, Share("/job"), root},
                         {"sub", root, L"sub", Share("/job/sub"), sub}};
    struct Change {
        const char* name;
        std::function<void(const std::string& path)> make;  // with the held folder moved to path + ".old"
        DWORD error;
    };
    // Even a link that leads to the very folder that is held does not count as that folder, since
    // a walk would refuse it. An empty place answers ERROR_FILE_NOT_FOUND, and anything else
    // standing there ERROR_FILE_INVALID.
    const Change changes[] = {
        {"another folder", [](const std::string& path) { fs::create_directory(path); }, ERROR_FILE_INVALID},
        {"a link to it", [](const std::string& path) { fs::create_directory_symlink(path + ".old", path); },
         ERROR_FILE_INVALID},
        {"a file", [](const std::string& path) { WriteFile(path, "file"); }, ERROR_FILE_INVALID},
        {"nothing", [](const std::string&) {}, ERROR_FILE_NOT_FOUND},
    };
    for (const Held& h : held) {
        SCOPED_TRACE(h.name);
        EXPECT_TRUE(PlatformIsHeldFolderAt(h.parent, h.asked.c_str(), h.folder));
        // The wrong handle for an existing folder: the name is there, but it is not the folder the
        // handle holds. This must fail without any change on disk.
        EXPECT_FALSE(PlatformIsHeldFolderAt(h.parent, h.asked.c_str(), h.name == std::string("root") ? sub : root));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
        for (const Change& c : changes) {
            SCOPED_TRACE(c.name);
            // The folder is renamed while it is open; its handle stays valid, and only the name is
            // free for something else.
            fs::rename(h.path, h.path + ".old");
            c.make(h.path);
            // The root's own parent is held by nobody: it is reached by path.
            const HANDLE parent = h.parent == nullptr ? nullptr : PlatformOpenFolderBeneath(rootPath.c_str(), L"");
            EXPECT_FALSE(PlatformIsHeldFolderAt(parent, h.asked.c_str(), h.folder));
            EXPECT_EQ(GetLastError(), c.error);
            if (parent != nullptr) CloseHandle(parent);
            // Clears away whatever the change left: an empty folder, a link or a file. A link is
            // removed itself, and for "nothing" there is simply nothing to remove. Only then is
            // the name free for the held folder to come back.
            fs::remove(h.path);
            fs::rename(h.path + ".old", h.path);
            EXPECT_TRUE(PlatformIsHeldFolderAt(h.parent, h.asked.c_str(), h.folder));
        }
    }
    EXPECT_FALSE(PlatformIsHeldFolderAt(root, L"..", sub));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    CloseHandle(sub);
    CloseHandle(root);
}

// What a test does to the file system at one step of a deletion that moves
// its name aside (PlatformSetDeleteHook), at most once per step.
class DeleteHook {
public:
    // The hook is registered with this object's address, so the object has to stay where it is and
    // outlive the deletion it watches. The destructor clears the hook instead of restoring an
    // earlier one, so two of these cannot be nested.
    DeleteHook() { PlatformSetDeleteHook(&DeleteHook::Run, this); }
    ~DeleteHook() { PlatformSetDeleteHook(nullptr, nullptr); }

    // Runs at the step before the name is moved aside, after the deletion has already looked at
    // it: the place to change the file behind the deletion's back.
    std::function<void()> beforeMove;
    // Runs once the name has been moved aside and is free, when something new can be saved under
    // it.
    std::function<void()> moved;

private:
    static void Run(PlatformDeleteStep step, LPCWSTR, void* context)
    {
        auto& hook = *static_cast<DeleteHook*>(context);
        // The deletion reports other steps too, such as the one SwapAtOpening waits for; they are
        // ignored here.
        if (step != PlatformDeleteStep::BeforeMove && step != PlatformDeleteStep::Moved) return;
        std::function<void()>& action = step == PlatformDeleteStep::BeforeMove ? hook.beforeMove : hook.moved;
        if (action) {
            // The action is taken out and cleared before it runs, so it cannot run again if the
            // step comes round once more. The explicit nullptr is needed because a moved-from
            // std::function may hold anything.
            std::function<void()> once = std::move(action);
            action = nullptr;
            once();
        }
    }
};

// A new version saved the usual way: written under another name, then
// renamed over the old one.
void SaveNewVersion(const std::string& path, const std::string& content)
{
    // The rename puts a different file under the old name in one step, so at no moment is the name
    // missing. A handle opened before keeps the old file, and the file index differs from the one
    // examined.
    WriteFile(path + ".saving", content);
    std::filesystem::rename(path + ".saving", path);
}

// Lists a folder by plain Linux means, so names that start with a dot and names left over from a
// deletion are seen too. The order of directory_iterator is not defined; sorting makes the result
// comparable.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The walk below a held folder can also create what is missing. It must do so only in real
// folders, and a refused request must leave nothing behind outside.
TEST_F(ShareFixture, FoldersMadeBeneathAHeldFolderNeverPassALink)
{
    namespace fs = std::filesystem;
    // Stored with a capital S and asked for as sub below, so that making a second folder beside it
    // would be noticed.
    fs::create_directories(Share("/job/Sub"));
    fs::create_directories(m_dir.file("outside"));
    WriteFile(Share("/job/file.txt"), "a file");
    ASSERT_EQ(::symlink(m_dir.file("outside").c_str(), Share("/job/out").c_str()), 0);
    HANDLE job = HeldFolder(L"\\job");

    struct Case {
        const wchar_t* below;
        BOOL create;
        DWORD error;
    };
    // The first two rows allow creation and must still stop at the link. The row without creation
    // shows that a missing folder is an error then. An empty name is refused here, while
    // PlatformOpenFolderBeneath takes it for the root itself.
    const Case cases[] = {
        {L"out\\made", TRUE, ERROR_CANT_RESOLVE_FILENAME},  // a link on the way
        {L"out", TRUE, ERROR_CANT_RESOLVE_FILENAME},        // the folder itself
        {L"missing", FALSE, ERROR_PATH_NOT_FOUND},
        {L"file.txt", TRUE, ERROR_PATH_NOT_FOUND},  // a file is no folder
        {L"sub\\..\\out", TRUE, ERROR_INVALID_NAME},
        {L"", TRUE, ERROR_INVALID_NAME},
        {L"bad|name", TRUE, ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PlatformWideToUtf8(c.below));
        EXPECT_EQ(PlatformOpenFolderBeneathAt(job, c.below, c.create, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_TRUE(fs::is_empty(m_dir.file("outside")));

    // Missing folders are made, the existing one found in any letter case.
    HANDLE deeper = PlatformOpenFolderBeneathAt(job, L"sub/new\\deeper", TRUE, nullptr);
    ASSERT_NE(deeper, INVALID_HANDLE_VALUE);
    // Of "sub/new\deeper" the first part is found as Sub, and new and deeper are made inside it.
    // Both kinds of separator divide the path, and no folder spelled sub appears.
    EXPECT_TRUE(fs::is_directory(Share("/job/Sub/new/deeper")));
    EXPECT_FALSE(fs::exists(Share("/job/sub")));
    HANDLE file = PlatformCreateFileAt(deeper, L"f.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(fs::exists(Share("/job/Sub/new/deeper/f.txt")));
    CloseHandle(deeper);
    CloseHandle(job);
}

// Looks names up in a held folder in any letter case, then creates and renames there while the
// folder's path leads elsewhere.
TEST_F(ShareFixture, NamesOfAHeldFolderAreFoundAndRenamedThereOnly)
{
    namespace fs = std::filesystem;
    fs::create_directories(Share("/job/Folder"));
    fs::create_directories(m_dir.file("outside"));
    WriteFile(Share("/job/Report.PDF"), "report");
    WriteFile(Share("/job/twin.txt"), "twin");
    WriteFile(Share("/job/TWIN.txt"), "TWIN");
    // The bytes are the UTF-8 form of the two letters beyond ASCII. The literal is split before
    // the e because e is a hexadecimal digit and would otherwise be read as part of the last
    // escape.
    WriteFile(Share("/job/Gr\xc3\xb6\xc3\x9f" "e.pdf"), "non-ASCII");
    // "{" and "[" lie as far apart in ASCII as a small letter and its capital. A comparison that
    // only ignored that one bit would find this file for "zone[1].txt", which the table expects to
    // be missing.
    WriteFile(Share("/job/Zone{1}.txt"), "braces");
    WriteFile(m_dir.file("outside/f.txt"), "outside");
    ASSERT_EQ(::symlink(m_dir.file("outside/f.txt").c_str(), Share("/job/link.txt").c_str()), 0);
    HANDLE job = HeldFolder(L"\\job");

    // The name asked, whether it is found, the spelling answered, its kind and the code. A null
    // spelling means that the answered name is not compared.
    struct Found {
        const wchar_t* name;
        BOOL found;
        const wchar_t* as;
        DWORD kind;
        DWORD error;
    };
    // A name that is missing is still answered as it was asked, ready for a file to be made under
    // it. Two candidates that differ only in case give ERROR_CANT_RESOLVE_FILENAME, and a link is
    // found as a link, whatever it leads to.
    const Found names[] = {
        {L"report.pdf", TRUE, L"Report.PDF", FILE_ATTRIBUTE_NORMAL, ERROR_SUCCESS},
        {L"FOLDER", TRUE, L"Folder", FILE_ATTRIBUTE_DIRECTORY, ERROR_SUCCESS},
        {L"link.txt", TRUE, L"link.txt", FILE_ATTRIBUTE_REPARSE_POINT, ERROR_SUCCESS},
        {L"new.txt", FALSE, L"new.txt", 0, ERROR_FILE_NOT_FOUND},
        {L"Twin.txt", FALSE, nullptr, 0, ERROR_CANT_RESOLVE_FILENAME},
        // Letters beyond ASCII change case too; ASCII signs never do.
        {L"GR\u00D6\u00DFE.PDF", TRUE, L"Gr\u00F6\u00DFe.pdf", FILE_ATTRIBUTE_NORMAL, ERROR_SUCCESS},
        {L"zONE{1}.TXT", TRUE, L"Zone{1}.txt", FILE_ATTRIBUTE_NORMAL, ERROR_SUCCESS},
        {L"zone[1].txt", FALSE, nullptr, 0, ERROR_FILE_NOT_FOUND},
    };
    for (const Found& n : names) {
        SCOPED_TRACE(PlatformWideToUtf8(n.name));
        wchar_t found[64] = L"";
        DWORD kind = 0;
        EXPECT_EQ(PlatformFindNameAt(job, n.name, found, 64, &kind), n.found);
        EXPECT_EQ(GetLastError(), n.error);
        if (n.as != nullptr) {
            EXPECT_STREQ(found, n.as);
        }
        if (n.found) {
            EXPECT_EQ(kind, n.kind);
        }
    }
    wchar_t small[4];
    // "Report.PDF" needs ten characters and a zero, and there is room for four. The call has to
    // fail instead of answering a shortened name; the null shows that the kind need not be asked
    // for.
    EXPECT_FALSE(PlatformFindNameAt(job, L"report.pdf", small, 4, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    // A writer that names its file without following a link never writes
    // through one: the link is refused for writing and replaced as a name.
    for (DWORD disposition : {CREATE_ALWAYS, OPEN_EXISTING, TRUNCATE_EXISTING}) {
        EXPECT_EQ(PlatformCreateFileAt(job, L"link.txt", GENERIC_WRITE, 0, nullptr, disposition,
                                       FILE_FLAG_OPEN_REPARSE_POINT),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));
    }
    // A file made in the held folder under a temporary name, ready to be renamed over the link:
    // the way to write to a name that the loop above could not open.
    HANDLE file = PlatformCreateFileAt(job, L"new.tmp", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(file, "restored", 8, &written, nullptr));
    CloseHandle(file);

    // The folder's path now leads out: the rename stays in the held folder.
    fs::rename(Share("/job"), Share("/job.held"));
    ASSERT_EQ(::symlink(m_dir.file("outside").c_str(), Share("/job").c_str()), 0);
    // Without MOVEFILE_REPLACE_EXISTING the existing report stays and the temporary file keeps its
    // name, so it is still there for the next rename.
    EXPECT_FALSE(PlatformMoveFileAt(job, L"new.tmp", L"Report.PDF", 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Replaces the entry link.txt itself. The file the link led to outside keeps its content, and
    // the checks at the end find a plain file in the link's place.
    EXPECT_TRUE(PlatformMoveFileAt(job, L"new.tmp", L"link.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(PlatformMoveFileAt(job, L"new.tmp", L"again.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(PlatformMoveFileAt(job, L"link.txt", L"..", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    CloseHandle(job);
    EXPECT_EQ(ReadFile(Share("/job.held/link.txt")), "restored");
    EXPECT_FALSE(fs::is_symlink(Share("/job.held/link.txt")));
    EXPECT_EQ(ReadFile(m_dir.file("outside/f.txt")), "outside");
    // Counts what lies outside: still the single file made at the start, so none of the renames
    // followed the path out of the held folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.file("outside")), fs::directory_iterator()), 1);
}

// Deleting at the close is meant for the file that was opened. If another file has the name by
// then, it must stay.
TEST_F(ShareFixture, DeleteOnCloseSparesAFilePutInItsPlace)
{
    WriteFile(Share("/temp"), "temporary");
    HANDLE file = Open(Unc(L"\\temp"), 0, FILE_SHARE_DELETE, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::filesystem::rename(Share("/temp"), Share("/temp.old"));
    WriteFile(Share("/temp"), "someone else's");
    // The name was taken over before the close began, so the close finds another file under it and
    // leaves it alone. The opened file lives on as temp.old and is used in the second part.
    CloseHandle(file);
    EXPECT_EQ(ReadFile(Share("/temp")), "someone else's");

    // Put in its place after the close looked at the name.
    std::filesystem::remove(Share("/temp"));
    file = Open(Unc(L"\\temp.old"), 0, FILE_SHARE_DELETE, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DeleteHook hook;
    // This time the name still holds the right file when the close looks, and the new version
    // arrives just before the move. The move therefore catches the newcomer, which has to be
    // recognised and put back; the listing below shows no leftover name.
    hook.beforeMove = [&] { SaveNewVersion(Share("/temp.old"), "saved meanwhile"); };
    CloseHandle(file);
    EXPECT_EQ(ReadFile(Share("/temp.old")), "saved meanwhile");
    EXPECT_EQ(Names(Share()), (std::vector<std::string>{"temp.old"}));
}

TEST_F(ShareFixture, ADeletionOfACheckedFileRemovesThatFileOnly)
{
    namespace fs = std::filesystem;
    fs::create_directories(Share("/job"));
    const std::string file = Share("/job/f.pdf");
    // One thing that happens between the check and the end of the deletion, and what must be left
    // of the folder. The action gets the hook, so it can act at once or set itself up for a later
    // step.
    struct Case {
        const char* name;
        std::function<void(DeleteHook&)> act;  // after the file was examined
        BOOL deleted;
        DWORD error;
        std::vector<std::string> left;  // in the folder afterwards
        const char* content;            // of f.pdf, when it is left
    };
    // A file changed in place keeps its index, but its size goes from 3 to 12 bytes and gives it
    // away. A file that was made read-only gets ERROR_ACCESS_DENIED, the ordinary refusal, and a
    // missing one ERROR_FILE_NOT_FOUND, so neither is reported as a change.
    const Case cases[] = {
        {"unchanged", [](DeleteHook&) {}, TRUE, ERROR_SUCCESS, {}, nullptr},
        {"a new version saved before the deletion",
         [&](DeleteHook&) { SaveNewVersion(file, "new"); },
         FALSE,
         ERROR_FILE_INVALID,
         {"f.pdf"},
         "new"},
        {"a new version saved while the deletion runs",
         [&](DeleteHook& hook) { hook.beforeMove = [&] { SaveNewVersion(file, "new"); }; },
         FALSE,
         ERROR_FILE_INVALID,
         {"f.pdf"},
         "new"},
        {"changed where it is",
         [&](DeleteHook&) { WriteFile(file, "old and more"); },
         FALSE,
         ERROR_FILE_INVALID,
         {"f.pdf"},
         "old and more"},
        // The checked file was moved aside: it goes, the newcomer stays.
        {"a file made under the name while it is aside",
         [&](DeleteHook& hook) { hook.moved = [&] { WriteFile(file, "newcomer"); }; },
         TRUE,
         ERROR_SUCCESS,
         {"f.pdf"},
         "newcomer"},
        {"gone", [&](DeleteHook&) { fs::remove(file); }, FALSE, ERROR_FILE_NOT_FOUND, {}, nullptr},
        {"read-only", [&](DeleteHook&) { ::chmod(file.c_str(), 0444); }, FALSE, ERROR_ACCESS_DENIED, {"f.pdf"}, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh folder with one file, since the one before may have left
        // anything behind.
        fs::remove_all(Share("/job"));
        fs::create_directories(Share("/job"));
        WriteFile(file, "old");
        HANDLE examined = Open(Unc(L"\\job\\f.pdf"), GENERIC_READ, FILE_SHARE_READ);
        ASSERT_NE(examined, INVALID_HANDLE_VALUE);
        BY_HANDLE_FILE_INFORMATION checked;
        ASSERT_TRUE(GetFileInformationByHandle(examined, &checked));
        // Closed before the deletion: the handle does not share deletion and would otherwise stop
        // it by itself.
        CloseHandle(examined);
        HANDLE folder = PlatformOpenFolderBeneath(Unc(L"\\job").c_str(), L"");
        ASSERT_NE(folder, INVALID_HANDLE_VALUE);
        DeleteHook hook;
        c.act(hook);
        // Filled with a text beforehand, so that the empty string expected below shows the call
        // has cleared it. A name is answered there only when a file had to stay behind under it.
        WCHAR aside[MAX_PATH] = L"x";
        // The 0 in place of the change time means that it is not compared: the unchanged file,
        // whose change time is certainly not 0, is deleted. The two nulls say that there is no
        // companion.
        EXPECT_EQ(PlatformDeleteFileAtIfSame(folder, L"f.pdf", {checked, 0}, nullptr, nullptr, aside), c.deleted);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_STREQ(aside, L"");
        CloseHandle(folder);
        EXPECT_EQ(Names(Share("/job")), c.left);
        if (c.content != nullptr) {
            EXPECT_EQ(ReadFile(file), c.content);
        }
        ::chmod(file.c_str(), 0644);
    }

    // A new version saved after the check, then another one while the first
    // is moved aside: the latest keeps the name, the first stays beside it
    // under the name the call answers.
    WriteFile(file, "old");
    BY_HANDLE_FILE_INFORMATION checked;
    HANDLE examined = Open(Unc(L"\\job\\f.pdf"), GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(GetFileInformationByHandle(examined, &checked));
    CloseHandle(examined);
    {
        DeleteHook hook;
        hook.beforeMove = [&] { SaveNewVersion(file, "new"); };
        hook.moved = [&] { SaveNewVersion(file, "newer"); };
        WCHAR aside[MAX_PATH] = {};
        EXPECT_FALSE(
            PlatformDeleteFileAtIfSame(nullptr, Unc(L"\\job\\f.pdf").c_str(), {checked, 0}, nullptr, nullptr, aside));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
        EXPECT_EQ(ReadFile(file), "newer");
        ASSERT_NE(aside[0], L'\0');
        // The answer is a bare name in the file's own folder, also when the call was given a full
        // path, so the folder has to be put in front of it.
        EXPECT_EQ(ReadFile(Share("/job/") + PlatformWideToUtf8(aside)), "new");
        EXPECT_EQ(Names(Share("/job")).size(), 2u);
    }

    // A link examined as a link goes as a link; its target stays.
    fs::remove_all(Share("/job"));
    fs::create_directories(Share("/job"));
    WriteFile(m_dir.file("target.pdf"), "target");
    ASSERT_EQ(::symlink(m_dir.file("target.pdf").c_str(), file.c_str()), 0);
    HANDLE folder = PlatformOpenFolderBeneath(Unc(L"\\job").c_str(), L"");
    // Opened without following the link and with access 0, so that what is examined is the link.
    // The deletion compares the name with this description and finds the link unchanged.
    HANDLE link = PlatformCreateFileAt(folder, L"f.pdf", 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT);
    ASSERT_NE(link, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(GetFileInformationByHandle(link, &checked));
    CloseHandle(link);
    EXPECT_TRUE(PlatformDeleteFileAtIfSame(folder, L"f.pdf", {checked, 0}));
    CloseHandle(folder);
    EXPECT_TRUE(Names(Share("/job")).empty());
    EXPECT_EQ(ReadFile(m_dir.file("target.pdf")), "target");
}

// What a handle to the name describes now, as a check before a deletion
// keeps it.
PlatformExaminedFile Examined(const std::wstring& path)
{
    // Starts zeroed, so a file that does not open gives an empty description along with the noted
    // failures.
    PlatformExaminedFile examined{};
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    FILE_BASIC_INFO basic{};
    EXPECT_TRUE(GetFileInformationByHandle(file, &examined.information));
    // The change time is not part of the first description and has to be asked for separately. It
    // moves even when size, index and write time stay, which is what the stream cases below rely
    // on.
    EXPECT_TRUE(GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic));
    // The handle is gone before the caller acts on the description, so it cannot stand in the way
    // of the deletion that follows.
    CloseHandle(file);
    examined.changeTime = basic.ChangeTime.QuadPart;
    return examined;
}

// Deletes a file together with its companion, and only if neither has changed since both were
// examined. Otherwise both have to be back under their names, with nothing left over and the
// content whatever the latest writer made it.
TEST_F(ShareFixture, AFileGoesWithItsCompanionAsBothWereExaminedOrNotAtAll)
{
    // f.pdf and its companion ._f.pdf (its forks), examined with their
    // change times; then something happens to them before or during the
    // deletion. Both go only as they were examined.
    namespace fs = std::filesystem;
    fs::create_directories(Share("/job"));
    const std::string file = Share("/job/f.pdf");
    const std::string companion = Share("/job/._f.pdf");
    const char stream[] = "user.DosStream.AFP_Resource:$DATA";
    // Kept in a variable because one row uses it as its name and the loop looks for it to prepare
    // that case. It has to outlive the table, which holds a pointer into it.
    const std::string readOnlyCompanion = "a read-only companion";
    // When companionExamined is false the deletion is told that no companion was found, whether or
    // not one lies there; the difference between the two is what some rows test.
    struct Case {
        const char* name;
        bool companionExamined;                // false: the check found no companion
        std::function<void(DeleteHook&)> act;  // after the examination
        BOOL deleted;
        DWORD error;
        std::vector<std::string> left;
        const char* companionContent;  // of ._f.pdf, when it is left
    };
    const Case cases[] = {
        {"unchanged", true, [](DeleteHook&) {}, TRUE, ERROR_SUCCESS, {}, nullptr},
        {"no companion, none since",
         false,
         [&](DeleteHook&) { fs::remove(companion); },
         TRUE,
         ERROR_SUCCESS,
         {},
         nullptr},
        // A file server writes a fork into the file's stream in place: size,
        // index and last-write time stay, the change time moves.
        {"its resource stream written since",
         true,
         [&](DeleteHook&) { ASSERT_EQ(::setxattr(file.c_str(), stream, "new\0", 4, 0), 0); },
         FALSE,
         ERROR_FILE_INVALID,
         {"._f.pdf", "f.pdf"},
         "fork"},
        // After the last look at the change time: the streams read before it
        // are no longer the file's after the move.
        {"its resource stream written as the file is about to move",
         true,
         [&](DeleteHook& hook) {
             // The stream's new value is written from within the deletion, at its last step before
             // the move. The ASSERT leaves only this lambda when it fails, so the checks after the
             // call still run and report as well.
             hook.beforeMove = [&] { ASSERT_EQ(::setxattr(file.c_str(), stream, "new\0", 4, 0), 0); };
         },
         FALSE,
         ERROR_FILE_INVALID,
         {"._f.pdf", "f.pdf"},
         "fork"},
        {"a stream added as the file is about to move",
         true,
         [&](DeleteHook& hook) {
             hook.beforeMove = [&] {
                 // Here the examined stream stays as it was and another one appears beside it, so
                 // comparing only the streams known before would not notice the change.
                 ASSERT_EQ(::setxattr(file.c_str(), "user.DosStream.AFP_AfpInfo:$DATA", "i\0", 2, 0), 0);
             };
         },
         FALSE,
         ERROR_FILE_INVALID,
         {"._f.pdf", "f.pdf"},
         "fork"},
        {"a new companion saved since",
         true,
         [&](DeleteHook&) { SaveNewVersion(companion, "new fork"); },
         FALSE,
         ERROR_FILE_INVALID,
         {"._f.pdf", "f.pdf"},
         "new fork"},
        {"a new companion saved as the file is about to move",
         true,
         [&](DeleteHook& hook) { hook.beforeMove = [&] { SaveNewVersion(companion, "new fork"); }; },
         FALSE,
         ERROR_FILE_INVALID,
         {"._f.pdf", "f.pdf"},
         "new fork"},
        {"a new companion saved while the file is moved aside",
         true,
         [&](DeleteHook& hook) { hook.moved = [&] { SaveNewVersion(companion, "new fork"); }; },
         FALSE,
         ERROR_FILE_INVALID,
         {"._f.pdf", "f.pdf"},
         "new fork"},
        {"the companion changed in place",
         true,
         [&](DeleteHook&) { WriteFile(companion, "fork and more"); },
         FALSE,
         ERROR_FILE_INVALID,
         {"._f.pdf", "f.pdf"},
         "fork and more"},
        {"the companion removed since",
         true,
         [&](DeleteHook&) { fs::remove(companion); },
         FALSE,
         ERROR_FILE_INVALID,
         {"f.pdf"},
         nullptr},
        // Its name empty when it is to be moved: the file was moved aside
        // and is put back; it was never gone.
        {"the companion removed while the file is moved aside",
         true,
         [&](DeleteHook& hook) { hook.moved = [&] { fs::remove(companion); }; },
         FALSE,
         ERROR_FILE_INVALID,
         {"f.pdf"},
         nullptr},
        {"the companion renamed away while the file is moved aside (a save in two steps)",
         true,
         [&](DeleteHook& hook) { hook.moved = [&] { fs::rename(companion, companion + ".old"); }; },
         FALSE,
         ERROR_FILE_INVALID,
         {"._f.pdf.old", "f.pdf"},
         nullptr},
        {"a companion saved where the check found none",
         false,
         [&](DeleteHook&) {},
         FALSE,
         ERROR_FILE_INVALID,
         {"._f.pdf", "f.pdf"},
         "fork"},
        // Made read-only before the examination (its attributes are the
        // file's: they keep nothing).
        {readOnlyCompanion.c_str(), true, [](DeleteHook&) {}, TRUE, ERROR_SUCCESS, {}, nullptr},
        {"the file gone",
         true,
         [&](DeleteHook&) { fs::remove(file); },
         FALSE,
         ERROR_FILE_NOT_FOUND,
         {"._f.pdf"},
         "fork"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files and the stream are made anew for each case. The order matters: the stream is
        // set and the permissions are changed before the examination, as either would move the
        // change time after it.
        fs::remove_all(Share("/job"));
        fs::create_directories(Share("/job"));
        WriteFile(file, "data");
        WriteFile(companion, "fork");
        ASSERT_EQ(::setxattr(file.c_str(), stream, "fork\0", 5, 0), 0);
        // Compares the text, since one side is a std::string; only the row that took its name from
        // this variable matches.
        if (c.name == readOnlyCompanion) {
            ::chmod(companion.c_str(), 0444);
        }
        const PlatformExaminedFile examined = Examined(Unc(L"\\job\\f.pdf"));
        const PlatformExaminedFile companionExamined = Examined(Unc(L"\\job\\._f.pdf"));
        HANDLE folder = PlatformOpenFolderBeneath(Unc(L"\\job").c_str(), L"");
        ASSERT_NE(folder, INVALID_HANDLE_VALUE);
        {
            DeleteHook hook;
            c.act(hook);
            WCHAR aside[MAX_PATH] = L"x";
            // A null in place of the companion's description says that the check found none. The
            // name is still given, so the deletion can notice one that has appeared since.
            EXPECT_EQ(PlatformDeleteFileAtIfSame(folder, L"f.pdf", examined, L"._f.pdf",
                                                 c.companionExamined ? &companionExamined : nullptr, aside),
                      c.deleted);
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_STREQ(aside, L"");
        }
        CloseHandle(folder);
        // The list covers the whole folder, so a file still lying under its moved-aside name would
        // show up as an extra entry.
        EXPECT_EQ(Names(Share("/job")), c.left);
        if (c.companionContent != nullptr) {
            EXPECT_EQ(ReadFile(companion), c.companionContent);
        }
    }

    // Another handle that keeps the companion from being deleted keeps both;
    // by path the same holds as in a folder.
    WriteFile(file, "data");
    WriteFile(companion, "fork");
    const PlatformExaminedFile examined = Examined(Unc(L"\\job\\f.pdf"));
    const PlatformExaminedFile companionExamined = Examined(Unc(L"\\job\\._f.pdf"));
    HANDLE holder = Open(Unc(L"\\job\\._f.pdf"), GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // The holder blocks only the companion, and the file must stay with it: deleting the file
    // alone would separate the two. Here both names are full paths, with a null folder.
    EXPECT_FALSE(PlatformDeleteFileAtIfSame(nullptr, Unc(L"\\job\\f.pdf").c_str(), examined,
                                            Unc(L"\\job\\._f.pdf").c_str(), &companionExamined));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(holder);
    EXPECT_EQ(Names(Share("/job")), (std::vector<std::string>{"._f.pdf", "f.pdf"}));
    // The same descriptions are used once more and still fit, so the refused call has left both
    // files as they were examined, change times included.
    EXPECT_TRUE(PlatformDeleteFileAtIfSame(nullptr, Unc(L"\\job\\f.pdf").c_str(), examined,
                                           Unc(L"\\job\\._f.pdf").c_str(), &companionExamined));
    EXPECT_TRUE(Names(Share("/job")).empty());
}

// The same promise as for a companion beside its file, with the companion in a folder of its own.
// It has the same name as the file, so the two are told apart by their folder handles alone.
TEST_F(ShareFixture, ACompanionInAFolderOfItsOwnIsMovedAsideAndPutBackThere)
{
    // f.pdf and its Helios resource file .rsrc/f.pdf, examined; the
    // companion is named in its own folder, held open. Both go, or both are
    // put back under their names, each in its folder, nothing left aside; a
    // resource file gone at its move is a change (never "not found").
    namespace fs = std::filesystem;
    const std::string resource = Share("/job/.rsrc/f.pdf");
    struct Case {
        const char* name;
        bool companionExamined;  // false: the check found none
        std::function<void(DeleteHook&)> act;
        BOOL deleted;
        std::vector<std::string> left;  // in the job folder and then in .rsrc
        const char* companionContent;   // of .rsrc/f.pdf, when it is left
    };
    // A row lists the names in the job folder first and then those in .rsrc, so ".rsrc, f.pdf,
    // f.pdf" means that the file and its resource file are both back in place. When both are
    // deleted, the emptied .rsrc folder stays.
    const Case cases[] = {
        {"unchanged", true, [](DeleteHook&) {}, TRUE, {".rsrc"}, nullptr},
        {"a new resource file saved while the file is moved aside",
         true,
         [&](DeleteHook& hook) { hook.moved = [&] { SaveNewVersion(resource, "new fork"); }; },
         FALSE,
         {".rsrc", "f.pdf", "f.pdf"},
         "new fork"},
        {"none examined, one saved as the file is about to move",
         false,
         [&](DeleteHook& hook) { hook.beforeMove = [&] { SaveNewVersion(resource, "new fork"); }; },
         FALSE,
         {".rsrc", "f.pdf", "f.pdf"},
         "new fork"},
        {"the resource file removed while the file is moved aside",
         true,
         [&](DeleteHook& hook) { hook.moved = [&] { fs::remove(resource); }; },
         FALSE,
         {".rsrc", "f.pdf"},
         nullptr},
        {"the resource file renamed away while the file is moved aside",
         true,
         [&](DeleteHook& hook) { hook.moved = [&] { fs::rename(resource, resource + ".old"); }; },
         FALSE,
         {".rsrc", "f.pdf", "f.pdf.old"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Share("/job"));
        fs::create_directories(Share("/job/.rsrc"));
        WriteFile(Share("/job/f.pdf"), "data");
        // A case without an examined companion starts with no resource file at all; one appears
        // only through the hook.
        if (c.companionExamined) {
            WriteFile(resource, "fork");
        }
        const PlatformExaminedFile examined = Examined(Unc(L"\\job\\f.pdf"));
        const PlatformExaminedFile companionExamined =
            c.companionExamined ? Examined(Unc(L"\\job\\.rsrc\\f.pdf")) : PlatformExaminedFile{};
        HANDLE folder = PlatformOpenFolderBeneath(Unc(L"\\job").c_str(), L"");
        HANDLE resources = PlatformOpenFolderBeneathAt(folder, L".rsrc", FALSE, nullptr);
        ASSERT_NE(resources, INVALID_HANDLE_VALUE);
        {
            DeleteHook hook;
            c.act(hook);
            WCHAR aside[MAX_PATH] = L"x";
            // This form takes the companion's own folder handle before its name. The descriptions
            // and the answered name follow as in the shorter form.
            EXPECT_EQ(PlatformDeleteFileAtIfSame(folder, L"f.pdf", examined, resources, L"f.pdf",
                                                 c.companionExamined ? &companionExamined : nullptr, aside),
                      c.deleted);
            EXPECT_EQ(GetLastError(), c.deleted ? ERROR_SUCCESS : static_cast<DWORD>(ERROR_FILE_INVALID));
            EXPECT_STREQ(aside, L"");
        }
        CloseHandle(resources);
        CloseHandle(folder);
        std::vector<std::string> left = Names(Share("/job"));
        // Appended after the job folder's names and not sorted in with them, so the position in
        // the list still tells which folder a name came from.
        for (const std::string& name : Names(Share("/job/.rsrc"))) {
            left.push_back(name);
        }
        EXPECT_EQ(left, c.left);
        if (c.companionContent != nullptr) {
            EXPECT_EQ(ReadFile(resource), c.companionContent);
        }
    }
}

// Where the check looked for the companion in every letter case (and found
// it alone, or none), a name that differs from the companion's only in
// letter case, saved before the file was moved aside or while it is, is a
// fork saved since: both stay, as for one under the companion's own name.
// Where it did not (the folder purge's look at "._NAME" as written), such a
// name is not the companion and goes later as an orphan, as before.
TEST_F(ShareFixture, ACompanionSavedInAnotherLetterCaseCountsWhereTheCheckLookedInEveryCase)
{
    namespace fs = std::filesystem;
    // Describes what the check had found, how it had looked, and what is saved behind its back.
    // The last flag of the deletion, anyCase, passes on how the check looked.
    struct Case {
        const char* name;
        const wchar_t* companion;  // the companion's name as the deletion takes it
        bool examined;             // the check read it (else found none)
        bool anyCase;
        bool whileMoved;    // saved once the file is moved aside, else as it is about to move
        const char* saved;  // the fork file saved then, or none
        bool byPath;
        BOOL deleted;
        std::vector<std::string> left;
    };
    // The last row is the counterpart of the second: the same file in upper case is saved, but the
    // check looked only for the name as written. So the deletion goes ahead, and the upper-case
    // file is left alone.
    const Case cases[] = {
        {"none found, none saved", L"._f.pdf", false, true, false, nullptr, false, TRUE, {}},
        {"none found, one saved in upper case",
         L"._f.pdf",
         false,
         true,
         false,
         "._F.PDF",
         false,
         FALSE,
         {"._F.PDF", "f.pdf"}},
        {"none found, one saved in upper case, by path",
         L"._f.pdf",
         false,
         true,
         false,
         "._F.PDF",
         true,
         FALSE,
         {"._F.PDF", "f.pdf"}},
        {"none found, one saved while the file is aside",
         L"._f.pdf",
         false,
         true,
         true,
         "._F.pdf",
         false,
         FALSE,
         {"._F.pdf", "f.pdf"}},
        {"one read, a twin saved while the file is aside",
         L"._f.pdf",
         true,
         true,
         true,
         "._F.PDF",
         false,
         FALSE,
         {"._F.PDF", "._f.pdf", "f.pdf"}},
        {"one read in upper case, one saved under the file's own name",
         L"._F.PDF",
         true,
         true,
         false,
         "._f.pdf",
         false,
         FALSE,
         {"._F.PDF", "._f.pdf", "f.pdf"}},
        {"one read in upper case, none saved", L"._F.PDF", true, true, false, nullptr, false, TRUE, {}},
        {"looked for as written only", L"._f.pdf", false, false, false, "._F.PDF", false, TRUE, {"._F.PDF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Share("/job"));
        fs::create_directories(Share("/job"));
        WriteFile(Share("/job/f.pdf"), "data");
        const std::string companion = PlatformWideToUtf8(c.companion);
        // Written only where the check is meant to have read it. The name is the row's own, since
        // two rows have their companion in upper case on disk.
        if (c.examined) WriteFile(Share("/job/") + companion, "fork");
        const PlatformExaminedFile examined = Examined(Unc(L"\\job\\f.pdf"));
        const PlatformExaminedFile companionExamined =
            c.examined ? Examined(Unc(L"\\job\\") + c.companion) : PlatformExaminedFile{};
        HANDLE folder = HeldFolder(L"\\job");
        {
            DeleteHook hook;
            if (c.saved != nullptr) {
                (c.whileMoved ? hook.moved : hook.beforeMove) = [&] {
                    SaveNewVersion(Share("/job/") + c.saved, "new");
                };
            }
            const std::wstring file = c.byPath ? Unc(L"\\job\\f.pdf") : L"f.pdf";
            const std::wstring fork = c.byPath ? Unc(L"\\job\\") + c.companion : c.companion;
            // By path the folder handle is null and both names are full paths; in the folder they
            // are bare names. The null before the last argument says that no name of a file left
            // aside is wanted.
            EXPECT_EQ(PlatformDeleteFileAtIfSame(c.byPath ? nullptr : folder, file.c_str(), examined, fork.c_str(),
                                                 c.examined ? &companionExamined : nullptr, nullptr, c.anyCase),
                      c.deleted);
            EXPECT_EQ(GetLastError(), c.deleted ? ERROR_SUCCESS : static_cast<DWORD>(ERROR_FILE_INVALID));
        }
        CloseHandle(folder);
        EXPECT_EQ(Names(Share("/job")), c.left);
    }
}

// Swaps something into a name at the n-th look for other handles that a
// deletion makes (the test step Opening: the name was looked at, the open is
// next), once.
class SwapAtOpening {
public:
    // Registers itself as the process's deletion hook, as DeleteHook does, so only one of the two
    // can be in use at a time. Counting begins when the object is made.
    SwapAtOpening(int at, std::function<void()> swap) : m_at(at), m_swap(std::move(swap))
    {
        PlatformSetDeleteHook(&SwapAtOpening::Run, this);
    }
    ~SwapAtOpening() { PlatformSetDeleteHook(nullptr, nullptr); }

private:
    static void Run(PlatformDeleteStep step, LPCWSTR, void* context)
    {
        auto& hook = *static_cast<SwapAtOpening*>(context);
        // Counts the opening steps and acts at exactly one of them. With 2 the first step only
        // raises the count, the second runs the swap, and the third finds 3 and does nothing, so
        // no clearing is needed.
        if (step == PlatformDeleteStep::Opening && ++hook.m_seen == hook.m_at) hook.m_swap();
    }

    int m_at;
    std::function<void()> m_swap;
    int m_seen = 0;
};

// A deletion opens a name to look for other handles on it only when it
// found a regular file there, and then opens that very file: a FIFO or a
// device node renamed into the name between that look and the open is never
// opened (inotify sees no open of it; a device's open has effects of its
// own, a tape rewinds at its close). The guarded deletion of a file with its
// companion then finds another file under the name and deletes nothing; a
// plain deletion removes the name as a name, as it removes any FIFO.
TEST_F(ShareFixture, ADeletionOpensOnlyTheRegularFileItLookedAtNeverWhatIsSwappedIn)
{
    using Odd = testsupport::OddEntry;
    namespace fs = std::filesystem;
    // The first look for other handles is at the file and the second at its companion, which is
    // why the rows that swap the companion wait for step 2.
    struct Case {
        const char* name;
        Odd::Kind kind;
        const char* swapped;  // the name swapped
        int opening;          // after which look for other handles: 1 the file's, 2 its companion's
        bool guarded;         // with its companion as examined, else a plain deletion of the file
    };
    const Case cases[] = {
        {"the file's name, a FIFO", Odd::kFifo, "f.pdf", 1, true},
        {"the file's name, a device node", Odd::kDevice, "f.pdf", 1, true},
        {"the companion's name, a FIFO", Odd::kFifo, "._f.pdf", 2, true},
        {"the companion's name, a device node", Odd::kDevice, "._f.pdf", 2, true},
        {"a plain deletion, a FIFO", Odd::kFifo, "f.pdf", 1, false},
        {"a plain deletion, a device node", Odd::kDevice, "f.pdf", 1, false},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Share("/job"));
        fs::create_directories(Share("/job"));
        WriteFile(Share("/job/f.pdf"), "data");
        WriteFile(Share("/job/._f.pdf"), "fork");
        // Made outside the job folder beforehand, under a number of its own for each case. The
        // swap itself is then only two renames, quick and without an open of its own.
        const Odd odd(c.kind, Share("/swap" + std::to_string(++made)), Share("/outside-swap"));
        if (!odd.Made()) continue;  // no right to make a device node here
        // The later check that nothing was opened means something only if opens are being watched.
        ASSERT_TRUE(odd.OpensWatched());
        const std::string swapped = Share("/job/") + c.swapped;
        const PlatformExaminedFile examined = Examined(Unc(L"\\job\\f.pdf"));
        const PlatformExaminedFile companionExamined = Examined(Unc(L"\\job\\._f.pdf"));
        HANDLE folder = HeldFolder(L"\\job");
        {
            SwapAtOpening swap(c.opening, [&] {
                // The regular file steps aside under a new name and the odd entry takes its place,
                // so both can be found afterwards.
                fs::rename(swapped, swapped + ".away");
                fs::rename(Share("/swap" + std::to_string(made)), swapped);
            });
            if (c.guarded) {
                EXPECT_FALSE(PlatformDeleteFileAtIfSame(folder, L"f.pdf", examined, L"._f.pdf", &companionExamined));
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
            } else {
                // A plain deletion has no description to compare with. It looked at a regular
                // file, finds something else, and removes the name without opening it.
                EXPECT_TRUE(PlatformDeleteFileAt(folder, L"f.pdf"));
            }
        }
        CloseHandle(folder);
        EXPECT_TRUE(odd.NeverOpened()) << "the swapped-in FIFO or device was opened";
        // With the guard three names are left: the two expected ones, one of them now the odd
        // entry, and the regular file under ".away". Without it the second, f.pdf, is struck out,
        // leaving "._f.pdf" and "f.pdf.away".
        std::vector<std::string> left = {"._f.pdf", "f.pdf", std::string(c.swapped) + ".away"};
        if (!c.guarded) left.erase(left.begin() + 1);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(Names(Share("/job")), left);
        if (c.guarded) {
            const fs::file_type type = fs::symlink_status(swapped).type();
            EXPECT_TRUE(type == fs::file_type::fifo || type == fs::file_type::character) << "what was swapped in stays";
        }
    }
}

TEST_F(ShareFixture, AFileAnotherProcessMadeIsFoundAtTheNextCall)
{
    std::filesystem::create_directories(Share("/Incoming"));
    // The miss comes first on purpose of the check: an answer remembered from it would hide the
    // file that appears next. The folder is spelled differently from the disk, so the search for
    // the letter case is involved too.
    EXPECT_EQ(Open(Unc(L"\\incoming\\new.txt"), GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The file is written by a shell in a process of its own, so the file calls here cannot know
    // of it. The path is handed over as the argument $0 and so needs no quoting inside the
    // command.
    testsupport::ChildResult made =
        testsupport::RunChild({"/bin/sh", "-c", "printf fresh > \"$0\"", Share("/Incoming/NEW.txt")});
    ASSERT_EQ(made.exitCode, 0) << made.error;
    HANDLE file = Open(Unc(L"\\incoming\\new.txt"), GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[16];
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(file, buffer, sizeof(buffer), &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "fresh");
    // Reading at the end of the file succeeds with 0 bytes; it is not an error when no OVERLAPPED
    // record is used.
    EXPECT_TRUE(ReadFile(file, buffer, sizeof(buffer), &got, nullptr));
    EXPECT_EQ(got, 0u);
    CloseHandle(file);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(Unc(L"\\INCOMING\\*.txt").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, L"NEW.txt");
    FindClose(find);
}

// A handle knows whether the name it was opened by is a link it followed:
// only then do the name's attributes differ from what the handle describes.
TEST_F(ShareFixture, AHandleTellsWhetherItsNameIsALinkThatItsOpenFollowed)
{
    namespace fs = std::filesystem;
    // Covers a link to a file, a link to that link, one to a folder, one that leads nowhere and
    // one higher up on the path. Only a link at the last name counts; the row through \via shows
    // that one on the way does not.
    fs::create_directories(Share("/job/folder"));
    WriteFile(Share("/job/plain.pdf"), "plain");
    WriteFile(Share("/job/.hidden.pdf"), "hidden");
    WriteFile(Share("/job/locked.pdf"), "locked");
    ASSERT_EQ(::chmod(Share("/job/locked.pdf").c_str(), 0444), 0);
    ASSERT_EQ(::symlink(Share("/job/locked.pdf").c_str(), Share("/job/to-locked.pdf").c_str()), 0);
    ASSERT_EQ(::symlink("to-locked.pdf", Share("/job/to-link.pdf").c_str()), 0);
    ASSERT_EQ(::symlink(Share("/job/folder").c_str(), Share("/job/to-folder").c_str()), 0);
    ASSERT_EQ(::symlink(Share("/job/gone.pdf").c_str(), Share("/job/dangling.pdf").c_str()), 0);
    ASSERT_EQ(::symlink(Share("/job").c_str(), Share("/via").c_str()), 0);
    struct Case {
        std::wstring path;
        DWORD access;
        DWORD flags;
        bool throughLink;
    } cases[] = {
        {L"\\job\\plain.pdf", GENERIC_READ, 0, false},
        {L"\\job\\.hidden.pdf", GENERIC_READ, 0, false},
        {L"\\job\\locked.pdf", GENERIC_READ, 0, false},
        {L"\\job\\folder", GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS, false},
        {L"\\via\\plain.pdf", GENERIC_READ, 0, false},  // a link on the way, not at the name
        {L"\\job\\to-locked.pdf", GENERIC_READ, 0, true},
        {L"\\job\\to-locked.pdf", 0, 0, true},
        {L"\\job\\to-link.pdf", GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS, true},
        {L"\\job\\to-folder", GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS, true},
        {L"\\job\\to-folder", GENERIC_READ | GENERIC_WRITE, FILE_FLAG_BACKUP_SEMANTICS, true},
        {L"\\job\\to-locked.pdf", 0, FILE_FLAG_OPEN_REPARSE_POINT, false},  // the link itself
    };
    for (const Case& c : cases) {
        const std::wstring path = Unc(c.path);
        SCOPED_TRACE(PlatformWideToUtf8(path) + " access " + std::to_string(c.access));
        HANDLE file = Open(path, c.access, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, c.flags);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
        // Compared with TRUE and FALSE as numbers, so an answer of some other non-zero value would
        // fail too.
        EXPECT_EQ(PlatformOpenedThroughLink(file), c.throughLink ? TRUE : FALSE);
        BY_HANDLE_FILE_INFORMATION information;
        ASSERT_TRUE(GetFileInformationByHandle(file, &information));
        const DWORD byName = GetFileAttributesW(path.c_str());
        // For a followed link the name answers REPARSE_POINT while the handle answers the target's
        // attributes, such as read-only for locked.pdf, so the two differ. In all other rows they
        // must agree.
        EXPECT_EQ(information.dwFileAttributes == byName, !c.throughLink);
        HANDLE copy = INVALID_HANDLE_VALUE;
        // The knowledge belongs to the open and has to pass on to a duplicate of its handle.
        ASSERT_TRUE(
            DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
        EXPECT_EQ(PlatformOpenedThroughLink(copy), c.throughLink ? TRUE : FALSE);
        CloseHandle(copy);
        CloseHandle(file);
    }
    // In a held folder too.
    HANDLE folder = HeldFolder(L"\\job");
    HANDLE linked =
        PlatformCreateFileAt(folder, L"to-locked.pdf", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0);
    ASSERT_NE(linked, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(PlatformOpenedThroughLink(linked));
    CloseHandle(linked);
    CloseHandle(folder);
    // A link that leads nowhere is still a missing file; no handle, no link.
    EXPECT_EQ(Open(Unc(L"\\job\\dangling.pdf"), GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // An invalid handle answers "no" instead of failing in some other way, so a caller may ask
    // before it checks the open.
    EXPECT_FALSE(PlatformOpenedThroughLink(INVALID_HANDLE_VALUE));
}

// A handle tells what its open found: a file (also through a link), a
// folder, or something else, which a caller that reads only data leaves
// unread. The open of a FIFO that another program holds open returns at
// once.
TEST_F(ShareFixture, AHandleTellsWhetherItsOpenFoundAFileAFolderOrSomethingElse)
{
    using Odd = testsupport::OddEntry;
    std::filesystem::create_directories(Share("/kinds/folder"));
    WriteFile(Share("/kinds/plain.pdf"), "plain");
    // The target is relative and is looked up from the folder the link lies in, so it leads to the
    // plain.pdf beside it.
    ASSERT_EQ(::symlink("plain.pdf", Share("/kinds/to-plain.pdf").c_str()), 0);
    ASSERT_EQ(::symlink("folder", Share("/kinds/to-folder").c_str()), 0);
    // The other end of these FIFOs is held open by the helper, so that an open for reading has a
    // partner and does not wait.
    const Odd fifo(Odd::kHeldFifo, Share("/kinds/fifo"), Share("/outside1"));
    const Odd toFifo(Odd::kLinkToHeldFifo, Share("/kinds/to-fifo"), Share("/outside2"));
    const Odd toDevice(Odd::kLinkToDevice, Share("/kinds/to-device"), Share("/outside3"));
    ASSERT_TRUE(fifo.Made() && toFifo.Made() && toDevice.Made());
    struct Case {
        const wchar_t* name;
        DWORD flags;
        PlatformOpenedKind kind;
    } cases[] = {
        {L"plain.pdf", 0, PlatformOpenedFile},
        {L"to-plain.pdf", 0, PlatformOpenedFile},
        {L"folder", FILE_FLAG_BACKUP_SEMANTICS, PlatformOpenedFolder},
        {L"to-folder", FILE_FLAG_BACKUP_SEMANTICS, PlatformOpenedFolder},
        {L"to-plain.pdf", FILE_FLAG_OPEN_REPARSE_POINT, PlatformOpenedOther},  // the link itself
        {L"fifo", 0, PlatformOpenedOther},
        {L"to-fifo", FILE_FLAG_BACKUP_SEMANTICS, PlatformOpenedOther},
        {L"to-device", 0, PlatformOpenedOther},
    };
    for (const Case& c : cases) {
        const std::wstring path = Unc(std::wstring(L"\\kinds\\") + c.name);
        SCOPED_TRACE(PlatformWideToUtf8(path) + " flags " + std::to_string(c.flags));
        HANDLE file = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, c.flags);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
        // The kind is that of what was reached: a link followed to a file is a file, while the
        // same link opened itself is something else. A FIFO or a device opens, but is marked so
        // that a caller can leave it unread.
        EXPECT_EQ(PlatformKindOfOpened(file), c.kind);
        CloseHandle(file);
    }
    // An invalid handle counts as something else, so a caller that reads only files does nothing
    // with it.
    EXPECT_EQ(PlatformKindOfOpened(INVALID_HANDLE_VALUE), PlatformOpenedOther);
    EXPECT_TRUE(fifo.NothingWritten());
}

// The open of a file that must be a regular file (one that keeps another
// file's forks): a regular file, or a link to one, opens and reads, found
// under its name in its letter case on disk; nothing else is ever opened,
// also not through a link (no FIFO's other end woken, no device's driver
// called: inotify sees no open), and found says what lies there, or what
// the folder that should hold the name is when it is no folder.
TEST_F(ShareFixture, AnOpenOfARegularFileOnlyNeverOpensAnythingElse)
{
    using Odd = testsupport::OddEntry;
    namespace fs = std::filesystem;
    // The rows cover a regular file in several spellings, links to it, and each other kind of
    // entry directly or through a link. The FIFO called rsrc stands where a folder would be
    // expected.
    fs::create_directories(Share("/only/folder"));
    WriteFile(Share("/only/plain.pdf"), "plain");
    WriteFile(Share("/only/Upper.PDF"), "upper");
    ASSERT_EQ(::symlink("plain.pdf", Share("/only/to-plain.pdf").c_str()), 0);
    ASSERT_EQ(::symlink("folder", Share("/only/to-folder").c_str()), 0);
    std::vector<std::unique_ptr<Odd>> odd;
    const auto make = [&](Odd::Kind kind, const std::string& name) {
        // The outside name takes its number from the entries made so far: the count is read before
        // the new one is added, so the first uses outside0. The objects are kept to the end,
        // because they record whether anything opened them.
        odd.push_back(std::make_unique<Odd>(kind, Share("/only/" + name), Share("/outside" + std::to_string(odd.size()))));
        return odd.back()->Made();
    };
    ASSERT_TRUE(make(Odd::kFifo, "fifo") && make(Odd::kLinkToFifo, "to-fifo") && make(Odd::kHeldFifo, "held") &&
                make(Odd::kLinkToDevice, "to-device") && make(Odd::kSocket, "socket") &&
                make(Odd::kDanglingLink, "dangling") && make(Odd::kLinkLoop, "loop") && make(Odd::kFifo, "rsrc"));
    // Making a device node needs a right the test may not have, so its failure only skips that one
    // row, whereas the entries above must all be made.
    const bool device = make(Odd::kDevice, "device");
    // Besides the error, a row says what lies at the name, whether it was reached through a link,
    // what stands in the place of its folder when that is no folder, and how the name is spelled
    // on disk.
    struct Case {
        const wchar_t* name;  // below \only
        DWORD error;          // 0: opened
        PlatformEntryKind kind;
        BOOL link;
        PlatformEntryKind folderKind;
        const wchar_t* found;  // the name found
    } cases[] = {
        {L"plain.pdf", 0, PlatformEntryFile, FALSE, PlatformEntryNone, L"plain.pdf"},
        {L"PLAIN.pdf", 0, PlatformEntryFile, FALSE, PlatformEntryNone, L"plain.pdf"},
        {L"upper.pdf", 0, PlatformEntryFile, FALSE, PlatformEntryNone, L"Upper.PDF"},
        {L"to-plain.pdf", 0, PlatformEntryFile, TRUE, PlatformEntryNone, L"to-plain.pdf"},
        {L"missing.pdf", ERROR_FILE_NOT_FOUND, PlatformEntryNone, FALSE, PlatformEntryNone, L"missing.pdf"},
        {L"gone\\missing.pdf", ERROR_PATH_NOT_FOUND, PlatformEntryNone, FALSE, PlatformEntryNone, L"missing.pdf"},
        {L"folder", ERROR_ACCESS_DENIED, PlatformEntryFolder, FALSE, PlatformEntryNone, L"folder"},
        {L"to-folder", ERROR_ACCESS_DENIED, PlatformEntryFolder, TRUE, PlatformEntryNone, L"to-folder"},
        {L"fifo", ERROR_CANT_ACCESS_FILE, PlatformEntryFifo, FALSE, PlatformEntryNone, L"fifo"},
        {L"to-fifo", ERROR_CANT_ACCESS_FILE, PlatformEntryFifo, TRUE, PlatformEntryNone, L"to-fifo"},
        {L"held", ERROR_CANT_ACCESS_FILE, PlatformEntryFifo, FALSE, PlatformEntryNone, L"held"},
        {L"to-device", ERROR_CANT_ACCESS_FILE, PlatformEntryDevice, TRUE, PlatformEntryNone, L"to-device"},
        {L"device", ERROR_CANT_ACCESS_FILE, PlatformEntryDevice, FALSE, PlatformEntryNone, L"device"},
        {L"socket", ERROR_CANT_ACCESS_FILE, PlatformEntrySocket, FALSE, PlatformEntryNone, L"socket"},
        {L"dangling", ERROR_FILE_NOT_FOUND, PlatformEntryNone, TRUE, PlatformEntryNone, L"dangling"},
        {L"loop", ERROR_CANT_RESOLVE_FILENAME, PlatformEntryLinkLoop, TRUE, PlatformEntryNone, L"loop"},
        // The name's folder is a file, a FIFO: nothing could lie below it.
        {L"plain.pdf\\f", ERROR_PATH_NOT_FOUND, PlatformEntryNone, FALSE, PlatformEntryFile, L"f"},
        {L"rsrc\\f", ERROR_PATH_NOT_FOUND, PlatformEntryNone, FALSE, PlatformEntryFifo, L"f"},
    };
    HANDLE folder = HeldFolder(L"\\only");
    for (const Case& c : cases) {
        if (c.name == std::wstring(L"device") && !device) continue;  // no right to make a device node here
        for (const bool held : {false, true}) {
            // In a held folder only a single name can be asked for, so the rows with a backslash
            // are tried by path alone.
            if (held && std::wstring(c.name).find(L'\\') != std::wstring::npos) continue;
            if (held && c.found != std::wstring(c.name)) continue;  // names in a folder are taken as written
            SCOPED_TRACE(PlatformWideToUtf8(c.name) + (held ? " in the held folder" : " by path"));
            PlatformFoundEntry found;
            const std::wstring path = Unc(std::wstring(L"\\only\\") + c.name);
            HANDLE file = PlatformOpenFileOnlyAt(held ? folder : nullptr, held ? c.name : path.c_str(),
                                                 FILE_SHARE_READ, &found);
            // What the last error holds after a success is not looked at; an open that worked
            // counts as 0.
            EXPECT_EQ(file == INVALID_HANDLE_VALUE ? GetLastError() : 0u, c.error);
            // These are compared in failing rows too. The description has to be filled in although
            // there is no handle, as it is the only way for the caller to learn what is in the
            // way.
            EXPECT_EQ(found.kind, c.kind);
            EXPECT_EQ(found.link, c.link);
            EXPECT_EQ(found.folderKind, c.folderKind);
            EXPECT_STREQ(found.name, c.found);
            if (file != INVALID_HANDLE_VALUE) {
                char text[16] = {};
                DWORD got = 0;
                EXPECT_TRUE(ReadFile(file, text, sizeof text, &got, nullptr));
                EXPECT_EQ(PlatformKindOfOpened(file), PlatformOpenedFile);
                EXPECT_EQ(PlatformOpenedThroughLink(file), c.link);
                CloseHandle(file);
            }
        }
    }
    CloseHandle(folder);
    // Asked after all rows have run, by path and in the folder, so a single open of any of these
    // entries, followed link or not, would show.
    for (const auto& entry : odd) {
        EXPECT_TRUE(entry->NeverOpened()) << entry->Snapshot();
        EXPECT_TRUE(entry->NothingWritten());
    }
    // A file that another handle keeps from being read is busy.
    HANDLE writer = Open(Unc(L"\\only\\plain.pdf"), GENERIC_WRITE, 0);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // The writer shares nothing, so the regular file is refused with the usual sharing code. The
    // null shows that the description need not be asked for.
    EXPECT_EQ(PlatformOpenFileOnlyAt(nullptr, Unc(L"\\only\\plain.pdf").c_str(), FILE_SHARE_READ, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(writer);
}

// A look at a name answers what a handle opened on it (a link itself)
// answers, by path and in a held folder, and opens nothing: no FIFO or
// device is opened by it.
TEST_F(ShareFixture, ALookAtANameAnswersAsAHandleOpenedOnItWouldAndOpensNothing)
{
    using Odd = testsupport::OddEntry;
    namespace fs = std::filesystem;
    // For a file, a folder and a link the answer of an opened handle is taken as the measure, and
    // the look is compared with it field by field. For the FIFO and the device no such handle is
    // opened, since the point is that nothing opens them.
    fs::create_directories(Share("/look/folder"));
    WriteFile(Share("/look/plain.pdf"), "plain");
    ASSERT_EQ(::symlink("plain.pdf", Share("/look/to-plain.pdf").c_str()), 0);
    const Odd fifo(Odd::kFifo, Share("/look/fifo"), Share("/outside-look0"));
    const Odd device(Odd::kDevice, Share("/look/device"), Share("/outside-look1"));
    ASSERT_TRUE(fifo.Made());
    HANDLE folder = HeldFolder(L"\\look");
    for (const wchar_t* name : {L"plain.pdf", L"folder", L"to-plain.pdf"}) {
        SCOPED_TRACE(PlatformWideToUtf8(name));
        // Access 0 and full sharing keep this open from disturbing anything, and the two flags
        // make it accept a folder and stop at a link. It is closed again before the look is taken.
        HANDLE file = Open(Unc(std::wstring(L"\\look\\") + name), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        BY_HANDLE_FILE_INFORMATION opened;
        FILE_BASIC_INFO basic;
        ASSERT_TRUE(GetFileInformationByHandle(file, &opened));
        ASSERT_TRUE(GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic));
        CloseHandle(file);
        for (const bool held : {false, true}) {
            PlatformExaminedFile looked{};
            const std::wstring path = Unc(std::wstring(L"\\look\\") + name);
            ASSERT_TRUE(PlatformExamineNameAt(held ? folder : nullptr, held ? name : path.c_str(), &looked));
            const BY_HANDLE_FILE_INFORMATION& a = looked.information;
            EXPECT_EQ(a.dwFileAttributes, opened.dwFileAttributes) << held;
            EXPECT_EQ(PlatformFileTimeValue(a.ftCreationTime), PlatformFileTimeValue(opened.ftCreationTime)) << held;
            EXPECT_EQ(PlatformFileTimeValue(a.ftLastWriteTime), PlatformFileTimeValue(opened.ftLastWriteTime)) << held;
            EXPECT_EQ(a.dwVolumeSerialNumber, opened.dwVolumeSerialNumber) << held;
            EXPECT_EQ(a.nFileSizeHigh, opened.nFileSizeHigh) << held;
            EXPECT_EQ(a.nFileSizeLow, opened.nFileSizeLow) << held;
            EXPECT_EQ(a.nNumberOfLinks, opened.nNumberOfLinks) << held;
            // The index, the volume and the change time are what a deletion compares later, so a
            // look that differed in one of them from a handle would make an unchanged file seem
            // changed.
            EXPECT_EQ(a.nFileIndexHigh, opened.nFileIndexHigh) << held;
            EXPECT_EQ(a.nFileIndexLow, opened.nFileIndexLow) << held;
            EXPECT_EQ(looked.changeTime, basic.ChangeTime.QuadPart) << held;
        }
    }
    PlatformExaminedFile looked{};
    EXPECT_TRUE(PlatformExamineNameAt(folder, L"fifo", &looked));
    EXPECT_EQ(looked.information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // Without the right to make a device node there is nothing to look at, and the step is left
    // out.
    if (device.Made()) {
        EXPECT_TRUE(PlatformExamineNameAt(folder, L"device", &looked));
    }
    EXPECT_FALSE(PlatformExamineNameAt(folder, L"missing", &looked));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    CloseHandle(folder);
    EXPECT_TRUE(fifo.NeverOpened());
    EXPECT_TRUE(device.NeverOpened());
}

// The names of a folder that differ from one only in letter case, by path
// and in a held folder, as a listing finds them at that moment.
TEST_F(ShareFixture, TheNamesThatDifferFromOneOnlyInLetterCaseAreFoundAsTheyAreNow)
{
    namespace fs = std::filesystem;
    fs::create_directories(Share("/twins"));
    WriteFile(Share("/twins/f5.pdf"), "a");
    WriteFile(Share("/twins/F5.PDF"), "b");
    WriteFile(Share("/twins/other.pdf"), "c");
    // Asks for the names and unpacks them into a sorted list, as the order of the answer is not
    // what the test is about.
    const auto names = [&](HANDLE folder, const std::wstring& name) {
        wchar_t text[256];
        std::vector<std::wstring> found;
        const DWORD count = PlatformCaselessNamesAt(folder, name.c_str(), text, 256);
        // The names stand one after another, each with its zero, and an empty one ends the list.
        // From "F5.PDF" the next is 6 + 1 = 7 characters on. With a count of 0 the buffer is not
        // read at all, since it may not have been filled.
        for (const wchar_t* each = text; count > 0 && *each != L'\0'; each += std::wcslen(each) + 1) {
            found.emplace_back(each);
        }
        EXPECT_EQ(found.size(), count);
        std::sort(found.begin(), found.end());
        return found;
    };
    HANDLE folder = HeldFolder(L"\\twins");
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "in the held folder" : "by path");
        const auto ask = [&](const wchar_t* name) {
            return names(held ? folder : nullptr, held ? std::wstring(name) : Unc(std::wstring(L"\\twins\\") + name));
        };
        // The answer includes the spelling that was asked for when it exists, and it is the same
        // set whichever spelling the question uses.
        EXPECT_EQ(ask(L"f5.pdf"), (std::vector<std::wstring>{L"F5.PDF", L"f5.pdf"}));
        EXPECT_EQ(ask(L"F5.pdf"), (std::vector<std::wstring>{L"F5.PDF", L"f5.pdf"}));
        EXPECT_EQ(ask(L"OTHER.pdf"), (std::vector<std::wstring>{L"other.pdf"}));
        EXPECT_TRUE(ask(L"none.pdf").empty());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        // A change made meanwhile counts at once (the held folder is watched
        // from its first question on).
        fs::remove(Share("/twins/F5.PDF"));
        EXPECT_EQ(ask(L"f5.pdf"), (std::vector<std::wstring>{L"f5.pdf"}));
        // Put back so that the second round, in the held folder, starts from the same two names.
        WriteFile(Share("/twins/F5.PDF"), "b");
    }
    CloseHandle(folder);
    wchar_t small[4];
    // A count of 0 has two meanings, and the last error tells them apart: no such name, or a
    // buffer too small for the names. The second must not be mistaken for the first.
    EXPECT_EQ(PlatformCaselessNamesAt(nullptr, Unc(L"\\twins\\f5.pdf").c_str(), small, 4), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

// Measures how many names are read from the folder while many missing ones are looked up, without
// and with a scope, then changes the folder to show that the saving does not cost a correct
// answer.
TEST_F(ShareFixture, InAMissingNameScopeAFolderIsListedAboutOnceForManyMissingNamesWithTheSameAnswers)
{
    std::filesystem::create_directories(Share("/many"));
    for (int i = 0; i < 300; ++i) {
        WriteFile(Share("/many/file " + std::to_string(i)), "");
    }
    // The names the case listings read while 300 names missing in the
    // folder are looked up by path.
    auto missAll = [this]() {
        // The counter only grows, so the difference before and after gives this run's share of it.
        const unsigned long long before = PlatformCaseListedNames();
        for (int i = 0; i < 300; ++i) {
            EXPECT_EQ(GetFileAttributesW(Unc(L"\\many\\gone " + std::to_wstring(i)).c_str()), INVALID_FILE_ATTRIBUTES);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        }
        return PlatformCaseListedNames() - before;
    };
    const unsigned long long unscoped = missAll();
    // The scope begins here and lasts to the end of the test, so the steps below also run with the
    // folder being watched.
    PlatformMissingNameScope scope;
    const unsigned long long scoped = missAll();
    // Three listings of the 302 names ("." and ".." too): the two misses
    // that decide to watch the folder and the watch's own; without the
    // scope one per look-up.
    EXPECT_LE(scoped, 3 * 302ull) << unscoped << " names read without the scope";
    // Without the scope each of the 300 look-ups reads the whole folder: 300 times 302 names are
    // 90600, against at most 906 with it.
    EXPECT_GE(unscoped, 300 * 302ull);

    struct Step {
        const char* change;  // a plain Linux step beside the look-ups
        const wchar_t* asked;
        DWORD attributes;  // INVALID_FILE_ATTRIBUTES: not found
    };
    // The steps build on each other: the file removed in the third was written in the first, and
    // New.txt goes into the empty folder that replaced the old one. There "file 7", which existed
    // before, must now be missing, so the watch has to notice that its folder is no longer the one
    // at this path.
    const Step steps[] = {
        {"write Other.TXT", L"other.txt", FILE_ATTRIBUTE_ARCHIVE},
        {"mkdir Folder", L"FOLDER", FILE_ATTRIBUTE_DIRECTORY},
        {"remove Other.TXT", L"other.txt", INVALID_FILE_ATTRIBUTES},
        {"replace the folder", L"file 7", INVALID_FILE_ATTRIBUTES},
        {"write New.txt", L"NEW.TXT", FILE_ATTRIBUTE_ARCHIVE},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        const std::string change = step.change;
        // The first word chooses the action and the rest is the name, so "write Other.TXT" writes
        // Other.TXT. For the replacement the rest is not used.
        const std::string rest = change.substr(change.find(' ') + 1);
        if (change.rfind("write ", 0) == 0) {
            WriteFile(Share("/many/" + rest), "x");
        } else if (change.rfind("mkdir ", 0) == 0) {
            std::filesystem::create_directory(Share("/many/" + rest));
        } else if (change.rfind("remove ", 0) == 0) {
            std::filesystem::remove(Share("/many/" + rest));
        } else {
            // The watched folder itself lives on under another name, with all its files. Answers
            // taken from it would still find "file 7".
            std::filesystem::rename(Share("/many"), Share("/old"));
            std::filesystem::create_directory(Share("/many"));
        }
        EXPECT_EQ(GetFileAttributesW((Unc(L"\\many\\") + step.asked).c_str()), step.attributes);
    }
}

// Names beneath a folder that is missing as written are answered from the
// watched folder above it in a scope; every answer stays the one a thread
// without a scope gets, whatever comes at the missing folder's place.
TEST_F(ShareFixture, InAMissingNameScopeNamesBeneathAMissingFolderGetTheAnswersOfTheWalk)
{
    namespace fs = std::filesystem;
    fs::create_directories(Share("/kept"));
    fs::create_directories(m_dir.file("elsewhere/sub"));
    WriteFile(m_dir.file("elsewhere/sub/f"), "x");
    struct Answer {
        DWORD attributes;
        DWORD error;
    };
    auto ask = [](const std::wstring& path) {
        Answer answer{GetFileAttributesW(path.c_str()), 0};
        // The code is meant only for a failure; on success it is set to 0, so two answers can be
        // compared as a whole.
        answer.error = answer.attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
        return answer;
    };
    auto unscoped = [&ask](const std::wstring& path) {
        Answer answer{};
        // The scope made below belongs to the test's thread, so a question put from a new thread
        // is answered by the full walk. It is joined before its answer is read.
        std::thread other([&] { answer = ask(path); });
        other.join();
        return answer;
    };
    struct Step {
        const char* change;
        const wchar_t* asked;
        Answer expected;
    };
    const Answer notFound{INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND};
    const Answer file{FILE_ATTRIBUTE_ARCHIVE, 0};
    // The folder asked for is gone, comes as GONE in another letter case, as a file, as a link to
    // a folder elsewhere and inside a replaced parent. A file in its place must still answer
    // ERROR_PATH_NOT_FOUND, and the link has to be followed. The rows depend on the ones before
    // them.
    const Step steps[] = {
        {"nothing", L"\\kept\\gone\\sub\\f", notFound},
        {"nothing", L"\\top\\gone\\f", notFound},
        {"make kept/GONE/sub/f", L"\\kept\\gone\\sub\\f", file},
        {"remove kept/GONE", L"\\kept\\gone\\sub\\f", notFound},
        {"write the file kept/gone", L"\\kept\\gone\\sub\\f", notFound},
        {"remove kept/gone", L"\\kept\\gone\\sub\\f", notFound},
        {"link kept/gone to a folder", L"\\kept\\gone\\sub\\f", file},
        {"remove kept/gone", L"\\kept\\gone\\sub\\f", notFound},
        {"replace kept by one with gone/sub/f", L"\\kept\\gone\\sub\\f", file},
        {"make top/gone/f", L"\\top\\gone\\f", file},
        {"remove top", L"\\top\\gone\\f", notFound},
        {"make TOP/gone/f", L"\\top\\gone\\f", file},
    };
    PlatformMissingNameScope scope;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        const std::string change = step.change;
        if (change == "make kept/GONE/sub/f") {
            fs::create_directories(Share("/kept/GONE/sub"));
            WriteFile(Share("/kept/GONE/sub/f"), "x");
        } else if (change == "remove kept/GONE") {
            fs::remove_all(Share("/kept/GONE"));
        } else if (change == "write the file kept/gone") {
            WriteFile(Share("/kept/gone"), "x");
        } else if (change == "remove kept/gone") {
            // Serves two rows, once for the plain file and once for the link; of the link only the
            // name goes, so the folder it leads to stays.
            fs::remove(Share("/kept/gone"));
        } else if (change == "link kept/gone to a folder") {
            fs::create_directory_symlink(m_dir.file("elsewhere"), Share("/kept/gone"));
        } else if (change == "replace kept by one with gone/sub/f") {
            // The watched folder keeps existing as /old, while a new one with the missing names
            // takes its path. The answer has to come from the new one.
            fs::rename(Share("/kept"), Share("/old"));
            fs::create_directories(Share("/kept/gone/sub"));
            WriteFile(Share("/kept/gone/sub/f"), "x");
        } else if (change == "make top/gone/f" || change == "make TOP/gone/f") {
            const std::string top = change == "make top/gone/f" ? "/top" : "/TOP";
            fs::create_directories(Share(top + "/gone"));
            WriteFile(Share(top + "/gone/f"), "x");
        } else if (change == "remove top") {
            fs::remove_all(Share("/top"));
        }
        const std::wstring asked = Unc(step.asked);
        // Three times: the folder above is watched from the second miss on.
        for (int round = 0; round < 3; ++round) {
            // Both answers are compared with the expected one and with each other, so a wrong
            // expectation and a wrong shortcut can be told apart in the output.
            const Answer ours = ask(asked);
            const Answer walked = unscoped(asked);
            EXPECT_EQ(ours.attributes, step.expected.attributes) << round;
            EXPECT_EQ(ours.error, step.expected.error) << round;
            EXPECT_EQ(ours.attributes, walked.attributes) << round;
            EXPECT_EQ(ours.error, walked.error) << round;
        }
    }
}

// The same share rules as between two handles here, but with the first handle in another process.
// The third row turns on the newcomer's share mode: the holder writes and allows reading, but the
// newcomer shares only reading and is refused.
TEST_F(ShareFixture, ShareModesHoldBetweenProcesses)
{
    WriteFile(Share("/between"), "data");
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE;
    const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    struct Case {
        DWORD heldAccess, heldShare, access, share;
        bool opens;
    };
    const Case cases[] = {
        {R, FILE_SHARE_READ, W, all, false},
        {R, FILE_SHARE_READ, R, FILE_SHARE_READ, true},
        {W, FILE_SHARE_READ | FILE_SHARE_WRITE, R, FILE_SHARE_READ, false},
        {R | W, 0, R, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {R, FILE_SHARE_READ | FILE_SHARE_DELETE, DELETE, all, true},
    };
    for (const Case& c : cases) {
        char access[16];
        char share[16];
        // The helper process gets access and share mode as hexadecimal text on its command line.
        std::snprintf(access, sizeof(access), "%x", c.heldAccess);
        std::snprintf(share, sizeof(share), "%x", c.heldShare);
        testsupport::HeldFile held(WIN32_FILE_PROBE, Share("/between"), {access, share});
        // The hold has to be in place before the open here is tried; otherwise a refusal could not
        // be told from a helper that never started.
        ASSERT_TRUE(held.Held()) << std::hex << c.heldAccess << "/" << c.heldShare;
        HANDLE file = Open(Unc(L"\\between"), c.access, c.share);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens)
            << std::hex << c.heldAccess << "/" << c.heldShare << " held, then " << c.access << "/" << c.share;
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        }
    }
}

// What an open learnt of its file serves the handle's first question only
// while nothing changed the file: every change made through the file calls,
// through another handle, by name or through the handle itself, shows in
// the next answer, which must equal what a handle opened afterwards says.
TEST_F(ShareFixture, AHandlesAnswersFollowEveryChangeToItsFile)
{
    // The second name is a hard link to the same file. Deleting it changes the link count of a
    // file that is open under the other name.
    const std::wstring path = Unc(L"\\kept.pdf");
    const std::wstring second = Unc(L"\\kept-second.pdf");
    const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // A fixed write time, put together from its two halves, for the cases that set times.
    FILETIME written;
    written.dwLowDateTime = 0;
    written.dwHighDateTime = 0x01D00000;
    // A second handle with full sharing, as the changes have to get past the handles already open.
    auto other = [&](DWORD access) { return Open(path, access, all); };
    struct Case {
        const char* change;
        bool throughExamined;  // the examined handle itself makes the change (it may write)
        std::function<void(HANDLE)> make;
    };
    // The file starts with ten bytes: three more are added, or it is cut to four, or sixteen are
    // written over it from the start. So each of these cases ends in another size than the one
    // known at the open.
    const Case cases[] = {
        {"data written through another handle", false,
         [&](HANDLE) {
             HANDLE writer = other(GENERIC_WRITE);
             SetFilePointer(writer, 0, nullptr, FILE_END);
             DWORD done = 0;
             EXPECT_TRUE(::WriteFile(writer, "abc", 3, &done, nullptr));
             CloseHandle(writer);
         }},
        {"cut through another handle", false,
         [&](HANDLE) {
             HANDLE writer = other(GENERIC_WRITE);
             SetFilePointer(writer, 4, nullptr, FILE_BEGIN);
             EXPECT_TRUE(SetEndOfFile(writer));
             CloseHandle(writer);
         }},
        {"times set through another handle", false,
         [&](HANDLE) {
             HANDLE setter = other(FILE_WRITE_ATTRIBUTES);
             EXPECT_TRUE(SetFileTime(setter, nullptr, nullptr, &written));
             CloseHandle(setter);
         }},
        {"read-only set by name", false,
         [&](HANDLE) { EXPECT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY)); }},
        {"system set through another handle", false,
         [&](HANDLE) {
             HANDLE setter = other(FILE_WRITE_ATTRIBUTES);
             EXPECT_TRUE(PlatformSetFileAttributesByHandle(setter, FILE_ATTRIBUTE_SYSTEM));
             CloseHandle(setter);
         }},
        {"its second name deleted", false, [&](HANDLE) { EXPECT_TRUE(DeleteFileW(second.c_str())); }},
        {"data written through the handle itself", true,
         [&](HANDLE examined) {
             DWORD done = 0;
             EXPECT_TRUE(::WriteFile(examined, "abcdefghijklmnop", 16, &done, nullptr));
         }},
        {"times set through the handle itself", true,
         [&](HANDLE examined) { EXPECT_TRUE(SetFileTime(examined, nullptr, nullptr, &written)); }},
        // The access time is older than the last write: a read moves it
        // (where the file system keeps access times).
        {"data read through the handle itself", true,
         [&](HANDLE examined) {
             char data[4];
             DWORD done = 0;
             EXPECT_TRUE(::ReadFile(examined, data, sizeof data, &done, nullptr));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // The case before may have left the file read-only, and it has to be writable and
        // removable again. The result is ignored, as there is no file in the first round.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::unlink(Share("/kept.pdf").c_str());
        ::unlink(Share("/kept-second.pdf").c_str());
        WriteFile(Share("/kept.pdf"), "0123456789");
        ASSERT_EQ(::link(Share("/kept.pdf").c_str(), Share("/kept-second.pdf").c_str()), 0);
        // The access time is set back and the write time left as it is. Linux commonly moves the
        // access time only when it is older than the last write, so this lets the reading case
        // have an effect.
        const struct timespec old[2] = {{1000000000, 0}, {0, UTIME_OMIT}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Share("/kept.pdf").c_str(), old, 0), 0);
        const DWORD access = c.throughExamined ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
        // One handle asks for its information first, the other for its size.
        HANDLE informed = Open(path, access, all, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
        // Two handles are open before the change because only the first question to each is served
        // by what its open learnt; asking one handle for both would put the size to the second
        // question.
        HANDLE sized = Open(path, GENERIC_READ, all);
        ASSERT_NE(informed, INVALID_HANDLE_VALUE);
        ASSERT_NE(sized, INVALID_HANDLE_VALUE);
        c.make(informed);
        BY_HANDLE_FILE_INFORMATION answer;
        ASSERT_TRUE(GetFileInformationByHandle(informed, &answer));
        const DWORD size = GetFileSize(sized, nullptr);
        // Opened after the change and with access 0, so it learns the file's present state without
        // disturbing it. What it answers is the measure for the other two.
        HANDLE fresh = Open(path, 0, all);
        BY_HANDLE_FILE_INFORMATION truth;
        ASSERT_TRUE(GetFileInformationByHandle(fresh, &truth));
        EXPECT_EQ(answer.nFileSizeLow, truth.nFileSizeLow);
        EXPECT_EQ(size, truth.nFileSizeLow);
        EXPECT_EQ(answer.dwFileAttributes, truth.dwFileAttributes);
        EXPECT_EQ(answer.nNumberOfLinks, truth.nNumberOfLinks);
        EXPECT_EQ(PlatformFileTimeValue(answer.ftLastWriteTime), PlatformFileTimeValue(truth.ftLastWriteTime));
        EXPECT_EQ(PlatformFileTimeValue(answer.ftLastAccessTime), PlatformFileTimeValue(truth.ftLastAccessTime));
        for (HANDLE handle : {informed, sized, fresh}) {
            CloseHandle(handle);
        }
    }

    // A change the file calls do not see (another program's) shows from the
    // handle's second question on.
    HANDLE examined = Open(path, GENERIC_READ, all);
    BY_HANDLE_FILE_INFORMATION answer;
    // Uses up the handle's first question. The cut that follows is a direct Linux call, which the
    // file calls do not see, so only the second question can be expected to show 3 bytes.
    ASSERT_TRUE(GetFileInformationByHandle(examined, &answer));
    ASSERT_EQ(::truncate(Share("/kept.pdf").c_str(), 3), 0);
    ASSERT_TRUE(GetFileInformationByHandle(examined, &answer));
    EXPECT_EQ(answer.nFileSizeLow, 3u);
    EXPECT_EQ(GetFileSize(examined, nullptr), 3u);
    CloseHandle(examined);
}

// A handle's answers follow its file through the renames of this process,
// as on Windows, where they belong to the file and not to a name: what a
// handle answers after a rename is what a fresh open of the file's new name
// answers (a name starting with "." is hidden), whichever name the handle
// was opened by, whether it asked before the rename or not, and for a
// duplicate made before it; attributes set through the handle go by the
// new name too.
TEST_F(ShareFixture, AHandlesAnswersFollowItsFileThroughRenames)
{
    namespace fs = std::filesystem;
    // Each case opens under one name, renames to another and asks again. Names with a leading dot
    // are used because there the name alone decides the hidden attribute, which makes it visible
    // which name a handle goes by.
    struct Case {
        const char* what;
        std::wstring before;  // below the share's folder "\case"
        std::wstring after;
        bool folder;
        bool inHeldFolder;  // opened and renamed by name in the held folder, else by path
    };
    const Case cases[] = {
        {"a file from a dot name, by path", L".tmp", L"f", false, false},
        {"a file to a dot name, by path", L"f", L".tmp", false, false},
        {"a file from a dot name, in a held folder", L".tmp", L"f", false, true},
        {"a file to a dot name, in a held folder", L"f", L".tmp", false, true},
        {"a file between plain names", L"f", L"g", false, false},
        {"a file into a folder below under a dot name", L"f", L"sub\\.f", false, false},
        {"a folder from a dot name, by path", L".d", L"d", true, false},
        {"a folder to a dot name, in a held folder", L"d", L".d", true, true},
    };
    const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Share("/case"));
        fs::create_directories(Share("/case/sub"));
        const std::string before = Share("/case/" + PlatformWideToUtf8(c.before));
        if (c.folder) {
            fs::create_directories(before);
        } else {
            WriteFile(before, "data");
        }
        HANDLE held = HeldFolder(L"\\case");
        // A folder is opened with just the right to set attributes, which the step near the end of
        // the loop needs; a file is opened for reading and writing.
        const DWORD access = c.folder ? FILE_WRITE_ATTRIBUTES : GENERIC_READ | GENERIC_WRITE;
        const DWORD flags = c.folder ? FILE_FLAG_BACKUP_SEMANTICS : 0;
        auto open = [&] {
            return c.inHeldFolder
                       ? PlatformCreateFileAt(held, c.before.c_str(), access, all, nullptr, OPEN_EXISTING, flags)
                       : Open(Unc(L"\\case\\" + c.before), access, all, OPEN_EXISTING, flags);
        };
        // Two handles with a different past: this one has not been asked anything when the rename
        // happens, the other has. The duplicate is made from this one, before the rename too.
        HANDLE silent = open();  // asks nothing before the rename
        HANDLE asked = open();   // asks before it
        ASSERT_NE(silent, INVALID_HANDLE_VALUE);
        ASSERT_NE(asked, INVALID_HANDLE_VALUE);
        BY_HANDLE_FILE_INFORMATION answer;
        ASSERT_TRUE(GetFileInformationByHandle(asked, &answer));
        HANDLE duplicate = nullptr;
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), silent, GetCurrentProcess(), &duplicate, 0, FALSE,
                                    DUPLICATE_SAME_ACCESS));

        // Both ways of renaming are covered: by name in the held folder and by full path. Only
        // renames made through these calls can be followed, so no plain Linux rename is used here.
        ASSERT_TRUE(c.inHeldFolder
                        ? PlatformMoveFileAt(held, c.before.c_str(), c.after.c_str(), 0)
                        : MoveFileExW(Unc(L"\\case\\" + c.before).c_str(), Unc(L"\\case\\" + c.after).c_str(), 0));
        const std::wstring now = Unc(L"\\case\\" + c.after);
        // Backup semantics let the same line open a file or a folder. This handle knows only the
        // new name, and its answer is what the three older ones must match.
        HANDLE fresh = Open(now, 0, all, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        BY_HANDLE_FILE_INFORMATION truth;
        ASSERT_TRUE(GetFileInformationByHandle(fresh, &truth));
        // True for a dot at the start or after a backslash, as in "sub\.f". It checks the fresh
        // handle first, so the others are not compared with a wrong measure.
        const bool dotName = c.after[0] == L'.' || c.after.find(L"\\.") != std::wstring::npos;
        EXPECT_EQ((truth.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0, dotName);
        for (HANDLE handle : {silent, asked, duplicate}) {
            ASSERT_TRUE(GetFileInformationByHandle(handle, &answer));
            EXPECT_EQ(answer.dwFileAttributes, truth.dwFileAttributes);
            EXPECT_EQ(answer.nFileIndexLow, truth.nFileIndexLow);
        }
        // Hidden set through the handle stays with the file under a plain
        // name; under a dot name the name says it already.
        ASSERT_TRUE(PlatformSetFileAttributesByHandle(silent, FILE_ATTRIBUTE_HIDDEN));
        // Asked by the new name, so the attribute set through the handle must have reached the
        // file there. Under a plain name it has to be stored, and under a dot name the name would
        // give it anyway.
        EXPECT_EQ(GetFileAttributesW(now.c_str()) & FILE_ATTRIBUTE_HIDDEN, DWORD(FILE_ATTRIBUTE_HIDDEN));
        for (HANDLE handle : {silent, asked, duplicate, fresh, held}) {
            CloseHandle(handle);
        }
    }

    // A file deleted by a checked deletion (which moves it aside under a
    // dot name first) answers as it did under the name it had.
    WriteFile(Share("/gone"), "data");
    // Full sharing is needed, as the deletion below must go through while this handle stays open.
    HANDLE gone = Open(Unc(L"\\gone"), GENERIC_READ, all);
    ASSERT_NE(gone, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION named;
    ASSERT_TRUE(GetFileInformationByHandle(gone, &named));
    HANDLE share = HeldFolder(L"");
    ASSERT_TRUE(PlatformDeleteFileAtIfSame(share, L"gone", {named, 0}));
    CloseHandle(share);
    WriteFile(Share("/other"), "data");
    // An unrelated rename after the deletion, which gives the handles a reason to look at their
    // names again. The handle of the deleted file must still answer as before, in particular
    // without the hidden attribute of the dot name it was moved to.
    ASSERT_TRUE(MoveFileExW(Unc(L"\\other").c_str(), Unc(L"\\other2").c_str(), 0));
    BY_HANDLE_FILE_INFORMATION deleted;
    ASSERT_TRUE(GetFileInformationByHandle(gone, &deleted));
    EXPECT_EQ(deleted.dwFileAttributes, named.dwFileAttributes);
    CloseHandle(gone);
}

namespace {

// A read or write with an OVERLAPPED record at offset; answers its error
// (0 when it went through) and the bytes it moved.
DWORD TransferAt(HANDLE file, bool writing, ULONGLONG offset, char* data, DWORD size, DWORD& done)
{
    // The offset is split into the record's two halves. (1 << 32) + 5 gives 5 in the low one and 1
    // in the high one. The rest of the record stays zero, so no event is attached.
    OVERLAPPED record = {};
    record.Offset = static_cast<DWORD>(offset);
    record.OffsetHigh = static_cast<DWORD>(offset >> 32);
    done = 0;
    // Inside this namespace the plain names first mean the test helpers that work on whole files,
    // so the Win32 calls are written with the leading "::".
    BOOL ok = writing ? ::WriteFile(file, data, size, &done, &record) : ::ReadFile(file, data, size, &done, &record);
    // A transfer may be started without being finished. The TRUE makes the call wait for its end,
    // which also keeps the record and the buffer, both owned here or by the caller, alive for as
    // long as they are in use.
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        ok = GetOverlappedResult(file, &record, &done, TRUE);
    }
    return ok ? 0 : GetLastError();
}

}  // namespace

// A transfer with an OVERLAPPED record goes to the record's offset. Through
// a handle opened for overlapped transfers it leaves the file pointer where
// it was, as on Windows, unless it stopped short (at the end of the file, or
// failing): then the pointer is where it stopped, as after a seek and a
// transfer. Through any other handle the pointer ends where the transfer did.
TEST_F(ShareFixture, ATransferWithARecordGoesToItsOffsetAndMovesThePointerOnlyWhereWindowsDoes)
{
    const std::wstring path = Unc(L"\\records.bin");
    // The same steps run once through a handle for overlapped transfers and once through a plain
    // one. The data must come out the same; only the places where the pointer is compared may
    // differ.
    for (const DWORD flags : {static_cast<DWORD>(FILE_FLAG_OVERLAPPED), 0u}) {
        const bool overlapped = flags != 0;
        SCOPED_TRACE(overlapped ? "a handle for overlapped transfers" : "a plain handle");
        WriteFile(Share("/records.bin"), "");
        HANDLE file = Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, flags);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // Moving by 0 from the current place changes nothing and answers where the pointer is.
        auto pointer = [&] { return SetFilePointer(file, 0, nullptr, FILE_CURRENT); };
        auto write = [&](ULONGLONG offset, std::string text) {
            DWORD done = 0;
            EXPECT_EQ(TransferAt(file, true, offset, text.data(), static_cast<DWORD>(text.size()), done), 0u);
            EXPECT_EQ(done, text.size());
        };
        // Answers only the bytes that arrived, so a short read shows as a shorter text.
        auto read = [&](ULONGLONG offset, DWORD size, DWORD expectedError = 0) {
            std::string data(size, '\0');
            DWORD done = 0;
            EXPECT_EQ(TransferAt(file, false, offset, data.data(), size, done), expectedError);
            return data.substr(0, done);
        };

        // A starting place that none of the transfers below ends at, so a pointer still at 3 shows
        // that it was left alone.
        ASSERT_EQ(SetFilePointer(file, 3, nullptr, FILE_BEGIN), 3u);
        write(8, "89");  // past the end: zeros before it, written over next
        write(0, "0123");
        write(4, "4567");
        // The last write covered bytes 4 to 7, so on a plain handle the pointer ends at 8. The
        // read that follows, four bytes from 2, leaves it at 6. On the overlapped handle it stays
        // at 3 through all of them.
        EXPECT_EQ(pointer(), overlapped ? 3u : 8u);
        EXPECT_EQ(ReadFile(Share("/records.bin")), "0123456789");
        EXPECT_EQ(read(2, 4), "2345");
        EXPECT_EQ(pointer(), overlapped ? 3u : 6u);

        // Stopping short at the end, and past it.
        EXPECT_EQ(read(7, 100), "789");
        // The file ends at 10, so of the 100 bytes asked from 7 only three come. Having stopped
        // short, the transfer leaves the pointer at 10 on both kinds of handle.
        EXPECT_EQ(pointer(), 10u);
        ASSERT_EQ(SetFilePointer(file, 1, nullptr, FILE_BEGIN), 1u);
        // Nothing can be read from 12 in a file of 10 bytes, and with a record that is
        // ERROR_HANDLE_EOF and not a success with 0 bytes. The pointer still goes to 12, the
        // offset asked for.
        EXPECT_EQ(read(12, 4, ERROR_HANDLE_EOF), "");
        EXPECT_EQ(pointer(), 12u);

        // Offsets past 4 GiB take the record's high word.
        const ULONGLONG far = (1ULL << 32) + 5;
        write(far, "F");
        // The byte before the written one was never written and reads as zero. The length is given
        // for the expected text because it begins with a zero, at which a plain string would end.
        EXPECT_EQ(read(far - 1, 2), std::string("\0F", 2));
        ASSERT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);
        // The file is now 4 GiB and 6 bytes long, and only the low half of the size is answered
        // here, so 6 is right. If the high word of the offset had been dropped, the F would have
        // landed on byte 5 of a file still 10 bytes long.
        EXPECT_EQ(GetFileSize(file, nullptr), 6u);

        // A transfer without a record goes on from the pointer.
        DWORD done = 0;
        // Without a record the write starts at the pointer, which was set to 0 above, and replaces
        // the first two bytes: "0123" becomes "ab23".
        EXPECT_TRUE(::WriteFile(file, "ab", 2, &done, nullptr));
        EXPECT_EQ(read(0, 4), "ab23");
        CloseHandle(file);
    }
}
