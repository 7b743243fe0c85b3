#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ExpectThrown.h"
#include "RecordText.h"
#include "XTRM/XTRM_CValues.h"
#include "XTRM/XTRM_ExtensionList.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_Layout.h"
#include "XTRM/XTRM_Matrix.h"
#include "XTRM/XTRM_Media.h"
#include "XTRM/XTRM_MediaSource.h"
#include "XTRM/XTRM_Messages.h"
#include "XTRM/XTRM_PageRange.h"
#include "fixture/ElementRecords.h"
#include "jtlib/JTFree.h"
#include "jtlib/PDFStreamTesting.h"
#include "testsupport/TestSupport.h"

using jtfixture::HeapFloats;
using jtfixture::HeapNames;
using jtfixture::NewRecords;
using jtfixture::SetBytes;
using recordtext::Text;

namespace {

// Bytes of a CIP3 stream: every byte value, zeros among them.
std::string StreamBytes(size_t n, unsigned step)
{
    std::string bytes;
    for (size_t i = 0; i < n; ++i) {
        bytes.push_back(static_cast<char>((i * step) % 251));
    }
    return bytes;
}

// An element dictionary with a stream under the key.
std::function<QPDFObjectHandle(QPDF&)> WithStream(const std::string& dict, const std::string& key,
                                                  const std::string& data)
{
    return [=](QPDF& pdf) {
        QPDFObjectHandle element = QPDFObjectHandle::parse(dict);
        element.replaceKey(key, pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, data)));
        return element;
    };
}

const CValue* Find(const CDict* dict, const char* key)
{
    for (int32_t i = 0; dict != nullptr && i < dict->numElements; ++i) {
        if (std::strcmp(dict->keys[i], key) == 0) {
            return &dict->theValues[i];
        }
    }
    return nullptr;
}

// Pulls a written stream value through its read procedure in pieces of at
// most capacity bytes, as the library does, up to the -1.
std::string Pull(const CStream& stream, int32_t capacity)
{
    std::string bytes;
    std::vector<char> buffer(static_cast<size_t>(capacity));
    for (int guard = 0; guard < 100000; ++guard) {
        int32_t n = stream.read(buffer.data(), capacity, stream.data);
        if (n < 0) {
            return bytes;
        }
        EXPECT_LE(n, capacity);
        bytes.append(buffer.data(), static_cast<size_t>(n));
    }
    ADD_FAILURE() << "the stream never ended";
    return bytes;
}

// A ticket whose element records form one layout: two signatures, each
// with two sheets of two sides, each side with two placed objects, media
// source, media usage, colorant control and finishing steps everywhere
// they may be. Every element carries a key no wrapper registers. Plain
// members are filled from a seed: members the wrappers copy with it, the
// others with 100 times it.
class LayoutTicket {
public:
    LayoutTicket()
    {
        const std::string kept = " /KVR_Unregistered (kept) >>";
        m_layout = m_elements.Add("<< /KVR_ImpositionPlanName (Plan A) /KVR_IsPartialExport true" + kept);
        m_signature = m_elements.Add("<< /KVR_SignatureIndex 3 /HDAG_NumberOfTiles 4" + kept);
        m_sheet = m_elements.Add(
            WithStream("<< /QuvWS /Sheetwise /KVR_SheetIndex 2" + kept, "/HDAG_CIP3SheetData", sheetData));
        m_surface = m_elements.Add(WithStream("<< /KVR_PlateIds [(P1) (P2)] /KVR_SeparationInfoArray "
                                              "[<< /KVR_ColorName /Cyan /Extra 1 >>]" +
                                                  kept,
                                              "/HDAG_CIP3SurfaceData", surfaceData));
        m_placed = m_elements.Add("<< /KVR_PageName (p1) /KVR_PageMediaBox [0.5 0.5 612.5 792.5] "
                                  "/KVR_PoExtraGeometry [<< /KVR_POEG_RunListPageNum 2 /Extra 7 >> "
                                  "<< /KVR_POEG_ClipQuad [1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5] >>] "
                                  "/KVR_PlacedObjectExtras << /Type /KVR_PlacedObjectExtras /KVR_LayerNumber 2 "
                                  "/Extra 1 >>" +
                                  kept);
        m_media = m_elements.Add(
            "<< /KVR_DCS << /KVR_DCSFormat (x) /Extra 1 >> /KVR_OstraProofConfiguration << /KVR_OstraServer (s) "
            ">> /KVR_OutputFormat (BRESKA_TIFF) /KVR_OutputType (FINALOUTPUT) /KVR_TIFFCompression (LZW) "
            "/KVR_EPSEncoding (ASCII85) /KVR_OutputDestination (//server/share/out) /KVR_MediaThickness 0.25" +
            kept);
        m_source = m_elements.Add("<<" + kept);
        m_usage = m_elements.Add("<< /KVR_Punches (P) /KVR_PunchesArray [(a) (b)]" + kept);
        m_colorantControl = m_elements.Add("<< /KVR_CCombine /Yes" + kept);
        m_finishing = m_elements.Add("<<" + kept);
        m_elements.Open();
    }

