/*
 * Builder functions compose ever larger trees from the bottom up, from a single text to a whole
 * job ticket, and send what they allocate through Made, which lists it while g_watch is on.
 * ExpectEveryBlockFreedOnce turns the watch on, builds, releases, and compares that list with the
 * one __wrap_free gathered. Two further tests run with the watch off: one looks at the fields a
 * Parts call leaves behind, the other at the call counters. A builder that allocated without Made
 * would have its blocks reported as foreign to the tree.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "jtlib/JTFree.h"

// These tests build record trees the way callers do (C heap, every kind of
// member filled), release them, and check that the release gave back every
// block of the tree exactly once and nothing else. The link sends every
// free() of this program through __wrap_free below (-Wl,--wrap=free), which
// notes the blocks while a test watches and gives them back afterwards.

extern "C" void __real_free(void* block);

namespace {

// The blocks the builders below made, and those freed, while a test watches.
struct Watch {
    // While false, Made records nothing and __wrap_free passes blocks straight on, so building and
    // freeing outside a check leave both lists alone.
    bool on = false;
    std::vector<void*> made;
    // Kept in call order, nulls and repeats included; a block freed twice stands here twice.
    std::vector<void*> freed;
};
// The builders and __wrap_free share this without a lock, so building and releasing under the
// watch must stay on one thread.
Watch g_watch;

void* Made(void* block)
{
    if (g_watch.on) {
        g_watch.made.push_back(block);
    }
    return block;
}

// Builds a tree with build and releases it with release; every block the
// tree holds must be freed once, and no other block.
template <typename T>
void ExpectEveryBlockFreedOnce(const std::function<T*()>& build, const std::function<void(T*)>& release)
{
    g_watch = Watch{true, {}, {}};
    T* tree = build();
    const std::vector<void*> made = g_watch.made;
    // Blocks freed here stay allocated until the last loop below. The heap therefore cannot hand
    // out the same address again, and a second free shows up as a count of 2 instead of damaging
    // the heap.
    release(tree);
    // Off before the checks, so that whatever they free themselves is not recorded.
    g_watch.on = false;
    std::map<void*, int> freed;
    for (void* block : g_watch.freed) {
        // Freeing null is allowed in C and releases nothing, so such calls are left out.
        if (block != nullptr) {
            ++freed[block];
        }
    }
    const std::set<void*> owned(made.begin(), made.end());
    int missed = 0;
    for (void* block : made) {
        missed += freed.count(block) == 0;
    }
    EXPECT_EQ(missed, 0) << "of " << made.size() << " blocks, these were never freed";
    for (const auto& [block, times] : freed) {
        EXPECT_EQ(times, 1) << "a block was freed " << times << " times";
        EXPECT_EQ(owned.count(block), 1u) << "a block the tree does not hold was freed";
        // The map holds an address once however often it was freed, so the heap gets it back once.
        __real_free(block);
    }
}

// One zeroed block for count elements. The zeroes make pointers null and counts 0, so a builder
// sets only the members it wants and the release must cope with the rest being empty. Elements of
// an array share the block, so only the first one's address may be freed.
template <typename T>
T* New(size_t count = 1)
{
    return static_cast<T*>(Made(std::calloc(count, sizeof(T))));
}

// The copy ends in two zero bytes and the stored length counts neither: "Film" takes 6 bytes and
// stores 4.
char* Text(const char* text, int32_t* length = nullptr)
{
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(Made(std::malloc(n + 2)));
    std::memcpy(copy, text, n + 1);
    copy[n + 1] = 0;
    if (length != nullptr) {
        *length = static_cast<int32_t>(n);
    }
    return copy;
}

// Makes count + 1 blocks, the pointer array and one copy per entry, so Names(3) gives 4. The texts
// are equal but their addresses differ, and each must be freed.
char** Names(int32_t count, int32_t* stored)
{
    char** names = New<char*>(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        names[i] = Text("Cyan");
    }
    *stored = count;
    return names;
}

JTCChar* String(const char* text)
{
    JTCChar* string = New<JTCChar>();
    string->bytes = Text(text, &string->length);
    return string;
}

// A C dictionary with a string, a name, a nested array holding a
// dictionary, and a stream.
CDict* SampleDict()
{
    // The whole sample is 17 blocks: the dictionary with its two arrays and four keys (7), two
    // strings of two blocks each (4), the array with its values and inner dictionary (3), and the
    // stream with its data record and bytes (3).
    CDict* dict = New<CDict>();
    dict->numElements = 4;
    dict->keys = New<char*>(4);
    dict->theValues = New<CValue>(4);
    const char* keys[] = {"S", "N", "A", "T"};
    for (int i = 0; i < 4; ++i) {
        dict->keys[i] = Text(keys[i]);
    }
    dict->theValues[0] = CValue{kPDFString, {}};
    dict->theValues[0].value.string = String("text");
    dict->theValues[1] = CValue{kPDFName, {}};
    dict->theValues[1].value.string = String("name");
    CArray* array = New<CArray>();
    array->numElements = 2;
    array->theValues = New<CValue>(2);
    // An integer owns no block. A release that ignored the type and took the 5 for a pointer would
    // put a foreign block on the freed list.
    array->theValues[0].type = kPDFInt;
    array->theValues[0].value.intValue = 5;
    array->theValues[1].type = kPDFDict;
    // Left zeroed: a dictionary of no elements whose key and value arrays are null.
    array->theValues[1].value.dict = New<CDict>();
    dict->theValues[2].type = kPDFArray;
    dict->theValues[2].value.array = array;
    CStream* stream = New<CStream>();
    stream->read = JTReadStreamData;
    stream->data = New<CStreamData>();
    stream->data->bytes = Text("data", &stream->data->length);
    dict->theValues[3].type = kPDFStream;
    dict->theValues[3].value.stream = stream;
    return dict;
}

// Gives an extension one C dictionary to own, 17 blocks. The handle in pdDict is a pair of numbers
// and adds none.
void Extend(JTExtension& extension)
{
    extension.pdDict = PDFHandle{1, 2};
    extension.otherDataType = 1;
    extension.otherData = SampleDict();
}

// Makes 67 blocks: the record and the alias array (2), 21 for each of the two aliases (42), the
// name lists of three and one entries (4 + 2) and the extension (17).
t_JTColorantControl* ColorantControl()
{
    t_JTColorantControl* cc = New<t_JTColorantControl>();
    cc->colorantAliases = New<t_JTColorantAlias>(2);
    cc->colorantAliasCount = 2;
    for (int i = 0; i < 2; ++i) {
        cc->colorantAliases[i].aliases = Names(2, &cc->colorantAliases[i].aliasCount);
        cc->colorantAliases[i].colorantName = Text("Black");
        Extend(cc->colorantAliases[i].extension);
    }
    cc->colorantOrder = Names(3, &cc->colorantOrderCount);
    cc->colorantParams = Names(1, &cc->colorantParamsCount);
    Extend(cc->extension);
    return cc;
}

t_JTRendering* Rendering()
{
    t_JTRendering* r = New<t_JTRendering>();
    // object1 carries a dictionary and object3 stays zeroed, so an extension record is released
    // both with and without contents.
    r->object1 = New<JTExtension>();
    Extend(*r->object1);
    r->object3 = New<JTExtension>();
    r->block = New<t_JTOpaque8>();
    Extend(r->extension);
    return r;
}

t_JTMediaSource* MediaSource()
{
    t_JTMediaSource* ms = New<t_JTMediaSource>();
    ms->mediaClass = Text("Plate", &ms->mediaClassLength);
    // The medium owns texts, a block and an extension of its own. They are reached only through
    // it, so a release has to free them before the medium.
    ms->medium = New<t_JTMedia>();
    ms->medium->category = Text("Film", &ms->medium->categoryLength);
    ms->medium->color = Text("White", &ms->medium->colorLength);
    ms->medium->block = New<t_JTOpaque16>();
    Extend(ms->medium->extension);
    Extend(ms->extension);
    return ms;
}

// Builds an array of float arrays and a parallel array with the number of floats in each, count +
// 2 blocks in all: Zones(2) gives 4. Both arrays belong to the record that receives them.
float** Zones(int32_t count, int32_t** counts, int32_t* stored)
{
    float** zones = New<float*>(static_cast<size_t>(count));
    *counts = New<int32_t>(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        zones[i] = New<float>(4);
        (*counts)[i] = 4;
    }
    *stored = count;
    return zones;
}

// All documents lie in one block, so a single document cannot be freed apart from its neighbours,
// only what it points to.
t_JTDocument* Documents(int32_t count)
{
    t_JTDocument* docs = New<t_JTDocument>(static_cast<size_t>(count));
    for (int32_t d = 0; d < count; ++d) {
        t_JTDocument& doc = docs[d];
        doc.colorantControl = ColorantControl();
        doc.comment = Text("comment", &doc.commentLength);
        doc.name = Text("name", &doc.nameLength);
        doc.block = New<t_JTOpaque16>();
        doc.rendering = Rendering();
        doc.files = New<t_JTJTFile>(1);
        doc.fileCount = 1;
        t_JTJTFile& f = doc.files[0];
        f.addresses = New<t_JTAddress>(1);
        f.addressCount = 1;
        Extend(f.addresses[0].extension);
        f.string1 = Text("1", &f.string1Length);
        f.string4 = Text("4", &f.string4Length);
        // Four integers for a count of 2 make 8 bytes per item; items4 below has one integer per
        // item.
        f.items8 = New<int32_t>(4);
        f.items8Count = 2;
        f.items4 = New<int32_t>(1);
        f.items4Count = 1;
        f.file = New<t_JTFileHolder>();
        f.file->spec.spec = Text("/C/a.pdf", &f.file->spec.specLength);
        f.file->spec.fileSystem = Text("URL");
        f.file->spec.unixSpec = Text("/a.pdf", &f.file->spec.unixSpecLength);
        f.filesDictionary = New<t_JTFileSpec>(2);
        // One count serves both the specs and their names, so the two arrays must have the same
        // size. The first spec stays empty.
        f.filesDictionaryNames = Names(2, &f.filesDictionaryCount);
        f.filesDictionary[1].dosSpec = Text("C:\\c.tif", &f.filesDictionary[1].dosSpecLength);
        f.fileType = Text("application/pdf", &f.fileTypeLength);
        f.planeOrders = New<t_JTPlaneOrder>(1);
        f.planeOrderCount = 1;
        f.planeOrders[0].planes = Names(4, &f.planeOrders[0].planeCount);
        Extend(f.extension);
        // The two ranges fill different members, so a release has to walk both and accept nulls in
        // each.
        doc.pageRanges = New<t_JTPageRange>(2);
        doc.pageRangeCount = 2;
        doc.pageRanges[0].colorantControl = ColorantControl();
        doc.pageRanges[0].rendering = Rendering();
        doc.pageRanges[0].block1 = New<t_JTOpaque16>();
        doc.pageRanges[1].block2 = New<t_JTOpaque8>();
        Extend(doc.pageRanges[1].extension);
        Extend(doc.extension);
    }
    return docs;
}

t_JTLayout* Layout()
{
    t_JTLayout* layout = New<t_JTLayout>();
    layout->colorantControl = ColorantControl();
    layout->finishing = New<t_JTFinishing>();
    layout->string1 = Text("s", &layout->string1Length);
    layout->signatures = New<t_JTSignature>(1);
    layout->signatureCount = 1;
    t_JTSignature& sig = layout->signatures[0];
    // Only the second element gets an extension: a release that stopped after the first would
    // leave its 17 blocks unfreed.
    sig.finishing = New<t_JTFinishing>(2);
    sig.finishingCount = 2;
    Extend(sig.finishing[1].extension);
    sig.mediaSource = MediaSource();
    sig.mediaUsage = New<t_JTMediaUsage>();
    sig.string1 = Text("x", &sig.string1Length);
    sig.sheets = New<t_JTSheet>(1);
    sig.sheetCount = 1;
    t_JTSheet& sheet = sig.sheets[0];
    sheet.block = New<t_JTOpaque8>();
    sheet.front = New<t_JTSurface>();
    // The back stays zeroed, a surface that owns nothing.
    sheet.back = New<t_JTSurface>();
    sheet.mediaSource = MediaSource();
    sheet.front->colorantControl = ColorantControl();
    sheet.front->placedObjects = New<t_JTPlacedObject>(2);
    sheet.front->placedObjectCount = 2;
    // The first placed object owns nothing; filling the second checks the walk to the end of the
    // array.
    t_JTPlacedObject& po = sheet.front->placedObjects[1];
    po.ctm = New<float>(6);
    po.block = New<t_JTOpaque16>();
    po.sourceClipPath = Zones(2, &po.sourceClipPathArrayCnts, &po.sourceClipPathCnt);
    Extend(po.extension);
    Extend(sheet.extension);
    Extend(layout->extension);
    return layout;
}

t_JTJobTicket* FullTicket()
{
    t_JTJobTicket* jt = New<t_JTJobTicket>();
    jt->audits = New<t_JTAudit>(2);
    jt->auditCount = 2;
    jt->audits[0].author = New<t_JTAddress>();
    Extend(jt->audits[0].author->extension);
    jt->audits[0].comment = Text("c", &jt->audits[0].commentLength);
    jt->audits[0].date = Text("D:20240101", &jt->audits[0].dateLength);
    jt->audits[1].software = Text("sw", &jt->audits[1].softwareLength);
    Extend(jt->audits[1].extension);

    jt->contents = New<t_JTJobTicketContents>(1);
    jt->contentsCount = 1;
    t_JTJobTicketContents& c = jt->contents[0];
    c.colorantControl = ColorantControl();
    c.string1 = Text("1", &c.string1Length);
    c.string3 = Text("3", &c.string3Length);
    c.documents = Documents(2);
    c.documentCount = 2;
    c.markDocuments = Documents(1);
    c.markDocumentCount = 1;
    c.finishing = New<t_JTFinishing>();
    c.fontPolicy = New<t_JTFontPolicy>();
    Extend(c.fontPolicy->extension);
    c.jobName = Text("job", &c.jobNameLength);
    c.layout = Layout();
    c.block = New<t_JTOpaque16>();
    c.mediaSource = MediaSource();
    c.mediaUsage = New<t_JTMediaUsage>();
    c.rendering = Rendering();
    c.record84 = New<t_JTOpaque84>();
    c.trapping = New<t_JTTrapping>();
    c.trapping->trappingDetails = New<t_JTTrappingDetails>();
    t_JTTrappingDetails* td = c.trapping->trappingDetails;
    td->deviceColorants = New<t_JTDeviceColorant>(2);
    // As with the file specs, the count stored here also covers the record array beside the names.
    td->deviceColorantNames = Names(2, &td->deviceColorantCount);
    td->deviceColorants[0].colorantName = Text("Cyan");
    Extend(td->deviceColorants[1].extension);
    td->colorantSetName = Text("set", &td->colorantSetNameLength);
    td->trappingOrder = Names(2, &td->trappingOrderCount);
    c.trappingParams = New<t_JTTrappingParams>(2);
    c.trappingParamsNames = Names(2, &c.trappingParamsCount);
    c.trappingParams[0].colorantZoneDetails = New<t_JTColorantZoneDetails>(1);
    c.trappingParams[0].colorantZoneDetailsNames = Names(1, &c.trappingParams[0].colorantZoneDetailsCount);
    Extend(c.trappingParams[0].colorantZoneDetails[0].extension);
    c.trappingParams[1].halftoneName = Text("dot", &c.trappingParams[1].halftoneNameLength);
    c.trapRegions = New<t_JTTrapRegions>(1);
    c.trapRegionCount = 1;
    // Here trappingParams is a plain text, unlike the record array of that name in the contents.
    c.trapRegions[0].trappingParams = Text("default");
    c.trapRegions[0].trapZone = Zones(3, &c.trapRegions[0].trapZoneArrayCnts, &c.trapRegions[0].trapZoneCnt);
    Extend(c.extension);
    Extend(jt->extension);
    return jt;
}

}  // namespace

TEST(JTFree, AWholeTicketTreeIsReleased)
{
    ExpectEveryBlockFreedOnce<t_JTJobTicket>(FullTicket, [](t_JTJobTicket* jt) { JTFreeJobTicket(jt, 1); });
    ExpectEveryBlockFreedOnce<t_JTJobTicket>(FullTicket, JTFreeFullJobTicket);
    // Nothing is built for a null ticket, so any block freed here would be reported as foreign.
    ExpectEveryBlockFreedOnce<t_JTJobTicket>([] { return nullptr; }, [](t_JTJobTicket* jt) { JTFreeJobTicket(jt, 1); });
}

TEST(JTFree, SingleElementsWithAllTheyOwn)
{
    ExpectEveryBlockFreedOnce<t_JTColorantControl>(ColorantControl,
                                                   [](t_JTColorantControl* r) { JTFreeColorantControl(r, 1); });
    ExpectEveryBlockFreedOnce<t_JTRendering>(Rendering, [](t_JTRendering* r) { JTFreeRendering(r, 1); });
    ExpectEveryBlockFreedOnce<t_JTMediaSource>(MediaSource, [](t_JTMediaSource* r) { JTFreeMediaSource(r, 1); });
    ExpectEveryBlockFreedOnce<t_JTLayout>(Layout, [](t_JTLayout* r) { JTFreeLayout(r, 1); });
    // Only the last of three is filled, so the count passed in must carry the release past two
    // empty records.
    ExpectEveryBlockFreedOnce<t_JTPlaneOrder>(
        [] {
            t_JTPlaneOrder* orders = New<t_JTPlaneOrder>(3);
            orders[2].planes = Names(2, &orders[2].planeCount);
            return orders;
        },
        [](t_JTPlaneOrder* orders) { JTFreePlaneOrder(orders, 3); });
}

TEST(JTFree, PartsEmptyARecordAndLeaveItsStorage)
{
    t_JTDocument* docs = Documents(3);
    // This record lies inside the array's block, so the call must free what the record owns but
    // not the record.
    JTFreeDocumentParts(&docs[2]);
    const t_JTDocument& d = docs[2];
    EXPECT_EQ(d.colorantControl, nullptr);
    EXPECT_EQ(d.comment, nullptr);
    // Lengths and counts go back to 0 along with their pointers; a stale count beside a null array
    // would send the next release through null.
    EXPECT_EQ(d.commentLength, 0);
    EXPECT_EQ(d.files, nullptr);
    EXPECT_EQ(d.fileCount, 0);
    EXPECT_EQ(d.pageRanges, nullptr);
    EXPECT_EQ(d.pageRangeCount, 0);
    EXPECT_EQ(d.rendering, nullptr);
    EXPECT_EQ(d.extension.otherData, nullptr);
    EXPECT_EQ(d.extension.otherDataType, 0);
    // The PDF dictionary handle is not the record's to release.
    EXPECT_EQ(d.extension.pdDict.document, 1u);
    // An emptied record may be emptied again, or freed with its array.
    JTFreeDocumentParts(&docs[2]);
    for (int i = 0; i < 3; ++i) {
        JTFreeDocumentParts(&docs[i]);
    }
    // The records are the caller's storage and take one free for the whole array.
    std::free(docs);

    t_JTTrapRegions* regions = New<t_JTTrapRegions>();
    regions->trapZone = Zones(2, &regions->trapZoneArrayCnts, &regions->trapZoneCnt);
    JTFreeTrapRegionsParts(regions);
    EXPECT_EQ(regions->trapZone, nullptr);
    EXPECT_EQ(regions->trapZoneArrayCnts, nullptr);
    EXPECT_EQ(regions->trapZoneCnt, 0);
    std::free(regions);
}

TEST(JTFree, EachCallIsCountedOnceWhateverItReleasesInside)
{
    // The counters keep what earlier tests added, so this one compares differences, not totals.
    auto counts = [] {
        return std::vector<uint64_t>{JTFreeCallCount(kJTFreeColorantControl), JTFreeCallCount(kJTFreeRendering),
                                     JTFreeCallCount(kJTFreeColorantAliasParts), JTFreeCallCount(kJTFreeCDict),
                                     JTFreeCallCount(kJTFreeDocumentParts)};
    };
    std::vector<uint64_t> before = counts();
    // A colorant control owns aliases and an extension dictionary: released
    // inside, they count as no call of their own.
    JTFreeColorantControl(ColorantControl(), 1);
    // A call that has nothing to release still counts.
    JTFreeRendering(nullptr, 0);
    JTFreeDocumentParts(nullptr);
    std::vector<uint64_t> after = counts();
    EXPECT_EQ(after[0] - before[0], 1u);
    EXPECT_EQ(after[1] - before[1], 1u);
    // The control released above held two aliases and six dictionaries, three samples with one
    // nested in each, yet neither counter moved.
    EXPECT_EQ(after[2] - before[2], 0u);
    EXPECT_EQ(after[3] - before[3], 0u);
    EXPECT_EQ(after[4] - before[4], 1u);
    EXPECT_EQ(JTFreeCallCount(kJTFreeCallKinds), 0u);
}

// Stands outside the namespace and has C linkage because the linker looks for exactly this name.
// While the watch is on it only notes the block, and the check gives it back later.
extern "C" void __wrap_free(void* block)
{
    if (g_watch.on) {
        g_watch.freed.push_back(block);
        return;
    }
    __real_free(block);
}
