/*
 * Checks the conversions between wide strings, UTF-8 text and the sequences of UTF-16 units that
 * carry text in the IDL types, first without a bound and then with one. Sequence and UnitsOf write
 * and read raw units, so expected values are stated unit by unit, zeros and surrogate pairs
 * included. Output arguments often start with old content to show that a conversion replaces it.
 */
#include <gtest/gtest.h>

#include <string>

#include "CORB/CORB_BoundedStringConvert.h"
#include "CORB/CORB_WString.h"
#include "CORB/CORB_WStringFunctions.h"
#include "testsupport/TestSupport.h"

namespace {

std::u16string UnitsOf(const CORB::idlWString& sequence) { return CORB_GetUnits(sequence, sequence.length()); }

CORB::idlWString Sequence(const std::u16string& units)
{
    CORB::idlWString sequence;
    CORB_SetUnits(sequence, units);
    return sequence;
}

}  // namespace

TEST(CORB_WString, TextTravelsAsUtf16Units)
{
    // A character beyond the Basic Multilingual Plane becomes a surrogate pair.
    CORB::idlWString sequence;
    EXPECT_EQ(CORB_RWWStringToWString(sequence, RWWString(L"a\u00e9\U0001F600z")), 5u);
    EXPECT_EQ(UnitsOf(sequence), u"a\u00e9\xD83D\xDE00z");

    RWWString back;
    EXPECT_EQ(CORB_WStringToRWWString(back, sequence), 5u);
    EXPECT_EQ(back, RWWString(L"a\u00e9\U0001F600z"));

    EXPECT_EQ(CORB_WCharsToWString(sequence, L"wide"), 4u);
    EXPECT_EQ(UnitsOf(sequence), u"wide");
    // A null pointer counts as empty text and clears what the sequence held before.
    EXPECT_EQ(CORB_WCharsToWString(sequence, nullptr), 0u);
    EXPECT_EQ(sequence.length(), 0u);
    // Narrow text is UTF-8.
    EXPECT_EQ(CORB_CharsToWString(sequence, "caf\xc3\xa9"), 4u);
    // The five bytes become four units, as the last two bytes encode one character.
    EXPECT_EQ(UnitsOf(sequence), u"caf\u00e9");
}

TEST(CORB_WString, ZeroUnitsAreKept)
{
    // The length 5 is given because construction from the bare literal would stop at the zero.
    CORB_WString text(Sequence(std::u16string(u"ab\0cd", 5)));
    RWWString out(L"old");
    text.AsRWWString(out);
    EXPECT_EQ(out.std(), std::wstring(L"ab\0cd", 5));

    CORB_WString empty;
    empty.AsRWWString(out);
    EXPECT_EQ(out.length(), 0u);

    CORB_WString copy(text);
    copy.Assign("x");
    EXPECT_EQ(UnitsOf(copy.AsIdl()), u"x");
    EXPECT_EQ(UnitsOf(text.AsIdl()).size(), 5u);  // the copy owns its units
    copy.Assign(L"\u20ac");
    EXPECT_EQ(UnitsOf(copy.AsIdl()), u"\u20ac");
    EXPECT_EQ(UnitsOf(CORB_WString("abc").AsIdl()), u"abc");
    EXPECT_EQ(UnitsOf(CORB_WString(L"abc").AsIdl()), u"abc");
}

TEST(CORB_WString, PrependPutsTheTextInFront)
{
    CORB::idlWString sequence = Sequence(u"tail");
    EXPECT_EQ(CORB_WStringPrepend(sequence, RWWString()), 0u);
    EXPECT_EQ(UnitsOf(sequence), u"tail");
    // The result is the number of units put in front, not the new length: 5 for "head ", 2 for the
    // pair and 1 for the space make 8, while the sequence now holds 12.
    EXPECT_EQ(CORB_WStringPrepend(sequence, RWWString(L"head \U0001F600 ")), 8u);
    EXPECT_EQ(UnitsOf(sequence), u"head \xD83D\xDE00 tail");

    CORB::idlWString empty;
    EXPECT_EQ(CORB_WStringPrepend(empty, RWWString(L"only")), 4u);
    EXPECT_EQ(UnitsOf(empty), u"only");
}

