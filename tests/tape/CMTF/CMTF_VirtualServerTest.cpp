// Volumes and folders on a virtual server are read through the share the
// server's mapping names: the virtual server's own share is not reachable
// here (the share table holds only the mapped one), so only a block that
// goes through the mapping finds it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"

namespace {

const std::wstring kSettings = L"Software\\Vesk\\Velmo\\Settings\\Default\\SYSTEM";
const std::wstring kVirtualServer = L"Software\\Vesk\\Velmo\\1.0\\Default\\System\\NonMorrantServers\\VSRV";
const std::wstring kShareTable = L"Software\\Vesk\\Velmo\\Platform\\Servers\\";

class VirtualServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"1.0");
        // VSRV connects directly and publishes its volume Vol1 as its share Data1.
        RegistryTestStore::SetNumber(kVirtualServer.c_str(), L"DirectConnect", 1);
        RegistryTestStore::SetText((kVirtualServer + L"\\MappedVolumes").c_str(), L"Vol1", L"Data1");
        Share(L"VSRV", L"Data1", "data1");
        Share(L"FILER", L"jobs", "jobs");
    }

    void Share(const std::wstring& server, const std::wstring& share, const std::string& folder)
    {
        ASSERT_EQ(::mkdir(m_dir.file(folder).c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(m_dir.file(folder + "/a").c_str(), 0755), 0);
        RegistryTestStore::SetText((kShareTable + server).c_str(), share.c_str(),
                                   PlatformUtf8ToWide(m_dir.file(folder)));
    }

    std::vector<std::string> Probe(const std::vector<std::string>& steps)
    {
        std::vector<std::string> argv{CMTF_VOLUME_PROBE};
        argv.insert(argv.end(), steps.begin(), steps.end());
        auto environment = m_store.Environment();
        environment["VELMO_LOG_FILE"] = m_dir.file("probe.log");
        return testsupport::RunProbe(argv, environment);
    }

    RegistryTestStore m_store;
    testsupport::TempDir m_dir;
};

}  // namespace

TEST_F(VirtualServerTest, VolumeAndFolderAreReadThroughTheMappedShare)
{
    struct Case {
        std::string step;
        std::string virtualEdition;  // answer where virtual servers are mapped
        std::string otherEdition;    // and where they are not
    } cases[] = {
        {"volb|\\\\VSRV\\Vol1", "0 ", "67 0"},
        {"dirb|\\\\VSRV\\Vol1\\a", "0 10", "67 0"},
        // Not a virtual server: the path itself.
        {"dirb|\\\\FILER\\jobs\\a", "0 10", "0 10"},
        // A volume the mapping does not name stays unreachable.
        {"volb|\\\\VSRV\\Other", "67 0", "67 0"},
        {"dirb|\\\\VSRV\\Other\\a", "67 0", "67 0"},
    };
    std::vector<std::string> steps;
    for (const Case& c : cases) {
        steps.push_back(c.step);
    }
    const std::vector<std::string> plain = Probe(steps);
    RegistryTestStore::SetText(kSettings.c_str(), L"SplashScreenSuffix", L"Pellimor");
    const std::vector<std::string> mapped = Probe(steps);
    ASSERT_EQ(plain.size(), std::size(cases));
    ASSERT_EQ(mapped.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The volume's file-system flags are whatever the folder's file
        // system has: only their presence is checked.
        if (c.virtualEdition == "0 ") {
            EXPECT_EQ(mapped[i].rfind("0 ", 0), 0u) << c.step << ": " << mapped[i];
            EXPECT_NE(mapped[i], "0 0") << c.step;
        } else {
            EXPECT_EQ(mapped[i], c.virtualEdition) << c.step;
        }
        EXPECT_EQ(plain[i], c.otherEdition) << c.step;
    }
}
