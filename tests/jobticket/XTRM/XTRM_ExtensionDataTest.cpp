#include "XTRM/XTRM_ExtensionData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "COMN/COMN_Exception.h"
#include "CValueText.h"
#include "ExpectThrown.h"
#include "TicketElement.h"
#include "XTRM/XTRM_CValues.h"
#include "XTRM/XTRM_ExtensionDict.h"
#include "XTRM/XTRM_ExtensionList.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_Messages.h"
#include "testsupport/TestSupport.h"

namespace {

// An option dictionary with two registered members.
class TestOptions : public XTRM_ExtensionDict {
public:
    TestOptions()
    {
        depth.Register(NestedData(), "Depth");
        label.Register(NestedData(), "Label", L"none");
    }
    XTRM_ExtensionInt depth;
    XTRM_ExtensionString label;
};

// What the registry wrote into a C dictionary of its own.
std::string Written(const XTRM_ExtensionData& registry)
{
    XTRM_CDictPtr dict = XTRM_NewCDict();
    registry.WriteAll(*dict);
    return CDictText(dict.get());
}

}  // namespace

TEST(XTRM_ExtensionData, WritesRegisteredValuesInPlaceAndAppendsNewKeys)
{
    TicketElement element("<< /A 1 /M (kept) /Z 2 >>");
    XTRM_ExtensionData registry;
    XTRM_ExtensionInt a, z, c;
    c.Register(registry, "C");
    a.Register(registry, "A");
    z.Register(registry, "Z");
    registry.ReadAll(XTRM_Extension(element.Record()));
    EXPECT_EQ(a.GetValue(), 1);
    EXPECT_EQ(z.GetValue(), 2);
    EXPECT_FALSE(c.HasValue());

    a.SetValue(10);
    z.SetValue(20);
    c.SetValue(30);
    registry.WriteAll(XTRM_Extension(element.Record()));
    EXPECT_EQ(CDictText(element.Record()->otherData), "{A: int 10, M: string kept, Z: int 20, C: int 30}");
}

TEST(XTRM_ExtensionData, AnEntryWithoutAValueIsNotWritten)
{
    TicketElement element("<< /B 5 >>");
    XTRM_ExtensionData registry;
    XTRM_ExtensionInt withDefault, untouched;
    withDefault.Register(registry, "Count", 6);
    untouched.Register(registry, "B");
    registry.ReadAll(element.Dict());
    EXPECT_FALSE(withDefault.HasValue());
    EXPECT_EQ(withDefault.GetValue(), 6);
    EXPECT_EQ(Written(registry), "{B: int 5}");

    registry.WriteAll(XTRM_Extension(element.Record()));
    EXPECT_EQ(CDictText(element.Record()->otherData), "{B: int 5}");

    withDefault.SetValue(7);
    registry.WriteAll(XTRM_Extension(element.Record()));
    EXPECT_EQ(CDictText(element.Record()->otherData), "{B: int 5, Count: int 7}");
}

TEST(XTRM_ExtensionData, ASubDictionaryWritesItsMembersOverWhatItRead)
{
    // Absent from the ticket: only the member that was set is written.
    {
        TicketElement element("<< /Other 1 >>");
        XTRM_ExtensionData registry;
        TestOptions options;
        options.Register(registry, "Options");
        registry.ReadAll(element.Dict());
        EXPECT_FALSE(options.HasValue());
        EXPECT_EQ(Written(registry), "{}");
        options.depth.SetValue(3);
        EXPECT_TRUE(options.HasValue());
        EXPECT_EQ(Written(registry), "{Options: dict {Depth: int 3}}");
    }
    // Read from the ticket: unregistered keys stay, also once the ticket's
    // document is closed, and in a copy whose source is gone.
    TicketElement element("<< /Options << /Depth 2 /Unknown (u) /Label (x) >> >>");
    XTRM_ExtensionData registry;
    TestOptions options;
    options.Register(registry, "Options");
    registry.ReadAll(element.Dict());
    EXPECT_EQ(options.depth.GetValue(), 2);
    element.Close();
    options.depth.SetValue(3);
    EXPECT_EQ(Written(registry), "{Options: dict {Depth: int 3, Label: string x, Unknown: string u}}");

    XTRM_ExtensionData copyRegistry;
    auto copy = std::make_unique<TestOptions>();
    copy->Register(copyRegistry, "Options");
    {
        XTRM_ExtensionData sourceRegistry;
        TestOptions source;
        source.Register(sourceRegistry, "Options");
        source.CopyFrom(options);
        copy->CopyFrom(source);
    }
    EXPECT_EQ(Written(copyRegistry), "{Options: dict {Depth: int 3, Label: string x, Unknown: string u}}");
}

