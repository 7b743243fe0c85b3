// The exclusion filter on shares of the three fork kinds, with the
// configuration's list before the built-in one.
#include <gtest/gtest.h>

#include "AELM/AELM_FileExclusionFilter.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32PathMap.h"
#include "win32/Windows.h"

namespace {

// Short names for the attribute bits, so that the table rows below stay on one line.
constexpr uint32_t H = FILE_ATTRIBUTE_HIDDEN;
constexpr uint32_t S = FILE_ATTRIBUTE_SYSTEM;

// The server FILER's shares sfm (named streams), helios (resource files)
// and ad (AppleDouble companions); the share table's kinds are the file
// daemon's numbering.
class ExclusionFilter : public testing::Test {
protected:
    // All three shares lead to the same directory, so the fork kind is the one thing that can make
    // the filter answer differently between them. The table that was active before is kept for
    // TearDown to put back.
    void SetUp() override
    {
        PlatformShareTableData table;
        table.remoteShares[L"FILER"] = {
            {L"sfm", m_dir.path(), L""}, {L"helios", m_dir.path(), L""}, {L"ad", m_dir.path(), L""}};
        table.details[L"FILER"].forkKinds = {{L"SFM", 1}, {L"HELIOS", 3}, {L"AD", 2}};
        m_previous = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(std::move(table)));
    }
    void TearDown() override { PlatformSetShareTable(m_previous); }

    // Writes the configured list that the filter puts before its built-in entries. A failed ASSERT
    // leaves just this helper, not the calling test.
    static void SetExcludeFiles(const std::wstring& text)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Vesk\\Velmo\\Settings\\Default\\Archiver", 0, nullptr,
                                  0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The registry counts the size in bytes and a REG_SZ includes its terminating null, hence
        // one character more than the text, times the size of a wchar_t.
        RegSetValueExW(key, L"ExcludeFiles", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    std::string Log() const { return testsupport::ReadFile(m_log); }

    RegistryTestStore m_store;
    testsupport::TempDir m_dir;
    // Members are initialised in the order of their declaration: the path needs m_dir, and m_logTo
    // needs the path. Moving m_log above m_dir would use a directory not yet constructed.
    std::string m_log = m_dir.file("test.log");
    testsupport::ScopedEnv m_logTo{"VELMO_LOG_FILE", m_log};
    std::shared_ptr<PlatformShareTable> m_previous;
};

}  // namespace

