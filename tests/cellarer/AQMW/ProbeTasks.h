#pragma once
// Tasks run as the program runs them, in a probe (probes/AQMW_ArchiveProbe):
// the job of ArchiveJob.h (real files registered at velmo-peers in a
// naming service of the test's own), a real job ticket, a SQLite catalogue
// of the test's own, and the medium factories over disk archive folders
// ("mtf:" pools, .bkf files) and the virtual tape library. What was written
// is read back by an outside checker (tests/tape/CMTF/mtf_check.py) and the
// catalogue.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ArchiveJob.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"

namespace aqmwtest {

// The entries of a tape image (little-endian length words; 0 a mark; data
// padded to even, its length again; all ones the end of the medium).
struct ImageRecord {
    uint64_t offset;  // of its leading length word
    uint32_t length;  // 0 for a mark
};

inline std::vector<ImageRecord> Records(const std::string& bytes)
{
    std::vector<ImageRecord> records;
    for (uint64_t at = 0; at + 4 <= bytes.size();) {
        uint32_t word = 0;
        std::memcpy(&word, bytes.data() + at, 4);
        if (word == 0xFFFFFFFFu) break;
        records.push_back({at, word & 0x00FFFFFFu});
        at += word == 0 ? 4 : 8 + ((word & 0x00FFFFFFu) + 1) / 2 * 2;
    }
    return records;
}

// What a probe's service sent up for one task.
struct ProbeTask {
    std::vector<nlohmann::json> messages;  // the job's copies (each message also goes out for the system id)
    std::vector<nlohmann::json> systemCopies;
    bool finished = false;
    bool success = false;
    int claims = 0;  // catalogue transactions begun
    std::vector<int> percents;

    std::vector<int32_t> Codes() const
    {
        std::vector<int32_t> codes;
        for (const nlohmann::json& message : messages)
            codes.push_back(message["code"].get<int32_t>());
        return codes;
    }
    std::vector<std::string> Params(int32_t code) const
    {
        for (const nlohmann::json& message : messages) {
            if (message["code"] == code) return message["params"].get<std::vector<std::string>>();
        }
        return {"<no message " + std::to_string(code) + ">"};
    }
    size_t Count(int32_t code) const
    {
        size_t count = 0;
        for (const nlohmann::json& message : messages)
            count += message["code"] == code ? 1 : 0;
        return count;
    }
};

class ProbeTasks : public testing::Test {
protected:
    // The disk media: one archive folder per share name, all of them in
    // "DiskArchivePath".
    explicit ProbeTasks(const std::vector<std::string>& diskShares = {"arch1"})
    {
        std::filesystem::create_directories(m_dir.file("root"));
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"1.0");
        // The release's own key, as the installation leaves it.
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo\\1.0\\Default", L"Created", L"by the test");
        ArchiveJob::Set(L"SYSTEM", L"HomeDirectory", PlatformUtf8ToWide(m_dir.file("root")));
        ArchiveJob::Set(L"AELM", L"ArchiveLogFile", L"ArchiveLog.txt");
        std::wstring paths;
        for (const std::string& share : diskShares) {
            ArchiveJob::Share(PlatformUtf8ToWide(share).c_str(), m_dir.file(share));
            paths += (paths.empty() ? L"" : L";") + std::wstring(L"\\\\FILER\\") + PlatformUtf8ToWide(share);
        }
        ArchiveJob::Set(L"Archiver", L"DiskArchivePath", paths);
        m_job = std::make_unique<ArchiveJob>(m_dir);
    }

    // The probe's environment: the catalogue, the product root, the log.
    std::map<std::string, std::string> ProbeEnvironment(const std::map<std::string, std::string>& more = {}) const
    {
        auto environment = m_db.Environment();
        environment["VELMO_ROOT"] = m_dir.file("root");
        environment["VELMO_LOG_FILE"] = m_dir.file("probe.log");
        environment["HOME"] = m_dir.file("root");
        for (auto& [name, value] : more)
            environment[name] = value;
        return environment;
    }

    // The probe's arguments for the task of the ticket.
    static std::vector<std::string> ProbeArguments(const std::string& ticket, const char* service = "Archive")
    {
        return {AQMW_ARCHIVE_PROBE, PlatformWideToUtf8(WindowsForm(ticket)), "17", service};
    }

    // Runs the ticket's task for the service; the task messages meant for
    // the job's own object come as `messages`, those for the system id as
    // `systemCopies`; any other object is welcome only with `anyObject`.
    ProbeTask Run(const std::string& ticket, std::map<std::string, std::string> more = {},
                  const char* service = "Archive", bool anyObject = false)
    {
        return Parse(testsupport::RunProbe(ProbeArguments(ticket, service), ProbeEnvironment(more), m_probeLimitMs),
                     anyObject);
    }

    // What the probe printed, as the task's messages and result.
    static ProbeTask Parse(const std::vector<std::string>& lines, bool anyObject = false)
    {
        ProbeTask task;
        for (const std::string& line : lines) {
            if (line.empty() || line[0] != '{') continue;  // the threads' own lines
            const nlohmann::json message = nlohmann::json::parse(line);
            if (message.contains("finished")) {
                task.finished = true;
                task.success = message["success"].get<bool>();
                task.claims = message.value("claims", 0);
            } else if (message.contains("percent")) {
                task.percents.push_back(message["percent"].get<int>());
            } else if (message["object"] == kSystemId && !anyObject) {
                task.systemCopies.push_back(message);
            } else {
                if (!anyObject) {
                    EXPECT_EQ(message["object"], kJob) << line;
                }
                task.messages.push_back(message);
            }
        }
        return task;
    }

