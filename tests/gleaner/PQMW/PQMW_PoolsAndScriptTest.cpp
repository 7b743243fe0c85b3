// The pool names of a purge ticket and the program's own message codes.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "PQMW/PQMW_Messages.h"
#include "PQMW/PQMW_PurgeQMW.h"
#include "testsupport/MessageTableCheck.h"

namespace {

// An expected list is compared both as names and as formatted text, so a failure shows whether the
// stripping or the formatting went wrong.
TEST(PQMW_Pools, PrefixesGoAndOnlyNeighbouringRepeatsCollapse)
{
    struct Case {
        std::vector<std::wstring> given;
        std::vector<std::wstring> normalized;
        std::wstring text;
    };
    // In the second case raw:A and mtf:A become equal only once stripped, and then collapse into
    // one A. In the fourth, RAW:A keeps its upper-case prefix, raw: leaves an empty name that
    // stays in the list, and mtf:raw:B loses just its first prefix.
    const Case cases[] = {
        {{}, {}, L"[]"},
        {{L"raw:A", L"mtf:A", L"B"}, {L"A", L"B"}, L"[A, B]"},
        {{L"A", L"B", L"A"}, {L"A", L"B", L"A"}, L"[A, B, A]"},
        {{L"RAW:A", L"raw:", L"mtf:raw:B"}, {L"RAW:A", L"", L"raw:B"}, L"[RAW:A, , raw:B]"},
        {{L"A", L"A", L"A"}, {L"A"}, L"[A]"},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> names = c.given;
        PQMW_NormalizePoolNames(names);
        EXPECT_EQ(names, c.normalized);
        EXPECT_EQ(PQMW_FormatList(names), c.text);
        // A linked list gives the same text.
        EXPECT_EQ(PQMW_FormatList(std::list<std::wstring>(names.begin(), names.end())), c.text);
    }
}

TEST(PQMW_Messages, TheProgramsOwnCodes)
{
    testsupport::ExpectMessageTable(PQMW_Messages(), "PQMW_MSG_", 1030000, 1030999);
    // Pins the number itself, so moving this code within the range still fails the test.
    EXPECT_EQ(PQMW_MSG_SERVICE_REFUSED_TASK, 1030511);
}

}  // namespace