TEST(CORB_BoundedStringConvert, ToIdlCutsAtTheBound)
{
    struct Case {
        std::wstring text;
        std::u16string expected;
    };
    // The bound counts units. 259 letters and a pair make 261, and a cut at 260 would leave half a
    // pair, so 259 remain; 258 letters and a pair fit exactly.
    const Case cases[] = {
        {L"", u""},
        {L"short", u"short"},
        {std::wstring(300, L'x'), std::u16string(260, u'x')},
        {std::wstring(260, L'y'), std::u16string(260, u'y')},
        // The pair would be split at the bound: the cut goes before it.
        {std::wstring(259, L'z') + L"\U0001F600", std::u16string(259, u'z')},
        {std::wstring(258, L'z') + L"\U0001F600", std::u16string(258, u'z') + u"\xD83D\xDE00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        CORB::idlWChar260Seq sequence;
        CORB_BoundedStringConvert<260>::ToIdl(sequence, RWWString(c.text));
        EXPECT_EQ(CORB_GetUnits(sequence, sequence.length()), c.expected);
    }

    CORB::idlAttributeString single;
    // A pair cannot fit into one unit, so nothing is left of it.
    CORB_BoundedStringConvert<1>::ToIdl(single, RWWString(L"\U0001F600"));
    EXPECT_EQ(single.length(), 0u);
    CORB_BoundedStringConvert<1>::ToIdl(single, RWWString(L"yes"));
    ASSERT_EQ(single.length(), 1u);
    EXPECT_EQ(single[0], u'y');
}

TEST(CORB_BoundedStringConvert, ToRWWStringEndsAtTheFirstZeroOnlyWhenTheLastUnitIsZero)
{
    struct Case {
        std::u16string units;
        std::wstring expected;
    };
    // The same text with and without a last zero shows the rule: with it the result ends at the
    // first zero, AB; without it all five units are kept. Text that fills the bound has no room
    // for a zero and comes back whole.
    const Case cases[] = {
        {u"", L""},
        {std::u16string(u"AB\0CD\0", 6), L"AB"},
        {std::u16string(u"AB\0CD", 5), std::wstring(L"AB\0CD", 5)},
        {std::u16string(31, u'q'), std::wstring(31, L'q')},
        {std::u16string(u"\0", 1), L""},
        {u"\xD83D\xDE00!", L"\U0001F600!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units.size());
        // A bound-31 name (a jacket name has this bound).
        CORB::idlWString sequence = Sequence(c.units);
        RWWString out(L"old");
        CORB_BoundedStringConvert<31>::ToRWWString(out, sequence);
        EXPECT_EQ(out.std(), c.expected);
    }
}

TEST(CORB_BoundedStringConvert, ASequenceBeyondTheBoundIsReportedAndCut)
{
    // The recorder has to exist before the conversion, whose report it collects. The conversion
    // still returns the first five of the eight units.
    testsupport::DiagFailureRecorder recorder;
    CORB::idlWString sequence = Sequence(u"abcdefgh");
    RWWString out = CORB_BoundedStringConvert<5>::ToRWWString(sequence);
    EXPECT_EQ(out, RWWString(L"abcde"));
    auto reports = recorder.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, L"Assertion");
    EXPECT_EQ(reports[0].expression, L"len <= maxlen; len = (8), maxlen = (5)");
}

TEST(CORB_BoundedStringConvert, BoundedTypesRefuseMoreThanTheirBound)
{
    // Setting a length up to the bound works, 1 here and 10 below; one more is refused by the
    // sequence type itself, where ToIdl cuts the text first.
    CORB::idlAttributeString single;
    single.length(1);
    EXPECT_THROW(single.length(2), CORBA::BAD_PARAM);
    CORB::idlDetailParameterSeq parameters;
    parameters.length(10);
    EXPECT_THROW(parameters.length(11), CORBA::BAD_PARAM);
}
