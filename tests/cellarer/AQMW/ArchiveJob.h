#pragma once
// A job to archive, as the workflow presents one: the jacket "Job 1" at
// velmo-peers (in a naming service of the test's own) with two registered
// files, a third file in the job folder that nobody registered, the share
// FILER\JobsOnA holding the job folder, the naming and ORB settings a
// program reads at start, and archive tickets for the job.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "COMN/COMN_Guid.h"
#include "XTRM/XTRM_Archiver.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_JobTicket.h"
#include "testsupport/NamingService.h"
#include "testsupport/PeersServer.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"

namespace aqmwtest {

inline const char kJacket[] = "00000000-0000-0000-0001-000000000000";
inline const char kJob[] = "0000000a-0000-0000-0000-00000000000b";
inline const char kSystemId[] = "66666666-7777-7777-6666-666677777777";

// Registered file n's id.
inline std::string FileId(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-0000-00f1-%012x", n);
    return text;
}

// The Windows form of a Linux path.
inline std::wstring WindowsForm(const std::string& path)
{
    std::wstring wide = PlatformUtf8ToWide(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return wide;
}

class ArchiveJob {
public:
    static constexpr const wchar_t* kSettings = L"Software\\Vesk\\Velmo\\Settings\\Default\\";
    static constexpr const wchar_t* kServer = L"Software\\Vesk\\Velmo\\Platform\\Servers\\FILER";

    // The job folder below dir/jobs; the peers' files in dir.
    explicit ArchiveJob(const testsupport::TempDir& dir) : m_dir(dir)
    {
        std::filesystem::create_directories(m_dir.file("jobs/Job 1/sub"));
        Set(L"SYSTEM", L"PrimaryNodeName", L"127.0.0.1");
        RegistryTestStore::SetNumber(Section(L"TORB").c_str(), L"DefaultNSPort", m_naming.Port());
        Set(L"TORB", L"NameServiceObjectKey", L"NameService");
        RegistryTestStore::SetNumber(Section(L"CORB").c_str(), L"DefaultRetryValue", 0);
        RegistryTestStore::SetNumber(Section(L"CORB").c_str(), L"DefaultCORBAInvocationTimeout", 10000);
        Share(L"JobsOnA", m_dir.file("jobs"));
        Write("a.pdf", "%PDF-1.4 alpha");
        Write("sub/b.bin", std::string(100000, 'b') + "end");
        Write("c.txt", "charlie, found in the job folder");
        using nlohmann::json;
        auto location = [](const std::string& path) {
            return json{{"server", "FILER"}, {"share", "JobsOnA"}, {"path", path}};
        };
        json jacket = {{"id", kJacket},
                       {"name", "Job 1"},
                       {"rootFolder", location("Job 1")},
                       {"files",
                        {{{"id", FileId(1)}, {"location", location("Job 1\\a.pdf")}, {"pathKind", 1}},
                         {{"id", FileId(2)}, {"location", location("Job 1\\sub\\b.bin")}, {"pathKind", 1}}}},
                       {"hotFolders", json::array()}};
        testsupport::WriteFile(m_dir.file("peers.json"), json({{"jackets", {jacket}}}).dump());
        m_peers = std::make_unique<testsupport::PeersServer>(testsupport::PeersServer::Settings{
            VELMO_PEERS, m_dir.file("peers.json"), m_dir.file("peers.log"), m_naming.HostPort(), "PEERNODE"});
    }

    static std::wstring Section(const wchar_t* name) { return std::wstring(kSettings) + name; }
    static void Set(const wchar_t* section, const wchar_t* name, const std::wstring& value)
    {
        RegistryTestStore::SetText(Section(section).c_str(), name, value);
    }
    // A share of the server FILER on a folder (forks as named streams).
    static void Share(const wchar_t* share, const std::string& folder)
    {
        std::filesystem::create_directories(folder);
        RegistryTestStore::SetText(kServer, share, PlatformUtf8ToWide(folder));
        RegistryTestStore::SetNumber((std::wstring(kServer) + L"\\ForkKinds").c_str(), share, 1);
    }

    // The share without a fork kind in the share table: the file daemon
    // that would tell it is not in the naming service, so every file of the
    // share that can be reached is left out with an error.
    static void DropForkKind(const wchar_t* share)
    {
        HKEY kinds = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kServer) + L"\\ForkKinds").c_str(), 0, KEY_SET_VALUE,
                                &kinds),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegDeleteValueW(kinds, share), ERROR_SUCCESS);
        RegCloseKey(kinds);
    }

    void Write(const std::string& relative, const std::string& text) const
    {
        testsupport::WriteFile(m_dir.file("jobs/Job 1/" + relative), text);
    }

    // An archive ticket of the whole jacket for the pools; `more` changes it
    // before it is written.
    std::string Ticket(const std::vector<std::wstring>& pools, bool verify,
                       const std::function<void(XTRM_JobTicket&)>& more = {})
    {
        const std::string path = m_dir.file("ticket" + std::to_string(++m_tickets) + ".pdf");
        XTRM_JobTicket ticket;
        ticket.ReadFromFile(XTRM_JobTicket::kNewTicket, RWWString(WindowsForm(path)));
        ticket.SetSettingList(XTRM_JobTicket::FindSetting("KVR_ArchiveMediaPoolList")->row,
                              std::vector<RWWString>(pools.begin(), pools.end()));
        ticket.SetLockJob(false);
        ticket.SetMaxArchivalErrors(0);
        ticket.GetEntry<XTRM_ExtensionBool>("KVR_VerifyArchive").SetValue(verify);
        ticket.GetEntry<XTRM_ExtensionString>("KVR_JobId").SetValue(RWWString(PlatformUtf8ToWide(kJob)));
        XTRM_Archiver archiver;
        archiver.SetArchiveId(COMN_Guid(kJacket));
        archiver.SetArchiveValue(3);
        ticket.GetContents().SetArchiver(archiver);
        if (more) more(ticket);
        ticket.Write();
        return path;
    }

    // A ticket for a task on one medium (its UUID text): a verify, or with
    // `more` a copy; `more` changes it before it is written.
    std::string MediumTicket(const std::string& mediumId, const std::function<void(XTRM_JobTicket&)>& more = {})
    {
        const std::string path = m_dir.file("medium" + std::to_string(++m_tickets) + ".pdf");
        XTRM_JobTicket ticket;
        ticket.ReadFromFile(XTRM_JobTicket::kNewTicket, RWWString(WindowsForm(path)));
        ticket.SetLockJob(false);
        ticket.GetEntry<XTRM_ExtensionString>("KVR_ArchiveMediumId").SetValue(RWWString(PlatformUtf8ToWide(mediumId)));
        if (more) more(ticket);
        ticket.Write();
        return path;
    }

    // A copy ticket of the medium to the pools, through the workspace
    // folder (a share path) with a limit of 1 GB; skipOnError sets whether
    // an error skips the remaining files (left out: the copy's default).
    std::string CopyTicket(const std::string& mediumId, const std::vector<std::wstring>& pools,
                           const std::wstring& workspace = L"\\\\FILER\\Work",
                           std::optional<bool> skipOnError = std::nullopt)
    {
        return MediumTicket(mediumId, [&](XTRM_JobTicket& ticket) {
            if (skipOnError) {
                ticket.GetEntry<XTRM_ExtensionBool>("KVR_SkipRemainingFiles").SetValue(*skipOnError);
            }
            ticket.GetEntry<XTRM_ExtensionInt>("KVR_MaxCopyDiskWorkspace").SetValue(1);
            ticket.GetEntry<XTRM_ExtensionPath>("KVR_DiskWorkspaceLocation").SetValue(RWWString(workspace));
            ticket.SetSettingList(XTRM_JobTicket::FindSetting("KVR_ArchiveMediaPoolList")->row,
                                  std::vector<RWWString>(pools.begin(), pools.end()));
        });
    }

    // Deletes a.pdf and sub/ from the job folder: the registered-file
    // service knows both files as offline (the jacket gets `more` besides).
    // With the job's record in the catalogue (JobRecord) a retrieve finds
    // the job as a purge left it.
    void TakeOffline(const nlohmann::json& more = nlohmann::json::object())
    {
        std::filesystem::remove(m_dir.file("jobs/Job 1/a.pdf"));
        std::filesystem::remove_all(m_dir.file("jobs/Job 1/sub"));
        const auto location = [](const std::string& path) {
            return nlohmann::json{{"server", "FILER"}, {"share", "JobsOnA"}, {"path", path}};
        };
        nlohmann::json jacket = {
            {"id", kJacket},
            {"name", "Job 1"},
            {"rootFolder", location("Job 1")},
            {"files",
             {{{"id", FileId(1)}, {"location", location("Job 1\\a.pdf")}, {"pathKind", 1}, {"fileState", 1}},
              {{"id", FileId(2)}, {"location", location("Job 1\\sub\\b.bin")}, {"pathKind", 1}, {"fileState", 1}}}},
            {"hotFolders", nlohmann::json::array()}};
        jacket.update(more);
        testsupport::WriteFile(m_dir.file("peers.json"), nlohmann::json({{"jackets", {jacket}}}).dump());
        m_peers->Restart();
    }
    // The statement that records the job in the catalogue.
    static std::string JobRecord()
    {
        return "INSERT INTO dbcs_jckd (elmntid, name, fileservername, sharename, pathname) VALUES ('" +
               COMN_Guid(kJob).ToAscii85String() + "', 'Job 1', 'FILER', 'JobsOnA', 'Job 1')";
    }

    // The peers server, which reads its fixture (dir/peers.json) again at
    // a restart.
    testsupport::PeersServer& Peers() { return *m_peers; }
    testsupport::NamingService& Naming() { return m_naming; }

private:
    const testsupport::TempDir& m_dir;
    testsupport::NamingService m_naming;
    std::unique_ptr<testsupport::PeersServer> m_peers;
    int m_tickets = 0;
};

}  // namespace aqmwtest
