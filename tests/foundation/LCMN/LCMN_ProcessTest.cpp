/*
 * Covers the process helpers: temporary file names, version records and link time stamps of
 * executables, locale saving, exit callbacks and termination. Failures are judged by the return
 * value together with GetLastError or the captured debug output. Several tests change state that
 * belongs to the whole process, namely environment, current folder and locale, and use scope
 * objects to put it back. The two tests about ending a process run the probe as a child.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <ctime>
#include <string>

#include "LCMN/LCMN_FileVersionInfo.h"
#include "LCMN/LCMN_LocaleSaver.h"
#include "LCMN/LCMN_ProcessFunctions.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

using testsupport::RunChild;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// A path that stat can't find gives false, so a true answer also proves that the file was created.
bool IsEmptyFile(const RWWString& path)
{
    struct stat st;
    return ::stat(path.toMultiByte().data(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

// Everything before the last slash: "./a.tmp" gives ".". Without a slash the whole text comes
// back.
std::string Folder(const RWWString& path)
{
    std::string text = path.toMultiByte().std();
    return text.substr(0, text.rfind('/'));
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
std::string Name(const RWWString& path)
{
    std::string text = path.toMultiByte().std();
    return text.substr(text.rfind('/') + 1);
}

// Changes the current folder for a scope.
class CurrentFolder {
public:
    // get_current_dir_name allocates its result with malloc; this object owns it until the
    // destructor has changed back and freed it.
    explicit CurrentFolder(const std::string& path) : m_previous(::get_current_dir_name())
    {
        EXPECT_EQ(::chdir(path.c_str()), 0);
    }
    ~CurrentFolder()
    {
        EXPECT_EQ(::chdir(m_previous), 0);
        std::free(m_previous);
    }

private:
    char* m_previous;
};

}  // namespace

TEST(LCMN_GetTempFileName, MakesANewEmptyFile)
{
    TempDir given;
    TempDir temporary;
    ScopedEnv tmpdir("TMPDIR", temporary.path());
    struct Case {
        RWWString directory;
        std::string folder;
    };
    // A null directory has to fall back to TMPDIR, which points to a different folder than the
    // given one so that the two can't be confused.
    const Case cases[] = {
        {RWWString(PlatformUtf8ToWide(given.path())), given.path()},
        {RWWString(), temporary.path()},
    };
    for (const Case& c : cases) {
        RWWString first = LCMN_GetTempFileName(c.directory);
        RWWString second = LCMN_GetTempFileName(c.directory);
        EXPECT_NE(first, second);
        EXPECT_TRUE(IsEmptyFile(first)) << first.toMultiByte().std();
        EXPECT_EQ(Folder(first), c.folder);
        EXPECT_EQ(Name(first).substr(0, 3), "qzt");
        EXPECT_EQ(Name(first).size(), 11u);
    }
}

TEST(LCMN_GetTempFileName, WithoutATemporaryFolderUsesTheCurrentOne)
{
    TempDir current;
    testsupport::DebugOutputCapture debug;
    // Declared after the temporary folder, so the process has left that folder before it goes out
    // of scope.
    CurrentFolder inside(current.path());
    // A folder that does not exist makes the lookup of the temporary path fail, which is noted in
    // the debug output before "." is used.
    ScopedEnv tmpdir("TMPDIR", std::string("/nonexistent/velmo-temp"));
    RWWString name = LCMN_GetTempFileName(RWWString());
    EXPECT_EQ(Folder(name), ".");
    EXPECT_TRUE(IsEmptyFile(name));
    // Finds the same file by its full path, proving that "." meant the folder entered above.
    EXPECT_TRUE(IsEmptyFile(RWWString(PlatformUtf8ToWide(current.file(Name(name))))));
    EXPECT_EQ(debug.Text(),
              "GetTempPath() failed with error:  The system cannot find the path specified.\r\n");
}

TEST(LCMN_GetTempFileName, AFailureIsReportedNotASharedName)
{
    testsupport::DebugOutputCapture debug;
    RWWString name = LCMN_GetTempFileName(RWWString(L"/nonexistent/velmo"));
    // Unlike a null directory, a given one that does not exist has no fallback: the name is null
    // and the error is left in GetLastError.
    EXPECT_TRUE(name.isNull());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_EQ(debug.Text(), "The directory name is invalid.\r\n");
    struct stat st;
    // No file of a fixed name may be left in the current folder, where several callers would end
    // up sharing it.
    EXPECT_NE(::stat("kvr.tmp", &st), 0);
}

TEST(LCMN_FileVersionInfo, ReadsTheRecordOfAnExecutable)
{
    LCMN_FileVersionInfo info;
    RWWString path(PlatformUtf8ToWide(LCMN_PROBE));
    ASSERT_TRUE(info.Read(path));
    EXPECT_EQ(info.GetProductName(), L"Velmo");
    EXPECT_EQ(info.GetProductVersion(), L"1.0.0.0");
    EXPECT_EQ(info.GetCompanyName(), L"Vesk");
    EXPECT_EQ(info.GetLegalCopyright(), L"Copyright Vesk");
    EXPECT_EQ(info.GetInternalName(), L"LCMN_probe");
    EXPECT_EQ(info.GetOriginalFilename(), L"LCMN_probe");
    EXPECT_EQ(info.GetFileDescription(), L"Foundation probe");
    EXPECT_EQ(info.GetComments(), L"Fails on request");
    EXPECT_EQ(info.GetFileVersion(), L"1.0.0.0");
    EXPECT_EQ(info.GetPath(), path);
    DWORD stamp = 0;
    // Reads the stamp from the file by a second route, so the record's value is compared with an
    // independent one.
    ASSERT_TRUE(LCMN_GetLinkTimeStamp(stamp, LCMN_PROBE));
    EXPECT_EQ(info.GetLinkTimeStamp(), stamp);
    EXPECT_LE(static_cast<time_t>(stamp), std::time(nullptr));
    // With the upper bound above, this catches a stamp that is zero or not counted in seconds
    // since 1970.
    EXPECT_GT(stamp, 1600000000u);
}

TEST(LCMN_FileVersionInfo, MissingPartsAnswerFalse)
{
    LCMN_FileVersionInfo withoutComments;
    EXPECT_FALSE(withoutComments.Read(RWWString(PlatformUtf8ToWide(LCMN_PLAIN_PROBE))));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    // Reading stops at the first missing string: fields read earlier keep their values, while the
    // path stays null after a failed Read.
    EXPECT_EQ(withoutComments.GetFileDescription(), L"LCMN_plain_probe");  // read before the gap
    EXPECT_TRUE(withoutComments.GetPath().isNull());

    wchar_t self[4096];
    // The test program itself serves as an executable without a version record, which gives a
    // different error than a record lacking one string.
    GetModuleFileNameW(nullptr, self, 4096);
    LCMN_FileVersionInfo withoutRecord;
    EXPECT_FALSE(withoutRecord.Read(RWWString(self)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_TRUE(withoutRecord.GetProductName().isNull());
}

TEST(LCMN_GetLinkTimeStamp, FilesThatAreNoExecutables)
{
    TempDir dir;
    // Begins with the two letters that open an executable, so a check of these alone would wrongly
    // accept it.
    testsupport::WriteFile(dir.file("MZ"), "MZ not really an image");
    DWORD stamp = 123;
    EXPECT_FALSE(LCMN_GetLinkTimeStamp(stamp, dir.file("MZ").c_str()));
    EXPECT_FALSE(LCMN_GetLinkTimeStamp(stamp, dir.file("missing").c_str()));
    // A failed call leaves the caller's value untouched.
    EXPECT_EQ(stamp, 123u);
}

TEST(LCMN_LocaleSaver, RestoresTheLocale)
{
    // Copied at once, because a later setlocale call may overwrite the text that the returned
    // pointer refers to.
    std::string before = std::setlocale(LC_ALL, nullptr);
    // Starts from a locale other than "C", or the restore could not be told from doing nothing.
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    {
        LCMN_LocaleSaver saver;
        EXPECT_TRUE(saver.SetLocale(L"C"));
        EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
        // A failed change must not make the saver forget the locale it has to restore.
        EXPECT_FALSE(saver.SetLocale(L"no-such-locale"));
    }
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C.UTF-8");
    std::setlocale(LC_ALL, before.c_str());
}

TEST(LCMN_ExitCallbacks, RunLastRegisteredFirstAndSurviveAThrow)
{
    auto result = RunChild({LCMN_PROBE, "exit-callbacks"});
    EXPECT_EQ(result.exitCode, 0);
    // The text from main comes first, so the letters after the semicolon were written on the way
    // out.
    EXPECT_EQ(result.output, "main;DECBA");
}

TEST(LCMN_TerminateProcess, EndsAtOnceWithTheCode)
{
    auto result = RunChild({LCMN_PROBE, "terminate"});
    EXPECT_EQ(result.exitCode, 9);
    EXPECT_EQ(result.output, "");
}
