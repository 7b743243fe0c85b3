/*
 * Checks the failure object that carries an error code, message, parameters and further
 * information as an IDL exception. It is built from a code and text, from a COMN_Exception or from
 * the raw IDL structure, then read through its getters, printed or raised. The getters take an
 * entry number: 0, the default, is the failure itself and n is moreInfoSeq[n - 1].
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "COMN/COMN_Exception.h"
#include "CORB/CORB_Failure.h"
#include "CORB/CORB_WStringFunctions.h"
#include "testsupport/TestSupport.h"

namespace {

// Turns wide text into the IDL character sequence, so that raw structures can be filled by hand.
CORB::idlWString Units(const std::wstring& text)
{
    CORB::idlWString units;
    CORB_RWWStringToWString(units, RWWString(text));
    return units;
}

std::wstring Printed(const CORB_Failure& failure)
{
    std::wostringstream out;
    failure.Print(out);
    return out.str();
}

}  // namespace

TEST(CORB_Failure, FromCodeAndText)
{
    CORB_Failure narrow(1004001, "duplicate");
    EXPECT_EQ(narrow.GetCode(), 1004001u);
    EXPECT_EQ(narrow.GetMessage(), RWWString(L"duplicate"));
    EXPECT_EQ(narrow.GetParameterCount(), 0u);
    EXPECT_EQ(narrow.moreInfoSeq.length(), 0u);

    // The wide constructor and the GetMessage overload that fills its argument must both keep a
    // character beyond ASCII.
    CORB_Failure wide(1004051, L"stale \u00e9");
    RWWString message;
    wide.GetMessage(message);
    EXPECT_EQ(message, RWWString(L"stale \u00e9"));
}

TEST(CORB_Failure, FromAnExceptionKeepsTenParametersCutTo260)
{
    std::vector<RWWString> parameters;
    // Twelve parameters, each of its own letter so that a swap would show. The second has 300
    // characters, the others 3.
    for (int i = 0; i < 12; ++i) parameters.emplace_back(std::wstring(i == 1 ? 300 : 3, wchar_t(L'a' + i)));
    COMN_Exception exception(1054017, parameters, L"developer text", L"File", 12);

    CORB_Failure failure(exception);
    EXPECT_EQ(failure.GetCode(), 1054017u);
    EXPECT_EQ(failure.GetMessage(), RWWString(L"developer text"));
    ASSERT_EQ(failure.GetParameterCount(), 10u);
    // The first ten arrive in order, the second cut from 300 to 260 characters. The eleventh and
    // twelfth, of 'k' and 'l', are dropped.
    for (CORBA::ULong i = 0; i < 10; ++i) {
        RWWString parameter;
        failure.GetParameter(parameter, i);
        EXPECT_EQ(parameter.std(), std::wstring(i == 1 ? 260 : 3, wchar_t(L'a' + i)));
    }
    EXPECT_EQ(failure.moreInfoSeq.length(), 0u);
}

TEST(CORB_Failure, RaisesItselfAsTheIdlException)
{
    CORB_Failure failure(7, "seven");
    try {
        failure._raise();
        FAIL() << "not raised";
    } catch (const CORB::idlFailure& raised) {
        // Caught as the IDL base type, the exception still shows that type's name and repository
        // id, by which a CORBA receiver recognises a user exception.
        EXPECT_EQ(raised.code, 7u);
        EXPECT_STREQ(raised._name(), "idlFailure");
        EXPECT_STREQ(raised._rep_id(), "IDL:CORB/idlFailure:1.0");
    }
}

TEST(CORB_Failure, BadParameterIndexWarnsAndGivesEmptyText)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv log("VELMO_LOG_FILE", dir.file("log.txt"));
    CORB_Failure failure(COMN_Exception(1, {RWWString(L"p0")}, L"t", nullptr, 0));
    // The old text shows that a bad index clears the argument. With one parameter, 0 is the only
    // valid index.
    RWWString parameter(L"old");
    failure.GetParameter(parameter, 1);
    EXPECT_EQ(parameter.length(), 0u);
    std::string text = testsupport::ReadFile(dir.file("log.txt"));
    EXPECT_NE(text.find(" W "), std::string::npos) << text;
    EXPECT_NE(text.find("Supplied index of 1 is out of range; returning empty string"), std::string::npos) << text;
}

TEST(CORB_Failure, EntryBeyondTheFurtherInformationIsReported)
{
    // The recorder must exist before the getters run. The failure has no further information, so
    // each of the three calls asks for a missing entry, gets zero or empty back and adds one
    // report.
    testsupport::DiagFailureRecorder recorder;
    CORB_Failure failure(1, "one");
    EXPECT_EQ(failure.GetCode(1), 0u);
    EXPECT_EQ(failure.GetMessage(2).length(), 0u);
    EXPECT_EQ(failure.GetParameterCount(1), 0u);
    EXPECT_EQ(recorder.Reports().size(), 3u);
}

TEST(CORB_Failure, PrintOfAPlainFailureIsFourLines)
{
    EXPECT_EQ(Printed(CORB_Failure(42, "plain")),
              L"code = 42\n"
              L"message = 'plain'\n"
              L"parameterSeq.length() = 0\n"
              L"moreInfoSeq.length() = 0\n");
}

TEST(CORB_Failure, PrintShowsEveryEntryIndented)
{
    CORB::idlFailure raw;
    raw.code = 1054000;
    raw.message = Units(L"top");
    raw.parameterSeq.length(2);
    raw.parameterSeq[0].length(2);
    raw.parameterSeq[0][0] = u'p';
    raw.parameterSeq[0][1] = u'0';
    // An empty parameter still takes its place and prints as ''.
    raw.parameterSeq[1].length(0);
    raw.moreInfoSeq.length(2);
    raw.moreInfoSeq[0].code = 5;
    raw.moreInfoSeq[0].message = Units(L"cause");
    raw.moreInfoSeq[0].parameterSeq.length(1);
    raw.moreInfoSeq[0].parameterSeq[0].length(1);
    raw.moreInfoSeq[0].parameterSeq[0][0] = u'x';
    // Only the code is set here, so the message and parameters must print as empty.
    raw.moreInfoSeq[1].code = 6;

    CORB_Failure failure(raw);
    EXPECT_EQ(failure.GetCode(2), 6u);
    EXPECT_EQ(failure.GetMessage(1), RWWString(L"cause"));
    // Sequence indexes count from 0 in the print, while the getters above use 1 and 2 for the same
    // entries. Nested entries are indented by two spaces and have no moreInfoSeq line.
    EXPECT_EQ(Printed(failure),
              L"code = 1054000\n"
              L"message = 'top'\n"
              L"parameterSeq.length() = 2\n"
              L"parameterSeq[0] = 'p0'\n"
              L"parameterSeq[1] = ''\n"
              L"moreInfoSeq.length() = 2\n"
              L"moreInfoSeq[0] =\n"
              L"  code = 5\n"
              L"  message = 'cause'\n"
              L"  parameterSeq.length() = 1\n"
              L"  parameterSeq[0] = 'x'\n"
              L"moreInfoSeq[1] =\n"
              L"  code = 6\n"
              L"  message = ''\n"
              L"  parameterSeq.length() = 0\n");
}
