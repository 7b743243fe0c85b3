/*
 * Reads typed extension entries from a ticket dictionary and checks what each one holds, converts
 * and writes. The fixture parses one dictionary and registers its entries under their keys; a test
 * then either fills them with ReadAll or sets values directly, and compares the written CValue as
 * text. Further tests cover the zero bytes behind written strings, missing values and defaults,
 * and copying between entries. A value of the wrong type surfaces as an exception, a failed check
 * inside an entry as a report in a DiagFailureRecorder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>

#include "COMN/COMN_Exception.h"
#include "CValueText.h"
#include "ExpectThrown.h"
#include "TicketElement.h"
#include "XTRM/XTRM_CValues.h"
#include "XTRM/XTRM_ExtensionData.h"
#include "XTRM/XTRM_ExtensionList.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_Messages.h"
#include "XTRM/XTRM_PathResolver.h"
#include "testsupport/TestSupport.h"

namespace {

// A ticket element holding a value of every kind, and one entry per kind.
class XTRM_TypedEntriesTest : public ::testing::Test {
protected:
    // Registering only ties an entry to a key; an entry has no value until a test calls ReadAll or
    // sets one.
    XTRM_TypedEntriesTest()
        : m_element("<< /Text (caf\xE9) /Little <FFFE4100E900> /Path (/C/a/b) /Count 4 /Real 1.5 /Two 2 /Flag true "
                    "/Name /Cyan /Strings [ (a) (b) ] /Floats [ 1 2.5 ] /Ints [ 3 4 ] /Names [ /K /Y ] "
                    "/Paths [ (/D/x) (//srv/sh/y) ] /Three [ 1 2 3 ] /One [ 9 ] >>")
    {
        // The expected path forms hold with no resolver set, so one left by other code is taken
        // out and kept for the destructor to put back.
        m_previousResolver = XTRM_SetPathResolver(nullptr);
        text.Register(m_registry, "Text");
        little.Register(m_registry, "Little");
        path.Register(m_registry, "Path");
        count.Register(m_registry, "Count");
        fromInt.Register(m_registry, "Two");
        flag.Register(m_registry, "Flag");
        name.Register(m_registry, "Name");
        strings.Register(m_registry, "Strings");
        // A count of 0 leaves the length open: the list takes what the ticket holds, and
        // SetElement can lengthen it.
        floats.Register(m_registry, "Floats", 0);
        ints.Register(m_registry, "Ints", 0);
        names.Register(m_registry, "Names");
        paths.Register(m_registry, "Paths", 0);
        // A size has two elements, so keys with three numbers and with one show how a longer and a
        // shorter array are read.
        sizeOfThree.Register(m_registry, "Three");
        sizeOfOne.Register(m_registry, "One");
        // The dictionary has no such key, so after ReadAll the entry can only answer its default
        // of 6.
        absent.Register(m_registry, "Absent", 6);
    }
    ~XTRM_TypedEntriesTest() override { XTRM_SetPathResolver(m_previousResolver); }

    // The value each entry writes, as text.
    std::string Written(const XTRM_ExtensionEntry& entry) { return WrittenText(entry); }

    TicketElement m_element;
    std::shared_ptr<XTRM_PathResolver> m_previousResolver;
    // Declared before the entries, so it is destroyed after the ones that are registered with it.
    XTRM_ExtensionData m_registry;
    XTRM_ExtensionString text, little;
    XTRM_ExtensionPath path;
    XTRM_ExtensionInt count, absent;
    XTRM_ExtensionFloat fromInt;
    XTRM_ExtensionBool flag;
    XTRM_ExtensionName name;
    XTRM_ExtensionStringArray strings;
    XTRM_ExtensionFloatArray floats;
    XTRM_ExtensionIntArray ints;
    XTRM_ExtensionNameArray names;
    XTRM_ExtensionPathArray paths;
    XTRM_ExtensionSize sizeOfThree, sizeOfOne;
};

}  // namespace

TEST_F(XTRM_TypedEntriesTest, EachEntryWritesItsValueInItsOwnEncoding)
{
    // Set before reading on purpose: /One holds a single number, so ReadAll replaces element 0
    // with 9 and leaves this 5 at element 1.
    sizeOfOne.SetElement(1) = 5;
    m_registry.ReadAll(m_element.Dict());
    // Text beyond ASCII is written as big-endian UTF-16 behind FE FF, whatever the ticket used:
    // the little-endian 41 00 E9 00 of /Little becomes 00 41 00 E9. Of the three numbers in
    // /Three, the third is dropped.
    struct Case {
        const XTRM_ExtensionEntry& entry;
        const char* written;
    } cases[] = {
        {text, "string \\xFE\\xFF\\x00c\\x00a\\x00f\\x00\\xE9"},
        {little, "string \\xFE\\xFF\\x00A\\x00\\xE9"},
        {path, "string /C/a/b"},
        {count, "int 4"},
        {fromInt, "float 2"},
        {flag, "bool 1"},
        {name, "name Cyan"},
        {strings, "array [string a, string b]"},
        {floats, "array [float 1, float 2.5]"},
        {ints, "array [int 3, int 4]"},
        {names, "array [name K, name Y]"},
        {paths, "array [string /D/x, string //srv/sh/y]"},
        {sizeOfThree, "array [float 1, float 2]"},
        {sizeOfOne, "array [float 9, float 5]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Written(c.entry), c.written) << c.entry.GetKey().std();
    }
    // The getters answer Windows forms while the written values keep the ticket's form: /C/a/b is
    // C:\a\b, and //srv/sh/y is \\srv\sh\y.
    EXPECT_EQ(path.GetValue(), RWWString(L"C:\\a\\b"));
    EXPECT_EQ(paths.GetValue(1), RWWString(L"\\\\srv\\sh\\y"));
    EXPECT_EQ(text.GetValue(), RWWString(L"caf\u00E9"));
    EXPECT_FLOAT_EQ(fromInt.GetValue(), 2.0F);
    EXPECT_EQ(names.GetValue(1), RWCString("Y"));
    EXPECT_FALSE(absent.HasValue());
    EXPECT_EQ(absent.GetValue(), 6);
}

TEST_F(XTRM_TypedEntriesTest, StringsPathsAndNamesEndInZeroBytes)
{
    path.SetValue(L"C:\\a\\b");
    CValue slot{};
    path.WriteToCValue(slot);
    ASSERT_EQ(slot.type, kPDFString);
    EXPECT_EQ(slot.value.string->length, 6);
    // Compares two bytes more than the length of 6, which shows that both ending zeros are there
    // but not counted.
    EXPECT_EQ(std::memcmp(slot.value.string->bytes, "/C/a/b\0\0", 8), 0);

    text.SetValue(L"\u00E9");
    text.WriteToCValue(slot);
    EXPECT_EQ(CValueText(slot), "string \\xFE\\xFF\\x00\\xE9");
    // Two bytes of byte order mark and two for the one character; the ending zeros are again left
    // out.
    EXPECT_EQ(slot.value.string->length, 4);
    text.SetValue(L"abc");
    text.WriteToCValue(slot);
    EXPECT_EQ(CValueText(slot), "string abc");

    name.SetValue("");
    name.WriteToCValue(slot);
    EXPECT_EQ(CValueText(slot), "name none");
    // An empty name still gets a string object, so reading its length through the pointer is
    // valid.
    EXPECT_EQ(slot.value.string->length, 0);
    XTRM_FreeCValue(slot);

    XTRM_ExtensionData other;
    XTRM_ExtensionNameArray fixed;
    // Two elements are declared but none is set, so element 1 is written from the empty value.
    fixed.Register(other, "Fixed", 2);
    CValue element{};
    fixed.WriteElement(element, 1);
    ASSERT_EQ(element.type, kPDFName);
    EXPECT_EQ(element.value.string->length, 0);
    EXPECT_EQ(std::memcmp(element.value.string->bytes, "\0\0", 2), 0);
    XTRM_FreeCValue(element);
}

TEST_F(XTRM_TypedEntriesTest, AnIntegerEntryRefusesARealAndAFloatEntryTakesAnInteger)
{
    TicketElement element("<< /Real 1.5 /Two 2 >>");
    XTRM_ExtensionData registry;
    XTRM_ExtensionInt real;
    XTRM_ExtensionFloat two;
    // Registered ahead of Real, whose 1.5 makes ReadAll throw; the value 2 has to be in place all
    // the same.
    two.Register(registry, "Two");
    real.Register(registry, "Real");
    EXPECT_EQ(Thrown([&] { registry.ReadAll(element.Dict()); }).GetCode(), XTRM_MSG_UNEXPECTED_TYPE);
    EXPECT_EQ(Written(two), "float 2");
    EXPECT_FALSE(real.HasValue());
}

TEST_F(XTRM_TypedEntriesTest, GettersWithoutValueOrDefaultReportAndAnswerTheEmptyValue)
{
    XTRM_ExtensionRect rect;
    XTRM_ExtensionDimensions dimensions;
    rect.Register(m_registry, "Rect");
    dimensions.Register(m_registry, "Dimensions");
    testsupport::DiagFailureRecorder recorder;
    Rect value = rect.GetValue();
    EXPECT_EQ(value.first.x + value.first.y + value.second.x + value.second.y, 0.0);
    EXPECT_EQ(dimensions.GetElement(3), 0.0F);
    EXPECT_EQ(count.GetValue(), 0);
    // A copy, so the reports provoked further down do not change the five counted here. Three
    // getter calls give five reports, so a single call can report more than once.
    auto reports = recorder.Reports();
    ASSERT_EQ(reports.size(), 5U);
    for (const auto& report : reports) {
        EXPECT_EQ(report.expression, L"HasDefaultValue()");
    }

    // Past the list: the report, then the default.
    XTRM_ExtensionFloatArray withDefault;
    withDefault.Register(m_registry, "WithDefault", 2, 0.5F);
    // With one element set the entry has a value, so index 7 fails the range check instead of the
    // check for a default.
    withDefault.SetElement(0) = 1;
    EXPECT_EQ(withDefault.GetElement(7), 0.5F);
    EXPECT_EQ(recorder.Reports().back().expression, L"index < m_value.size()");
    CValue slot{};
    withDefault.WriteElement(slot, 9);
    EXPECT_EQ(slot.type, kPDFNull);
    EXPECT_EQ(recorder.Reports().back().kind, L"Precondition");
}

TEST_F(XTRM_TypedEntriesTest, SetValuesAreWrittenAsSet)
{
    strings.AppendValue(L"x");
    // Drops the x, so that the following appends start again at element 0.
    strings.ClearValues();
    strings.AppendValue(L"one");
    strings.AppendValue(L"tw\u00F6");
    // The encoding is chosen for each element: the ASCII one stays in single bytes while its
    // neighbour becomes UTF-16.
    EXPECT_EQ(Written(strings), "array [string one, string \\xFE\\xFF\\x00t\\x00w\\x00\\xF6]");

    XTRM_ExtensionSize size;
    size.Register(m_registry, "Size");
    size.SetValue(Size{210.5, 297});
    EXPECT_EQ(Written(size), "array [float 210.5, float 297]");

    flag.SetValue(false);
    EXPECT_EQ(Written(flag), "bool 0");
    count.SetValue(7);
    EXPECT_EQ(Written(count), "int 7");
    // Setting element 2 of an empty list lengthens it to three, with 0 in the two places before
    // it.
    ints.SetElement(2) = 9;
    EXPECT_EQ(Written(ints), "array [int 0, int 0, int 9]");
}

TEST_F(XTRM_TypedEntriesTest, CopiesTakeValueAndDefaultFromTheSameClassOnly)
{
    XTRM_ExtensionData other;
    XTRM_ExtensionInt source, target;
    source.Register(other, "Count", 3);
    target.Register(other, "Target");
    // The source has a default of 3 but no value yet, and the target ends up with neither.
    target.CopyFrom(source);
    EXPECT_FALSE(target.HasValue());
    EXPECT_FALSE(target.HasDefaultValue());
    source.SetValue(8);
    target.CopyFrom(source);
    EXPECT_EQ(target.GetValue(), 8);

    EXPECT_THROW(target.CopyFrom(fromInt), std::bad_cast);
    XTRM_ExtensionSize size;
    size.Register(other, "Size");
    // Both write arrays of floats, but the class of the entry decides, not the kind of its
    // elements.
    EXPECT_THROW(floats.CopyFrom(size), std::bad_cast);

    // Arrays of different element counts: reported, nothing copied.
    XTRM_ExtensionFloatArray four, two;
    four.Register(other, "Four", 4);
    two.Register(other, "Two", 2);
    four.SetElement(0) = 1;
    // Installed only now, so that the refused copy accounts for the single report.
    testsupport::DiagFailureRecorder recorder;
    two.CopyFrom(four);
    EXPECT_EQ(two.GetCount(), 2U);
    EXPECT_FALSE(two.HasValue());
    ASSERT_EQ(recorder.Reports().size(), 1U);
    EXPECT_EQ(recorder.Reports()[0].expression, L"m_numElements == arrayCopy.m_numElements");
}
