/*
 * Checks the wrappers around job ticket records: what they read, copy and write back, and how they
 * release memory in a record they write over. Records builds filled input, and ExpectRoundTrip
 * runs one wrapper from such a record into a filled and a zeroed target and compares them as text.
 * Further tests count the library's release calls when arrays shrink or sub-records disappear. The
 * rest cover wrappers without data, null records, and the date and comment encoding of an audit.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>

#include "RecordText.h"
#include "XTRM/XTRM_Audit.h"
#include "XTRM/XTRM_ColorAlias.h"
#include "XTRM/XTRM_ColorantControl.h"
#include "XTRM/XTRM_DeviceColorant.h"
#include "XTRM/XTRM_PlainElement.h"
#include "XTRM/XTRM_PlaneOrder.h"
#include "XTRM/XTRM_Rendering.h"
#include "XTRM/XTRM_TrapRegion.h"
#include "XTRM/XTRM_Trapping.h"
#include "XTRM/XTRM_TrappingDetails.h"
#include "XTRM/XTRM_TrappingParam.h"
#include "fixture/ElementRecords.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_RecordRules.h"
#include "testsupport/TestSupport.h"

using jtfixture::HeapFloats;
using jtfixture::HeapName;
using jtfixture::HeapNames;
using jtfixture::NewRecords;
using jtfixture::SetBytes;
using recordtext::Text;

namespace {

// Every element's extension: a key no wrapper registers, and keys that the
// colorant control and the rendering read and write back.
const char kElement[] = "<< /KVR_Unregistered (kept) /KVR_SpotColorHandling (PrintSeparately) "
                        "/KVR_ThumbJpegQuality 80 /KVR_CCombine /Yes >>";

// Records built the way the library hands them out, every member a wrapper
// keeps filled.
class Records {
public:
    Records()
    {
        // The element has to be added and opened before Ext can hand out its extension; every
        // builder below relies on that.
        m_elements.Add(kElement);
        m_elements.Open();
    }
    JTExtension Ext() const { return m_elements.Extension(0); }

    t_JTAddress* Address()
    {
        auto* r = NewRecords<t_JTAddress>(1);
        r->extension = Ext();
        return r;
    }
    t_JTFontPolicy* FontPolicy()
    {
        auto* r = NewRecords<t_JTFontPolicy>(1);
        r->reserved[0] = 3;
        r->reserved[1] = 4;
        r->extension = Ext();
        return r;
    }
    t_JTFinishing* Finishing()
    {
        auto* r = NewRecords<t_JTFinishing>(1);
        r->reserved[1] = 5;
        r->extension = Ext();
        return r;
    }
    // Fills a record in place, because zone details also sit inside an array of TrappingParams.
    // The seed gives neighbours different values: 10 yields 10 to 13 and 20 yields 20 to 23, so
    // swapped elements show up in the text.
    void ZoneDetails(t_JTColorantZoneDetails& r, int32_t seed)
    {
        for (int i = 0; i < 4; ++i) {
            r.reserved[i] = seed + i;
        }
        r.extension = Ext();
    }
    t_JTAudit* Audit()
    {
        auto* r = NewRecords<t_JTAudit>(1);
        r->author = Address();
        SetBytes(r->comment, r->commentLength, "checked");
        SetBytes(r->date, r->dateLength, "D:20240102030405+01'00'");
        // UTF-16 with a byte order mark, holding A and e acute. The length 6 is explicit because
        // the zero bytes would otherwise end the string after the mark.
        SetBytes(r->software, r->softwareLength, std::string("\xFE\xFF\x00\x41\x00\xE9", 6));
        r->extension = Ext();
        return r;
    }
    void ColorAlias(t_JTColorantAlias& r, const char* name)
    {
        // HeapNames stores the number of names in its second argument, so the count always matches
        // the list.
        r.aliases = HeapNames({"PANTONE 1", "P1"}, r.aliasCount);
        r.colorantName = HeapName(name);
        r.extension = Ext();
    }
    void DeviceColorant(t_JTDeviceColorant& r, const char* name, int32_t seed)
    {
        r.colorantName = HeapName(name);
        r.reserved[0] = seed;
        r.reserved[2] = seed + 1;
        r.extension = Ext();
    }
    t_JTPlaneOrder* PlaneOrder()
    {
        auto* r = NewRecords<t_JTPlaneOrder>(1);
        r->reserved[1] = 9;
        r->planes = HeapNames({"Cyan", "Black"}, r->planeCount);
        r->extension = Ext();
        return r;
    }
    t_JTTrappingDetails* TrappingDetails()
    {
        auto* r = NewRecords<t_JTTrappingDetails>(1);
        r->deviceColorants = NewRecords<t_JTDeviceColorant>(2);
        DeviceColorant(r->deviceColorants[0], "Black", 10);
        DeviceColorant(r->deviceColorants[1], "Cyan", 20);
        // The details array has no count of its own here: deviceColorantCount comes from the list
        // of names, so both must have the same length, and name i belongs to details i.
        r->deviceColorantNames = HeapNames({"Black", "Cyan"}, r->deviceColorantCount);
        SetBytes(r->colorantSetName, r->colorantSetNameLength, "Process");
        r->trappingOrder = HeapNames({"Yellow", "Black"}, r->trappingOrderCount);
        r->reserved[0] = 1;
        r->extension = Ext();
        return r;
    }
    // The number of aliases is variable so that tests can write over arrays that are longer,
    // shorter or empty.
    t_JTColorantControl* ColorantControl(int32_t aliases = 2)
    {
        auto* r = NewRecords<t_JTColorantControl>(1);
        r->colorantAliases = NewRecords<t_JTColorantAlias>(static_cast<size_t>(aliases));
        r->colorantAliasCount = aliases;
        for (int32_t i = 0; i < aliases; ++i) {
            ColorAlias(r->colorantAliases[i], "Spot");
        }
        r->colorantOrder = HeapNames({"Cyan", "Magenta"}, r->colorantOrderCount);
        r->colorantParams = HeapNames({"Black"}, r->colorantParamsCount);
        r->reserved[0] = 2;
        r->reserved[1] = 6;
        r->extension = Ext();
        return r;
    }
    JTExtension* Object()
    {
        // The extension sits in a heap block of its own, since the rendering holds its three
        // objects by pointer and each needs separate memory to release.
        auto* object = NewRecords<JTExtension>(1);
        *object = Ext();
        return object;
    }
    t_JTRendering* Rendering()
    {
        auto* r = NewRecords<t_JTRendering>(1);
        r->object1 = Object();
        r->object2 = Object();
        r->object3 = Object();
        r->block = NewRecords<t_JTOpaque8>(1);
        r->block->word[0] = 8;
        r->block->word[1] = 9;
        r->reserved1[2] = 1;
        r->reserved2 = 2;
        r->reserved3[1] = 3;
        r->extension = Ext();
        return r;
    }
    t_JTTrapping* Trapping()
    {
        auto* r = NewRecords<t_JTTrapping>(1);
        r->trappingDetails = TrappingDetails();
        r->reserved = 4;
        r->extension = Ext();
        return r;
    }
    t_JTTrapRegions* TrapRegions()
    {
        auto* r = NewRecords<t_JTTrapRegions>(1);
        r->trappingParams = HeapName("Default");
        r->trapZone = NewRecords<float*>(2);
        // The zones form an array of arrays with uneven lengths: trapZoneCnt counts the zones and
        // trapZoneArrayCnts[i] the floats in zone i. Here these are 6 and 2, so a writer that used
        // one length for both would fail.
        r->trapZoneArrayCnts = NewRecords<int32_t>(2);
        r->trapZoneCnt = 2;
        r->trapZone[0] = HeapFloats({0, 0, 10, 0, 10, 10});
        r->trapZoneArrayCnts[0] = 6;
        r->trapZone[1] = HeapFloats({1.5F, 2.5F});
        r->trapZoneArrayCnts[1] = 2;
        r->extension = Ext();
        return r;
    }
    t_JTTrappingParams* TrappingParams()
    {
        auto* r = NewRecords<t_JTTrappingParams>(1);
        r->reserved1[0] = 1;
        r->reserved1[5] = 6;
        r->colorantZoneDetails = NewRecords<t_JTColorantZoneDetails>(2);
        ZoneDetails(r->colorantZoneDetails[0], 10);
        ZoneDetails(r->colorantZoneDetails[1], 20);
        // As with the device colorants, the list of names supplies the count for the details
        // array, so two details need exactly two names.
        r->colorantZoneDetailsNames = HeapNames({"Black", "Cyan"}, r->colorantZoneDetailsCount);
        r->reserved2 = 7;
        SetBytes(r->halftoneName, r->halftoneNameLength, "Round");
        r->reserved3[13] = 14;
        r->extension = Ext();
        return r;
    }

private:
    jtfixture::ElementRecords m_elements;
};

// Releases a single record with the library's calls.
template <typename Record>
void FreeParts(Record* r, void (*parts)(Record*))
{
    // The parts call releases only what the record points to. It must run first, since the
    // pointers are lost once the record itself is freed.
    parts(r);
    std::free(r);
}

// Builds the record three times (read, copy to write over, zeroed), reads
// one wrapper from the first and writes it into the other two: both must
// then hold what the first held.
template <typename Wrapper, typename Record>
void ExpectRoundTrip(const std::function<Record*()>& build, const std::function<void(Record*)>& release)
{
    Record* original = build();
    Record* copy = build();
    Record* zeroed = NewRecords<Record>(1);
    // The text is taken now because the original is released before the comparison.
    std::string expected = Text(*original);
    {
        Wrapper wrapper(original);
        // Releasing the record before the writes exposes a wrapper that kept pointers into it. The
        // inner scope then ends the wrapper as well, so the written records may not point into the
        // wrapper either.
        release(original);
        wrapper.WriteTo(copy);
        // The filled target tests replacing existing members, and the zeroed one tests allocating
        // them.
        wrapper.WriteTo(zeroed);
    }
    EXPECT_EQ(Text(*copy), expected);
    EXPECT_EQ(Text(*zeroed), expected);
    // Equal texts alone would also pass if the extension were missing from all of them, so one key
    // no wrapper knows is looked for by name.
    EXPECT_NE(expected.find("KVR_Unregistered: string kept"), std::string::npos) << expected;
    release(copy);
    release(zeroed);
}

template <typename Record>
std::function<void(Record*)> Block(void (*free)(Record*, int32_t))
{
    // These library calls take a record count and release the block together with its parts, so
    // nothing is left for free.
    return [free](Record* r) { free(r, 1); };
}

template <typename Record>
std::function<void(Record*)> Parts(void (*parts)(Record*))
{
    // For record types released by a parts call, which leaves the block itself to FreeParts.
    return [parts](Record* r) { FreeParts(r, parts); };
}

}  // namespace

TEST(XTRM_ElementWrappers, EveryWrapperWritesBackWhatItReadWithItsExtensionKeys)
{
    // The recorder stays active for the whole test, and the final check requires that no wrapper
    // reported a failure while handling complete records.
    testsupport::DiagFailureRecorder reports;
    Records r;
    ExpectRoundTrip<XTRM_Address, t_JTAddress>([&] { return r.Address(); }, Block(JTFreeAddress));
    ExpectRoundTrip<XTRM_FontPolicy, t_JTFontPolicy>([&] { return r.FontPolicy(); }, Block(JTFreeFontPolicy));
    ExpectRoundTrip<XTRM_Finishing, t_JTFinishing>([&] { return r.Finishing(); }, Block(JTFreeFinishing));
    // ZoneDetails fills an existing record, so the lambda allocates one first. The alias and
    // device colorant cases below work the same way.
    ExpectRoundTrip<XTRM_ColorantZoneDetails, t_JTColorantZoneDetails>(
        [&] {
            auto* z = NewRecords<t_JTColorantZoneDetails>(1);
            r.ZoneDetails(*z, 1);
            return z;
        },
        Parts(JTFreeColorantZoneDetailsParts));
    // The audit's author keeps its address keys through the write.
    ExpectRoundTrip<XTRM_Audit, t_JTAudit>([&] { return r.Audit(); }, Block(JTFreeAudit));
    ExpectRoundTrip<XTRM_ColorAlias, t_JTColorantAlias>(
        [&] {
            auto* a = NewRecords<t_JTColorantAlias>(1);
            r.ColorAlias(*a, "Spot");
            return a;
        },
        Parts(JTFreeColorantAliasParts));
    ExpectRoundTrip<XTRM_DeviceColorant, t_JTDeviceColorant>(
        [&] {
            auto* d = NewRecords<t_JTDeviceColorant>(1);
            r.DeviceColorant(*d, "Cyan", 5);
            return d;
        },
        Parts(JTFreeDeviceColorantParts));
    ExpectRoundTrip<XTRM_PlaneOrder, t_JTPlaneOrder>([&] { return r.PlaneOrder(); }, Block(JTFreePlaneOrder));
    ExpectRoundTrip<XTRM_TrappingDetails, t_JTTrappingDetails>([&] { return r.TrappingDetails(); },
                                                               Block(JTFreeTrappingDetails));
    ExpectRoundTrip<XTRM_ColorantControl, t_JTColorantControl>([&] { return r.ColorantControl(); },
                                                               Block(JTFreeColorantControl));
    ExpectRoundTrip<XTRM_Rendering, t_JTRendering>([&] { return r.Rendering(); }, Block(JTFreeRendering));
    ExpectRoundTrip<XTRM_Trapping, t_JTTrapping>([&] { return r.Trapping(); }, Block(JTFreeTrapping));
    ExpectRoundTrip<XTRM_TrapRegion, t_JTTrapRegions>([&] { return r.TrapRegions(); },
                                                      Parts(JTFreeTrapRegionsParts));
    ExpectRoundTrip<XTRM_TrappingParam, t_JTTrappingParams>([&] { return r.TrappingParams(); },
                                                            Parts(JTFreeTrappingParamsParts));
    EXPECT_TRUE(reports.Reports().empty());
}

TEST(XTRM_ElementWrappers, CopiesAndAssignmentsWriteWhatTheOriginalWrites)
{
    Records r;
    t_JTColorantControl* record = r.ColorantControl();
    XTRM_ColorantControl original(record);
    XTRM_ColorantControl copy(original);
    // Starting without aliases, the assigned wrapper has to grow from none to two and may not keep
    // anything of its old state.
    t_JTColorantControl* other = r.ColorantControl(0);
    XTRM_ColorantControl assigned(other);
    assigned = original;
    // Self-assignment must leave the contents as they are; a version that released its aliases
    // first would write none.
    assigned = assigned;
    auto* fromCopy = NewRecords<t_JTColorantControl>(1);
    auto* fromAssigned = NewRecords<t_JTColorantControl>(1);
    copy.WriteTo(fromCopy);
    assigned.WriteTo(fromAssigned);
    // The source record is still alive here, so it serves as the expected value directly.
    EXPECT_EQ(Text(*fromCopy), Text(*record));
    EXPECT_EQ(Text(*fromAssigned), Text(*record));
    for (t_JTColorantControl* done : {record, other, fromCopy, fromAssigned}) {
        JTFreeColorantControl(done, 1);
    }
}

TEST(XTRM_ElementWrappers, ArraysShrinkThroughThePartsReleaseCall)
{
    Records r;
    t_JTColorantControl* three = r.ColorantControl(3);
    XTRM_ColorantControl wrapper(three);
    JTFreeColorantControl(three, 1);

    // Each case writes over a record with five aliases. Keeping three releases the parts of 5 - 3
    // = 2, and keeping none releases all 5.
    struct Case {
        int32_t clearTo;  // aliases the wrapper keeps
        uint64_t emptied;
    };
    for (Case c : {Case{3, 2}, Case{0, 5}}) {
        // A fresh copy for each case keeps ClearColorAliases from affecting the wrapper the copies
        // are made from.
        XTRM_ColorantControl written(wrapper);
        if (c.clearTo == 0) {
            written.ClearColorAliases();
        }
        t_JTColorantControl* five = r.ColorantControl(5);
        // Read after the five aliases are built and right before the write, so the difference
        // counts only what WriteTo releases.
        uint64_t before = JTFreeCallCount(kJTFreeColorantAliasParts);
        written.WriteTo(five);
        EXPECT_EQ(JTFreeCallCount(kJTFreeColorantAliasParts) - before, c.emptied);
        EXPECT_EQ(five->colorantAliasCount, c.clearTo);
        // An emptied list leaves a null pointer and not an allocated array of length zero.
        EXPECT_EQ(five->colorantAliases == nullptr, c.clearTo == 0);
        JTFreeColorantControl(five, 1);
    }
}

TEST(XTRM_ElementWrappers, SubRecordsAreAllocatedZeroedOrReleasedWithTheLibraryCall)
{
    Records r;
    // A wrapper with a sub-element writes it into a new zeroed record.
    t_JTTrapping* source = r.Trapping();
    XTRM_Trapping trapping(source);
    // No details exist in this target, so the write has to allocate them before it can fill them.
    auto* bare = NewRecords<t_JTTrapping>(1);
    trapping.WriteTo(bare);
    ASSERT_NE(bare->trappingDetails, nullptr);
    EXPECT_EQ(Text(*bare->trappingDetails), Text(*source->trappingDetails));

    // Without one, the record's goes with its release call, once.
    t_JTTrapping* withoutDetails = NewRecords<t_JTTrapping>(1);
    // This wrapper did read a record, one that merely lacks details. That differs from a wrapper
    // without data, and its write removes the details the target holds.
    withoutDetails->extension = r.Ext();
    XTRM_Trapping none(withoutDetails);
    uint64_t before = JTFreeCallCount(kJTFreeTrappingDetails);
    none.WriteTo(source);
    EXPECT_EQ(JTFreeCallCount(kJTFreeTrappingDetails) - before, 1u);
    EXPECT_EQ(source->trappingDetails, nullptr);

    // A new audit has neither author nor comment. Written over a filled record, it releases the
    // old address once and clears the comment together with its length.
    XTRM_Audit audit;
    t_JTAudit* authored = r.Audit();
    before = JTFreeCallCount(kJTFreeAddress);
    audit.WriteTo(authored);
    EXPECT_EQ(JTFreeCallCount(kJTFreeAddress) - before, 1u);
    EXPECT_EQ(authored->author, nullptr);
    EXPECT_EQ(authored->comment, nullptr);
    EXPECT_EQ(authored->commentLength, 0);

    // The rule every owner of a rendering uses.
    t_JTPageRange range{};
    range.rendering = r.Rendering();
    before = JTFreeCallCount(kJTFreeRendering);
    // A null wrapper stands for "no sub-record": the helper releases the existing one and sets the
    // pointer to null, so a later release of the owner cannot free it twice.
    iXTRM_WriteSubRecord<t_JTRendering, XTRM_Rendering>(range.rendering, nullptr, JTFreeRendering, __FILE__,
                                                        __LINE__);
    EXPECT_EQ(JTFreeCallCount(kJTFreeRendering) - before, 1u);
    EXPECT_EQ(range.rendering, nullptr);

    // Only the details of source were released above, so the record itself still has to be freed
    // along with the other two.
    for (t_JTTrapping* done : {source, bare, withoutDetails}) {
        JTFreeTrapping(done, 1);
    }
    JTFreeAudit(authored, 1);
}

// A default XTRM_TrappingParam or XTRM_ColorantZoneDetails leaves its target untouched. This is
// unlike a default XTRM_Audit, whose write clears the author and comment of the record.
TEST(XTRM_ElementWrappers, AWrapperWithoutDataWritesNothing)
{
    Records r;
    t_JTTrappingParams* record = r.TrappingParams();
    std::string before = Text(*record);
    XTRM_TrappingParam().WriteTo(record);
    XTRM_ColorantZoneDetails().WriteTo(&record->colorantZoneDetails[0]);
    EXPECT_EQ(Text(*record), before);
    JTFreeTrappingParamsParts(record);
    std::free(record);
}

TEST(XTRM_ElementWrappers, ANullRecordIsReportedAndReadsEmpty)
{
    testsupport::DiagFailureRecorder reports;
    // The null record is reported once at construction; afterwards the wrapper is still usable and
    // answers as if it were empty.
    XTRM_Audit audit(static_cast<const t_JTAudit*>(nullptr));
    EXPECT_FALSE(audit.HasComment());
    EXPECT_EQ(audit.GetComment(), RWWString());
    EXPECT_EQ(audit.GetAuthor(), nullptr);
    XTRM_ColorantControl control(nullptr);
    EXPECT_EQ(control.GetColorAlias(0), nullptr);
    std::vector<std::wstring> texts;
    for (const auto& report : reports.Reports()) {
        texts.push_back(report.expression);
    }
    // The texts follow the order of the calls above. HasComment itself reports nothing, while
    // GetComment and GetAuthor each report that the value they were asked for is absent.
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"pAudit != 0", L"HasComment()", L"m_pAuthor != 0",
                                                L"pColorantControl != 0", L"iIndex < GetNumColorAliases()"}));
}

TEST(XTRM_ElementWrappers, ANewAuditCarriesTheProgramAndTheLocalTimeWithItsOffset)
{
    struct Zone {
        const char* tz;
        const char* suffix;
    };
    const std::regex form(R"(^D:\d{14}[+-]\d{2}'\d{2}'$)");
    // POSIX zone strings count hours west of Greenwich as positive, so "IST-5:30" means an offset
    // of +05'30' and "MART9:30" one of -09'30'. The half hours catch code that handles whole hours
    // only, and UTC must give a plus sign.
    for (Zone z : {Zone{"IST-5:30", "+05'30'"}, Zone{"MART9:30", "-09'30'"}, Zone{"UTC0", "+00'00'"}}) {
        testsupport::ScopedEnv tz("TZ", z.tz);
        XTRM_Audit audit;
        std::string date = audit.GetDate().toMultiByte().std();
        EXPECT_TRUE(std::regex_match(date, form)) << date;
        // The offset takes the last seven characters: a sign, two digits, an apostrophe, two
        // digits and an apostrophe.
        EXPECT_EQ(date.substr(date.size() - 7), z.suffix) << z.tz;
        EXPECT_EQ(audit.GetSoftware(), RWWString(L"Galvorin XTRM"));
        EXPECT_FALSE(audit.HasAuthor());
        EXPECT_FALSE(audit.HasComment());
    }
    // The C library keeps the zone it last read, so it is read again once the loop's TZ settings
    // have gone out of scope.
    tzset();
}

TEST(XTRM_ElementWrappers, ACommentOutsideAsciiIsWrittenAsUtf16WithTwoZeros)
{
    XTRM_Audit audit;
    audit.SetComment(L"caf\u00e9");
    auto* record = NewRecords<t_JTAudit>(1);
    audit.WriteTo(record);
    // The byte order mark takes 2 bytes and the four characters 2 each, which makes 10. The two
    // zero bytes after them are present in memory but not counted, so the next check reads 12
    // bytes.
    ASSERT_EQ(record->commentLength, 10);
    EXPECT_EQ(HexText(record->comment, 12), "feff00630061006600e90000");
    JTFreeAudit(record, 1);
}