    t_JTLayout* Layout(int32_t seed) const
    {
        auto* r = NewRecords<t_JTLayout>(1);
        r->colorantControl = ColorantControl(seed);
        r->reserved1[0] = r->reserved1[1] = seed;
        r->finishing = NewRecords<t_JTFinishing>(1);
        Finishing(*r->finishing, seed);
        r->reserved2[0] = r->reserved2[1] = 100 * seed;
        r->signatures = NewRecords<t_JTSignature>(2);
        r->signatureCount = 2;
        Signature(r->signatures[0], seed);
        Signature(r->signatures[1], seed + 1);
        SetBytes(r->string1, r->string1Length, "layout string " + std::to_string(seed));
        r->reserved3[0] = 100 * seed;
        r->extension = m_elements.Extension(m_layout);
        return r;
    }

    void Signature(t_JTSignature& r, int32_t seed) const
    {
        r.colorantControl = ColorantControl(seed);
        r.reserved1[0] = seed;
        r.finishing = NewRecords<t_JTFinishing>(2);
        r.finishingCount = 2;
        Finishing(r.finishing[0], seed);
        Finishing(r.finishing[1], seed + 1);
        r.mediaSource = MediaSource(seed);
        r.mediaUsage = MediaUsage(seed);
        r.reserved2 = 100 * seed;
        SetBytes(r.string1, r.string1Length, "signature string");
        r.sheets = NewRecords<t_JTSheet>(2);
        r.sheetCount = 2;
        Sheet(r.sheets[0], seed);
        Sheet(r.sheets[1], seed + 1);
        r.extension = m_elements.Extension(m_signature);
    }

    void Sheet(t_JTSheet& r, int32_t seed) const
    {
        r.block = NewRecords<t_JTOpaque8>(1);
        r.block->word[0] = seed;
        r.reserved1 = seed;
        r.back = Surface(seed);
        r.colorantControl = ColorantControl(seed);
        r.reserved2[0] = r.reserved2[1] = seed;
        r.reserved2[2] = r.reserved2[3] = 100 * seed;
        r.front = Surface(seed + 1);
        r.reserved3 = 100 * seed;
        r.mediaSource = MediaSource(seed);
        r.mediaUsage = MediaUsage(seed);
        r.reserved4 = 100 * seed;
        r.extension = m_elements.Extension(m_sheet);
    }

    t_JTSurface* Surface(int32_t seed) const
    {
        auto* r = NewRecords<t_JTSurface>(1);
        r->colorantControl = ColorantControl(seed);
        r->placedObjects = NewRecords<t_JTPlacedObject>(2);
        r->placedObjectCount = 2;
        PlacedObject(r->placedObjects[0], seed);
        PlacedObject(r->placedObjects[1], seed + 1);
        r->reserved[0] = 100 * seed;
        r->extension = m_elements.Extension(m_surface);
        return r;
    }

    void PlacedObject(t_JTPlacedObject& r, int32_t seed) const
    {
        float s = static_cast<float>(seed);
        r.ctm = HeapFloats({1, 0, 0, 1, s, -s});
        r.reserved1[0] = 100 * seed;
        r.block = NewRecords<t_JTOpaque16>(1);
        r.block->word[3] = seed;
        r.reserved2[5] = seed;
        ClipPaths(r, {{1, 2, 3, 4, 5, 6, 7, s}, {9, s}, {1, 1, 2, 2, 3, s}});
        r.reserved3[0] = 100 * seed;
        r.extension = m_elements.Extension(m_placed);
    }