TEST(XTRM_ExtensionData, ATypeMismatchEndsTheReadAtItsEntry)
{
    TicketElement element("<< /A 1 /B (text) /C 3 >>");
    XTRM_ExtensionData registry;
    XTRM_ExtensionInt a, b, c;
    a.Register(registry, "A");
    b.Register(registry, "B");
    c.Register(registry, "C");
    EXPECT_EQ(Thrown([&] { registry.ReadAll(element.Dict()); }).GetCode(), XTRM_MSG_UNEXPECTED_TYPE);
    EXPECT_TRUE(a.HasValue());
    EXPECT_FALSE(b.HasValue());
    EXPECT_FALSE(c.HasValue());
}

TEST(XTRM_ExtensionData, ADuplicateRegistrationIsLoggedAndIgnored)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv log("VELMO_LOG_FILE", dir.file("log.txt"));
    XTRM_ExtensionData twice, once;
    XTRM_ExtensionInt a, other;
    a.Register(twice, "A");
    a.Register(twice, "A");
    other.Register(once, "A");
    EXPECT_NE(testsupport::ReadFile(dir.file("log.txt")).find("ignoring duplicate registration of extension A"),
              std::string::npos);
    testsupport::DiagFailureRecorder recorder;
    a.SetValue(4);
    once.CopyFrom(twice);
    EXPECT_TRUE(recorder.Reports().empty());
    EXPECT_EQ(other.GetValue(), 4);
}

TEST(XTRM_ExtensionData, ACopyBetweenDifferentListsCopiesWhatMatches)
{
    XTRM_ExtensionData longer, shorter;
    XTRM_ExtensionInt a1, b1, a2;
    XTRM_ExtensionString s1;
    XTRM_ExtensionInt i2;
    a1.Register(longer, "A");
    s1.Register(longer, "S");
    b1.Register(longer, "B");
    a2.Register(shorter, "A");
    i2.Register(shorter, "S");
    a1.SetValue(1);
    s1.SetValue(L"s");
    b1.SetValue(2);

    testsupport::DiagFailureRecorder recorder;
    shorter.CopyFrom(longer);
    EXPECT_EQ(a2.GetValue(), 1);
    EXPECT_FALSE(i2.HasValue());
    auto reports = recorder.Reports();
    ASSERT_EQ(reports.size(), 2U);
    EXPECT_EQ(reports[0].expression,
              L"m_extensionEntry.size() == copy.m_extensionEntry.size(), XTRM_ExtensionData m_extensionEntry.size() "
              L"= (2), XTRM_ExtensionData copy.m_extensionEntry.size() = (3)");
    EXPECT_EQ(reports[1].expression, L"typeid( *srcEntry ) == typeid( *dstEntry )");
}

TEST(XTRM_ExtensionData, ArraysReadTheirElements)
{
    TicketElement element("<< /Any [ (a) (b) (c) ] /Five [ 1 2 3 4 5 ] /Two [ 7 8 ] >>");
    XTRM_ExtensionData registry;
    XTRM_ExtensionStringArray any;
    XTRM_ExtensionIntArray five, two;
    any.Register(registry, "Any");
    five.Register(registry, "Five", 4);
    two.Register(registry, "Two", 4);
    for (uint32_t i = 0; i < 4; ++i) {
        two.SetElement(i) = 100 + static_cast<int32_t>(i);
    }
    registry.ReadAll(element.Dict());
    EXPECT_EQ(any.GetCount(), 3U);
    EXPECT_EQ(any.GetValue(2), RWWString(L"c"));
    EXPECT_EQ(Written(registry), "{Any: array [string a, string b, string c], Five: array [int 1, int 2, int 3, "
                                 "int 4], Two: array [int 7, int 8, int 102, int 103]}");

    // A value without elements writes an empty array.
    any.ClearValues();
    EXPECT_TRUE(any.HasValue());
    XTRM_CDictPtr dict = XTRM_NewCDict();
    registry.WriteAll(*dict);
    const CValue* empty = jtfixture::FindValue(dict.get(), "Any");
    ASSERT_NE(empty, nullptr);
    ASSERT_EQ(empty->type, kPDFArray);
    EXPECT_EQ(empty->value.array->numElements, 0);
    EXPECT_EQ(empty->value.array->theValues, nullptr);
}
