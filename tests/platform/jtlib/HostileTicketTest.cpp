#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fixture/TicketFile.h"
#include "jtlib/JTFree.h"
#include "jtlib/PDFAccess.h"
#include "testsupport/TestSupport.h"

using jtfixture::Object;
using jtfixture::OpenTicket;
using jtfixture::RawObject;
using jtfixture::StreamObject;

namespace {

// Objects 4 to 3 + count, each holding the next one (twice with two keys);
// the last holds nothing.
std::vector<RawObject> Chain(int count, const std::string& open, const std::vector<std::string>& keys,
                             const std::string& close)
{
    std::vector<RawObject> objects;
    for (int n = 4; n < 4 + count; ++n) {
        std::string text = open;
        for (const std::string& key : keys) {
            text += " " + key + (n + 1 < 4 + count ? " " + std::to_string(n + 1) + " 0 R" : " null");
        }
        objects.push_back(Object(text + " " + close));
    }
    return objects;
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves terabytes of address space for its shadow, and
// ends the process at a failed operator new rather than throw.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// Runs the probe under 1 GiB of address space and 60 seconds: bounds
// against the failure (a crash, a runaway), not a measure of speed. Under
// AddressSanitizer the bound is on the resident memory, with a further GiB
// for the sanitizer's own (redzones, the quarantine of freed blocks).
testsupport::ChildResult Bounded(const std::vector<std::string>& arguments, long addressSpaceKiB = 1024 * 1024,
                                 std::map<std::string, std::string> environment = {})
{
    std::string command = "ulimit -v " + std::to_string(addressSpaceKiB) + " && exec timeout 60 " JTLIB_PROBE;
    if (kAddressSanitizer) {
        const char* options = std::getenv("ASAN_OPTIONS");
        environment["ASAN_OPTIONS"] = std::string(options != nullptr ? options : "") +
                                      ":hard_rss_limit_mb=" + std::to_string(addressSpaceKiB / 1024 + 1024);
        command = "exec timeout 60 " JTLIB_PROBE;
    }
    for (const std::string& argument : arguments) {
        command += " '" + argument + "'";
    }
    environment["VELMO_LOG_FILE"] = "-";  // warnings on standard error only
    return testsupport::RunChild({"/bin/sh", "-c", command}, environment);
}

}  // namespace

// Five tickets of the kinds an attacker would make, each converted by a
// process of its own up to the default limits: a few seconds in all.
TEST(HostileTicket, ConvertsWithinBoundsWithNullsWhereTheLimitsRanOut)
{
    testsupport::TempDir dir;
    const std::string bomb = jtfixture::Deflated(jtfixture::DeflatedZeros(1536ull << 20));
    struct Case {
        const char* what;
        std::string ticket;
        std::vector<RawObject> objects;
        std::string output;  // the probe's summary starts so
        const char* limit;   // the setting the warning names
    } cases[] = {
        {"a chain of 50,000 arrays", "/Chain 4 0 R", Chain(50000, "[", {""}, "]"), "depth 500 values 503 nulls 1 ",
         "VELMO_TICKET_MAX_DEPTH"},
        {"a chain of 50,000 dictionaries", "/Chain 4 0 R", Chain(50000, "<<", {"/Next"}, ">>"),
         "depth 500 values 503 nulls 1 ", "VELMO_TICKET_MAX_DEPTH"},
        {"a tree whose 40 levels each hold the next twice", "/Tree 4 0 R", Chain(40, "<<", {"/A", "/B"}, ">>"),
         "depth 40 values ", "VELMO_TICKET_MAX_NODES"},
        {"a stream compressed twice to 1.5 GB",
         "/Bomb 4 0 R",
         {StreamObject("/Filter [ /FlateDecode /FlateDecode ]", bomb)},
         "depth 0 values 3 nulls 1 stream bytes 0",
         "VELMO_TICKET_MAX_BYTES"},
        {"a predictor row of 500 MB",
         "/Rows 4 0 R",
         {StreamObject("/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 500000000 >>",
                       jtfixture::Deflated(std::string(64, '\0')))},
         "depth 0 values 3 nulls 1 stream bytes 0",
         "VELMO_TICKET_MAX_BYTES"},
    };
    for (const Case& c : cases) {
        std::string file = dir.file("hostile.pdf");
        jtfixture::WriteRawTicket(file, c.ticket, c.objects);
        auto result = Bounded({"convert", file});
        EXPECT_EQ(result.signal, 0) << c.what;
        EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.error;
        EXPECT_EQ(result.output.substr(0, c.output.size()), c.output) << c.what;
        EXPECT_EQ(result.output.find("nulls 0 "), std::string::npos) << c.what;
        EXPECT_NE(result.error.find(c.limit), std::string::npos) << c.what << ": " << result.error;
    }
    // Opening the stream itself is bounded the same way.
    jtfixture::WriteRawTicket(dir.file("bomb.pdf"), "/Bomb 4 0 R",
                              {StreamObject("/Filter [ /FlateDecode /FlateDecode ]", bomb)});
    auto opened = Bounded({"stream", dir.file("bomb.pdf"), "Bomb"});
    EXPECT_EQ(opened.exitCode, 0) << opened.error;
    EXPECT_EQ(opened.output, "refused\n");
    EXPECT_NE(opened.error.find("VELMO_TICKET_MAX_BYTES"), std::string::npos) << opened.error;
}

TEST(HostileTicket, AFailedAllocationAnswersInsteadOfThrowingThroughTheCall)
{
    if (kAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer ends the process where operator new would throw std::bad_alloc";
    }
    // Limits high enough that the memory runs out first.
    testsupport::TempDir dir;
    jtfixture::WriteRawTicket(dir.file("tree.pdf"), "/Tree 4 0 R", Chain(40, "<<", {"/A", "/B"}, ">>"));
    auto result = Bounded({"convert", dir.file("tree.pdf")}, 96 * 1024, {{"VELMO_TICKET_MAX_NODES", "1000000000000"}});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 0) << result.error;
    EXPECT_TRUE(result.output == "null\n" || result.output.rfind("depth 0 values 0 ", 0) == 0) << result.output;
}

TEST(HostileTicket, TheLimitsAreSettings)
{
    testsupport::TempDir dir;
    jtfixture::WriteRawTicket(dir.file("small.pdf"), "/A [ [ [ 1 ] ] ] /B (twelve bytes) /C 4 0 R",
                              {StreamObject("/Filter /FlateDecode", jtfixture::Deflated("sixteen bytes..."))});
    struct Case {
        const char* setting;
        const char* value;
        std::string output;
    } cases[] = {
        // Type and Version count too: 8 values in 3 levels.
        {"VELMO_TICKET_MAX_DEPTH", "500", "depth 3 values 8 nulls 0 stream bytes 16\n"},
        {"VELMO_TICKET_MAX_DEPTH", "2", "depth 2 values 7 nulls 1 stream bytes 16\n"},
        // A and the three values in it, then nothing.
        {"VELMO_TICKET_MAX_NODES", "4", "depth 3 values 8 nulls 4 stream bytes 0\n"},
        // The keys (A, B, C, Type: 7 bytes) and B's 12 bytes fit; the
        // stream, the name JobTicket and the key Version do not.
        {"VELMO_TICKET_MAX_BYTES", "20", "depth 3 values 7 nulls 2 stream bytes 0\n"},
    };
    for (const Case& c : cases) {
        auto result = Bounded({"convert", dir.file("small.pdf")}, 1024 * 1024, {{c.setting, c.value}});
        EXPECT_EQ(result.output, c.output) << c.setting << "=" << c.value << ": " << result.error;
    }
}
