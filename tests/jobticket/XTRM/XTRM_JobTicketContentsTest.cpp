/*
 * Builds job ticket contents records on the heap, reads them into XTRM_JobTicketContents, writes
 * them back and checks what came through. PDF dictionaries are added to an ElementRecords, which
 * is then opened, and only after that are they handed out as the extension of a record. Settings
 * and Members flatten a contents into one string, so that two contents can be compared whole after
 * a round trip. The remaining tests cover rejected values, copies, surplus elements and the
 * registered keys with their defaults. Every record made here is released through FreeContents,
 * whether the test calls it or the KitchenSink destructor does.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "CValueText.h"
#include "FileRecordText.h"
#include "PdfOfCValue.h"
#include "XTRM/XTRM_ExtensionList.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_JobTicketContents.h"
#include "fixture/ElementRecords.h"
#include "jtlib/JTFree.h"
#include "testsupport/TestSupport.h"

using jtfixture::HeapName;
using jtfixture::HeapNames;
using jtfixture::NewRecords;
using jtfixture::SetBytes;

namespace {

// Every setting, default screen and kind of registered key a contents
// reads, with keys it does not know.
const char kKitchenSink[] =
    "<< /KVR_DefaultScreenAngle << /Cyan 15.5 /Black 45 >> /KVR_DefaultScreenFrequency << /Cyan 150 >> "
    "/KVR_DefaultScreenSpotFunction << /Cyan (Round) /Black (Ellipse) >> "
    "/KVR_MediaNonPrintableMargin [1 2 3.5 4] /KVR_MediaOffset [5 6] /KVR_OrientToFit /CounterClockwise "
    "/KVR_ExtraOrientation 90 /KVR_TiffOrientation 270 /KVR_ReduceToFit false /KVR_TiffCropToFit true "
    "/KVR_Center true /KVR_TiffMirrorPrint [false true] /KVR_TiffOffset [7 8] /KVR_TiffCrop [9 10 11 12] "
    "/KVR_ImpositionOffset [13 14] /KVR_CropPage true "
    "/KVR_ImpositionType /Custom /KVR_DownSamplingRatio 4 /KVR_ImpositionSpacing [/Left /Right] "
    "/KVR_CIP3 << /KVR_Unlisted 1 >> /KVR_ColorTable << /Cyan << /ND 0.25 >> >> "
    "/KVR_Unknown (kept) /ZZ_Other [1 2] >>";

// Hangs the record in a ticket of its own with a count of one, so that a single library call
// releases the contents along with everything attached to it. The record must come from
// NewRecords, and the caller may not touch it afterwards.
void FreeContents(t_JTJobTicketContents* record)
{
    auto* ticket = NewRecords<t_JTJobTicket>(1);
    ticket->contents = record;
    ticket->contentsCount = 1;
    JTFreeJobTicket(ticket, 1);
}

// The archive id and the value 7 reappear in the text made by Members. The selected file id is not
// printed there, so a change to it would not show in that comparison.
XTRM_Archiver SampleArchiver()
{
    XTRM_Archiver archiver;
    archiver.SetArchiveId(COMN_Guid("00112233-4455-6677-8899-aabbccddeeff"));
    archiver.SetArchiveValue(7);
    archiver.AddSelectedFileId(COMN_Guid("ffeeddcc-bbaa-9988-7766-554433221100"));
    return archiver;
}

// The contents' extension dictionary: the text, and the archive data as a
// stream when an archiver is given.
std::function<QPDFObjectHandle(QPDF&)> ContentsDict(const std::string& text, const XTRM_Archiver* archiver)
{
    // The text is captured by value but the archiver only by pointer, so the archiver has to stay
    // alive until the lambda has run. KitchenSink meets this by adding and opening within its
    // constructor, while its argument is still valid.
    return [text, archiver](QPDF& pdf) {
        QPDFObjectHandle dict = QPDFObjectHandle::parse(text);
        if (archiver != nullptr) {
            JTExtension written{};
            archiver->WriteToExtension(&written);
            // PdfOf reads the value inside the temporary extension, so the release has to come
            // after this statement.
            dict.replaceKey("/KVR_ArchiverData",
                            PdfOf(pdf, *jtfixture::FindValue(written.otherData, "KVR_ArchiverData")));
            XTRM_ReleaseExtension(written);
        }
        return dict;
    };
}

// A document record of one file named by a simple specification.
void OneFileDocument(t_JTDocument& document, const char* name)
{
    document.files = NewRecords<t_JTJTFile>(1);
    document.fileCount = 1;
    document.files[0].file = NewRecords<t_JTFileHolder>(1);
    SetBytes(document.files[0].file->spec.spec, document.files[0].file->spec.specLength, name);
}

// A record with every element kind; each element and the contents have
// their own dictionary with a key of their own.
struct KitchenSink {
    // The destructor body frees the record first, and members are destroyed after it, so elements
    // is still there while the record is being released.
    jtfixture::ElementRecords elements;
    t_JTJobTicketContents* record = NewRecords<t_JTJobTicketContents>(1);

    explicit KitchenSink(const XTRM_Archiver& archiver)
    {
        // Add returns an index that Extension takes once Open has been called. All dictionaries
        // therefore have to be added before Open, and the record can get its extensions only after
        // it.
        int contents = elements.Add(ContentsDict(kKitchenSink, &archiver));
        int element = elements.Add("<< /KVR_ElementKey 1 >>");
        elements.Open();
        t_JTJobTicketContents& r = *record;
        r.extension = elements.Extension(contents);
        r.documents = NewRecords<t_JTDocument>(1);
        r.documentCount = 1;
        OneFileDocument(r.documents[0], "/C/jobs/doc.pdf");
        r.markDocuments = NewRecords<t_JTDocument>(1);
        r.markDocumentCount = 1;
        OneFileDocument(r.markDocuments[0], "/C/jobs/marks.pdf");
        r.layout = NewRecords<t_JTLayout>(1);
        r.layout->extension = elements.Extension(element);
        r.fontPolicy = NewRecords<t_JTFontPolicy>(1);
        // A marker value with no counterpart among the settings. The round trip test looks for 24
        // in the same slot to see that the reserved words are carried over.
        r.fontPolicy->reserved[1] = 24;
        r.mediaSource = NewRecords<t_JTMediaSource>(1);
        r.mediaUsage = NewRecords<t_JTMediaUsage>(1);
        r.rendering = NewRecords<t_JTRendering>(1);
        r.colorantControl = NewRecords<t_JTColorantControl>(1);
        // HeapNames returns the array and stores its length through the second argument, so the
        // count always agrees with the list given.
        r.colorantControl->colorantOrder = HeapNames({"Cyan", "Black"}, r.colorantControl->colorantOrderCount);
        r.trapping = NewRecords<t_JTTrapping>(1);
        r.finishing = NewRecords<t_JTFinishing>(1);
        r.trapRegions = NewRecords<t_JTTrapRegions>(1);
        r.trapRegionCount = 1;
        r.trapRegions[0].trappingParams = HeapName("Zeta");
        // The parameters and their names are parallel arrays: entry 0 is Zeta with halftone name
        // Z, entry 1 is Alpha with A. They are deliberately out of alphabetical order, so that the
        // sorted result of a write can be told from a plain copy.
        r.trappingParams = NewRecords<t_JTTrappingParams>(2);
        r.trappingParamsNames = HeapNames({"Zeta", "Alpha"}, r.trappingParamsCount);
        SetBytes(r.trappingParams[0].halftoneName, r.trappingParams[0].halftoneNameLength, "Z");
        SetBytes(r.trappingParams[1].halftoneName, r.trappingParams[1].halftoneNameLength, "A");
        SetBytes(r.jobName, r.jobNameLength, "Job 42");
        // From here on the fields have values that differ from one another, so that a field which
        // is dropped or swapped on the way through the contents is noticed when the written record
        // is checked.
        SetBytes(r.string2, r.string2Length, "carried");
        r.record84 = NewRecords<t_JTOpaque84>(1);
        r.record84->word[12] = 48;
        r.record84->word[13] = 52;
        r.value1 = 72;
        r.value2 = 180;
        r.value3 = 184;
    }
    ~KitchenSink() { FreeContents(record); }
};

// Turns the typed settings into one line of text in a fixed order. std::to_string prints flags as
// 0 or 1 and floating point numbers with six decimals, so a margin of 3.5 appears as 3.500000. The
// screen maps are listed in their own key order, which puts Black before Cyan whatever the order
// in the dictionary.
std::string Settings(const XTRM_JobTicketContents& c)
{
    auto point = [](const Point& p) { return "(" + std::to_string(p.x) + " " + std::to_string(p.y) + ")"; };
    auto rect = [&](const Rect& r) { return point(r.first) + point(r.second); };
    bool x = false, y = false, w = false, h = false;
    // Centre and mirror come back as pairs through output pointers, so both must be fetched before
    // the text is put together.
    c.GetCenter(&x, &y);
    c.GetTiffMirrorPrint(&w, &h);
    std::string text = rect(c.GetMediaNonPrintableMargin()) + point(c.GetMediaOffset()) + " orient " +
                       std::to_string(c.GetOrientToFit()) + " " + std::to_string(c.GetExtraOrientation()) + " " +
                       std::to_string(c.GetTiffOrientation()) + " fit " + std::to_string(c.GetReduceToFit()) +
                       std::to_string(c.GetTiffCropToFit()) + " center " + std::to_string(x) + std::to_string(y) +
                       " mirror " + std::to_string(w) + std::to_string(h) + point(c.GetTiffOffset()) +
                       rect(c.GetTiffCrop()) + point(c.GetImpositionOffset()) + " crop " +
                       std::to_string(c.GetCropPage());
    for (const auto& [name, value] : c.GetDefaultScreenAngles()) {
        text += " angle " + std::string(name.data()) + "=" + std::to_string(value);
    }
    for (const auto& [name, value] : c.GetDefaultScreenFrequencies()) {
        text += " frequency " + std::string(name.data()) + "=" + std::to_string(value);
    }
    for (const auto& [name, value] : c.GetDefaultSpotFunctions()) {
        text += " spot " + std::string(name.data()) + "=" + value.data();
    }
    return text;
}

// What a contents holds, element counts and registered values included.
std::string Members(XTRM_JobTicketContents& c)
{
    std::string text = Settings(c) + " docs " + std::to_string(c.GetNumDocuments()) + " marks " +
                       std::to_string(c.GetNumMarkDocuments()) + " regions " + std::to_string(c.GetNumTrapRegions());
    text += std::string(" single ") + (c.HasLayout() ? "L" : "") + (c.HasFontPolicy() ? "F" : "") +
            (c.HasMediaSource() ? "S" : "") + (c.HasMediaUsage() ? "U" : "") + (c.HasRendering() ? "R" : "") +
            (c.HasColorantControl() ? "C" : "") + (c.HasTrapping() ? "T" : "") + (c.HasFinishing() ? "N" : "");
    text += " job " + c.GetJobName().toMultiByte().std();
    RWCString name;
    XTRM_TrappingParam params;
    // The loop has no condition of its own and ends by the break. The end test follows the use of
    // name and params, so the set handed out together with the end position is printed too;
    // testing first would lose it.
    for (auto p = c.GetFirstTrappingParams(name, params);; p = c.GetNextTrappingParams(name, params, p)) {
        text += " set " + std::string(name.data()) + ":" + params.GetHalftoneName().toMultiByte().std();
        if (c.IsEndOfTrappingParams(p)) {
            break;
        }
    }
    // The cast makes this call use the const form of GetArchiver although c itself is not const.
    const XTRM_Archiver* archiver = static_cast<const XTRM_JobTicketContents&>(c).GetArchiver();
    text += " archive " + archiver->GetArchiveId().ToUuidString() + " " + std::to_string(archiver->GetArchiveValue()) +
            " colours " + std::to_string(c.GetColorTable()->GetCount());
    // Each registered value is fetched by key with the type it is registered under. Index 1 of the
    // spacing array is its second name, Right in the kitchen sink.
    text += " type " + std::string(c.GetEntry<XTRM_ExtensionName>("KVR_ImpositionType").GetValue().data()) + " ratio " +
            std::to_string(c.GetEntry<XTRM_ExtensionInt>("KVR_DownSamplingRatio").GetValue()) + " spacing " +
            c.GetEntry<XTRM_ExtensionNameArray>("KVR_ImpositionSpacing").GetValue(1).data();
    return text;
}

}  // namespace

// Takes one full record through read, write and a second read. The first text is checked against
// literals, the written record field by field, and the second text against the first.
TEST(XTRM_JobTicketContents, AKitchenSinkContentsReadsWritesAndReadsBackTheSame)
{
    XTRM_Archiver archiver = SampleArchiver();
    KitchenSink sink(archiver);
    XTRM_JobTicketContents read(sink.record);
    // Kept as a string before anything is written, so the later comparison is with the state as
    // first read.
    std::string members = Members(read);
    // Only the part before " docs" is compared with a literal. The orientation CounterClockwise
    // reads as 2, followed by 90 and 270. The single true of KVR_Center sets both flags and gives
    // "center 11", while the array [false true] gives "mirror 01".
    EXPECT_EQ(members.substr(0, members.find(" docs")),
              "(1.000000 2.000000)(3.500000 4.000000)(5.000000 6.000000) orient 2 90 270 fit 01 center 11 mirror 01"
              "(7.000000 8.000000)(9.000000 10.000000)(11.000000 12.000000)(13.000000 14.000000) crop 1 "
              "angle Black=45.000000 angle Cyan=15.500000 frequency Cyan=150.000000 spot Black=Ellipse "
              "spot Cyan=Round");

    auto* written = NewRecords<t_JTJobTicketContents>(1);
    read.WriteTo(written);
    std::string extension = recordtext::Ext(written->extension);
    // The first two keys are unknown to the contents and must pass through as they were.
    // KVR_Center went in as a single boolean and comes out as an array of two. Some entries stop
    // before the closing brace, so they match whatever else the dictionary holds.
    for (const char* expected :
         {"KVR_Unknown: string kept", "ZZ_Other: array [int 1, int 2]", "KVR_Center: array [bool 1, bool 1]",
          "KVR_DefaultScreenAngle: dict {Black: float 45, Cyan: float 15.5}", "KVR_ReduceToFit: bool 0",
          "KVR_OrientToFit: name CounterClockwise", "KVR_CIP3: dict {KVR_Unlisted: int 1",
          "KVR_MediaOffset: array [float 5, float 6]", "KVR_DefaultScreenSpotFunction: dict {Black: string Ellipse"}) {
        EXPECT_NE(extension.find(expected), std::string::npos) << expected << " in " << extension;
    }
    // The names are written in sorted order and the parameters must move with them: slot 0 now has
    // Alpha, so its halftone name is A, although A was at index 1 in the record that was read.
    EXPECT_EQ(recordtext::Names(written->trappingParamsNames, written->trappingParamsCount), "['Alpha' 'Zeta']#2");
    EXPECT_EQ(recordtext::Bytes(written->trappingParams[0].halftoneName, written->trappingParams[0].halftoneNameLength),
              "'A'");
    EXPECT_EQ(recordtext::Bytes(written->jobName, written->jobNameLength), "'Job 42'");
    EXPECT_EQ(recordtext::Bytes(written->string2, written->string2Length), "'carried'");
    EXPECT_EQ(written->record84->word[13], 52);
    EXPECT_EQ(written->value1 + written->value2 + written->value3, 72 + 180 + 184);
    EXPECT_EQ(written->fontPolicy->reserved[1], 24);
    // The mark document's file was given its name as its original name.
    EXPECT_NE(recordtext::Ext(written->markDocuments[0].files[0].extension).find("KVR_OriginalFileName"),
              std::string::npos);

    // Read back through a ticket of what was written: the same members.
    jtfixture::ElementRecords again;
    // The lambda reads the written extension through a reference to the local pointer, so that
    // data has to exist until again has been opened. This is why the release comes after Open, and
    // only then does the record take its new extension.
    int dict = again.Add([&](QPDF& pdf) { return PdfOf(pdf, written->extension.otherData); });
    again.Open();
    XTRM_ReleaseExtension(written->extension);
    written->extension = again.Extension(dict);
    XTRM_JobTicketContents reread(written);
    // This is what checks the part behind " docs", such as counts, trapping sets, archive data and
    // registry values, which was not compared with a literal above.
    EXPECT_EQ(Members(reread), members);
    FreeContents(written);
}

// Each row has a single faulty key. The orientations fail for different reasons: 45 is no quarter
// turn, while 360 and -90 are quarter turns outside the accepted values. The arrays are short by
// one element, for example three numbers for a crop that takes four.
TEST(XTRM_JobTicketContents, ShortArraysAndValuesOutOfRangeAreWarnedAboutAndLeftAbsent)
{
    struct Row {
        const char* dictionary;
        const char* warning;  // null: no warning
    };
    const Row rows[] = {
        {"<< /KVR_TiffOrientation 45 >>", "Unsupported value for KVR_TiffOrientation( 45 ), ignoring"},
        {"<< /KVR_TiffOrientation 360 >>", "Unsupported value for KVR_TiffOrientation( 360 ), ignoring"},
        {"<< /KVR_ExtraOrientation -90 >>", "Unsupported value for KVR_ExtraOrientation( -90 ), ignoring"},
        {"<< /KVR_MediaOffset [3] >>", "Unexpected value for KVR_MediaOffset"},
        {"<< /KVR_TiffCrop [1 2 3] >>", "Unexpected value for KVR_TiffCrop"},
        {"<< /KVR_TiffMirrorPrint [true] >>", "Unexpected value for KVR_TiffMirrorPrint"},
        {"<< /KVR_OrientToFit /Sideways >>", "Unsupported value for KVR_OrientToFit( Sideways ), ignoring"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dictionary);
        // A new folder and log for each row, set up before the contents is read, so a warning left
        // by an earlier row cannot satisfy the search.
        testsupport::TempDir dir;
        testsupport::ScopedEnv log("VELMO_LOG_FILE", dir.file("log.txt"));
        jtfixture::ElementRecords elements;
        int dict = elements.Add(row.dictionary);
        elements.Open();
        auto* record = NewRecords<t_JTJobTicketContents>(1);
        record->extension = elements.Extension(dict);
        XTRM_JobTicketContents contents(record);
        EXPECT_NE(testsupport::ReadFile(dir.file("log.txt")).find(row.warning), std::string::npos);
        // All six are checked for every row. The dictionary has just one key, so none of them may
        // be present, neither the rejected one nor another set by mistake.
        EXPECT_FALSE(contents.HasTiffOrientation() || contents.HasExtraOrientation() || contents.HasMediaOffset() ||
                     contents.HasTiffCrop() || contents.HasTiffMirrorPrint() || contents.HasOrientToFit());
        // Written back, the key the ticket had stays as it was.
        contents.WriteTo(record);
        // Skips the four characters "<< /" and cuts at the next space, so "<< /KVR_MediaOffset [3]
        // >>" gives KVR_MediaOffset.
        std::string key = std::string(row.dictionary).substr(4);
        key = key.substr(0, key.find(' '));
        EXPECT_NE(recordtext::Ext(record->extension).find(key), std::string::npos);
        FreeContents(record);
    }
}

// Each dictionary pairs one entry of the wrong type with a good one. The wrong entry must be
// reported and left out without costing the good one, and the integer 45 is accepted as the angle
// 45.0.
TEST(XTRM_JobTicketContents, ADefaultScreenOfAnotherTypeIsReportedAndNotStored)
{
    // The recorder has to exist before the contents is constructed, because the reports are made
    // while the record is read.
    testsupport::DiagFailureRecorder reports;
    jtfixture::ElementRecords elements;
    int dict = elements.Add("<< /KVR_DefaultScreenAngle << /Cyan (fifteen) /Black 45 >> "
                            "/KVR_DefaultScreenSpotFunction << /Cyan 3 /Black (Round) >> >>");
    elements.Open();
    auto* record = NewRecords<t_JTJobTicketContents>(1);
    record->extension = elements.Extension(dict);
    XTRM_JobTicketContents contents(record);
    EXPECT_EQ(contents.GetNumDefaultScreenAngles(), 1U);
    EXPECT_EQ(contents.GetDefaultScreenAngles().at("Black"), 45.0);
    EXPECT_EQ(contents.GetNumDefaultSpotFunctions(), 1U);
    auto found = reports.Reports();
    // An ASSERT, since the lines below index both reports. Their order is angles first and spot
    // functions second.
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].expression, L"theValue->type == pdfFloat");
    EXPECT_EQ(found[1].expression, L"theValue->type == static_cast<int>( pdfString ), short theValue->type = (1), "
                                   L"int static_cast<int>( pdfString ) = (2)");
    FreeContents(record);
}

// A contents in which nothing was set must not disturb a record it is written to. The rest follows
// one mark document through adding, copying and assigning, changing one object at a time and
// looking at the others.
TEST(XTRM_JobTicketContents, AnUntouchedContentsLeavesTheRecordAndCopiesLeaveTheirSource)
{
    jtfixture::ElementRecords elements;
    int dict = elements.Add("<< /KVR_Unknown 1 >>");
    elements.Open();
    auto* record = NewRecords<t_JTJobTicketContents>(1);
    record->extension = elements.Extension(dict);
    record->documentCount = 0;
    SetBytes(record->jobName, record->jobNameLength, "as it was");

    XTRM_JobTicketContents fresh;
    // The record already has a job name and an extension. Afterwards otherData is null and the
    // name has its old bytes, because a fresh contents has nothing of its own to put there.
    fresh.WriteTo(record);
    EXPECT_EQ(record->extension.otherData, nullptr);
    EXPECT_EQ(recordtext::Bytes(record->jobName, record->jobNameLength), "'as it was'");

    // A mark document is completed in the contents' copy only; a files
    // dictionary file gets no original name.
    auto* fileRecord = NewRecords<t_JTJTFile>(1);
    XTRM_JTFile single(fileRecord);
    XTRM_JTFile perColorant(fileRecord);
    JTFreeJTFileParts(fileRecord);
    std::free(fileRecord);
    single.SetFileName(L"C:\\m.pdf", false);
    perColorant.AddFilesDictionaryEntry("Cyan", L"C:\\c.tif", false);
    auto* documentRecord = NewRecords<t_JTDocument>(1);
    XTRM_Document document(documentRecord);
    std::free(documentRecord);
    document.AddJTFile(single);
    document.AddJTFile(perColorant);
    XTRM_JobTicketContents source;
    source.AddMarkDocument(document);
    // The caller's document is checked after the add, to show that completing the name did not
    // reach back into it.
    EXPECT_FALSE(document.GetJTFile(0)->GetEntry<XTRM_ExtensionString>("KVR_OriginalFileName").HasValue());
    XTRM_Document* added = source.GetMarkDocument(0);
    EXPECT_EQ(added->GetJTFile(0)->GetEntry<XTRM_ExtensionString>("KVR_OriginalFileName").GetValue().std(),
              L"C:\\m.pdf");
    // The second file was given an entry for Cyan and no file name of its own, which is the case
    // that stays without the key.
    EXPECT_FALSE(added->GetJTFile(1)->GetEntry<XTRM_ExtensionString>("KVR_OriginalFileName").HasValue());
    source.SetJobName(L"Source");
    source.SetCenter(true, false);

    XTRM_JobTicketContents copy(source);
    // Assigning an object to itself must not lose its content. The checks on the job name, the
    // mark document and the centre setting of copy below would fail if it did.
    copy = copy;
    XTRM_JobTicketContents assigned;
    assigned = copy;
    // Changed only after both the copy and the assignment, so a string shared between the objects
    // would show up as "Changed" in source or copy.
    assigned.SetJobName(L"Changed");
    EXPECT_EQ(source.GetJobName().std(), L"Source");
    EXPECT_EQ(copy.GetJobName().std(), L"Source");
    EXPECT_EQ(copy.GetNumMarkDocuments(), 1U);
    EXPECT_TRUE(copy.HasCenter());

    // The same record that the fresh contents left alone now takes the name and the one mark
    // document, so a contents with values does replace what was there.
    assigned.WriteTo(record);
    EXPECT_EQ(recordtext::Bytes(record->jobName, record->jobNameLength), "'Changed'");
    EXPECT_EQ(record->markDocumentCount, 1);
    FreeContents(record);
}

// Writes a contents with fewer elements over the record it was read from. Three documents shrink
// to one and two trap regions to none, while the layout stays and must not be released.
TEST(XTRM_JobTicketContents, WritingFewerElementsReleasesTheSurplusWithTheLibrarysCalls)
{
    auto* record = NewRecords<t_JTJobTicketContents>(1);
    record->documents = NewRecords<t_JTDocument>(3);
    record->documentCount = 3;
    record->trapRegions = NewRecords<t_JTTrapRegions>(2);
    record->trapRegionCount = 2;
    record->layout = NewRecords<t_JTLayout>(1);
    record->trappingParams = NewRecords<t_JTTrappingParams>(2);
    record->trappingParamsNames = HeapNames({"B", "A"}, record->trappingParamsCount);
    XTRM_JobTicketContents contents(record);
    contents.ClearTrapRegions();
    // Copied before the list is cleared, because GetDocument returns a pointer into the contents
    // that ClearDocuments would leave dangling.
    XTRM_Document first = *contents.GetDocument(0);
    contents.ClearDocuments();
    contents.AddDocument(first);
    // The counters keep running totals, so they are sampled right before the write and compared as
    // differences. The calls made by FreeContents at the end come too late to count.
    uint64_t documents = JTFreeCallCount(kJTFreeDocumentParts);
    uint64_t regions = JTFreeCallCount(kJTFreeTrapRegionsParts);
    uint64_t layouts = JTFreeCallCount(kJTFreeLayout);
    contents.WriteTo(record);
    // Three documents in the record less one in the contents leaves two to release. For the trap
    // regions it is two less zero, and the array pointer itself becomes null.
    EXPECT_EQ(JTFreeCallCount(kJTFreeDocumentParts), documents + 2);
    EXPECT_EQ(JTFreeCallCount(kJTFreeTrapRegionsParts), regions + 2);
    EXPECT_EQ(record->documentCount, 1);
    EXPECT_EQ(record->trapRegions, nullptr);
    EXPECT_EQ(JTFreeCallCount(kJTFreeLayout), layouts);
    EXPECT_NE(record->layout, nullptr);
    EXPECT_EQ(recordtext::Names(record->trappingParamsNames, record->trappingParamsCount), "['A' 'B']#2");
    FreeContents(record);
}

// Asking an empty contents for its first trapping parameters still returns a position, and that
// position is the end. The failed preconditions are recorded and execution goes on, so the test
// can look at the result as well as the reports.
TEST(XTRM_JobTicketContents, TheFirstTrappingParamsOfNoneAreReportedUnderTheContentsName)
{
    XTRM_JobTicketContents contents;
    testsupport::DiagFailureRecorder recorder;
    RWCString name;
    XTRM_TrappingParam params;
    EXPECT_TRUE(contents.IsEndOfTrappingParams(contents.GetFirstTrappingParams(name, params)));

    // Joining the reports into one string lets a single comparison check their number, order,
    // kind, file name and wording.
    std::wstring reports;
    for (const auto& report : recorder.Reports()) {
        reports += report.kind + L" " + report.file + L": " + report.expression + L"\n";
    }
    EXPECT_EQ(reports, L"Precondition XTRM_JobTicketContents: HasTrappingParams()\n"
                       L"Precondition XTRM_JobTicketContents: m_mapTrappingParams.end()!= itor\n");
}

// The table is checked by its length and by rows at the start, in the middle and at the end, so a
// row added, removed or moved across one of these points is noticed. The position of a key in the
// table matters here, not just its presence.
TEST(XTRM_JobTicketContents, TheRegisteredKeysAndTheirDefaults)
{
    XTRM_OptionTable contentsKeys = XTRM_JobTicketContents::Keys();
    // An ASSERT, because row 87 is read below and exists only if the table has 88 rows.
    ASSERT_EQ(contentsKeys.count, 88U);
    EXPECT_STREQ(contentsKeys.rows[0].key, "KVR_ImpositionDimensions");
    EXPECT_STREQ(contentsKeys.rows[44].key, "HDAG_CMM");
    EXPECT_STREQ(contentsKeys.rows[87].key, "KVR_GenerateOptions");
    XTRM_OptionTable fileKeys = XTRM_JTFile::Keys();
    ASSERT_EQ(fileKeys.count, 17U);
    EXPECT_STREQ(fileKeys.rows[1].key, "KVR_PageInfo");
    EXPECT_STREQ(fileKeys.rows[11].key, "KVR_SourcePages");
    EXPECT_STREQ(fileKeys.rows[16].key, "KVR_OutputPS_DCSSeparations");

    // Defaults answer the getters of a new contents, which writes nothing.
    XTRM_JobTicketContents c;
    EXPECT_FLOAT_EQ(c.GetEntry<XTRM_ExtensionFloat>("KVR_CTLWOutputCTResolution").GetValue(), 304.8F);
    EXPECT_EQ(c.GetEntry<XTRM_ExtensionInt>("KVR_tiffDiffTimeoutValue").GetValue(), 3600);
    EXPECT_EQ(std::string(c.GetEntry<XTRM_ExtensionString>("KVR_CTSuffix").GetValue().toMultiByte().data()), "_CT.tif");
    EXPECT_EQ(std::string(c.GetEntry<XTRM_ExtensionName>("KVR_SplitJobTicket").GetValue().data()), "DefaultSplitting");
    EXPECT_TRUE(c.GetEntry<XTRM_ExtensionBool>("KVR_tiffDiffRelaxedMode").GetValue());
    EXPECT_EQ(std::string(c.GetEntry<XTRM_ExtensionNameArray>("KVR_ImpositionSpacing").GetValue(1).data()),
              "Distribute");
    // Composite defaults are checked at one inner element each, such as the second number of an
    // array or the y of the second corner of a rectangle.
    EXPECT_EQ(c.GetEntry<XTRM_ExtensionIntArray>("KVR_ImpositionN").GetElement(1), 1);
    EXPECT_FLOAT_EQ(c.GetEntry<XTRM_ExtensionFloatArray>("KVR_MediaVectorScaling").GetElement(1), 1.0F);
    EXPECT_FLOAT_EQ(c.GetEntry<XTRM_ExtensionRect>("KVR_ImpositionExtraCropDistance").GetValue().second.y, 1000.0);
    EXPECT_FLOAT_EQ(c.GetEntry<XTRM_ExtensionSize>("KVR_ImpositionPreferredGutter").GetElement(0), 72.0F);
    // Comes last on purpose: after all the getters above have answered with defaults, the registry
    // must still count no value as set.
    EXPECT_FALSE(c.Registry().HasAnyValue());
}
