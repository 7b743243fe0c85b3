// The colour union and the records that carry it, and the jacket name's
// text: copies own their strings, unknown colour kinds carry nothing.
#include <memory>

#include "CORB/CORB_BoundedStringConvert.h"
#include "Idl_Fixture.h"
#include "idl/COLR.hh"
#include "idl/JCKD.hh"
#include "testsupport/CdrBytes.h"

using namespace testsupport;
using namespace std::string_literals;

using Idl_Records = Idl_OrbTest;

// The expected bytes are built by hand, discriminator first and then the string, and each
// direction is checked against them separately. An encoder and a decoder that shared one mistake
// would still fail here, which a plain round trip would miss. The empty name and the 127-character
// one are the short and long ends.
TEST_F(Idl_Records, SpotColourNameRoundTrips)
{
    const std::string longest(127, 'n');
    for (const std::string& name : {std::string("Reflex Blue"), std::string(), longest}) {
        COLR::idlColor colour;
        colour.spot(name.c_str());
        CdrBytes expected;
        CdrPutUlong(expected, COLR::COLR_ColorTypeSpot);
        CdrPutString(expected, name);
        EXPECT_EQ(CdrMarshal(colour), expected);
        COLR::idlColor back;
        CdrUnmarshal(expected, back);
        ASSERT_EQ(back._d(), COLR::COLR_ColorTypeSpot);
        EXPECT_EQ(std::string(back.spot()), name);
    }
}

TEST_F(Idl_Records, CopiedSeparationOutlivesItsSource)
{
    auto source = std::make_unique<JCKD_SeparationNameResult>();
    source->info.color.spot("Reflex Blue");
    CORB_SetUnits(source->info.name, u"Black plate");
    JCKD_SeparationNameResult copied(*source);
    JCKD_SeparationNameResult assigned;
    // The target starts as a process colour, so the assignment below has to change the union's
    // kind as well as take over the string.
    assigned.info.color.process(COLR::COLR_ProcessColorCyan);
    assigned = *source;
    const JCKD_SeparationNameResult& itself = assigned;
    assigned = itself;  // nothing happens
    // The source is destroyed before the checks, so a copy that merely shared its strings would
    // now be reading freed memory.
    source.reset();
    for (const JCKD_SeparationNameResult* copy : {&copied, &assigned}) {
        ASSERT_EQ(copy->info.color._d(), COLR::COLR_ColorTypeSpot);
        EXPECT_STREQ(copy->info.color.spot(), "Reflex Blue");
        // "Black plate" is 11 units, so the stored length counts no terminator.
        EXPECT_EQ(copy->info.name.length(), 11u);
    }
}

TEST_F(Idl_Records, ColourCountCarriesNothing)
{
    // The count kind reads no member, so the next colour starts right after
    // its discriminator.
    CdrBytes bytes;
    // The sequence count of 2 comes first, then one bare discriminator, then a discriminator with
    // its value: four 32-bit words in total.
    CdrPutUlong(bytes, 2);
    CdrPutUlong(bytes, COLR::COLR_NumberOfColorTypes);
    CdrPutUlong(bytes, COLR::COLR_ColorTypeProcess);
    CdrPutUlong(bytes, COLR::COLR_ProcessColorBlack);
    COLR::idlColorSeq colours;
    CdrUnmarshal(bytes, colours);
    ASSERT_EQ(colours.length(), 2u);
    EXPECT_EQ(colours[0]._d(), COLR::COLR_NumberOfColorTypes);
    ASSERT_EQ(colours[1]._d(), COLR::COLR_ColorTypeProcess);
    EXPECT_EQ(colours[1].process(), COLR::COLR_ProcessColorBlack);
    EXPECT_EQ(CdrMarshal(colours), bytes);
}

TEST_F(Idl_Records, ValueInitialisedRecordsAreZero)
{
    // The empty braces matter: without them a plain enum or integer member could hold an
    // indeterminate value.
    JCKD::idlLocationList list{};
    EXPECT_EQ(list.kind, JCKD::JCKD_ImageInclusionLocationList);
    EXPECT_EQ(CdrMarshal(list), CdrBytes(8, 0));

    JCKD_SurfaceNameResult surface{};
    EXPECT_EQ(CdrMarshal(surface), CdrBytes(16 + 4 * 4, 0));
}

TEST_F(Idl_Records, JacketNameText)
{
    using JacketName = CORB_BoundedStringConvert<31>;
    struct Case {
        std::u16string units;
        std::wstring text;
    };
    // The s suffix keeps the NULs written inside a literal; a plain pointer would end the string
    // at the first one. The second and fourth cases together show that a NUL at the end is dropped
    // while one between characters stays, so the conversion cannot just stop at the first NUL.
    const Case cases[] = {
        {u"", L""},
        {u"AB\0"s, L"AB"},
        {std::u16string(31, u'J'), std::wstring(31, L'J')},
        {u"A\0B"s, L"A\0B"s},
    };
    for (const Case& c : cases) {
        JCKD::idlJacketName name;
        CORB_SetUnits(name, c.units);
        EXPECT_EQ(JacketName::ToRWWString(name).std(), c.text);
    }
}