    static void ClipPaths(t_JTPlacedObject& r, const std::vector<std::vector<float>>& paths)
    {
        r.sourceClipPathCnt = static_cast<int32_t>(paths.size());
        r.sourceClipPath = NewRecords<float*>(paths.size());
        r.sourceClipPathArrayCnts = NewRecords<int32_t>(paths.size());
        for (size_t i = 0; i < paths.size(); ++i) {
            r.sourceClipPathArrayCnts[i] = static_cast<int32_t>(paths[i].size());
            r.sourceClipPath[i] = NewRecords<float>(paths[i].size());
            std::memcpy(r.sourceClipPath[i], paths[i].data(), paths[i].size() * sizeof(float));
        }
    }

    t_JTMediaSource* MediaSource(int32_t seed) const
    {
        auto* r = NewRecords<t_JTMediaSource>(1);
        SetBytes(r->mediaClass, r->mediaClassLength, "Roll");
        r->reserved1[2] = seed;
        r->medium = NewRecords<t_JTMedia>(1);
        SetBytes(r->medium->category, r->medium->categoryLength, "Plate");
        SetBytes(r->medium->color, r->medium->colorLength, "Blue");
        r->medium->block = NewRecords<t_JTOpaque16>(1);
        r->medium->block->word[0] = seed;
        r->medium->reserved[1] = seed;
        r->medium->extension = m_elements.Extension(m_media);
        r->reserved2[1] = seed;
        r->extension = m_elements.Extension(m_source);
        return r;
    }

    t_JTMediaUsage* MediaUsage(int32_t seed) const
    {
        auto* r = NewRecords<t_JTMediaUsage>(1);
        r->reserved[2] = seed;
        r->extension = m_elements.Extension(m_usage);
        return r;
    }

    t_JTColorantControl* ColorantControl(int32_t seed) const
    {
        auto* r = NewRecords<t_JTColorantControl>(1);
        r->colorantOrder = HeapNames({"Cyan", "Black"}, r->colorantOrderCount);
        r->reserved[0] = seed;
        r->extension = m_elements.Extension(m_colorantControl);
        return r;
    }

    void Finishing(t_JTFinishing& r, int32_t seed) const
    {
        r.reserved[1] = seed;
        r.extension = m_elements.Extension(m_finishing);
    }

    const std::string sheetData = StreamBytes(10000, 7);
    const std::string surfaceData = StreamBytes(5000, 13);

private:
    jtfixture::ElementRecords m_elements;
    int m_layout, m_signature, m_sheet, m_surface, m_placed, m_media, m_source, m_usage, m_colorantControl, m_finishing;
};

// A signature read from the record while the record had no media usage.
XTRM_Signature WithoutMediaUsage(t_JTSignature* record)
{
    t_JTMediaUsage* usage = record->mediaUsage;
    record->mediaUsage = nullptr;
    XTRM_Signature signature(record);
    record->mediaUsage = usage;
    return signature;
}

// What the signature writes into a zero-filled record.
std::string Written(const XTRM_Signature& signature)
{
    t_JTSignature* out = NewRecords<t_JTSignature>(1);
    signature.WriteTo(out);
    std::string text = Text(*out);
    JTFreeSignatureParts(out);
    std::free(out);
    return text;
}

const CStream& WrittenStream(const JTExtension& extension, const char* key)
{
    const CValue* value = Find(extension.otherData, key);
    EXPECT_NE(value, nullptr) << key;
    EXPECT_EQ(value->type, kPDFStream) << key;
    return *value->value.stream;
}

}  // namespace

