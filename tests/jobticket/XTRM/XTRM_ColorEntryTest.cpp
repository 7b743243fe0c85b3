/*
 * Checks how a colour entry takes its attributes from a C dictionary and writes them back into
 * one. Attributes turns PDF syntax into that dictionary by way of a scratch ticket, ReadColorEntry
 * fills an entry from it, and Written renders what the entry writes as text to compare. The
 * refusal tests look at the exception's code and parameters, and the others at the order of keys,
 * at what survives a round trip and at repeated names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CValueText.h"
#include "ExpectThrown.h"
#include "TicketElement.h"
#include "XTRM/XTRM_CValues.h"
#include "XTRM/XTRM_ColorEntry.h"
#include "XTRM/XTRM_Messages.h"
#include "jtlib/PDFAccess.h"

namespace {

// A colour's attributes as the colour table hands them to the entry: the
// C dictionary converted from the ticket.
XTRM_CDictPtr Attributes(const std::string& dictionary)
{
    // The element and its ticket last only for this call; the converted dictionary is independent
    // of them and belongs to the returned pointer.
    TicketElement element(dictionary);
    return XTRM_CDictPtr(ConvertPDDictToCDict(element.Dict(), 0, 0));
}

std::string Written(const XTRM_ColorEntry& entry)
{
    XTRM_CDictPtr dict = XTRM_NewCDict();
    entry.WriteToCDict(dict.get());
    return CDictText(dict.get());
}

// Reads, writes, reads what was written and writes it again.
std::string WrittenTwice(const std::string& dictionary)
{
    XTRM_ColorEntry first("Spot");
    // The entry's name is given at construction and does not come from the dictionary, which is
    // why the same name is used for both entries.
    ReadColorEntry(Attributes(dictionary).get(), &first);
    XTRM_CDictPtr written = XTRM_NewCDict();
    first.WriteToCDict(written.get());
    XTRM_ColorEntry second("Spot");
    ReadColorEntry(written.get(), &second);
    std::string again = Written(second);
    // What the first entry wrote must read back and come out identical, so a value altered or
    // dropped by the second pass fails here, whatever the caller expects of the text.
    EXPECT_EQ(again, CDictText(written.get()));
    return again;
}

std::vector<std::wstring> Params(const COMN_Exception& e)
{
    std::vector<std::wstring> params;
    for (const RWWString& p : e.GetParams()) {
        // Plain wide strings let a whole parameter list be compared with a braced list in one
        // step.
        params.push_back(p.std());
    }
    return params;
}

}  // namespace

TEST(XTRM_ColorEntry, RefusesAttributesOfTheWrongTypeOrEmpty)
{
    struct Case {
        const char* dictionary;
        int32_t code;
        std::vector<std::wstring> params;
    };
    // The two codes order their parameters differently. A wrong type gives field, colour, found
    // type and expected type; a corrupted field gives colour, then field. In [1 2 (x)] the
    // integers pass where floats are expected, and the string at index 2 is reported as ACV[2].
    // Inside an alternate the field is named without the alternate it belongs to.
    const Case cases[] = {
        {"<< /ACV [1 2 (x)] >>", XTRM_MSG_COLOR_ENTRY_WRONG_TYPE, {L"ACV[2]", L"Cyan", L"pdfString", L"pdfFloat"}},
        {"<< /ACV [] >>", XTRM_MSG_COLOR_ENTRY_FIELD_CORRUPTED, {L"Cyan", L"ACV"}},
        {"<< /CT 1 >>", XTRM_MSG_COLOR_ENTRY_WRONG_TYPE, {L"CT", L"Cyan", L"pdfInt", L"pdfName"}},
        {"<< /ND /Half >>", XTRM_MSG_COLOR_ENTRY_WRONG_TYPE, {L"ND", L"Cyan", L"pdfName", L"pdfFloat"}},
        {"<< /TaB 1 >>", XTRM_MSG_COLOR_ENTRY_WRONG_TYPE, {L"TaB", L"Cyan", L"pdfInt", L"pdfBoolean"}},
        {"<< /ACC [/Cyan 1] >>", XTRM_MSG_COLOR_ENTRY_WRONG_TYPE, {L"ACC[1]", L"Cyan", L"pdfInt", L"pdfName"}},
        {"<< /ACC [] >>", XTRM_MSG_COLOR_ENTRY_FIELD_CORRUPTED, {L"Cyan", L"ACC"}},
        {"<< /Alternates << >> >>", XTRM_MSG_COLOR_ENTRY_FIELD_CORRUPTED, {L"Cyan", L"Alternates"}},
        {"<< /Alternates << /A 1 >> >>", XTRM_MSG_COLOR_ENTRY_WRONG_TYPE,
         {L"Alternates", L"Cyan", L"pdfInt", L"pdfDict"}},
        {"<< /Alternates << /A << /ACV [(x)] >> >> >>", XTRM_MSG_COLOR_ENTRY_WRONG_TYPE,
         {L"ACV[0]", L"Cyan", L"pdfString", L"pdfFloat"}},
    };
    for (const Case& c : cases) {
        XTRM_CDictPtr attributes = Attributes(c.dictionary);
        // A new entry for each case keeps attributes taken before one failure out of the next.
        XTRM_ColorEntry entry("Cyan");
        COMN_Exception e = Thrown([&] { ReadColorEntry(attributes.get(), &entry); });
        EXPECT_EQ(e.GetCode(), c.code) << c.dictionary;
        EXPECT_EQ(Params(e), c.params) << c.dictionary;
    }
}

TEST(XTRM_ColorEntry, ANullDictionaryOrAnUnknownValueTypeIsRefused)
{
    XTRM_ColorEntry entry("Cyan");
    COMN_Exception null = Thrown([&] { ReadColorEntry(nullptr, &entry); });
    EXPECT_EQ(null.GetCode(), XTRM_MSG_COLOR_ENTRY_CORRUPTED);
    // With no dictionary to name a field from, the colour is the single parameter.
    EXPECT_EQ(Params(null), std::vector<std::wstring>{L"Cyan"});

    XTRM_CDictPtr attributes = Attributes("<< /ND 1 >>");
    // The type is changed by hand after conversion, to put a number there that stands for no known
    // type. Reading must answer with an exception, whereas the copy and free routines end the
    // process.
    attributes->theValues[0].type = 9;
    EXPECT_EQ(Thrown([&] { ReadColorEntry(attributes.get(), &entry); }).GetCode(), XTRM_MSG_INVALID_VALUE_TYPE);
    // The valid type has to be back before the pointer releases the dictionary, since freeing a
    // value of unknown type ends the process.
    attributes->theValues[0].type = kPDFInt;
}

TEST(XTRM_ColorEntry, WritesAttributesInTheFixedOrderThenTheKeysItDoesNotKnow)
{
    XTRM_ColorEntry entry("Spot");
    // The ticket holds its keys in byte order: ACC, ACS, ACV, Alternates,
    // CT, ND, TaB, Zzz.
    ReadColorEntry(Attributes("<< /Zzz 5 /CT /Spot /ND 1 /TaB true /ACV [1 0.5] /ACS /DeviceN /ACC [/Cyan /Black] "
                              "/Alternates << /Lab << /ACS /Lab /ACV [50 0 0] /Note (n) >> >> >>")
                       .get(),
                   &entry);
    // Eight keys went in, but Zzz is not one the entry knows and is not counted.
    EXPECT_EQ(entry.GetNumSetAttributes(), 7);
    EXPECT_FLOAT_EQ(entry.GetNeutralDensity(), 1.0F);
    // ND was given as the integer 1 and comes out as a float, so numbers are normalised on the way
    // through. Within the alternate ACS precedes ACV, the reverse of the entry's own order, and
    // its unknown key Note is kept at the end.
    EXPECT_EQ(Written(entry),
              "{CT: name Spot, ND: float 1, TaB: bool 1, ACV: array [float 1, float 0.5], ACS: name DeviceN, "
              "ACC: array [name Cyan, name Black], Alternates: dict {Lab: dict {ACS: name Lab, ACV: array [float 50, "
              "float 0, float 0], Note: string n}}, Zzz: int 5}");
}

TEST(XTRM_ColorEntry, UnknownKeysAndAnAlternateWithoutValuesSurviveAWriteAndARead)
{
    // Gray has no ACV and must be written without one, not with an empty array. B comes out before
    // Gray although the source text names Gray first.
    EXPECT_EQ(WrittenTwice("<< /Extra [1 /x] /Alternates << /Gray << /ACS /DeviceGray >> /B << /ACS /RGB /ACV [1] "
                           ">> >> >>"),
              "{Alternates: dict {B: dict {ACS: name RGB, ACV: array [float 1]}, Gray: dict {ACS: name DeviceGray}}, "
              "Extra: array [int 1, name x]}");
    // Attributes that were not set are left out, so an empty dictionary does not gain default
    // values.
    EXPECT_EQ(WrittenTwice("<< >>"), "{}");
}

TEST(XTRM_ColorEntry, TheFirstAlternateOfANameStays)
{
    XTRM_ColorEntry entry("Spot");
    entry.AddAlternate("A", XTRM_ColorAlternate{{1}, "Gray", nullptr});
    // The repeated name is ignored without an exception: the count stays 1 and the colour space
    // remains Gray, not RGB.
    entry.AddAlternate("A", XTRM_ColorAlternate{{2}, "RGB", nullptr});
    ASSERT_EQ(entry.GetNumAlternates(), 1u);
    EXPECT_EQ(entry.GetAlternate("A")->colorSpace, RWCString("Gray"));
}
