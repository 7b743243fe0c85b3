/*
 * Runs the ticket tool as a child process and judges it from outside, by exit code, output, error
 * text, the bytes of the ticket and the log. Run and Environment tie the calls of one test to the
 * same registry store and log file, so a setting written by one child is seen by the next. State
 * passes from call to call through the ticket file on disk, which is why a test creates the ticket
 * before it sets, reads or dumps it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include <string>
#include <vector>

#include "fixture/TicketFile.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"

namespace {

class VelmoTicket : public ::testing::Test {
protected:
    // The arguments come by value, so putting the tool's path in front leaves the caller's vector
    // alone. Callers pass the command first, without a program name.
    testsupport::ChildResult Run(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), VELMO_TICKET);
        return testsupport::RunChild(arguments, Environment());
    }
    std::map<std::string, std::string> Environment() const
    {
        return {{"VELMO_REGISTRY", m_store.Path()}, {"VELMO_LOG_FILE", m_dir.file("log.txt")}};
    }
    // The -A lists dot files too, so a temporary file left beside the ticket shows up.
    std::string Listing() const { return testsupport::RunChild({"/bin/ls", "-A", m_dir.path()}).output; }

    RegistryTestStore m_store;
    testsupport::TempDir m_dir;
};

TEST_F(VelmoTicket, ANewTicketIsAValidFileWithVersionContentsAuditAndAnEmptyRoute)
{
    std::string path = m_dir.file("t.pdf");
    ASSERT_EQ(Run({"new", path}).exitCode, 0);
    auto check = testsupport::RunChild({VELMO_QPDF, "--check", path});
    EXPECT_EQ(check.exitCode, 0) << check.output << check.error;

    // In qpdf's JSON a reference is a string such as "5 0 R", stored under "obj:5 0 R". The helper
    // r follows one such step and returns direct values unchanged, so it can wrap values of either
    // kind. Text strings carry the prefix "u:", which the expected software and date include.
    const char* script = R"py(
import json, re, subprocess, sys
objs = json.loads(subprocess.run(["qpdf", "--json", "--json-key=qpdf", sys.argv[1]],
                                 check=True, capture_output=True).stdout)["qpdf"][1]
def r(v):
    return objs["obj:" + v]["value"] if isinstance(v, str) and v.endswith(" R") else v
jt = r(r(r(objs["trailer"]["value"]["/Root"]))["/JT"])
audits = r(jt["/A"])
audit = r(audits[0])
workflow = sorted(k for k in jt if re.match(r"/(KVR_|ADB_|HDAG_|Quv)", k))
print(jt["/Version"], len(r(jt["/Cn"])), len(audits), audit["/Software"],
      bool(re.fullmatch(r"u:D:\d{14}[-+Z].*", audit["/Date"])), workflow, r(jt["/ADB_Extr_QMWroute"]))
)py";
    auto python = testsupport::RunChild({VELMO_PYTHON3, "-c", script, path});
    EXPECT_EQ(python.output, "1.1 1 1 u:Galvorin XTRM True ['/ADB_Extr_QMWroute'] []\n") << python.error;
}

TEST_F(VelmoTicket, SettingsAreSetShownAndRefusedWithOneLine)
{
    std::string path = m_dir.file("t.pdf");
    ASSERT_EQ(Run({"new", path}).exitCode, 0);
    // The shown text is PDF syntax: strings in parentheses, booleans and numbers bare, several
    // values as an array.
    struct Case {
        std::vector<std::string> set;
        std::string key;
        std::string shown;
    } cases[] = {
        {{"KVR_PrinterServiceType", "VectorOutput"}, "KVR_PrinterServiceType", "(VectorOutput)\n"},
        {{"KVR_LockJob", "true"}, "KVR_LockJob", "true\n"},
        {{"KVR_MaxArchivalErrors", "4"}, "KVR_MaxArchivalErrors", "4\n"},
        {{"KVR_ArchiveMediaPoolList", "Pool A", "Pool B"}, "KVR_ArchiveMediaPoolList", "[(Pool A) (Pool B)]\n"},
        {{"KVR_JobId", "J-9"}, "KVR_JobId", "(J-9)\n"},
        {{"KVR_VerifyArchive", "false"}, "KVR_VerifyArchive", "false\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"set", path};
        args.insert(args.end(), c.set.begin(), c.set.end());
        auto set = Run(args);
        ASSERT_EQ(set.exitCode, 0) << c.key << ": " << set.error;
        EXPECT_EQ(Run({"get", path, c.key}).output, c.shown) << c.key;
    }
    // This value ends up inside a stream, so the test looks for the stream in the dump.
    ASSERT_EQ(Run({"set", path, "archiver.value", "7"}).exitCode, 0);
    EXPECT_NE(Run({"dump", path}).output.find("/KVR_ArchiverData stream of"), std::string::npos);

    struct Refused {
        std::vector<std::string> args;
        std::string says;
    } refused[] = {
        {{"set", path, "KVR_NoSuchKey", "1"}, "unknown key: KVR_NoSuchKey"},
        {{"set", path, "KVR_PrinterServiceType", "Plotter"}, "error 1050022"},
        {{"set", path, "KVR_LockJob", "maybe"}, "not a boolean"},
        {{"get", path, "KVR_Absent"}, "the ticket has no key KVR_Absent"},
        {{"write", m_dir.file("missing.pdf")}, "error 1050005"},
    };
    // Taken after the accepted settings, so the comparison at the end covers the refused commands
    // and the wrong command line alone.
    std::string before = testsupport::ReadFile(path);
    for (const Refused& r : refused) {
        auto result = Run(r.args);
        EXPECT_NE(result.exitCode, 0) << r.says;
        EXPECT_NE(result.error.find(r.says), std::string::npos) << result.error;
        EXPECT_EQ(std::count(result.error.begin(), result.error.end(), '\n'), 1) << result.error;
    }
    // A wrong command line: the reason, then the usage.
    const auto wrong = Run({"frobnicate", path});
    EXPECT_EQ(wrong.exitCode, 2);
    // A result of 0 from rfind with position 0 means the text starts with these words; the rest of
    // the usage may follow.
    EXPECT_EQ(wrong.error.rfind("velmo-ticket: unknown command frobnicate\nusage: velmo-ticket new FILE", 0), 0u)
        << wrong.error;
    EXPECT_EQ(testsupport::ReadFile(path), before);
}

TEST_F(VelmoTicket, DumpsShowEveryLevelButNeverTheTransferPassword)
{
    jtfixture::TicketFile file;
    // The password lies one level down, beside a host that must stay readable, and Deep sits in a
    // dictionary within an array under an unknown key. Masking too much or stopping early would
    // both fail.
    file.Ticket().replaceKey("/KVR_ExportOptions",
                             QPDFObjectHandle::parse("<< /KVR_CIP3 << /KVR_CIP3FTPPassword (hunter2) /Host (ftp) >> "
                                                     "/Unknown [<< /Deep 1 >>] >>"));
    std::string path = m_dir.file("t.pdf");
    file.Write(path);
    // The empty form stands for a plain dump and adds no argument.
    for (const char* form : {"", "--json"}) {
        std::vector<std::string> args = {"dump", path};
        if (*form != '\0') {
            args.push_back(form);
        }
        auto dump = Run(args);
        ASSERT_EQ(dump.exitCode, 0) << dump.error;
        EXPECT_EQ(dump.output.find("hunter2"), std::string::npos);
        EXPECT_NE(dump.output.find("******"), std::string::npos);
        EXPECT_NE(dump.output.find("Deep"), std::string::npos);
        EXPECT_NE(dump.output.find("ftp"), std::string::npos);
    }
    // Parsing the output with Python shows that it is valid JSON and that the nesting is kept,
    // which the text searches above cannot.
    auto json = testsupport::RunChild(
        {"/bin/sh", "-c", std::string(VELMO_TICKET) + " dump " + path + " --json | " + VELMO_PYTHON3 +
                              " -c 'import json,sys; print(json.load(sys.stdin)[\"KVR_ExportOptions\"][\"KVR_CIP3\"][\"Host\"])'"},
        Environment());
    EXPECT_EQ(json.output, "ftp\n") << json.error;
}

// Every toggle goes through a temporary file renamed over the ticket, so a
// reader opening it in a loop never meets half a file. (100 runs of the
// tool: a few seconds.)
TEST_F(VelmoTicket, AReaderNeverSeesAPartialTicketWhileItIsUpdated)
{
    std::string path = m_dir.file("t.pdf");
    ASSERT_EQ(Run({"new", path}).exitCode, 0);
    std::string stop = m_dir.file("stop");
    std::string bad = m_dir.file("bad");
    std::string reads = m_dir.file("reads");
    // The loop runs until the stop file exists. Error output and failed exits are gathered in the
    // bad file, and each pass adds one line to the reads file.
    testsupport::StartedChild reader(
        {"/bin/sh", "-c",
         "while [ ! -e " + stop + " ]; do " + VELMO_TICKET + " dump " + path + " > /dev/null 2>> " + bad +
             " || echo failed >> " + bad + "; echo . >> " + reads + "; done"},
        Environment());
    // The last pass has i = 99, which is odd, so the final value is false, as checked below.
    for (int i = 0; i < 100; ++i) {
        auto set = Run({"set", path, "KVR_LockJob", i % 2 == 0 ? "true" : "false"});
        ASSERT_EQ(set.exitCode, 0) << set.error;
    }
    // The stop file must exist before the wait, or the reader's loop would not end.
    testsupport::WriteFile(stop, "");
    reader.Wait();
    EXPECT_EQ(testsupport::ReadFile(bad), "");
    // A pass writes two bytes, a dot and a newline, so more than 2 means the reader got through at
    // least two passes.
    EXPECT_GT(testsupport::ReadFile(reads).size(), 2u);
    EXPECT_EQ(Run({"get", path, "KVR_LockJob"}).output, "false\n");
    EXPECT_EQ(Listing().find(".t.pdf"), std::string::npos) << Listing();
}

TEST_F(VelmoTicket, AWriteIntoAReadOnlyFolderFailsAndLeavesTheFile)
{
    std::string folder = m_dir.file("ro");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string path = folder + "/t.pdf";
    ASSERT_EQ(Run({"new", path}).exitCode, 0);
    std::string before = testsupport::ReadFile(path);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    // Built by hand because Run puts the tool first, while under root another program has to start
    // it.
    std::vector<std::string> args = {VELMO_TICKET, "set", path, "KVR_LockJob", "true"};
    if (geteuid() == 0) {
        // Root writes anywhere unless it gives up the override of file rights.
        args.insert(args.begin(), {VELMO_SETPRIV, "--bounding-set=-dac_override,-dac_read_search", "--"});
    }
    auto result = testsupport::RunChild(args, Environment());
    // Write permission comes back before the checks, so the folder can be emptied even when one of
    // them fails.
    chmod(folder.c_str(), 0755);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.error.find("error 1050006"), std::string::npos) << result.error;
    EXPECT_EQ(testsupport::ReadFile(path), before);
    EXPECT_EQ(testsupport::RunChild({"/bin/ls", "-A", folder}).output, "t.pdf\n");
}

TEST_F(VelmoTicket, TheRetryPauseComesFromTheRegistry)
{
    // Stored through the same environment before the tool starts; the 300 milliseconds appear in
    // the log as 0.3 second.
    auto reg = testsupport::RunChild({VELMO_REG, "set", "HKLM\\Software\\Vesk\\Velmo\\Settings\\Default\\XTRM",
                                      "OpenJTRetryPauseInMilliseconds", "dword", "300"},
                                     Environment());
    ASSERT_EQ(reg.exitCode, 0) << reg.error;
    auto result = Run({"write", m_dir.file("missing.pdf")});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(testsupport::ReadFile(m_dir.file("log.txt")).find("will retry after 0.3 second pause"),
              std::string::npos);
}

}  // namespace
