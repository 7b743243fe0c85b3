// Look-ups under the settings a program reads when it starts: the edition
// with its virtual servers, the resolver switches and the standard prefix.
// Each case runs the probe program on the test's registry store.
#include <sstream>

#include "PFIL/PFIL_Messages.h"
#include "PFIL_TestFixture.h"

namespace {

// Kept as narrow text because it is spliced into probe steps; Wide converts it for the store. The
// path holds no colon, which the probe takes as its field separator.
const std::string kServers = "Software\\Vesk\\Velmo\\1.0\\Default\\System\\NonMorrantServers";

// The probe is a new process for each call, so a case must write its settings to the store before
// it calls Probe.
class Settings : public pfiltest::Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // The value matches the 1.0 in the kServers path.
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"1.0");
    }

    // One output line per step.
    std::vector<std::string> Probe(const std::vector<std::string>& steps)
    {
        // The program's path takes the place of argument zero; the probe starts reading steps at
        // argument one.
        std::vector<std::string> argv{PFIL_PROBE};
        argv.insert(argv.end(), steps.begin(), steps.end());
        return testsupport::RunProbe(argv, m_store.Environment());
    }
};

std::wstring Wide(const std::string& text) { return PlatformUtf8ToWide(text); }

}  // namespace

TEST_F(Settings, VirtualServersOfThePellimorEdition)
{
    RegistryTestStore::SetText(pfiltest::kSystemSettings, L"SplashScreenSuffix", L"Pellimor");
    RegistryTestStore::SetNumber(Wide(kServers + "\\srv").c_str(), L"DirectConnect", 0);
    // The mapping shows only once DirectConnect is 1: the same volume comes back as VOL before the
    // change is read and as Vol1 after it.
    RegistryTestStore::SetText(Wide(kServers + "\\srv\\MappedVolumes").c_str(), L"VOL", L"Vol1");
    RegistryTestStore::SetText(Wide(kServers + "\\srv\\MappedVolumes").c_str(), L"Empty", L"");
    // The steps share one process, so their order matters: clock and settings read carry over from
    // step to step. The clock starts at 1000000, so a server key added there is still unknown at
    // 1000009 and known at 1000011.
    struct Step {
        std::string step;
        std::string answer;
    } steps[] = {
        {"split:SRV.VOL", "srv|VOL"},
        {"split:SRV.", "srv|"},
        {"split:OTHER.VOL", "no"},
        {"virtual:SRV", "yes"},
        {"virtual:", "no"},
        {"standard:srv.VOL", "yes"},
        {"standard:HOST.x", "yes"},
        {"standard:JobsOnX", "yes"},
        {"standard:plain", "no"},
        // Changes within the refresh timeout are not read.
        {"dword:" + kServers + "\\srv:DirectConnect:1", "ok"},
        {"key:" + kServers + "\\NEWSRV", "ok"},
        {"split:SRV.VOL", "srv|VOL"},
        {"virtual:newsrv", "no"},
        {"advance:9", "now 1000009"},
        {"virtual:newsrv", "no"},
        // After it they are.
        {"advance:2", "now 1000011"},
        {"virtual:newsrv", "yes"},
        {"split:srv.vol", "srv|Vol1"},
        {"split:srv.EMPTY", "srv|EMPTY"},
        {"split:newsrv.x", "NEWSRV|x"},
    };
    std::vector<std::string> arguments;
    for (const Step& step : steps) {
        arguments.push_back(step.step);
    }
    std::vector<std::string> lines = Probe(arguments);
    // Must stop the test on a mismatch, because the loop uses the line's index to read the steps
    // array.
    ASSERT_EQ(lines.size(), std::size(steps));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], steps[i].answer) << steps[i].step;
    }
}

TEST_F(Settings, OutsideThePellimorEditionNothingIsRead)
{
    // No edition is written here, so even HOST.x, which is standard in the case above, gets a no.
    EXPECT_EQ(Probe({"virtual:srv", "split:SRV.VOL", "standard:srv.VOL", "standard:HOST.x"}),
              (std::vector<std::string>{"no", "no", "no", "no"}));
    // Looking up a virtual server must not create the key as a side effect.
    EXPECT_FALSE(RegistryTestStore::KeyExists(Wide(kServers).c_str()));
}

TEST_F(Settings, WithoutALookupMethodNamesCannotBeResolved)
{
    const wchar_t resolver[] = L"Software\\Vesk\\Velmo\\Settings\\Default\\PFIL\\Resolver";
    for (const wchar_t* name : {L"AllowLocalLookup", L"AllowLocalDomainLookup", L"AllowGlobalNetworkLookup"}) {
        RegistryTestStore::SetNumber(resolver, name, 0);
    }
    RegistryTestStore::SetText(L"Software\\Vesk\\Velmo\\Settings\\Default\\PFIL\\Sharing", L"StandardSharePrefix", L"");
    // The file answers exactly the Mac and zone asked below, so the refusal shows that the
    // switches come before the host file.
    WriteHostFile("sfmhosts", L"[/etc/sfmhosts]\nZone:Mac=NT\n");
    std::string refused = "exception " + std::to_string(PFIL_MSG_NO_NAME_RESOLUTION);
    // The standard question still gets an answer, as it does not depend on resolving a name.
    EXPECT_EQ(Probe({"volume:Vol", "macserver:Mac:Zone", "standard:JobsOnA"}),
              (std::vector<std::string>{refused, refused, "no"}));
}