TEST(XTRM_ImpositionWrappers, ALayoutTreeIsWrittenBackFromACopyAsItWasRead)
{
    LayoutTicket ticket;
    t_JTLayout* source = ticket.Layout(1);
    const std::string expected = Text(*source);
    // What the text compares, at every level of the tree.
    for (const char* part :
         {"KVR_Unregistered: string kept", "KVR_OutputFormat: string BRESKA_TIFF",
          "clip [(1 2 3 4 5 6 7 2) (9 2) (1 1 2 2 3 2)]#3", "ctm (1 0 0 1 3 -3)", "HDAG_CIP3SheetData: stream",
          "Extra: int 7", "kept 'signature string'", "class 'Roll'", "category 'Plate'"}) {
        EXPECT_NE(expected.find(part), std::string::npos) << part;
    }

    std::unique_ptr<XTRM_Layout> copy;
    {
        XTRM_Layout read(source);
        JTFreeLayout(source, 1);
        copy = std::make_unique<XTRM_Layout>(read);
    }
    XTRM_Signature* signature = copy->GetSignature(0);
    ASSERT_NE(signature, nullptr);
    ASSERT_TRUE(signature->HasSignatureIndex());
    EXPECT_EQ(signature->GetSignatureIndex(), 3);
    XTRM_Sheet* sheet = signature->GetSheet(1);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->GetWorkStyle(), RWCString("Sheetwise"));
    EXPECT_EQ(sheet->GetCIP3SheetData(), ticket.sheetData);
    EXPECT_EQ(sheet->GetSurface(0)->GetCIP3SurfaceData(), ticket.surfaceData);
    XTRM_Media* media = signature->GetMediaSource()->GetMedia();
    EXPECT_EQ(media->GetOutputFormat(), 9);
    EXPECT_EQ(media->GetOutputDestination(), RWWString(L"\\\\server\\share\\out"));
    EXPECT_EQ(media->GetCategory(), RWWString(L"Plate"));

    // Written over a tree of the same shape whose members all differ.
    t_JTLayout* dest = ticket.Layout(2);
    copy->WriteTo(dest);
    EXPECT_EQ(Text(*dest), expected);

    // Members the wrappers leave alone keep the destination's values.
    EXPECT_EQ(dest->reserved2[0], 200);
    EXPECT_EQ(dest->reserved3[0], 200);
    const t_JTSignature& writtenSignature = dest->signatures[0];
    EXPECT_EQ(writtenSignature.reserved2, 200);
    const t_JTSheet& writtenSheet = writtenSignature.sheets[1];
    EXPECT_EQ(writtenSheet.reserved2[2], 300);
    EXPECT_EQ(writtenSheet.reserved3, 300);
    EXPECT_EQ(writtenSheet.reserved4, 300);
    EXPECT_EQ(writtenSheet.front->reserved[0], 400);
    EXPECT_EQ(writtenSheet.front->placedObjects[1].reserved1[0], 500);
    EXPECT_EQ(writtenSheet.front->placedObjects[1].reserved3[0], 500);

    // The CIP3 data travels whole.
    EXPECT_EQ(Pull(WrittenStream(writtenSheet.extension, "HDAG_CIP3SheetData"), 4096), ticket.sheetData);
    EXPECT_EQ(Pull(WrittenStream(writtenSheet.back->extension, "HDAG_CIP3SurfaceData"), 4096), ticket.surfaceData);
    JTFreeLayout(dest, 1);
}

