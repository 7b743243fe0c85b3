#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "COMN/COMN_Guid.h"
#include "CORB/CORB_ObjectId.h"
#include "DBIF/DBIF_DBManager.h"
#include "DBIF/DBIF_Schema.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "DBPS/DBPS_JacketInfo.h"
#include "PFIL/PFIL_FileLocation.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "testsupport/Await.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"

using cataloguetest::CatalogueTestDatabase;

namespace {

// A text value of the registry's section "DBIF" ("" when missing).
std::string Setting(const wchar_t* name)
{
    DWORD type = REG_NONE;
    std::string data;
    if (!RegistryTestStore::Value(cataloguetest::DBIFSectionPath(), name, type, data) || type != REG_SZ) {
        return "";
    }
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    return PlatformWideToUtf8(text.substr(0, text.find(L'\0')));
}

unsigned Mode(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Whether the text holds the password in any of the forms a file could
// keep it: UTF-8, UTF-16 or UTF-32 (little-endian).
bool Holds(const std::string& text, const std::string& password)
{
    std::string utf16;
    std::string utf32;
    for (char c : password) {
        utf16 += std::string(1, c) + std::string(1, '\0');
        utf32 += std::string(1, c) + std::string(3, '\0');
    }
    return text.find(password) != std::string::npos || text.find(utf16) != std::string::npos ||
           text.find(utf32) != std::string::npos;
}

// The process ids of this process's children that run the tool.
std::vector<pid_t> ToolChildren()
{
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    for (dirent* entry = proc != nullptr ? readdir(proc) : nullptr; entry != nullptr; entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.find("(velmo-catalogu") == std::string::npos) {
            continue;
        }
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == getpid()) {
            children.push_back(static_cast<pid_t>(std::stoi(entry->d_name)));
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return children;
}

// What init or upgrade prints for the tool's own steps up to the number.
std::string AppliedLines(int upTo)
{
    std::string lines;
    for (const DBIF_SchemaStep& step : DBIF_Schema::Steps()) {
        if (step.number <= upTo) {
            lines += "Applied schema step " + std::to_string(step.number) + "\n";
        }
    }
    return lines;
}

// How check names the steps of the given numbers that a catalogue lacks.
std::string MissingStepsLine(const std::vector<int>& numbers)
{
    std::string line = numbers.size() == 1 ? "missing: schema step " : "missing: schema steps ";
    for (size_t i = 0; i < numbers.size(); ++i) {
        line += (i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ") + std::to_string(numbers[i]);
    }
    return line + " (velmo-catalogue upgrade applies " + (numbers.size() == 1 ? "it)\n" : "them)\n");
}

// The numbers of the tool's own steps after the given one.
std::vector<int> StepsAfter(int step)
{
    std::vector<int> numbers;
    for (const DBIF_SchemaStep& known : DBIF_Schema::Steps()) {
        if (known.number > step) {
            numbers.push_back(known.number);
        }
    }
    return numbers;
}

// How an upgrade refuses a catalogue that lacks objects of steps it records.
std::string LostLine(const std::string& names)
{
    return "velmo-catalogue: The catalogue lacks " + names +
           " of the schema steps it records: an upgrade makes no table, view or column of a recorded step again;"
           " restore the catalogue from a backup.\n";
}

// The two steps velmo-catalogue-steps adds after the tool's own.
constexpr int kFirstExtraStep = 901;
constexpr int kLastExtraStep = 902;

bool Sleeping(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    file >> number;
    return number == SYS_nanosleep || number == SYS_clock_nanosleep;
}

class VelmoCatalogue : public ::testing::TestWithParam<DBIF_Backend> {
protected:
    testsupport::ChildResult Run(const char* program, const std::vector<std::string>& arguments,
                                 const std::string& input = "")
    {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::map<std::string, std::string> environment = db->Environment();
        environment["VELMO_LOG_FILE"] = log;
        environment["DBIF_diagDebug"] = "3";
        return testsupport::RunChildWithInput(argv, input, environment);
    }
    testsupport::ChildResult Tool(const std::vector<std::string>& arguments, const std::string& input = "")
    {
        return Run(VELMO_CATALOGUE, arguments, input);
    }
    // The tool with two more schema steps (kFirstExtraStep and kLastExtraStep).
    testsupport::ChildResult Steps(const std::vector<std::string>& arguments)
    {
        return Run(VELMO_CATALOGUE_STEPS, arguments);
    }

    testsupport::TempDir scratch;
    std::string log = scratch.file("tool.log");
    std::unique_ptr<CatalogueTestDatabase> db;
};

TEST(VelmoCatalogueDefaults, InitWithoutSettingsMakesASqliteCatalogueInTheRoot)
{
    RegistryTestStore store;
    testsupport::TempDir root;
    std::map<std::string, std::string> environment = store.Environment();
    environment["VELMO_ROOT"] = root.path();
    environment["VELMO_LOG_FILE"] = root.file("tool.log");
    auto run = [&](const std::string& command) {
        return testsupport::RunChild({VELMO_CATALOGUE, command}, environment);
    };

    testsupport::ChildResult result = run("check");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.error.find("SystemDatabaseName"), std::string::npos) << result.error;
    EXPECT_EQ(std::count(result.error.begin(), result.error.end(), '\n'), 1) << result.error;

    result = run("init");
    ASSERT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(result.output, AppliedLines(DBIF_Schema::LatestStep()));
    EXPECT_EQ(Setting(L"SystemDatabaseName"), "sqlite3:" + root.file("catalogue.db"));
    EXPECT_EQ(Setting(L"SystemDatabaseLoginId"), "velmo");
    std::string stored = Setting(L"SystemDatabaseLoginPassword");
    EXPECT_EQ(stored.rfind("aesgcm:", 0), 0u) << stored;
    EXPECT_EQ(Mode(root.file("catalogue.db")), 0600u);
    EXPECT_EQ(Mode(root.file("etc/catalogue.key")), 0600u);

    result = run("init");
    EXPECT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(result.output, "The catalogue schema is up to date.\n");
    EXPECT_EQ(Setting(L"SystemDatabaseLoginPassword"), stored) << "a second init keeps the settings";
    result = run("check");
    EXPECT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(result.output, "The catalogue is complete.\n");
}

TEST_P(VelmoCatalogue, UpgradeAppliesTheMissingStepsAndCheckNamesWhatIsMissing)
{
    db = std::make_unique<CatalogueTestDatabase>(GetParam(), false);
    const int own = DBIF_Schema::LatestStep();
    const std::string ownText = std::to_string(own);
    testsupport::ChildResult result = Steps({"init", "--to", ownText});
    ASSERT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(result.output, AppliedLines(own));
    result = Steps({"check"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.error, MissingStepsLine({kFirstExtraStep, kLastExtraStep}));
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(Tool({"check"}).exitCode, 0) << "complete for a program that knows only the tool's own steps";

    result = Steps({"upgrade", "--to", std::to_string(kFirstExtraStep)});
    EXPECT_EQ(result.output, "Applied schema step " + std::to_string(kFirstExtraStep) + "\n") << result.error;
    result = Steps({"upgrade"});
    EXPECT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(result.output, "Applied schema step " + std::to_string(kLastExtraStep) + "\n") << "only the missing step";
    result = Steps({"upgrade"});
    EXPECT_EQ(result.output, "The catalogue schema is up to date.\n") << result.error;
    EXPECT_EQ(db->Query("SELECT COUNT(*) FROM dbcs_schemaversion"), std::to_string(DBIF_Schema::Steps().size() + 2));
    EXPECT_EQ(Steps({"check"}).exitCode, 0);

    db->Execute("DROP VIEW v_extra_two");
    db->Execute("DROP TABLE dbcs_utility");
    result = Steps({"check"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.error, "missing: dbcs_utility\nmissing: v_extra_two\n");
    // What a recorded step made and lost is made again by no upgrade: it is
    // named, and nothing else is applied either.
    db->Execute("DELETE FROM dbcs_schemaversion WHERE stepnumber = " + std::to_string(kLastExtraStep));
    result = Steps({"check"});
    EXPECT_EQ(result.error, MissingStepsLine({kLastExtraStep}) + "missing: dbcs_utility\n");
    for (const char* command : {"upgrade", "init"}) {
        result = Steps({command});
        EXPECT_EQ(result.exitCode, 1) << command;
        EXPECT_EQ(result.error, LostLine("dbcs_utility")) << command;
        EXPECT_EQ(result.output, "") << command;
    }
    EXPECT_EQ(db->Query("SELECT COUNT(*) FROM dbcs_schemaversion"), std::to_string(DBIF_Schema::Steps().size() + 1));
}

// A catalogue an earlier build set up and used (schema step 4, an archive
// recorded with its local start): the check names the steps it lacks and
// the command that applies them. It takes step 5, which keeps each
// archive's start without a zone as well: the archive stays as it was,
// without that value. The check names the column when it is missing, and
// an upgrade refuses to make it again.
TEST_P(VelmoCatalogue, StepFiveKeepsAStepFourCataloguesArchivesAndCheckNamesItsColumn)
{
    db = std::make_unique<CatalogueTestDatabase>(GetParam(), false);
    testsupport::ChildResult result = Tool({"init", "--to", "4"});
    ASSERT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(result.output, AppliedLines(4));
    db->Execute("INSERT INTO dbcs_logicalarchive (logicalarchiveid, jckdid, jckdname, logicalarchivecreatedtm)"
                " VALUES ('logical', 'jacket', 'Job', '2024-01-15 10:00:00')");
    result = Tool({"check"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.error, MissingStepsLine(StepsAfter(4)));

    result = Tool({"upgrade", "--to", "5"});
    EXPECT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(result.output, "Applied schema step 5\n");
    EXPECT_EQ(
        db->ClientQuery("SELECT logicalarchivecreatedtm || '|' || COALESCE(logicalarchivecreateutcdtm || '', 'none')"
                        " FROM dbcs_logicalarchive"),
        "2024-01-15 10:00:00|none");
    ASSERT_EQ(Tool({"upgrade"}).exitCode, 0);
    result = Tool({"check"});
    EXPECT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(result.output, "The catalogue is complete.\n");

    // (A query first: SQLite's DROP COLUMN looks the column up in the
    // session's schema as it read it before the upgrade.)
    EXPECT_EQ(db->Query("SELECT COUNT(*) FROM dbcs_logicalarchive WHERE logicalarchivecreateutcdtm IS NULL"), "1");
    db->Execute("ALTER TABLE dbcs_logicalarchive DROP COLUMN logicalarchivecreateutcdtm");
    result = Tool({"check"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.error, "missing: dbcs_logicalarchive.logicalarchivecreateutcdtm\n");
    result = Tool({"upgrade"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.error, LostLine("dbcs_logicalarchive.logicalarchivecreateutcdtm"));
}

TEST_P(VelmoCatalogue, TwoUpgradesAtOnceLeaveOneSchema)
{
    db = std::make_unique<CatalogueTestDatabase>(GetParam(), false);
    ASSERT_EQ(Steps({"init", "--to", std::to_string(DBIF_Schema::LatestStep())}).exitCode, 0);
    // The test holds the upgrade lock until both upgrades wait for it (on
    // SQLite as long as it takes).
    bool sqlite = GetParam() == DBIF_Backend::SQLite;
    CatalogueTestDatabase::SetNumber(L"BusyTimeout", 600000);
    db->Execute(sqlite ? "BEGIN IMMEDIATE"
                       : "SELECT pg_advisory_lock(" + std::to_string(DBIF_Schema::kUpgradeLockKey) + ")");
    testsupport::ChildResult first;
    testsupport::ChildResult second;
    std::thread one([&] { first = Steps({"upgrade"}); });
    std::thread two([&] { second = Steps({"upgrade"}); });
    auto bothWait = [&] {
        if (!sqlite) {
            return db->Query("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted AND "
                             "database = (SELECT oid FROM pg_database WHERE datname = current_database())") == "2";
        }
        // SQLite waits for a lock in its busy handler's sleeps.
        std::vector<pid_t> children = ToolChildren();
        return children.size() == 2 && std::all_of(children.begin(), children.end(), Sleeping);
    };
    const bool waited = testsupport::AwaitCondition(bothWait);
    db->Execute(sqlite ? "ROLLBACK"
                       : "SELECT pg_advisory_unlock(" + std::to_string(DBIF_Schema::kUpgradeLockKey) + ")");
    one.join();
    two.join();
    EXPECT_TRUE(waited) << "both upgrades waited for the lock";
    EXPECT_EQ(first.exitCode, 0) << first.error;
    EXPECT_EQ(second.exitCode, 0) << second.error;
    std::vector<std::string> applied;
    for (const std::string& text : {first.output, second.output}) {
        for (const std::string& line : Lines(text)) {
            if (line.rfind("Applied", 0) == 0) {
                applied.push_back(line);
            }
        }
    }
    std::sort(applied.begin(), applied.end());
    EXPECT_EQ(applied, (std::vector<std::string>{"Applied schema step " + std::to_string(kFirstExtraStep),
                                                 "Applied schema step " + std::to_string(kLastExtraStep)}))
        << "each step applied once";
    EXPECT_EQ(db->Query("SELECT COUNT(*) FROM dbcs_schemaversion"), std::to_string(DBIF_Schema::Steps().size() + 2));
    EXPECT_EQ(Steps({"check"}).exitCode, 0);
}

TEST_P(VelmoCatalogue, SetPasswordTakesItFromStandardInputOnly)
{
    db = std::make_unique<CatalogueTestDatabase>(GetParam());
    std::string user = db->User();
    std::string old = db->Password();
    std::string role;
    if (GetParam() == DBIF_Backend::PostgreSQL) {
        // A login of the test's own: the server's shared login keeps its password.
        role = db->Place() + "_login";
        old = "old-password-" + role;
        db->Execute("CREATE ROLE " + role + " LOGIN PASSWORD '" + old + "'");
        db->Execute("GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + role);
        db->SetLogon(role, old);
        user = role;
    }
    struct DropRole {
        const CatalogueTestDatabase& db;
        const std::string& role;
        ~DropRole()
        {
            if (!role.empty()) {
                db.Execute("REVOKE ALL ON ALL TABLES IN SCHEMA public FROM " + role);
                db.Execute("DROP ROLE " + role);
            }
        }
    } dropRole{*db, role};
    const std::string password = "Fresh-Password-4711";
    testsupport::ChildResult result = Tool({"set-password"}, password + "\n");
    EXPECT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(result.output, "The password was changed.\n");

    EXPECT_NO_THROW(DBIF_DBManager::Open(db->ServerName(), user, password));
    EXPECT_THROW(DBIF_DBManager::Open(db->ServerName(), user, old), DBIF_UnRecoverableDBException);
    result = Tool({"check"});
    EXPECT_EQ(result.exitCode, 0) << "the registry holds the new password: " << result.error;
    std::string stored = Setting(L"SystemDatabaseLoginPassword");
    EXPECT_EQ(stored.rfind("aesgcm:", 0), 0u) << stored;
    EXPECT_FALSE(Holds(testsupport::ReadFile(db->Environment().at("VELMO_REGISTRY")), password))
        << "the registry keeps it encrypted";
    std::string logged = testsupport::ReadFile(log);
    EXPECT_NE(logged.find("Password: *****"), std::string::npos) << logged;
    EXPECT_FALSE(Holds(logged, password)) << "the log never holds it";
}

// A product root that began with the default SQLite catalogue moves to a
// PostgreSQL one as the README says: a login and its database made on the
// server, the registry naming them, the login's password given to
// set-password, then init. The server refuses the password stored for the
// SQLite catalogue: the one given is the login's, kept once it logs on; one
// that does not log on (the database not made yet) is not kept. The server
// is the test program's own, on which the test makes a login.
TEST(VelmoCatalogueDefaults, APostgresCatalogueOnARootThatBeganWithSqliteTakesTheLoginsPassword)
{
    testsupport::PostgresCluster& server = testsupport::PostgresCluster::Shared();
    // A database of that server, empty, which the registry names.
    CatalogueTestDatabase db(cataloguetest::PostgresServer::Of(server), false);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, cataloguetest::DBIFSectionPath(), 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    for (const wchar_t* name :
         {L"SystemDatabaseName", L"SystemDatabaseLoginId", L"SystemDatabaseLoginPassword", L"PasswordKeyFile"}) {
        EXPECT_EQ(RegDeleteValueW(key, name), ERROR_SUCCESS);
    }
    RegCloseKey(key);
    testsupport::TempDir root;
    std::map<std::string, std::string> environment = db.Environment();
    environment["VELMO_ROOT"] = root.path();
    environment["VELMO_LOG_FILE"] = root.file("tool.log");
    auto run = [&](const std::string& command, const std::string& input = "") {
        return testsupport::RunChildWithInput({VELMO_CATALOGUE, command}, input, environment);
    };
    ASSERT_EQ(run("init").exitCode, 0);
    const std::string sqlitePassword = Setting(L"SystemDatabaseLoginPassword");
    ASSERT_EQ(sqlitePassword.rfind("aesgcm:", 0), 0u) << sqlitePassword;

    const std::string login = db.Place() + "_owner";
    const std::string password = "Login-Password-" + db.Place().substr(db.Place().size() - 6);
    db.Execute("CREATE ROLE " + login + " LOGIN PASSWORD " + cataloguetest::Quote(password));
    const std::string serverName = "postgresql:" + server.Host() + ":" + server.Port() + "/";
    const auto name = [](const std::string& text) {
        RegistryTestStore::SetText(cataloguetest::DBIFSectionPath(), L"SystemDatabaseName", PlatformUtf8ToWide(text));
    };
    name(serverName + db.Place() + "_absent");
    RegistryTestStore::SetText(cataloguetest::DBIFSectionPath(), L"SystemDatabaseLoginId", PlatformUtf8ToWide(login));
    testsupport::ChildResult result = run("set-password", password + "\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.error.find("does not exist"), std::string::npos) << result.error;
    EXPECT_EQ(std::count(result.error.begin(), result.error.end(), '\n'), 1) << result.error;
    EXPECT_EQ(Setting(L"SystemDatabaseLoginPassword"), sqlitePassword) << "a password that does not log on is not kept";

    db.Execute("ALTER DATABASE " + db.Place() + " OWNER TO " + login);
    name(serverName + db.Place());
    result = run("set-password", password + "\n");
    EXPECT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(result.output, "The password was stored.\n");
    result = run("init");
    EXPECT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(result.output, AppliedLines(DBIF_Schema::LatestStep()));
    result = run("check");
    EXPECT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(db.Query("SELECT tableowner FROM pg_tables WHERE tablename = 'dbcs_utility'"), login);

    EXPECT_FALSE(Holds(testsupport::ReadFile(db.Environment().at("VELMO_REGISTRY")), password))
        << "the registry keeps it encrypted";
    const std::string logged = testsupport::ReadFile(root.file("tool.log"));
    EXPECT_FALSE(Holds(logged, password)) << "the log never holds it";
}

TEST_P(VelmoCatalogue, SetPasswordStoresTheFirstPasswordOnceItLogsOn)
{
    db = std::make_unique<CatalogueTestDatabase>(GetParam());
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, cataloguetest::DBIFSectionPath(), 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(key, L"SystemDatabaseLoginPassword"), ERROR_SUCCESS);
    RegCloseKey(key);

    testsupport::ChildResult result = Tool({"set-password"}, "not-the-password\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(std::count(result.error.begin(), result.error.end(), '\n'), 1) << result.error;
    EXPECT_EQ(Setting(L"SystemDatabaseLoginPassword"), "") << "a password that does not log on is not kept";

    result = Tool({"set-password"}, db->Password() + "\n");
    EXPECT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(result.output, "The password was stored.\n");
    EXPECT_EQ(Tool({"check"}).exitCode, 0);
}

TEST_P(VelmoCatalogue, BadInputGetsOneLineAndAnExitCode)
{
    db = std::make_unique<CatalogueTestDatabase>(GetParam());
    const std::string usage = "\nusage: velmo-catalogue init [--to STEP]";
    const std::string job = "00000000-0000-0000-0001-000000000000";
    const std::string past = std::to_string(DBIF_Schema::LatestStep() + 1);
    auto noStep = [&usage](const std::string& step) {
        return "velmo-catalogue: there is no schema step " + step + ": the latest is " +
               std::to_string(DBIF_Schema::LatestStep()) + usage;
    };
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        int exitCode;
        std::string error;  // how standard error begins; a usage error goes on with the usage
    } cases[] = {
        {{}, "", 2, "velmo-catalogue: no command" + usage},
        {{"frobnicate"}, "", 2, "velmo-catalogue: unknown command frobnicate" + usage},
        {{"init", "--to"}, "", 2, "velmo-catalogue: init takes only --to STEP (a step number)" + usage},
        {{"init", "--to", "0"}, "", 2, "velmo-catalogue: init takes only --to STEP (a step number)" + usage},
        {{"upgrade", "--to", "2x"}, "", 2, "velmo-catalogue: upgrade takes only --to STEP (a step number)" + usage},
        {{"check", "--to", "1"}, "", 2, "velmo-catalogue: check takes no arguments" + usage},
        {{"set-password", "on-the-command-line"}, "", 2, "velmo-catalogue: set-password takes no arguments" + usage},
        {{"add-jacket", job, "Job"}, "", 2, "velmo-catalogue: add-jacket takes an id, a name and a root folder"},
        {{"add-jacket", "x", "Job", "\\\\FILER\\jobs\\Job"}, "", 2, "velmo-catalogue: not a jacket id: x" + usage},
        {{"add-jacket", job, "Job", "\\\\FILER\\jobs"}, "", 2, "velmo-catalogue: the root folder must be \\\\SERVER"},
        {{"init", "--to", past}, "", 2, noStep(past)},
        {{"upgrade", "--to", "99999"}, "", 2, noStep("99999")},
        {{"set-password"}, "", 1, "velmo-catalogue: An empty password is not accepted.\n"},
        {{"set-password"},
         "\xc3\xa9t\xc3\xa9\n",
         1,
         "velmo-catalogue: The password must be ASCII text: the logon takes no other.\n"},
    };
    for (const Case& c : cases) {
        testsupport::ChildResult result = Tool(c.arguments, c.input);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.error;
        EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error;
        if (c.exitCode == 1) {
            EXPECT_EQ(result.error, c.error);
        }
        EXPECT_EQ(result.output, "");
    }
}

TEST_P(VelmoCatalogue, UnusableSettingsGetOneLine)
{
    db = std::make_unique<CatalogueTestDatabase>(GetParam());
    struct Case {
        std::function<void()> change;
        std::string error;  // how standard error begins
    } cases[] = {
        {[&] { db->SetLogon(db->User(), db->Password() + "-wrong"); },
         GetParam() == DBIF_Backend::SQLite ? "velmo-catalogue: The catalogue refused the logon of user velmo."
                                            : "velmo-catalogue: "},
        {[&] {
             db->SetLogon(db->User(), db->Password());
             ASSERT_EQ(chmod(db->KeyFile().c_str(), 0640), 0);
         },
         "velmo-catalogue: The stored catalogue password cannot be decrypted with the key file " + db->KeyFile()},
        {[&] {
             ASSERT_EQ(chmod(db->KeyFile().c_str(), 0600), 0);
             RegistryTestStore::SetText(cataloguetest::DBIFSectionPath(), L"SystemDatabaseName", L"mysql:catalogue");
         },
         "velmo-catalogue: The database name 'mysql:catalogue' is neither \"sqlite3:FILE\" nor "
         "\"postgresql:HOST:PORT/DATABASE\"."},
        {[&] {
             RegistryTestStore::SetText(cataloguetest::DBIFSectionPath(), L"SystemDatabaseName",
                                        PlatformUtf8ToWide("sqlite3:" + scratch.file("none.db")));
         },
         "velmo-catalogue: The catalogue file " + scratch.file("none.db") + " does not exist."},
    };
    for (const Case& c : cases) {
        c.change();
        testsupport::ChildResult result = Tool({"check"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error;
        EXPECT_EQ(std::count(result.error.begin(), result.error.end(), '\n'), 1) << result.error;
        EXPECT_EQ(result.output, "");
    }
}

// The jacket directory's row of a job, which a retrieve needs, made by the
// tool and read back as the programs read it; a second one of the same id
// changes nothing.
TEST_P(VelmoCatalogue, AJacketRowIsRecordedOnceAndReadsBackActive)
{
    db = std::make_unique<CatalogueTestDatabase>(GetParam());
    const char id[] = "0000000a-0000-0000-0000-00000000000b";
    testsupport::ChildResult result = Tool({"add-jacket", id, "Jöb 1", "\\\\FILER\\JobsOnA\\Jöb 1\\Seiten"});
    ASSERT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(result.output, std::string("Recorded the jacket ") + id + "\n");

    DBPS_IterativeJacketInfoQuery query(db->Open(), CORB_ObjectId(id), DBPS_ActiveJacketsView);
    JCKD_JacketInfo jacket;
    ASSERT_TRUE(query.GetNext(&jacket));
    EXPECT_EQ(PlatformWideToUtf8(jacket.GetName().std()), "Jöb 1");
    RWWString server, share, path;
    const PFIL_FileLocation root(jacket.rootFolder);
    root.GetFileServerName(server);
    root.GetShareName(share);
    root.GetPathName(path);
    EXPECT_EQ(PlatformWideToUtf8(server.std() + L"|" + share.std() + L"|" + path.std()), "FILER|JobsOnA|Jöb 1\\Seiten");
    EXPECT_EQ(db->ClientQuery("SELECT elmntid FROM dbcs_jckd"), COMN_Guid(id).ToAscii85String());

    result = Tool({"add-jacket", id, "Other", "\\\\FILER\\JobsOnA\\Other"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.error, std::string("velmo-catalogue: the catalogue holds the jacket ") + id + " already\n");
    EXPECT_EQ(db->Query("SELECT name FROM dbcs_jckd"), "Jöb 1");
}

// Every medium, full ones too, by name: its id as the medium tasks take it.
TEST_P(VelmoCatalogue, MediaListsEveryMediumWithItsId)
{
    db = std::make_unique<CatalogueTestDatabase>(GetParam());
    const COMN_Guid tape("00000000-0000-0000-00d1-000000000001");
    const COMN_Guid disk("00000000-0000-0000-00d1-000000000002");
    db->Execute("INSERT INTO dbcs_archmedm VALUES ('" + tape.ToAscii85String() + "', 'VT0001', 0, 0, 0)");
    db->Execute("INSERT INTO dbcs_archmedm VALUES ('" + disk.ToAscii85String() +
                "', '\\\\FILER\\arch1\\', 2, 5, 1024)");
    const testsupport::ChildResult result = Tool({"media"});
    ASSERT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(result.output, "00000000-0000-0000-00d1-000000000001\tVT0001\t0\n"
                             "00000000-0000-0000-00d1-000000000002\t\\\\FILER\\arch1\\\t2147\n");
}

INSTANTIATE_TEST_SUITE_P(Backends, VelmoCatalogue,
                         ::testing::Values(DBIF_Backend::SQLite, DBIF_Backend::PostgreSQL),
                         [](const auto& info) { return std::string(cataloguetest::BackendName(info.param)); });

}  // namespace