    std::string Log() const { return testsupport::ReadFile(m_dir.file("probe.log")); }

    int Rows(const std::string& table, const std::string& where = "1=1") const
    {
        return std::stoi(m_db.Query("SELECT COUNT(*) FROM " + table + " WHERE " + where));
    }

    // The UUID text of an id as the catalogue stores it.
    static std::string Uuid(const std::string& stored)
    {
        COMN_Guid id;
        id.FromString(stored.c_str());
        return id.ToUuidString();
    }

    // The job taken offline (ArchiveJob::TakeOffline, the jacket with
    // `more` besides), as a retrieve finds it.
    void TakeJobOffline(const nlohmann::json& more = nlohmann::json::object())
    {
        m_job->TakeOffline(more);
        m_db.Execute(ArchiveJob::JobRecord());
    }

    // The id's stored text as a SQL literal.
    static std::string Stored(const std::string& uuid)
    {
        return cataloguetest::Quote(COMN_Guid(uuid.c_str()).ToAscii85String());
    }

    // The files an outside checker extracts from an archive (a .bkf, or a
    // tape image): file name → content.
    std::map<std::string, std::string> ReadBack(const std::string& archive, bool tape) const
    {
        const std::string folder = m_dir.file("extract" + std::to_string(++m_extracts));
        std::vector<std::string> argv{PYTHON3, MTF_CHECK, archive, "--extract", folder};
        if (tape) argv.push_back("--tape");
        const auto check = testsupport::RunChild(argv);
        EXPECT_EQ(check.exitCode, 0) << check.output;
        std::map<std::string, std::string> extracted;
        if (!std::filesystem::exists(folder)) return extracted;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file())
                extracted[entry.path().filename().string()] = testsupport::ReadFile(entry.path());
        }
        return extracted;
    }

    // The checker finds the job's three files as they are online.
    void ExpectJobReadBack(const std::string& archive, bool tape) const
    {
        const std::map<std::string, std::string> extracted = ReadBack(archive, tape);
        EXPECT_EQ(extracted.size(), 3u) << archive;
        for (const auto& [name, content] : JobFiles()) {
            EXPECT_TRUE(extracted.count(name) != 0 && extracted.at(name) == content) << name << " in " << archive;
        }
    }

    // The job's files by name, as ArchiveJob writes them.
    static std::map<std::string, std::string> JobFiles()
    {
        return {{"a.pdf", "%PDF-1.4 alpha"},
                {"b.bin", std::string(100000, 'b') + "end"},
                {"c.txt", "charlie, found in the job folder"}};
    }

    // The files below the folder with the extension (".bkf", ".tap").
    std::vector<std::string> Files(const std::string& folder, const char* extension) const
    {
        std::vector<std::string> found;
        if (!std::filesystem::exists(m_dir.file(folder))) return found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.file(folder))) {
            if (entry.path().extension() == extension) found.push_back(entry.path().string());
        }
        return found;
    }
    std::vector<std::string> Bkfs(const std::string& share = "arch1") const { return Files(share, ".bkf"); }

    // The virtual tape library of the product root: drives and blank tapes.
    void InitTapeLibrary(int drives, int tapes) const
    {
        const auto init = Tool({VELMO_RSM, "init", "--drives", std::to_string(drives), "--tapes", std::to_string(tapes)});
        ASSERT_EQ(init.exitCode, 0) << init.output << init.error;
    }

    // A tool of the tests run against the product root (velmo-rsm, velmo-inject).
    testsupport::ChildResult Tool(const std::vector<std::string>& argv) const
    {
        return testsupport::RunChild(argv, {{"VELMO_ROOT", m_dir.file("root")}});
    }

    // The error-injection table of the product root with one entry for the
    // device, set as the options say; the probe attaches to it.
    void InjectOn(const std::string& device, std::vector<std::string> options) const
    {
        RegistryTestStore::SetNumber(ArchiveJob::Section(L"Archiver").c_str(), L"EnableErrorInjection", 1);
        auto made = Tool({VELMO_INJECT, "create", "2"});
        ASSERT_EQ(made.exitCode, 0) << made.error;
        const std::vector<std::string> command{VELMO_INJECT, "set", device};
        options.insert(options.begin(), command.begin(), command.end());
        made = Tool(options);
        ASSERT_EQ(made.exitCode, 0) << made.error;
    }

    // The tape images of the library, by name (VT0001.tap, ...).
    std::map<std::string, std::string> TapeImages() const
    {
        std::map<std::string, std::string> images;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.file("root"))) {
            if (entry.path().extension() == ".tap") images[entry.path().filename().string()] = entry.path().string();
        }
        return images;
    }

    cataloguetest::CatalogueTestDatabase m_db{DBIF_Backend::SQLite};
    // A probe still running after this is ended, failing the test (0: no
    // limit): for tasks that might never end.
    int m_probeLimitMs = 0;
    testsupport::TempDir m_dir;
    std::unique_ptr<ArchiveJob> m_job;
    mutable int m_extracts = 0;
};

}  // namespace aqmwtest