TEST(XTRM_ImpositionWrappers, ArraysAndSubRecordsAreReleasedWithTheLibraryCalls)
{
    LayoutTicket ticket;

    // Two signatures over three records: the third is emptied once.
    t_JTLayout* layout = ticket.Layout(1);
    XTRM_Layout twoSignatures(layout);
    t_JTSignature* three = NewRecords<t_JTSignature>(3);
    ticket.Signature(three[0], 5);
    ticket.Signature(three[1], 5);
    ticket.Signature(three[2], 5);
    JTFreeSignatureParts(&layout->signatures[0]);
    JTFreeSignatureParts(&layout->signatures[1]);
    std::free(layout->signatures);
    layout->signatures = three;
    layout->signatureCount = 3;
    uint64_t before = JTFreeCallCount(kJTFreeSignatureParts);
    twoSignatures.WriteTo(layout);
    EXPECT_EQ(JTFreeCallCount(kJTFreeSignatureParts) - before, 1u);
    EXPECT_EQ(layout->signatureCount, 2);
    JTFreeLayout(layout, 1);

    // Three placed objects over five: records 3 and 4 are emptied.
    t_JTSurface* surface = ticket.Surface(1);
    XTRM_Surface threeObjects(surface);
    threeObjects.AddPlacedObject(*threeObjects.GetPlacedObject(0));
    t_JTPlacedObject* five = NewRecords<t_JTPlacedObject>(5);
    for (int i = 0; i < 5; ++i) {
        ticket.PlacedObject(five[i], 7);
    }
    JTFreePlacedObjectParts(&surface->placedObjects[0]);
    JTFreePlacedObjectParts(&surface->placedObjects[1]);
    std::free(surface->placedObjects);
    surface->placedObjects = five;
    surface->placedObjectCount = 5;
    before = JTFreeCallCount(kJTFreePlacedObjectParts);
    threeObjects.WriteTo(surface);
    EXPECT_EQ(JTFreeCallCount(kJTFreePlacedObjectParts) - before, 2u);
    EXPECT_EQ(surface->placedObjectCount, 3);
    JTFreeSurface(surface, 1);

    // A sheet without side 0 frees the record's with JTFreeSurface.
    t_JTSheet* sheetRecord = NewRecords<t_JTSheet>(1);
    ticket.Sheet(*sheetRecord, 1);
    t_JTSurface* front = sheetRecord->front;
    sheetRecord->front = nullptr;
    XTRM_Sheet backOnly(sheetRecord);
    EXPECT_FALSE(backOnly.HasSurface(0));
    EXPECT_TRUE(backOnly.HasSurface(1));
    EXPECT_FALSE(backOnly.HasSurface(2));
    sheetRecord->front = front;
    before = JTFreeCallCount(kJTFreeSurface);
    backOnly.WriteTo(sheetRecord);
    EXPECT_EQ(JTFreeCallCount(kJTFreeSurface) - before, 1u);
    EXPECT_EQ(sheetRecord->front, nullptr);
    EXPECT_NE(sheetRecord->back, nullptr);
    JTFreeSheetParts(sheetRecord);
    std::free(sheetRecord);

    // A signature copied from one without media usage frees the record's.
    t_JTSignature* signatureRecord = NewRecords<t_JTSignature>(1);
    ticket.Signature(*signatureRecord, 1);
    XTRM_Signature withoutUsage = WithoutMediaUsage(signatureRecord);
    before = JTFreeCallCount(kJTFreeMediaUsage);
    XTRM_Signature(withoutUsage).WriteTo(signatureRecord);
    EXPECT_EQ(JTFreeCallCount(kJTFreeMediaUsage) - before, 1u);
    EXPECT_EQ(signatureRecord->mediaUsage, nullptr);
    JTFreeSignatureParts(signatureRecord);
    std::free(signatureRecord);
}

TEST(XTRM_ImpositionWrappers, CopiesAndAssignmentsOwnTheirSubWrappersAndKeys)
{
    LayoutTicket ticket;
    t_JTSignature* record = NewRecords<t_JTSignature>(1);
    ticket.Signature(*record, 1);
    XTRM_Signature withoutUsage = WithoutMediaUsage(record);
    XTRM_Signature original(record);
    const std::string written = Written(original);
    auto tiles = [](XTRM_Signature& s) -> XTRM_ExtensionInt& {
        return s.GetEntry<XTRM_ExtensionInt>("HDAG_NumberOfTiles");
    };

    // A copy holds sub-wrappers, sides and keys of its own.
    XTRM_Signature copy(original);
    ASSERT_TRUE(copy.HasMediaSource());
    EXPECT_NE(copy.GetMediaSource(), original.GetMediaSource());
    copy.GetMediaSource()->SetClass(L"Sheet");
    copy.GetSheet(0)->GetSurface(0)->SetCIP3SurfaceData("changed");
    tiles(copy).SetValue(9);
    EXPECT_EQ(original.GetMediaSource()->GetClass(), RWWString(L"Roll"));
    EXPECT_EQ(original.GetSheet(0)->GetSurface(0)->GetCIP3SurfaceData(), ticket.surfaceData);
    EXPECT_EQ(tiles(original).GetValue(), 4);

    // An assignment takes the other's state into the sub-wrappers the
    // target holds (they stay where they are) and drops those the other
    // lacks, which the next write releases from the record.
    XTRM_MediaSource* held = copy.GetMediaSource();
    copy = withoutUsage;
    EXPECT_EQ(copy.GetMediaSource(), held);
    EXPECT_EQ(held->GetClass(), RWWString(L"Roll"));
    EXPECT_FALSE(copy.HasMediaUsage());
    EXPECT_EQ(tiles(copy).GetValue(), 4);
    uint64_t before = JTFreeCallCount(kJTFreeMediaUsage);
    copy.WriteTo(record);
    EXPECT_EQ(JTFreeCallCount(kJTFreeMediaUsage) - before, 1u);
    EXPECT_EQ(record->mediaUsage, nullptr);

    // One the target lacks is copied in; assigning a wrapper to itself
    // changes nothing.
    copy = original;
    XTRM_Signature& same = copy;
    copy = same;
    ASSERT_TRUE(copy.HasMediaUsage());
    EXPECT_NE(copy.GetMediaUsage(), original.GetMediaUsage());
    EXPECT_EQ(Written(copy), written);
    JTFreeSignatureParts(record);
    std::free(record);
}

