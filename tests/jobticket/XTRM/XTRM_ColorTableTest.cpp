/*
 * Checks how a colour table is read from an extension record, changed through AddColorEntry and
 * Clear, and written back. The tests build a table from dictionary text or from entries made by
 * Entry, write it into a JTExtension, and compare the text that WrittenTable renders from the
 * result. Source elements are closed or tables destroyed partway through some tests, so the data
 * must live in the table itself. The last test covers malformed input, which either throws a
 * COMN_Exception or is reported as a diagnostic failure.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "COMN/COMN_Exception.h"
#include "CValueText.h"
#include "ExpectThrown.h"
#include "TicketElement.h"
#include "XTRM/XTRM_CValues.h"
#include "XTRM/XTRM_ColorEntry.h"
#include "XTRM/XTRM_ExtensionColorTable.h"
#include "XTRM/XTRM_Messages.h"
#include "testsupport/TestSupport.h"

namespace {

// A contents element whose colour table lists Magenta before Cyan.
const char kContents[] = "<< /KVR_ColorTable << /Magenta << /ND 0.5 /CT /Process >> /Cyan << /ND 0.25 >> >> "
                         "/Other 1 >>";

// The colour table a write put into a record.
std::string WrittenTable(JTExtension& record)
{
    // A record without a dictionary and a dictionary without the key both give "nothing", so this
    // text alone does not tell the two apart.
    if (record.otherData == nullptr) {
        return "nothing";
    }
    const CValue* table = jtfixture::FindValue(record.otherData, "KVR_ColorTable");
    return table != nullptr ? CValueText(*table) : "nothing";
}

// A colour entry with the attributes of a small dictionary.
XTRM_ColorEntry Entry(const char* name, float density)
{
    // The dictionary keeps names and values in two parallel arrays, so keys[0] belongs to
    // theValues[0] and numElements must match the length of both. It lasts only until this
    // function returns, so the entry has to hold its own copy of the attributes.
    XTRM_CDictPtr attributes = XTRM_NewCDict();
    attributes->numElements = 1;
    attributes->keys = static_cast<char**>(calloc(1, sizeof(char*)));
    attributes->theValues = static_cast<CValue*>(calloc(1, sizeof(CValue)));
    attributes->keys[0] = strdup("ND");
    attributes->theValues[0].type = kPDFFloat;
    attributes->theValues[0].value.floatValue = density;
    XTRM_ColorEntry entry(name);
    ReadColorEntry(attributes.get(), &entry);
    return entry;
}

}  // namespace

// The source lists Magenta first, yet Cyan comes first in the written text, so the order comes
// from the names and not from the input.
TEST(XTRM_ExtensionColorTable, ReadsAndWritesColorantsInNameOrder)
{
    TicketElement contents(kContents);
    XTRM_ExtensionColorTable table(contents.Record());
    EXPECT_EQ(table.GetCount(), 2U);
    // Closing the element before the write shows that the table no longer depends on it.
    contents.Close();

    JTExtension target{};
    table.WriteToExtension(&target);
    EXPECT_EQ(WrittenTable(target),
              "dict {Cyan: dict {ND: float 0.25}, Magenta: dict {CT: name Process, ND: float 0.5}}");

    XTRM_ExtensionColorTable added;
    added.AddColorEntry(Entry("Magenta", 0.5F), false);
    added.AddColorEntry(Entry("Cyan", 0.25F), false);
    // The target still holds the table from the first write. Magenta loses its CT key because the
    // new table replaces the old one whole instead of merging with it.
    added.WriteToExtension(&target);
    EXPECT_EQ(WrittenTable(target), "dict {Cyan: dict {ND: float 0.25}, Magenta: dict {ND: float 0.5}}");
    XTRM_ReleaseExtension(target);
}

TEST(XTRM_ExtensionColorTable, AddingKeepsOrReplacesAnEntryOfTheSameName)
{
    XTRM_ExtensionColorTable table;
    EXPECT_TRUE(table.AddColorEntry(Entry("Black", 1), false));
    // With false as the second argument an existing name wins: the call returns false and the
    // density stays 1. With true, further down, the entry is replaced and its density becomes 3.
    EXPECT_FALSE(table.AddColorEntry(Entry("Black", 2), false));
    JTExtension record{};
    table.WriteToExtension(&record);
    EXPECT_EQ(WrittenTable(record), "dict {Black: dict {ND: float 1}}");

    EXPECT_TRUE(table.AddColorEntry(Entry("Black", 3), true));
    EXPECT_TRUE(table.AddColorEntry(Entry("Yellow", 0.1F), false));
    table.WriteToExtension(&record);
    EXPECT_EQ(WrittenTable(record), "dict {Black: dict {ND: float 3}, Yellow: dict {ND: float 0.1}}");
    EXPECT_EQ(table.GetCount(), 2U);
    XTRM_ReleaseExtension(record);
}

TEST(XTRM_ExtensionColorTable, ACopyIsIndependent)
{
    TicketElement contents(kContents);
    auto source = std::make_unique<XTRM_ExtensionColorTable>(contents.Record());
    XTRM_ExtensionColorTable copy(*source);
    // Replacing Cyan in the copy must leave the source at 0.25, which fails if the two share their
    // entries.
    copy.AddColorEntry(Entry("Cyan", 9), true);

    JTExtension record{};
    source->WriteToExtension(&record);
    EXPECT_EQ(WrittenTable(record),
              "dict {Cyan: dict {ND: float 0.25}, Magenta: dict {CT: name Process, ND: float 0.5}}");
    copy.Clear();
    source->WriteToExtension(&record);
    EXPECT_EQ(WrittenTable(record),
              "dict {Cyan: dict {ND: float 0.25}, Magenta: dict {CT: name Process, ND: float 0.5}}");

    copy = *source;
    // The copy has to outlive its source, so the assignment may not keep pointers into it.
    source.reset();
    // The reference turns the next assignment into a self-assignment, which must not clear the
    // entries before copying them.
    XTRM_ExtensionColorTable& alias = copy;
    copy = alias;
    copy.WriteToExtension(&record);
    EXPECT_EQ(WrittenTable(record),
              "dict {Cyan: dict {ND: float 0.25}, Magenta: dict {CT: name Process, ND: float 0.5}}");
    XTRM_ReleaseExtension(record);
}

TEST(XTRM_ExtensionColorTable, AnEmptyTableWritesNothing)
{
    TicketElement contents(kContents);
    XTRM_ExtensionColorTable table(contents.Record());
    table.Clear();
    table.WriteToExtension(contents.Record());
    EXPECT_EQ(contents.Record()->otherData, nullptr);

    // Setting another key gives the record a dictionary that also carries the element's own colour
    // table. The emptied table leaves that one in place, so Clear followed by a write does not
    // delete a stored table.
    XTRM_Extension(contents.Record()).SetInt("Other", 2);
    table.WriteToExtension(contents.Record());
    EXPECT_EQ(WrittenTable(*contents.Record()),
              "dict {Cyan: dict {ND: float 0.25}, Magenta: dict {CT: name Process, ND: float 0.5}}");

    TicketElement none("<< /Other 1 >>");
    EXPECT_EQ(XTRM_ExtensionColorTable(none.Record()).GetCount(), 0U);
}

TEST(XTRM_ExtensionColorTable, DamagedTablesAreRefused)
{
    TicketElement wrongType("<< /KVR_ColorTable [ 1 2 ] >>");
    EXPECT_EQ(Thrown([&] { XTRM_ExtensionColorTable table(wrongType.Record()); }).GetCode(), XTRM_MSG_UNEXPECTED_TYPE);

    // Cyan with an empty dictionary is acceptable, but Spot has the number 4 where a dictionary is
    // needed. The exception names Spot both in its text and as parameter 0.
    TicketElement notADictionary("<< /KVR_ColorTable << /Cyan << >> /Spot 4 >> >>");
    COMN_Exception e = Thrown([&] { XTRM_ExtensionColorTable table(notADictionary.Record()); });
    EXPECT_EQ(e.GetCode(), XTRM_MSG_COLOR_ENTRY_CORRUPTED);
    EXPECT_EQ(std::wstring(e.GetText()), L"The entry for color 'Spot' is corrupted.");
    EXPECT_EQ(e.GetParam(0), RWWString(L"Spot"));

    testsupport::DiagFailureRecorder recorder;
    XTRM_ColorEntry unnamed("");
    CDict empty{};
    unnamed.WriteToCDict(&empty);
    EXPECT_EQ(empty.numElements, 0);
    // The name is empty here too, but only the null dictionary is reported, so that check comes
    // first and ends the call.
    unnamed.WriteToCDict(nullptr);
    ASSERT_EQ(recorder.Reports().size(), 2U);
    EXPECT_EQ(recorder.Reports()[0].expression, L"colorName && (colorName[0] != '\\0')");
    EXPECT_EQ(recorder.Reports()[1].expression, L"pJtcDict != 0");
}