TEST_F(ExclusionFilter, BuiltInEntriesOnEachKindOfShare)
{
    // Where an entry names attributes, all of them must be set: Thumbs.db with hidden alone stays,
    // while with system and hidden even notThumbs.db goes, as the entry matches the end of the
    // name. A folder entry covers what lies below the folder, not the folder itself nor a longer
    // name such as ForDeletionOld. The same hidden ._a.pdf is excluded on the AppleDouble share
    // but kept on the HELIOS one.
    struct Case {
        const wchar_t* share;
        const wchar_t* rest;  // below the job root J
        uint32_t attributes;
        bool excluded;
    } cases[] = {
        {L"sfm", L"x\\.DS_Store", H, true},
        {L"sfm", L"x\\.DS_Store", 0, false},  // decided by its entry: nothing later is asked
        {L"sfm", L"notThumbs.db", S | H, true},
        {L"sfm", L"Thumbs.db", H, false},
        {L"sfm", L"System\\ForDeletion\\a", 0, true},
        {L"sfm", L"SYSTEM\\fordeletion\\a", 0, true},  // below a UNC root in any case
        {L"sfm", L"System\\ForDeletionOld\\a", 0, false},
        {L"sfm", L"System\\ForDeletion", 0, false},
        {L"sfm", L"a\\.thumbnail\\THUMBCACHE\\t.jpg", 0, true},
        {L"sfm", L"x\\.AppleDouble\\y", 0, true},
        {L"sfm", L"notes.AppleDouble.txt", 0, false},
        {L"sfm", L"a.AppleDouble\\y", 0, false},
        {L"sfm", L"Control\\active.jdf", 0, true},
        {L"ad", L"x\\._a.pdf", H, true},
        {L"ad", L"x\\._a.pdf", 0, false},
        {L"helios", L"x\\._a.pdf", H, false},
        {L"helios", L"x\\.nfs0A1B", 0, true},
        {L"sfm", L"x\\.nfs0A1B", 0, false},
        {L"helios", L"Confs2019", 0, false},
        {L"helios", L"x\\a.nfs0A1B", 0, false},
        {L"helios", L"System\\SubPages\\p#12.jt", 0, true},
        {L"helios", L"System\\SubPages\\p12.jt", 0, false},
        {L"helios", L"HotFolders\\Processed\\t#1.jt", 0, true},
        {L"helios", L"x\\~~1a_2b_3cF", 0, true},
        {L"sfm", L"x\\a.pdf", H | S, false},
    };
    for (const Case& c : cases) {
        // The filter is built anew for each row because its root names the share, and with it the
        // fork kind.
        const std::wstring root = std::wstring(L"\\\\FILER\\") + c.share + L"\\J";
        AELM_FileExclusionFilter filter(root);
        const std::wstring path = root + L"\\" + c.rest;
        EXPECT_EQ(filter.IsExcluded(path, c.attributes), c.excluded) << PlatformWideToUtf8(path);
    }
    EXPECT_EQ(Log().find(" W "), std::string::npos) << "the built-in list is valid: " << Log();
}

TEST_F(ExclusionFilter, TheConfigurationsEntriesComeFirstAndBadOnesAreLoggedAndLeftOut)
{
    // Thumbs.db without attributes matches any file of that name, and -H asks for the hidden bit
    // to be clear. Work\... applies at the job root only, ...\Cache\... at any depth. A forward
    // slash and lower-case attribute letters are accepted, as the Lock.db rows show. SHS fails for
    // naming S twice, Q for being no known letter.
    SetExcludeFiles(L"Thumbs.db;Thumbs.db:SHS;;%unknown%;\\;x:Q;Keep.tmp:-H;Work\\...;...\\Cache\\...;/Lock.db:hs");
    AELM_FileExclusionFilter filter(L"\\\\FILER\\sfm\\J");
    struct Case {
        const wchar_t* path;
        uint32_t attributes;
        bool excluded;
    } cases[] = {
        {L"\\\\FILER\\sfm\\J\\Thumbs.db", 0, true},  // before the built-in Thumbs.db:SH
        {L"\\\\FILER\\sfm\\J\\a\\Keep.tmp", 0, true},    {L"\\\\FILER\\sfm\\J\\a\\Keep.tmp", H, false},
        {L"\\\\FILER\\sfm\\J\\Work\\a.pdf", 0, true},    {L"\\\\FILER\\sfm\\J\\a\\Work\\a.pdf", 0, false},
        {L"\\\\FILER\\sfm\\J\\a\\Cache\\b\\c", 0, true}, {L"\\\\FILER\\sfm\\J\\Lock.db", H | S, true},
        {L"\\\\FILER\\sfm\\J\\Lock.db", H, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filter.IsExcluded(c.path, c.attributes), c.excluded) << PlatformWideToUtf8(c.path);
    }
    const std::string log = Log();
    // Each rejected entry leaves its own message, and the entries after it still take effect:
    // Lock.db comes last in the list.
    EXPECT_NE(log.find("Ignoring filter 'Thumbs.db:SHS' with invalid attribute specification"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Ignoring filter 'x:Q' with invalid attribute specification"), std::string::npos);
    EXPECT_NE(log.find("Invalid path '' in exclude filter list."), std::string::npos);
    EXPECT_NE(log.find("Empty path in exclude filter list."), std::string::npos);
    EXPECT_EQ(log.find("unknown"), std::string::npos) << "an unknown name is left out silently";
}