TEST(XTRM_ImpositionWrappers, EverySetterAdderAndClearerMakesAWrapperWithoutDataWrite)
{
    testsupport::DiagFailureRecorder reports;  // the null records are reported
    LayoutTicket ticket;
    t_JTMediaUsage* usageRecord = ticket.MediaUsage(1);
    XTRM_MediaUsage usage(usageRecord);
    JTFreeMediaUsage(usageRecord, 1);
    struct Case {
        const char* what;
        std::function<void(XTRM_Signature&)> change;
    };
    const Case cases[] = {
        {"setter", [](XTRM_Signature& s) { s.SetSignatureIndex(7); }},
        {"sub-wrapper setter", [&](XTRM_Signature& s) { s.SetMediaUsage(usage); }},
        {"adder", [](XTRM_Signature& s) { s.AddFinishingStep(XTRM_Finishing()); }},
        {"clearer", [](XTRM_Signature& s) { s.ClearSheets(); }},
    };
    for (const Case& c : cases) {
        t_JTSignature* record = NewRecords<t_JTSignature>(1);
        ticket.Signature(*record, 1);
        const std::string before = Text(*record);
        XTRM_Signature signature(nullptr);
        signature.WriteTo(record);
        EXPECT_EQ(Text(*record), before) << c.what;
        c.change(signature);
        signature.WriteTo(record);
        EXPECT_NE(Text(*record), before) << c.what;
        JTFreeSignatureParts(record);
        std::free(record);
    }
}

TEST(XTRM_ImpositionWrappers, ASheetSideOtherThanZeroOrOneEndsTheProcess)
{
    LayoutTicket ticket;
    t_JTSheet* record = NewRecords<t_JTSheet>(1);
    ticket.Sheet(*record, 1);
    XTRM_Sheet sheet(record);
    EXPECT_DEATH(sheet.GetSurface(2), "Unexpected surface enum = 2");
    JTFreeSheetParts(record);
    std::free(record);
}

TEST(XTRM_ImpositionWrappers, CIP3StreamsReadWholeInShortReadsAndServeTheSameBytesTwice)
{
    const std::string data = StreamBytes(10000, 7);
    ASSERT_NE(data.find('\0'), std::string::npos);
    jtfixture::ElementRecords elements;
    int full = elements.Add(WithStream("<< >>", "/HDAG_CIP3SurfaceData", data));
    int empty = elements.Add(WithStream("<< >>", "/HDAG_CIP3SurfaceData", ""));
    elements.Open();

    t_JTSurface* record = NewRecords<t_JTSurface>(1);
    record->extension = elements.Extension(full);
    PDFLimitStreamReads(1000);
    XTRM_Surface surface(record);
    PDFLimitStreamReads(0);
    EXPECT_EQ(surface.GetCIP3SurfaceData(), data);

    surface.WriteTo(record);
    const CStream& written = WrittenStream(record->extension, "HDAG_CIP3SurfaceData");
    EXPECT_EQ(Pull(written, 333), data);
    EXPECT_EQ(Pull(written, 4096), data);  // pulled again: the bytes stay the value's
    // Written twice (a ticket saved twice): the second value is whole too.
    surface.WriteTo(record);
    EXPECT_EQ(Pull(WrittenStream(record->extension, "HDAG_CIP3SurfaceData"), 4096), data);
    JTFreeSurface(record, 1);

    // An empty stream reads as no data, is not written, and its key stays.
    t_JTSurface* emptyRecord = NewRecords<t_JTSurface>(1);
    emptyRecord->extension = elements.Extension(empty);
    XTRM_Surface emptySurface(emptyRecord);
    EXPECT_TRUE(emptySurface.GetCIP3SurfaceData().empty());
    emptySurface.WriteTo(emptyRecord);
    const CStream& kept = WrittenStream(emptyRecord->extension, "HDAG_CIP3SurfaceData");
    EXPECT_EQ(Pull(kept, 64), "");
    JTFreeSurface(emptyRecord, 1);
}

