/*
 * Tests the wrappers around trapping, colorant and rendering records. Each wrapper copies a C
 * record when it is constructed, may be changed, and writes its state into a record with WriteTo,
 * which replaces what that record held. Records are built on the heap because both WriteTo and the
 * library's free functions release their parts. The tests compare the written records as text and
 * record the diagnostics that odd input raises.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ExpectThrown.h"
#include "RecordText.h"
#include "XTRM/XTRM_ColorantControl.h"
#include "XTRM/XTRM_Extension.h"
#include "XTRM/XTRM_Messages.h"
#include "XTRM/XTRM_PlaneOrder.h"
#include "XTRM/XTRM_Rendering.h"
#include "XTRM/XTRM_TrapRegion.h"
#include "XTRM/XTRM_TrappingDetails.h"
#include "XTRM/XTRM_TrappingParam.h"
#include "fixture/ElementRecords.h"
#include "jtlib/JTFree.h"
#include "testsupport/TestSupport.h"

using jtfixture::HeapFloats;
using jtfixture::HeapName;
using jtfixture::HeapNames;
using jtfixture::NewRecords;
using jtfixture::SetBytes;
using recordtext::Text;

TEST(XTRM_TrappingWrappers, NamedColorantsAreWrittenInNameOrderEachWithItsOwnRecord)
{
    auto* details = NewRecords<t_JTTrappingDetails>(1);
    details->deviceColorants = NewRecords<t_JTDeviceColorant>(3);
    details->deviceColorantNames = HeapNames({"Magenta", "Cyan", "Black"}, details->deviceColorantCount);
    auto* params = NewRecords<t_JTTrappingParams>(1);
    params->colorantZoneDetails = NewRecords<t_JTColorantZoneDetails>(3);
    params->colorantZoneDetailsNames = HeapNames({"Yellow", "Cyan", "Black"}, params->colorantZoneDetailsCount);
    for (int32_t i = 0; i < 3; ++i) {
        // Each record is marked with its original position, so the test can tell whether it moved
        // together with its name.
        details->deviceColorants[i].reserved[0] = i;
        params->colorantZoneDetails[i].reserved[0] = i;
    }
    XTRM_TrappingDetails detailsWrapper(details);
    XTRM_TrappingParam paramsWrapper(params);
    // Written over the records they were read from.
    detailsWrapper.WriteTo(details);
    paramsWrapper.WriteTo(params);
    EXPECT_EQ(recordtext::Names(details->deviceColorantNames, 3), "['Black' 'Cyan' 'Magenta']#3");
    EXPECT_EQ(recordtext::Names(params->colorantZoneDetailsNames, 3), "['Black' 'Cyan' 'Yellow']#3");
    for (int32_t i = 0; i < 3; ++i) {
        // Sorting happens to reverse both lists. Black was at position 2 and is now first, so the
        // record at i must carry the mark 2 - i.
        EXPECT_EQ(details->deviceColorants[i].reserved[0], 2 - i);
        EXPECT_EQ(params->colorantZoneDetails[i].reserved[0], 2 - i);
    }
    // The two free functions differ in reach: this one also releases the record itself, while the
    // Parts variant leaves the record to std::free.
    JTFreeTrappingDetails(details, 1);
    JTFreeTrappingParamsParts(params);
    std::free(params);
}

TEST(XTRM_TrappingWrappers, AColorantArrayWithoutNamesReadsEmptyAndIsFreedOnWrite)
{
    auto* details = NewRecords<t_JTTrappingDetails>(1);
    details->deviceColorants = NewRecords<t_JTDeviceColorant>(2);
    // Gives the record a nested allocation, so that the write has more to release than the array
    // alone.
    details->deviceColorants[0].colorantName = HeapName("Cyan");
    details->deviceColorantCount = 2;
    XTRM_TrappingDetails wrapper(details);
    EXPECT_FALSE(wrapper.HasDeviceColorants());
    wrapper.WriteTo(details);
    EXPECT_EQ(details->deviceColorants, nullptr);
    EXPECT_EQ(details->deviceColorantCount, 0);
    JTFreeTrappingDetails(details, 1);
}

TEST(XTRM_TrappingWrappers, AColorantSetNameInUtf16ReadsAsText)
{
    auto* details = NewRecords<t_JTTrappingDetails>(1);
    // The name carries a big-endian marker, so the getter must decode it: 00 41 00 42 after FE FF
    // is AB.
    SetBytes(details->colorantSetName, details->colorantSetNameLength, std::string("\xFE\xFF\x00\x41\x00\x42", 6));
    XTRM_TrappingDetails wrapper(details);
    EXPECT_EQ(wrapper.GetColorantSetName(), RWWString(L"AB"));
    JTFreeTrappingDetails(details, 1);
}

TEST(XTRM_TrappingWrappers, ZonesAreWrittenAsTheirPointsAndAnOddLastFloatIsDropped)
{
    testsupport::DiagFailureRecorder reports;
    auto* regions = NewRecords<t_JTTrapRegions>(1);
    regions->trapZone = NewRecords<float*>(3);
    regions->trapZoneArrayCnts = NewRecords<int32_t>(3);
    regions->trapZoneCnt = 3;
    // Five floats make the points (1, 2) and (3, 4); the 5 has no partner. Zones 1 and 2 are given
    // no floats but still count as zones.
    regions->trapZone[0] = HeapFloats({1, 2, 3, 4, 5});
    regions->trapZoneArrayCnts[0] = 5;
    XTRM_TrapRegion odd(regions);
    ASSERT_EQ(odd.GetNumTrapZones(), 3u);
    EXPECT_EQ(odd.GetTrapZone(0).size(), 2u);
    ASSERT_EQ(reports.Reports().size(), 1u);
    EXPECT_EQ(reports.Reports()[0].kind.substr(0, 6), L"Assert");

    // This wrapper reads the odd zone again, so the recorder may hold further reports from here
    // on. The later check therefore looks at the last one.
    XTRM_TrapRegion written(regions);
    written.ClearTrapZones();
    written.AddTrapZone({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    written.AddTrapZone({{1, 1}, {2, 2}, {3, 1}});
    written.SetTrappingParams("Fine");
    written.WriteTo(regions);
    // The text is cut before the extension, which this test does not cover.
    EXPECT_EQ(Text(*regions).substr(0, Text(*regions).find(" ext")),
              "params 'Fine' zones [(0.000000 0.000000 4.000000 0.000000 4.000000 4.000000 0.000000 4.000000) "
              "(1.000000 1.000000 2.000000 2.000000 3.000000 1.000000)]#2");
    // The stored counts are numbers of floats, not points: four points give 8 and three give 6.
    EXPECT_EQ(regions->trapZoneArrayCnts[0], 8);
    EXPECT_EQ(regions->trapZoneArrayCnts[1], 6);

    // Past the list: the composed report and an empty zone.
    EXPECT_TRUE(written.GetTrapZone(2).empty());
    EXPECT_EQ(reports.Reports().back().expression,
              L"iIndex < GetNumTrapZones(), unsigned int iIndex = (2), unsigned int GetNumTrapZones() = (2)");

    written.ClearTrapZones();
    written.WriteTo(regions);
    // An empty list is written as null pointers and a zero count, not as arrays of length zero.
    EXPECT_EQ(regions->trapZone, nullptr);
    EXPECT_EQ(regions->trapZoneArrayCnts, nullptr);
    EXPECT_EQ(regions->trapZoneCnt, 0);
    JTFreeTrapRegionsParts(regions);
    std::free(regions);
}

TEST(XTRM_TrappingWrappers, ANullPlaneNameIsReportedAndSkipped)
{
    testsupport::DiagFailureRecorder reports;
    auto* order = NewRecords<t_JTPlaneOrder>(1);
    order->planes = HeapNames({"Cyan", nullptr, "Black"}, order->planeCount);
    XTRM_PlaneOrder wrapper(order);
    ASSERT_EQ(wrapper.GetNumColorantPlanes(), 2u);
    // Skipping the null name closes the gap, so Black moves from index 2 to index 1.
    EXPECT_EQ(wrapper.GetColorantPlane(1), RWCString("Black"));
    ASSERT_EQ(reports.Reports().size(), 1u);
    EXPECT_NE(reports.Reports()[0].expression.find(L"pPlaneOrder->planes[i] != 0"), std::wstring::npos);
    wrapper.WriteTo(order);
    EXPECT_EQ(recordtext::Names(order->planes, order->planeCount), "['Cyan' 'Black']#2");
    JTFreePlaneOrder(order, 1);
}

TEST(XTRM_TrappingWrappers, ColorantNamesAreKeptOnceAndSpotColorHandlingHasItsTexts)
{
    jtfixture::ElementRecords elements;
    int spot = elements.Add("<< /KVR_SpotColorHandling (PrintSeparately) >>");
    int unknown = elements.Add("<< /KVR_SpotColorHandling (Sometimes) >>");
    int plain = elements.Add("<< >>");
    // Elements have to be added before the document is opened; their extensions are fetched from
    // it afterwards.
    elements.Open();

    auto* record = NewRecords<t_JTColorantControl>(1);
    record->colorantOrder = HeapNames({"Cyan", "Black", "Cyan"}, record->colorantOrderCount);
    record->extension = elements.Extension(spot);
    XTRM_ColorantControl control(record);
    // A repeated name keeps its first position: Cyan, Black, Cyan becomes Cyan, Black.
    EXPECT_EQ(control.GetNumColorantOrderElements(), 2u);
    EXPECT_EQ(control.GetSpotColorHandling(), 2);
    // The element has no entry for this, so the answer is a default. WriteTo does not store it:
    // the extension text below shows only the spot color entry.
    EXPECT_TRUE(control.AlwaysUseCCombiner().GetValue());
    control.WriteTo(record);
    EXPECT_EQ(recordtext::Names(record->colorantOrder, record->colorantOrderCount), "['Cyan' 'Black']#2");
    EXPECT_EQ(recordtext::Ext(record->extension), "ext{KVR_SpotColorHandling: string PrintSeparately}");

    // A failed read keeps nothing it had copied.
    XTRM_ReleaseExtension(record->extension);
    record->extension = elements.Extension(unknown);
    EXPECT_EQ(Thrown([&] { XTRM_ColorantControl bad(record); }).GetCode(), XTRM_MSG_INVALID_SPOT_COLOR_HANDLING_TEXT);

    XTRM_ReleaseExtension(record->extension);
    record->extension = elements.Extension(plain);
    XTRM_ColorantControl none(record);
    EXPECT_FALSE(none.HasSpotColorHandling());
    // The setter accepts a value that has no text, and the error appears only when the record is
    // written.
    none.SetSpotColorHandling(9);
    EXPECT_EQ(Thrown([&] { none.WriteTo(record); }).GetCode(), XTRM_MSG_INVALID_SPOT_COLOR_HANDLING);
    // Zero is written as no entry at all, which leaves the extension empty.
    none.SetSpotColorHandling(0);
    none.WriteTo(record);
    EXPECT_EQ(recordtext::Ext(record->extension), "ext{}");
    JTFreeColorantControl(record, 1);
}

TEST(XTRM_TrappingWrappers, ARenderingOwnsCopiesOfItsObjectsAndBlock)
{
    jtfixture::ElementRecords elements;
    int object = elements.Add("<< /Inner 1 >>");
    int element = elements.Add("<< >>");
    elements.Open();
    auto* rendering = NewRecords<t_JTRendering>(1);
    // Each slot gets its own heap record, because freeing the rendering releases the three
    // separately.
    for (JTExtension** slot : {&rendering->object1, &rendering->object2, &rendering->object3}) {
        *slot = NewRecords<JTExtension>(1);
        **slot = elements.Extension(object);
    }
    rendering->block = NewRecords<t_JTOpaque8>(1);
    rendering->block->word[1] = 7;
    rendering->extension = elements.Extension(element);
    // Taken before the wrapper exists, so it describes the source alone.
    std::string expected = Text(*rendering);
    XTRM_Rendering wrapper(rendering);
    // The element has no such key and 100 is the default. The final check on the text confirms
    // that the default is not written out.
    EXPECT_EQ(wrapper.ThumbJpegQuality().GetValue(), 100);
    auto* written = NewRecords<t_JTRendering>(1);
    wrapper.WriteTo(written);
    EXPECT_NE(written->object1, rendering->object1);
    EXPECT_NE(written->block, rendering->block);
    // The source and its document are released before the written record is read, so a pointer
    // still shared with either would be dangling by then.
    JTFreeRendering(rendering, 1);
    elements.Close();
    // Still readable after the source and its document are gone.
    EXPECT_EQ(Text(*written), expected);
    EXPECT_EQ(expected.find("KVR_ThumbJpegQuality"), std::string::npos);
    JTFreeRendering(written, 1);
}
