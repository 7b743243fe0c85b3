/*
 * Checks GLIB_Exception through its text reports and its accessors: which items a report holds,
 * how a new code affects message and parameters, and how parameters are stored and copied. Two
 * helpers render an exception through the narrow and the wide print path, so that both can be
 * compared with literal text. The localized item comes from a process-wide message-text callback,
 * so the test that swaps it must put the default back, or later tests in the same process would
 * see other text.
 */
#include <gtest/gtest.h>

#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "GLIB/GLIB_Exception.h"
#include "GLIB/GLIB_Globals.h"

namespace {

std::string NarrowReport(const GLIB_Exception& e)
{
    std::ostringstream out;
    e.Print(out);
    return out.str();
}

std::wstring WideReport(const GLIB_Exception& e)
{
    std::wostringstream out;
    e.PrintW(out);
    return out.str();
}

std::wstring Localized(int32_t code, const std::vector<std::wstring>& parameters)
{
    // Empty text is how a callback says that it has none; the test also keeps parameters[0] from
    // being read in an empty vector.
    return parameters.empty() ? L"" : L"Datei " + parameters[0] + L" fehlt (" + std::to_wstring(code) + L")";
}

}  // namespace

TEST(GLIB_Exception, ReportsNarrowAndWideOnOneLine)
{
    GLIB_Exception e(1000001, std::vector<std::string>{"a.txt", "b"}, "cannot open", "GLIB_File", 42);
    EXPECT_EQ(NarrowReport(e), "code = 1000001; developer-speak message = 'cannot open'; source file = GLIB_File; "
                               "line number = 42; localized Message = '( code = 1000001; param[0] = 'a.txt'; "
                               "param[1] = 'b' )'");
    EXPECT_EQ(WideReport(e), L"code = 1000001; developer-speak message = 'cannot open'; source file = GLIB_File; "
                             L"line number = 42; localized Message = '( code = 1000001; param[0] = 'a.txt'; "
                             L"param[1] = 'b' )'");
}

TEST(GLIB_Exception, ItemsWithoutValueAreLeftOut)
{
    GLIB_Exception empty;
    EXPECT_EQ(NarrowReport(empty), "code = 0; localized Message = '( code = 0 )'");
    GLIB_Exception noFile(-2, L"m\u00E4h", nullptr, 0);
    EXPECT_EQ(NarrowReport(noFile),
              "code = 4294967294; developer-speak message = 'm\xC3\xA4h'; localized Message = '( code = 4294967294 )'");
    EXPECT_EQ(WideReport(noFile),
              L"code = 4294967294; developer-speak message = 'm\u00E4h'; localized Message = '( code = 4294967294 )'");

    // With a message-text callback that has no text, the item goes too.
    GLIB_SetMessageTextCallback(Localized);
    EXPECT_EQ(NarrowReport(GLIB_Exception(3, "m", "", 1)), "code = 3; developer-speak message = 'm'; line number = 1");
    GLIB_Exception withText(3, std::list<std::wstring>{L"x\u00FF"}, L"m", "f", 1);
    EXPECT_EQ(withText.GetLocalizedMessage(), L"Datei x\u00FF fehlt (3)");
    GLIB_SetMessageTextCallback(nullptr);
}

TEST(GLIB_Exception, SetCodeEmptiesMessageAndParametersOnlyWhenItChanges)
{
    GLIB_Exception e(5, std::vector<std::wstring>{L"p"}, "message", "f", 1);
    // The code is 5 already, so nothing is cleared; only the change to 6 below drops message and
    // parameter.
    e.SetCode(5);
    EXPECT_EQ(e.GetMessageWide(), L"message");
    EXPECT_EQ(e.GetParameterCount(), 1u);
    e.SetCode(6);
    EXPECT_EQ(e.GetCode(), 6);
    EXPECT_STREQ(e.GetMessage(), L"");
    EXPECT_EQ(e.GetParameterCount(), 0u);
}

TEST(GLIB_Exception, SetMessageWithCodeKeepsParametersOfTheSameCode)
{
    GLIB_Exception e(7, std::vector<std::string>{"one", "two"}, L"old", "f", 1);
    e.SetMessage(7, "new");
    EXPECT_EQ(e.GetMessageNarrow(), "new");
    EXPECT_EQ(e.GetParameters(), (std::vector<std::wstring>{L"one", L"two"}));
    // Parameters belong to a code: moving from 7 to 8 discards them, while the message given in
    // the same call is kept.
    e.SetMessage(8, L"other");
    EXPECT_EQ(e.GetCode(), 8);
    EXPECT_EQ(e.GetMessageWide(), L"other");
    EXPECT_EQ(e.GetParameterCount(), 0u);
    e.SetMessage("plain");
    EXPECT_EQ(e.GetCode(), 8);
    EXPECT_EQ(e.GetMessageWide(), L"plain");
}

TEST(GLIB_Exception, ParametersKeepTheirOrderAndGrowOnDemand)
{
    GLIB_Exception e(1, std::list<std::string>{"\xC3\xA9t\xC3\xA9", "b", "c"}, "m", "f", 1);
    EXPECT_EQ(e.GetParameterList(), (std::list<std::wstring>{L"\u00E9t\u00E9", L"b", L"c"}));
    // Three parameters exist, so writing index 5 grows them to six, with empty text at 3 and 4.
    // The null pointer below turns "c" at index 2 into empty text.
    e.SetParameter(5, "f");
    e.SetParameter(0, L"z");
    e.SetParameter(1, std::string("y"));
    e.SetParameter(2, static_cast<const char*>(nullptr));
    EXPECT_EQ(e.GetParameters(), (std::vector<std::wstring>{L"z", L"y", L"", L"", L"", L"f"}));
    EXPECT_EQ(e.GetParameter(5), L"f");
    EXPECT_EQ(e.GetParameter(6), L"");
}

TEST(GLIB_Exception, CopiesAreIndependentAndKeepEverything)
{
    GLIB_Exception original(9, std::vector<std::wstring>{L"p"}, L"m", "GLIB_Source", 3);
    GLIB_Exception copy(original);
    // Changed after the copy was made, so shared parameter storage would show up in the copy.
    original.SetParameter(0, L"changed");
    EXPECT_EQ(copy.GetParameter(0), L"p");
    EXPECT_EQ(copy.GetSourceFile(), L"GLIB_Source");
    EXPECT_EQ(copy.GetLine(), 3);
    GLIB_Exception assigned;
    assigned = copy;
    // Self-assignment must not clear the source before reading it; the full report compared below
    // would show a loss.
    assigned = assigned;
    EXPECT_EQ(NarrowReport(assigned), NarrowReport(copy));
}