TEST(XTRM_ImpositionWrappers, MediaSettingsReadAndWriteThroughTheirTables)
{
    jtfixture::ElementRecords elements;
    int older = elements.Add("<< /KVR_OutputFormat (VUZ_TIFF) /KVR_OutputDestination (//server/share/out) >>");
    int lower = elements.Add("<< /KVR_OutputFormat (tiff) /KVR_MediaThickness 0.5 >>");
    int badCompression = elements.Add("<< /KVR_TIFFCompression (Packbits) >>");
    elements.Open();
    auto media = [&](int element) {
        t_JTMedia* r = NewRecords<t_JTMedia>(1);
        r->extension = elements.Extension(element);
        return r;
    };

    t_JTMedia* record = media(older);
    XTRM_Media vuz(record);
    EXPECT_EQ(vuz.GetOutputFormat(), 9);
    EXPECT_EQ(vuz.GetOutputDestination(), RWWString(L"\\\\server\\share\\out"));
    vuz.WriteTo(record);
    EXPECT_EQ(recordtext::Ext(record->extension),
              "ext{KVR_OutputDestination: string //server/share/out, KVR_OutputFormat: string BRESKA_TIFF}");
    JTFreeMedia(record, 1);

    // An unlisted format reads as absent; the key stays as the ticket had
    // it, and setting only the output type adds only that key.
    record = media(lower);
    XTRM_Media unlisted(record);
    EXPECT_FALSE(unlisted.HasOutputFormat());
    unlisted.SetOutputType(2);
    unlisted.WriteTo(record);
    EXPECT_EQ(recordtext::Ext(record->extension),
              "ext{KVR_MediaThickness: float 0.5, KVR_OutputFormat: string tiff, KVR_OutputType: string "
              "IMPOSEDPROOF}");

    // A format outside the table fails the write before the record changes.
    unlisted.SetOutputFormat(24);
    const std::string before = recordtext::Ext(record->extension);
    COMN_Exception invalid = Thrown([&] { unlisted.WriteTo(record); });
    EXPECT_EQ(invalid.GetCode(), XTRM_MSG_INVALID_OUTPUT_FORMAT);
    EXPECT_EQ(std::wstring(invalid.GetText()), L"An invalid value, 24, has been specified as OutputFormat.");
    EXPECT_EQ(recordtext::Ext(record->extension), before);
    JTFreeMedia(record, 1);

    record = media(badCompression);
    EXPECT_EQ(Thrown([&] { XTRM_Media failing(record); }).GetCode(), XTRM_MSG_INVALID_TIFF_COMPRESSION_TEXT);
    JTFreeMedia(record, 1);

    // A little-endian UTF-16 category.
    record = NewRecords<t_JTMedia>(1);
    SetBytes(record->category, record->categoryLength, std::string("\xFF\xFE\x41\x00", 4));
    EXPECT_EQ(XTRM_Media(record).GetCategory(), RWWString(L"A"));
    JTFreeMedia(record, 1);
}

TEST(XTRM_ImpositionWrappers, APageRangeWithoutAFileIndexWarnsAndGoesOn)
{
    LayoutTicket ticket;
    t_JTPageRange* record = NewRecords<t_JTPageRange>(1);
    record->jTFile = 4;
    record->rendering = NewRecords<t_JTRendering>(1);
    record->block2 = NewRecords<t_JTOpaque8>(1);
    record->block2->word[1] = 9;
    record->reserved6[0] = 77;
    const char kWarning[] = "Copying a PageRange structure that doesn't have a jTFile field defined.";
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find(kWarning); at != std::string::npos; at = text.find(kWarning, at + 1)) {
            ++n;
        }
        return n;
    };

    testing::internal::CaptureStderr();
    XTRM_PageRange pageRange(record);
    EXPECT_EQ(count(testing::internal::GetCapturedStderr()), 1u);
    {
        testsupport::DiagFailureRecorder reports;
        EXPECT_EQ(pageRange.GetJTFile(), 4);
        ASSERT_EQ(reports.Reports().size(), 1u);
        EXPECT_NE(reports.Reports()[0].expression.find(L"this->jTFileKnown == 1"), std::wstring::npos);
    }

    // Without rendering: the record's is released and nulled; the fields
    // the wrapper leaves alone stay.
    XTRM_PageRange withoutRendering(pageRange);
    withoutRendering = XTRM_PageRange(record);
    t_JTPageRange* bare = NewRecords<t_JTPageRange>(1);
    XTRM_PageRange noRendering(bare);
    withoutRendering = noRendering;
    EXPECT_FALSE(withoutRendering.HasRendering());
    uint64_t before = JTFreeCallCount(kJTFreeRendering);
    testing::internal::CaptureStderr();
    withoutRendering.WriteTo(record);
    EXPECT_EQ(count(testing::internal::GetCapturedStderr()), 1u);
    EXPECT_EQ(JTFreeCallCount(kJTFreeRendering) - before, 1u);
    EXPECT_EQ(record->rendering, nullptr);
    EXPECT_EQ(record->block2, nullptr);
    EXPECT_EQ(record->reserved6[0], 77);
    JTFreePageRangeParts(record);
    std::free(record);
    JTFreePageRangeParts(bare);
    std::free(bare);
}

TEST(XTRM_ImpositionWrappers, PlacedObjectMatricesAndClipPaths)
{
    LayoutTicket ticket;
    t_JTPlacedObject* record = NewRecords<t_JTPlacedObject>(1);
    ticket.PlacedObject(*record, 1);

    // A source without CTM and without clip paths leaves none.
    t_JTPlacedObject* bare = NewRecords<t_JTPlacedObject>(1);
    XTRM_PlacedObject empty(bare);
    EXPECT_EQ(empty.GetCTM(), nullptr);
    empty.WriteTo(record);
    EXPECT_EQ(record->ctm, nullptr);
    EXPECT_EQ(record->sourceClipPath, nullptr);
    EXPECT_EQ(record->sourceClipPathArrayCnts, nullptr);
    EXPECT_EQ(record->sourceClipPathCnt, 0);
    EXPECT_EQ(record->reserved1[0], 100);  // left alone

    // The media box's lower-left corner translates the matrix (the
    // translation applied first, so it is scaled too) unless it rounds to
    // (0, 0).
    struct Case {
        float x, y;
        float tx, ty;
    };
    for (const Case& c : {Case{10.4F, 20.6F, 20.8F, 41.2F}, Case{0.3F, -0.2F, 0, 0}}) {
        XTRM_PlacedObject placed(bare);
        auto& box = placed.GetEntry<XTRM_ExtensionRect>("KVR_PageMediaBox");
        box.SetElement(0) = c.x;
        box.SetElement(1) = c.y;
        box.SetElement(2) = 600;
        box.SetElement(3) = 800;
        placed.SetCTM(XTRM_Matrix(2, 0, 0, 2, 0, 0));
        placed.WriteTo(record);
        ASSERT_NE(record->ctm, nullptr);
        EXPECT_FLOAT_EQ(record->ctm[0], 2);
        EXPECT_FLOAT_EQ(record->ctm[4], c.tx) << c.x;
        EXPECT_FLOAT_EQ(record->ctm[5], c.ty) << c.y;
    }
    JTFreePlacedObjectParts(record);
    std::free(record);
    JTFreePlacedObjectParts(bare);
    std::free(bare);
}
