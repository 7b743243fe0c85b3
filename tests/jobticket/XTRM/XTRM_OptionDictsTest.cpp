/*
 * Checks the option dictionaries and arrays that carry a job ticket's KVR_ and related keys: their
 * key tables and defaults, and how they read, change, copy and write. The usual path registers one
 * entry in a registry, reads it from a ticket given as PDF text, changes values through GetEntry
 * and compares the written dictionary as text. Those texts show the merge rule: keys read from the
 * ticket come out sorted by name, known to the table or not, and keys set later follow them.
 * Misuse that is reported but not thrown is caught by a recorder that has to exist before the
 * call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "COMN/COMN_Exception.h"
#include "CValueText.h"
#include "ExpectThrown.h"
#include "TicketElement.h"
#include "XTRM/XTRM_CValues.h"
#include "XTRM/XTRM_ExtensionData.h"
#include "XTRM/XTRM_ExtensionList.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_Messages.h"
#include "XTRM/XTRM_OptionDicts.h"
#include "XTRM/XTRM_PDFDict.h"
#include "testsupport/TestSupport.h"

namespace {

// One owner's registry holding a single dictionary or array under its key.
template <class Entry>
class Owner {
public:
    // Registration ties the entry to the key under which ReadAll and WriteAll handle it, so it has
    // to come before either.
    explicit Owner(const char* key) { entry.Register(registry, key); }

    void Read(const TicketElement& element) { registry.ReadAll(element.Dict()); }
    // What the owner writes, as text ("{}" when the entry has no value).
    std::string Written() const
    {
        // Each call fills a new dictionary, so an earlier write leaves nothing behind and the text
        // can be taken repeatedly.
        XTRM_CDictPtr dict = XTRM_NewCDict();
        registry.WriteAll(*dict);
        return CDictText(dict.get());
    }

    // Declared before entry, so it is built first and destroyed last, and the entry never outlives
    // the registry it was registered with.
    XTRM_ExtensionData registry;
    Entry entry;
};

// One dictionary class under test. The factory and the table come from the class itself; rows,
// first and last are written by hand, so a row added, dropped or moved at either end of the table
// is noticed.
struct TableCase {
    const char* name;
    std::function<std::unique_ptr<XTRM_OptionDict>()> make;
    XTRM_OptionTable keys;
    size_t rows;
    const char* first;
    const char* last;
};

template <class Dict>
TableCase Case(const char* name, size_t rows, const char* first, const char* last)
{
    // The factory returns the common base class, which lets dictionaries of different classes
    // share one array and one loop.
    return {name, [] { return std::make_unique<Dict>(); }, Dict::Keys(), rows, first, last};
}

// The row's default as the fresh entry answers it, compared with the table.
void ExpectDefaultAnswered(const XTRM_OptionDict& dict, const XTRM_OptionKey& row, const char* name)
{
    SCOPED_TRACE(std::string(name) + " " + row.key);
    // A default is kept as a number or as a text. The numeric kinds and Bool all convert from the
    // same number, and a null text stands for the empty string.
    const double number = row.defaultValue.number;
    const char* text = row.defaultValue.text != nullptr ? row.defaultValue.text : "";
    // The kind decides which class to ask for, since GetEntry throws std::out_of_range when the
    // class does not match the key.
    switch (row.kind) {
    case XTRM_OptionKind::String:
        EXPECT_EQ(dict.GetEntry<XTRM_ExtensionString>(row.key).GetValue(), RWWString(text, RWWString::ascii));
        break;
    case XTRM_OptionKind::Name:
        EXPECT_EQ(dict.GetEntry<XTRM_ExtensionName>(row.key).GetValue(), RWCString(text));
        break;
    case XTRM_OptionKind::Int:
        EXPECT_EQ(dict.GetEntry<XTRM_ExtensionInt>(row.key).GetValue(), static_cast<int32_t>(number));
        break;
    case XTRM_OptionKind::Bool:
        EXPECT_EQ(dict.GetEntry<XTRM_ExtensionBool>(row.key).GetValue(), number != 0);
        break;
    case XTRM_OptionKind::Float:
        EXPECT_EQ(dict.GetEntry<XTRM_ExtensionFloat>(row.key).GetValue(), static_cast<float>(number));
        break;
    case XTRM_OptionKind::Rect:
        // A rectangle's default is a single number that fills all four elements: a default of 9
        // reads back as 9, 9, 9, 9.
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(dict.GetEntry<XTRM_ExtensionRect>(row.key).GetElement(i), static_cast<float>(number));
        }
        break;
    default:
        // A kind with a default but no case above fails here, so a new one cannot go unchecked.
        ADD_FAILURE() << "a default on a row of this kind";
    }
}

}  // namespace

TEST(XTRM_OptionTables, RowsFirstAndLastKeysAndEveryDefault)
{
    const TableCase cases[] = {
        Case<XTRM_ExportOptions>("ExportOptions", 13, "Type", "KVR_ImpositionToExport"),
        Case<XTRM_ImportOptions>("ImportOptions", 23, "Type", "KVR_ToskaWebRange"),
        Case<XTRM_ExportImpositionInfo>("ExportImpositionInfo", 3, "Type", "KVR_SignatureNumber"),
        Case<XTRM_Toska>("Toska", 12, "KVR_BindingStyle", "KVR_ToskaSignatures"),
        Case<XTRM_ToskaProfile>("ToskaProfile", 7, "KVR_AutoreversePageOrder", "KVR_Printer"),
        Case<XTRM_ToskaErrorHandling>("ToskaErrorHandling", 1, "KVR_IgnoreMissingCustomMarks",
                                      "KVR_IgnoreMissingCustomMarks"),
        Case<XTRM_ToskaSignature>("ToskaSignature", 6, "KVR_ToskaSignature", "KVR_FirstPageNumber"),
        Case<XTRM_Screening>("Screening", 35, "KVR_ScreenSystemName", "KVR_GravureOutlineMinTint"),
        Case<XTRM_ZelThumbnails>("ZelThumbnails", 4, "KVR_ResolutionX", "KVR_GenerateExternal"),
        Case<XTRM_MarksInfo>("MarksInfo", 18, "KVR_SheetMarksFile", "KVR_MarksDir"),
        Case<XTRM_CIP3>("CIP3", 27, "KVR_CIP3PreviewFileDestination", "KVR_ToskaJobID"),
        Case<XTRM_CopydotOutputOptions>("CopydotOutputOptions", 4, "Type", "KVR_CopydotOutputCalibrateCurve"),
        Case<XTRM_HdagCmm>("HdagCmm", 48, "CalGraphicsRI", "ColormatchBitmaps"),
        Case<XTRM_GenerateOptions>("GenerateOptions", 10, "Type", "KVR_IgnoreCommonObjectDifferences"),
        Case<XTRM_Layer>("Layer", 7, "Type", "KVR_CommonLayer"),
        Case<XTRM_LayoutExtras>("LayoutExtras", 2, "Type", "KVR_ImpositionStamp"),
        Case<XTRM_ImpositionStamp>("ImpositionStamp", 11, "Type", "KVR_PageSetStartingPosition"),
        Case<XTRM_OutputDcsDict>("OutputDcsDict", 25, "KVR_DCSFormat", "KVR_PreflightReportName"),
        Case<XTRM_OstraProofConfig>("OstraProofConfig", 14, "KVR_OstraServer", "KVR_OstraNumberOfProofs"),
        Case<XTRM_SourcePage>("SourcePage", 5, "Type", "KVR_SourcePageGeometry"),
        Case<XTRM_PageInfo>("PageInfo", 5, "Type", "KVR_ThumbPath"),
        Case<XTRM_JTFilespec>("JTFilespec", 5, "Type", "Unix"),
    };
    // Set up before the loop, so that its empty list afterwards proves that no getter with a
    // default filed a report.
    testsupport::DiagFailureRecorder recorder;
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        // This has to stop the test on a mismatch, because the last row is then indexed with the
        // expected count and a shorter table would be read past its end.
        ASSERT_EQ(c.keys.count, c.rows);
        EXPECT_STREQ(c.keys.rows[0].key, c.first);
        EXPECT_STREQ(c.keys.rows[c.rows - 1].key, c.last);
        std::unique_ptr<XTRM_OptionDict> fresh = c.make();
        // Defaults do not count as a value; otherwise a dictionary nobody touched would be written
        // out.
        EXPECT_FALSE(fresh->HasValue());
        for (const XTRM_OptionKey& row : c.keys) {
            // Stops the test if the row has no entry, since the next check uses the pointer.
            ASSERT_NE(fresh->Find(row.key), nullptr) << row.key;
            EXPECT_EQ(fresh->Find(row.key)->HasDefaultValue(), row.defaultValue.present) << row.key;
            // Rows without a default are not asked for their value: that would file a report and
            // break the final check on the recorder.
            if (row.defaultValue.present) {
                ExpectDefaultAnswered(*fresh, row, c.name);
            }
        }
    }
    EXPECT_TRUE(recorder.Reports().empty());

    // The defaults as written by hand, through the owners that hold them.
    XTRM_ExportOptions exportOptions;
    // The loop compares entries with the table only, so a wrong number in the table itself would
    // pass there. These literals do not depend on it.
    EXPECT_EQ(exportOptions.GetEntry<XTRM_ExtensionInt>("KVR_MaxSizeOfJobExportInKB").GetValue(), 3145728);
    EXPECT_EQ(exportOptions.GetEntry<XTRM_ExtensionString>("KVR_ExportDestination").GetValue(),
              RWWString(L"%JOB%\\UserDefinedFolders\\Export"));
    XTRM_Screening screening;
    EXPECT_EQ(screening.GetEntry<XTRM_ExtensionFloat>("KVR_PlateCappingTint").GetValue(), 0.99F);
    EXPECT_TRUE(screening.GetEntry<XTRM_ExtensionBool>("KVR_MirrorScreenWithPage").GetValue());
    XTRM_CopydotOutputOptions copydot;
    EXPECT_EQ(copydot.GetEntry<XTRM_ExtensionString>("KVR_CopydotOutputCalibrateCurve").GetValue(),
              RWWString(L"%% NONE %%"));
    XTRM_HdagCmm cmm;
    EXPECT_EQ(cmm.GetEntry<XTRM_ExtensionInt>("TargetResolution").GetValue(), 2400);
    XTRM_OstraProofConfig proof;
    EXPECT_EQ(proof.GetEntry<XTRM_ExtensionString>("KVR_OstraProofingProcess").GetValue(), RWWString(L"NoCalibration"));
    EXPECT_EQ(proof.GetEntry<XTRM_ExtensionInt>("KVR_OstraNumberOfProofs").GetValue(), 1);
    XTRM_Toska toska;
    // The nested dictionary exists and answers its defaults although nothing has been set in it or
    // in its owner.
    const auto& profile = toska.GetEntry<XTRM_ToskaProfile>("KVR_Profile");
    EXPECT_TRUE(profile.GetEntry<XTRM_ExtensionBool>("KVR_AutoreversePageOrder").GetValue());
    EXPECT_EQ(toska.GetEntry<XTRM_ExtensionString>("KVR_RelocateInputFiles").GetValue(), RWWString());
    XTRM_MarksInfo marks;
    EXPECT_EQ(marks.GetEntry<XTRM_ExtensionRect>("KVR_TrimProtectDistance").GetElement(3), 9.0F);
    EXPECT_EQ(marks.GetEntry<XTRM_ExtensionName>("KVR_ImpositionTrimBleedMarks").GetValue(), RWCString("None"));
    XTRM_OutputDcsDict dcs;
    EXPECT_EQ(dcs.GetEntry<XTRM_ExtensionInt>("KVR_DCSTiffPreviewResolution").GetValue(), 72);
    EXPECT_TRUE(dcs.GetEntry<XTRM_ExtensionBool>("KVR_ApplyCTM").GetValue());
}

TEST(XTRM_OptionTables, AGetterWithoutValueOrDefaultReportsAndAnswersTheEmptyValue)
{
    XTRM_OutputDcsDict dcs;
    testsupport::DiagFailureRecorder recorder;
    // The string has neither a value nor a default. That is reported once but does not throw,
    // unlike the two lookups at the end of this test.
    EXPECT_EQ(dcs.GetEntry<XTRM_ExtensionString>("KVR_OutputIntentName").GetValue(), RWWString());
    ASSERT_EQ(recorder.Reports().size(), 1U);
    EXPECT_EQ(recorder.Reports()[0].expression, L"HasDefaultValue()");
    // Asking for a key the table lacks, or as the wrong class, is a programming error.
    EXPECT_THROW(dcs.GetEntry<XTRM_ExtensionString>("KVR_NoSuchKey"), std::out_of_range);
    EXPECT_THROW(dcs.GetEntry<XTRM_ExtensionInt>("KVR_OutputIntentName"), std::out_of_range);
}

TEST(XTRM_OptionDicts, AFreshDictionaryIsNotWrittenASetOneWritesItsTypeFirst)
{
    Owner<XTRM_ExportOptions> owner("KVR_ExportOptions");
    // Several rows have defaults, but a default alone does not cause the dictionary to be written.
    EXPECT_EQ(owner.Written(), "{}");
    // One value is enough to bring out the whole dictionary with its Type. The other rows'
    // defaults, such as that of KVR_MaxSizeOfJobExportInKB, still stay out.
    owner.entry.GetEntry<XTRM_ExtensionString>("KVR_ExportFileName").SetValue(L"job.zip");
    EXPECT_EQ(owner.Written(),
              "{KVR_ExportOptions: dict {Type: name KVR_ExportOptions, KVR_ExportFileName: string job.zip}}");

    Owner<XTRM_CopydotOutputOptions> copydot("KVR_CopydotOutputOptions");
    // False is a value like any other once it is set, so it is written as bool 0 and not taken for
    // absent.
    copydot.entry.GetEntry<XTRM_ExtensionBool>("KVR_CopydotOutputDescreen").SetValue(false);
    EXPECT_EQ(
        copydot.Written(),
        "{KVR_CopydotOutputOptions: dict {Type: name KVR_CopydotOutputOptions, KVR_CopydotOutputDescreen: bool 0}}");

    // A nested dictionary with a type name writes it too, in its own sub-dictionary.
    Owner<XTRM_LayoutExtras> extras("KVR_LayoutExtras");
    // Setting a value two levels down makes both dictionaries around it count as filled, so
    // neither needs a value of its own.
    extras.entry.GetEntry<XTRM_ImpositionStamp>("KVR_ImpositionStamp")
        .GetEntry<XTRM_ExtensionString>("KVR_ImpositionId")
        .SetValue(L"I7");
    EXPECT_EQ(extras.Written(),
              "{KVR_LayoutExtras: dict {Type: name KVR_LayoutExtras, KVR_ImpositionStamp: dict {Type: name "
              "KVR_ImpositionStamp, KVR_ImpositionId: string I7}}}");

    // Dictionaries without a type name add none.
    Owner<XTRM_ZelThumbnails> thumbnails("KVR_ZelThumbnails");
    thumbnails.entry.GetEntry<XTRM_ExtensionInt>("KVR_ResolutionX").SetValue(12);
    EXPECT_EQ(thumbnails.Written(), "{KVR_ZelThumbnails: dict {KVR_ResolutionX: int 12}}");
}

TEST(XTRM_OptionDicts, PageInfoAndFileSpecificationWrittenOnTheirOwnGetTheirTypes)
{
    XTRM_PageInfo info;
    info.GetEntry<XTRM_ExtensionInt>("KVR_PageNumber").SetValue(3);
    // The type name comes from the nested dictionary's class and not from its key: KVR_ThumbPath
    // is written with the type Filespec.
    info.GetEntry<XTRM_JTFilespec>("KVR_ThumbPath").GetEntry<XTRM_ExtensionString>("F").SetValue(L"t.tif");
    EXPECT_EQ(WrittenText(info), "dict {Type: name KVR_PageInfo, KVR_PageNumber: int 3, KVR_ThumbPath: dict {Type: "
                                  "name Filespec, F: string t.tif}}");
    XTRM_SourcePage page;
    page.GetEntry<XTRM_ExtensionBool>("KVR_Merge").SetValue(true);
    EXPECT_EQ(WrittenText(page), "dict {Type: name KVR_SourcePage, KVR_Merge: bool 1}");
    // A Type the ticket held under another name is replaced where it stood.
    TicketElement element("<< /KVR_PageInfo << /A 1 /Type /Other /Z 2 >> >>");
    // A replaced Type keeps its place between A and Z, whereas a Type missing from the ticket is
    // added behind the keys that were read.
    Owner<XTRM_PageInfo> owner("KVR_PageInfo");
    owner.Read(element);
    EXPECT_EQ(owner.Written(), "{KVR_PageInfo: dict {A: int 1, Type: name KVR_PageInfo, Z: int 2}}");
}

TEST(XTRM_OptionDicts, UnregisteredKeysSurviveAWriteAfterTheDocumentClosed)
{
    TicketElement element("<< /KVR_ImportOptions << /Alpha [ 1 (x) ] /KVR_TaskID 9 /Type /Other >> "
                          "/HDAG_CMM << /TargetResolution 1200 /VendorKey (v) >> >>");
    Owner<XTRM_ImportOptions> import("KVR_ImportOptions");
    Owner<XTRM_HdagCmm> cmm("HDAG_CMM");
    import.Read(element);
    cmm.Read(element);
    // From here on the entries must live on what they copied while reading, including Alpha and
    // VendorKey, which their tables do not know.
    element.Close();

    EXPECT_EQ(import.entry.GetEntry<XTRM_ExtensionInt>("KVR_TaskID").GetValue(), 9);
    EXPECT_EQ(import.Written(),
              "{KVR_ImportOptions: dict {Alpha: array [int 1, string x], KVR_TaskID: int 9, Type: name "
              "KVR_ImportOptions}}");
    EXPECT_EQ(cmm.entry.GetEntry<XTRM_ExtensionInt>("TargetResolution").GetValue(), 1200);
    // This class adds no Type, so the dictionary comes back with just the two keys it had.
    EXPECT_EQ(cmm.Written(), "{HDAG_CMM: dict {TargetResolution: int 1200, VendorKey: string v}}");

    // A copy carries what was read, unregistered keys included.
    XTRM_ImportOptions copy;
    copy.CopyFrom(import.entry);
    EXPECT_EQ(WrittenText(copy), WrittenText(import.entry));
    // CopyFrom accepts its argument as a base class but needs the same concrete class; another one
    // ends in std::bad_cast.
    EXPECT_THROW(copy.CopyFrom(cmm.entry), std::bad_cast);
}

TEST(XTRM_OptionDicts, PathArraysAndFloatsRoundTrip)
{
    TicketElement element("<< /KVR_CIP3 << /KVR_CIP3PreviewPathArray [ (/C/a) (/C/b) (/C/c) ] "
                          "/KVR_CIP3ImageWidth 2.5 >> >>");
    Owner<XTRM_CIP3> cip3("KVR_CIP3");
    cip3.Read(element);
    // The getter turns the ticket's path form into a Windows path, /C/c into C:\c. The write below
    // shows that the stored strings keep the form they were read in.
    EXPECT_EQ(cip3.entry.GetEntry<XTRM_ExtensionPathArray>("KVR_CIP3PreviewPathArray").GetValue(2),
              RWWString(L"C:\\c"));
    EXPECT_EQ(cip3.Written(), "{KVR_CIP3: dict {KVR_CIP3ImageWidth: float 2.5, KVR_CIP3PreviewPathArray: array "
                              "[string /C/a, string /C/b, string /C/c]}}");
}

TEST(XTRM_OptionDicts, TheTransferPasswordReachesNoLogLineOrMessage)
{
    // A fresh process, since the debug level and the log file are read once.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style the child process runs this test again from its start, so the
    // directory, the log path and both tickets are made anew there.
    testsupport::TempDir dir;
    std::string log = dir.file("xtrm.log");
    TicketElement good("<< /KVR_CIP3 << /KVR_CIP3FTPPassword (s3cr3t-pw) /KVR_CIP3FTPLogonName (op) >> >>");
    // Here the password is a name where a string is expected, so reading it raises the error whose
    // message is examined.
    TicketElement wrong("<< /KVR_CIP3 << /KVR_CIP3FTPPassword /s3cr3t-pw >> >>");
    // The child's exit code carries the verdict. Zero needs the password in the written
    // dictionary, a message and a log that are both non-empty, and no trace of the password in
    // either of those two. Without the non-empty conditions, a run that logged nothing or raised
    // no error would pass.
    EXPECT_EXIT(
        {
            setenv("XTRM_diagDebug", "2", 1);
            setenv("VELMO_LOG_FILE", log.c_str(), 1);
            Owner<XTRM_CIP3> cip3("KVR_CIP3");
            cip3.Read(good);
            bool written = cip3.Written().find("s3cr3t-pw") != std::string::npos;
            std::string message;
            try {
                // A second owner keeps this failing read apart from the one that succeeded. If
                // nothing is thrown, message stays empty and the verdict fails.
                Owner<XTRM_CIP3> other("KVR_CIP3");
                other.Read(wrong);
            } catch (const COMN_Exception& e) {
                message = RWWString(e.GetText()).toAscii().std();
            }
            std::string logged = testsupport::ReadFile(log);
            bool leaked = logged.find("s3cr3t") != std::string::npos || message.find("s3cr3t") != std::string::npos;
            std::exit(written && !message.empty() && !logged.empty() && !leaked ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(XTRM_DictionaryArrays, ReadingAnIndexGrowsTheArrayWithTemplateCopies)
{
    TicketElement element("<< /KVR_Layers [ << /KVR_LayerName (a) >> << /KVR_LayerName (b) >> "
                          "<< /KVR_LayerName (c) >> << /KVR_LayerName (d) /KVR_LayerIDByJob 4 >> ] >>");
    XTRM_ExtensionData registry;
    XTRM_LayerArray layers;
    layers.Register(registry, "KVR_Layers");
    // The template has to be filled before the read, because the elements added while growing are
    // copies of it.
    layers.Template().GetEntry<XTRM_ExtensionBool>("KVR_CommonLayer").SetValue(true);
    // The array starts empty, so index 3 grows it to four elements, and only the last one is
    // filled from the ticket.
    layers.ReadElement(XTRM_PDFDict(element.Dict()).GetArray("KVR_Layers"), 3);

    ASSERT_EQ(layers.GetCount(), 4U);
    EXPECT_TRUE(layers.HasValue());
    // Elements 0 to 2 carry the template's value but no layer name, although the ticket has a, b
    // and c at those places.
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(layers.GetElement(i).GetEntry<XTRM_ExtensionBool>("KVR_CommonLayer").GetValue()) << i;
        EXPECT_FALSE(layers.GetElement(i).GetEntry<XTRM_ExtensionString>("KVR_LayerName").HasValue()) << i;
    }
    EXPECT_EQ(layers.GetElement(3).GetEntry<XTRM_ExtensionString>("KVR_LayerName").GetValue(), RWWString(L"d"));
    EXPECT_EQ(layers.GetElement(3).GetEntry<XTRM_ExtensionInt>("KVR_LayerIDByJob").GetValue(), 4);
}

TEST(XTRM_DictionaryArrays, SetSizeDeletesAndAddsEmptyElements)
{
    XTRM_ExtensionData registry;
    XTRM_ToskaSignatureArray signatures;
    signatures.Register(registry, "KVR_ToskaSignatures");
    signatures.SetSize(5);
    // Each element is marked with its own index, so that it is visible later which ones survived.
    for (uint32_t i = 0; i < 5; ++i) {
        signatures.GetElement(i).GetEntry<XTRM_ExtensionInt>("KVR_PageCount").SetValue(static_cast<int32_t>(i));
    }
    // Shrinking cuts at the end: elements 0 and 1 stay with their values, and asking for the same
    // size again changes nothing.
    signatures.SetSize(2);
    EXPECT_EQ(signatures.GetCount(), 2U);
    signatures.SetSize(2);
    EXPECT_EQ(signatures.GetCount(), 2U);
    EXPECT_EQ(signatures.GetElement(1).GetEntry<XTRM_ExtensionInt>("KVR_PageCount").GetValue(), 1);
    // The third element is a new one; the old one with page count 2 does not come back.
    signatures.SetSize(3);
    EXPECT_FALSE(signatures.GetElement(2).HasValue());
    // Growing is no value of the array's own: the array is not written.
    EXPECT_FALSE(signatures.HasValue());
    XTRM_CDictPtr dict = XTRM_NewCDict();
    registry.WriteAll(*dict);
    EXPECT_EQ(CDictText(dict.get()), "{}");

    testsupport::DiagFailureRecorder recorder;
    // With three elements, index 3 is one past the end. The access files a report and answers an
    // empty element, so a caller that goes on reading finds no value.
    EXPECT_FALSE(signatures.GetElement(3).HasValue());
    ASSERT_EQ(recorder.Reports().size(), 1U);
    EXPECT_EQ(recorder.Reports()[0].expression, L"index < GetCount()");
}

TEST(XTRM_DictionaryArrays, AnOwnerWithoutTheKeyEmptiesTheArray)
{
    TicketElement element("<< /KVR_GenerateOptions << /KVR_ForceOverprint true >> >>");
    Owner<XTRM_GenerateOptions> owner("KVR_GenerateOptions");
    auto& layers = owner.entry.GetEntry<XTRM_LayerArray>("KVR_Layers");
    layers.SetSize(3);
    // The ticket has the owner's dictionary but no KVR_Layers in it. Reading replaces the state
    // from before, so the three elements go and do not mix with the ticket's content.
    owner.Read(element);
    EXPECT_EQ(layers.GetCount(), 0U);
    EXPECT_EQ(owner.entry.GetEntry<XTRM_ExtensionInt>("KVR_GenerateStartTime").GetValue(), 0);
    EXPECT_EQ(owner.Written(),
              "{KVR_GenerateOptions: dict {KVR_ForceOverprint: bool 1, Type: name KVR_GenerateOptions}}");
}

TEST(XTRM_DictionaryArrays, ElementsKeepUnregisteredKeysAndGetNoTypeAdded)
{
    TicketElement element("<< /KVR_GenerateOptions << /Type /KVR_GenerateOptions /KVR_Layers [ "
                          "<< /Type /KVR_Layer /KVR_LayerName (A) /Extra 7 >> << /KVR_LayerName (B) >> ] >> >>");
    Owner<XTRM_GenerateOptions> owner("KVR_GenerateOptions");
    owner.Read(element);
    // Closing the ticket first proves that the elements hold their own copies, including Extra,
    // which the layer table lacks.
    element.Close();
    auto& layers = owner.entry.GetEntry<XTRM_LayerArray>("KVR_Layers");
    ASSERT_EQ(layers.GetCount(), 2U);
    layers.SetSize(3);
    layers.GetElement(2).GetEntry<XTRM_ExtensionString>("KVR_LayerName").SetValue(L"C");
    // A layer written as an array element keeps the Type it was read with, but none is added for
    // the second and third. The owner itself still gets its Type.
    EXPECT_EQ(owner.Written(), "{KVR_GenerateOptions: dict {KVR_Layers: array [dict {Extra: int 7, KVR_LayerName: "
                               "string A, Type: name KVR_Layer}, dict {KVR_LayerName: string B}, dict "
                               "{KVR_LayerName: string C}], Type: name KVR_GenerateOptions}}");

    // A copy of the owner writes the same, elements' unregistered keys included.
    XTRM_GenerateOptions copy;
    copy.CopyFrom(owner.entry);
    // Three elements, not two: the copy includes the one added after the read.
    EXPECT_EQ(copy.GetEntry<XTRM_LayerArray>("KVR_Layers").GetCount(), 3U);
    EXPECT_EQ(WrittenText(copy), WrittenText(owner.entry));
}

TEST(XTRM_DictionaryArrays, SignaturesAndExportImpositionsWriteWhatWasThere)
{
    TicketElement element(
        "<< /KVR_Toska << /KVR_ToskaSignatures [ << /KVR_PageCount 16 >> << /KVR_DeliveryCount 2 >> "
        "<< /KVR_ToskaTemplate (T) >> ] >> "
        "/KVR_ExportOptions << /KVR_ImpositionToExport [ << /KVR_ImpositionID (I1) /KVR_SignatureNumber [ (1) (2) ] >> "
        "<< /Type /KVR_ImpositionToExport /KVR_ImpositionID (I2) >> ] >> >>");
    Owner<XTRM_Toska> toska("KVR_Toska");
    Owner<XTRM_ExportOptions> exportOptions("KVR_ExportOptions");
    // Both owners read the same ticket, and each takes only the dictionary under its own key.
    toska.Read(element);
    exportOptions.Read(element);
    EXPECT_EQ(toska.entry.GetEntry<XTRM_ToskaSignatureArray>("KVR_ToskaSignatures").GetCount(), 3U);
    EXPECT_EQ(toska.Written(), "{KVR_Toska: dict {KVR_ToskaSignatures: array [dict {KVR_PageCount: int 16}, dict "
                               "{KVR_DeliveryCount: int 2}, dict {KVR_ToskaTemplate: string T}]}}");
    // Only the second element had a Type, and only that one writes it. The nested array of
    // signature numbers is kept as strings.
    EXPECT_EQ(exportOptions.Written(),
              "{KVR_ExportOptions: dict {KVR_ImpositionToExport: array [dict {KVR_ImpositionID: string I1, "
              "KVR_SignatureNumber: array [string 1, string 2]}, dict {KVR_ImpositionID: string I2, Type: name "
              "KVR_ImpositionToExport}], Type: name KVR_ExportOptions}}");
}

TEST(XTRM_DictionaryArrays, AnElementThatIsNoDictionaryStopsTheRead)
{
    TicketElement element("<< /KVR_Layers [ << /KVR_LayerName (a) >> 5 ] >>");
    XTRM_ExtensionData registry;
    XTRM_LayerArray layers;
    layers.Register(registry, "KVR_Layers");
    // Elements are added as they are read. The number 5 at index 1 raises the error, and the
    // element before it stays in the array, so a failed read leaves a partly filled array behind.
    COMN_Exception e = Thrown([&] { registry.ReadAll(element.Dict()); });
    EXPECT_EQ(e.GetCode(), XTRM_MSG_UNEXPECTED_TYPE);
    ASSERT_EQ(layers.GetCount(), 1U);
    EXPECT_EQ(layers.GetElement(0).GetEntry<XTRM_ExtensionString>("KVR_LayerName").GetValue(), RWWString(L"a"));
}

TEST(XTRM_ScreenMaps, PairsOfOtherTypesAreKeptAsTheTicketHadThem)
{
    TicketElement element("<< /KVR_Screening << /KVR_ColorantScreenMappings << /Yellow (Y1) /Cyan (C1) /Black 3 >> "
                          "/KVR_ColorantScreenAngles << /Cyan 15.0 /Magenta 75 >> "
                          "/KVR_ColorantCalibrationTarget << /Cyan (curve) >> /KVR_DotShape (Round) >> >>");
    Owner<XTRM_Screening> screening("KVR_Screening");
    screening.Read(element);
    element.Close();
    auto& mappings = screening.entry.GetEntry<XTRM_ScreenMappingsDict>("KVR_ColorantScreenMappings");
    auto& angles = screening.entry.GetEntry<XTRM_ScreenAnglesDict>("KVR_ColorantScreenAngles");
    // The mappings take only strings and the angles only floats. Black 3 and Magenta 75 are
    // integers, so they are missing from the maps but must still appear in the write below.
    ASSERT_EQ(mappings.GetMap().size(), 2U);
    // The map iterates in key order, so Cyan comes first although the ticket lists Yellow before
    // it.
    EXPECT_EQ(mappings.GetMap().begin()->first, "Cyan");
    EXPECT_EQ(mappings.GetMap().at("Yellow"), "Y1");
    ASSERT_EQ(angles.GetMap().size(), 1U);
    EXPECT_EQ(angles.GetMap().at("Cyan"), 15.0F);

    // A known colorant is changed where it stands, and a new one is added behind the pairs that
    // were read. Cyan therefore keeps its sorted place with the value C2, and Spot 1 comes after
    // Yellow.
    mappings.SetValue("Cyan", "C2");
    mappings.SetValue("Spot 1", "S");
    angles.SetValue("black", 45.0F);
    EXPECT_EQ(screening.Written(),
              "{KVR_Screening: dict {KVR_ColorantCalibrationTarget: dict {Cyan: string curve}, "
              "KVR_ColorantScreenAngles: dict {Cyan: float 15, Magenta: int 75, black: float 45}, "
              "KVR_ColorantScreenMappings: dict {Black: int 3, Cyan: string C2, Yellow: string Y1, Spot 1: string S}, "
              "KVR_DotShape: string Round}}");
}

TEST(XTRM_ScreenMaps, ScreenNamesKeepTheirBytesAndAnEmptyMapItsDictionary)
{
    TicketElement element("<< /KVR_Screening << /KVR_ColorantScreenMappings << /Black <FEFF00410042> >> "
                          "/KVR_ColorantScreenAngles << >> >> >>");
    Owner<XTRM_Screening> screening("KVR_Screening");
    screening.Read(element);
    const auto& mappings = screening.entry.GetEntry<XTRM_ScreenMappingsDict>("KVR_ColorantScreenMappings");
    // The explicit length of 6 is needed because the value contains zero bytes; without it the
    // string would end after the first two. The marked UTF-16 text is kept byte for byte and is
    // not converted.
    EXPECT_EQ(mappings.GetMap().at("Black"), std::string("\xFE\xFF\0A\0B", 6));
    // An empty dictionary in the ticket counts as a value and is written back as {}, unlike the
    // fresh map at the end of this test.
    EXPECT_TRUE(screening.entry.GetEntry<XTRM_ScreenAnglesDict>("KVR_ColorantScreenAngles").HasValue());
    EXPECT_EQ(screening.Written(), "{KVR_Screening: dict {KVR_ColorantScreenAngles: dict {}, "
                                   "KVR_ColorantScreenMappings: dict {Black: string \\xFE\\xFF\\x00A\\x00B}}}");

    // A copy has the pairs; a fresh map without pairs writes nothing.
    XTRM_ScreenMappingsDict copy;
    copy.CopyFrom(mappings);
    EXPECT_EQ(copy.GetMap(), mappings.GetMap());
    XTRM_ScreenMappingsDict fresh;
    CValue slot{};
    // A map that was never read or set yields the null type, not an empty dictionary.
    fresh.WriteToCValue(slot);
    EXPECT_EQ(slot.type, kPDFNull);
}

TEST(XTRM_DictionaryArrays, PageInfoElementsArePresetAndSourcePageAndGeometryElementsKeepTheirKeys)
{
    TicketElement element(
        "<< /KVR_PageInfo [ << /Type /KVR_PageInfo >> << /KVR_PageNumber 4 /Extra 1 >> ] "
        "/KVR_SourcePages [ << /KVR_SourcePageName (a) /Extra 7 >> ] "
        "/KVR_PoExtraGeometry [ << /KVR_POEG_RunListPageNum 2 /Extra 7 >> << /KVR_POEG_ImpositionPlanName (p) >> ] "
        "/KVR_SeparationInfoArray [ << /KVR_ColorName /Cyan /Extra 3 >> ] >>");
    Owner<XTRM_PageInfoArray> pageInfo("KVR_PageInfo");
    Owner<XTRM_SourcePageArray> sourcePages("KVR_SourcePages");
    Owner<XTRM_ExtraGeometryArray> geometry("KVR_PoExtraGeometry");
    Owner<XTRM_SeparationInfoArray> separations("KVR_SeparationInfoArray");
    // The first element has only a Type and so receives all three presets: page number -1, a zero
    // trim and the identity matrix. The second has page number 4, which wins over the preset, and
    // gets the other two behind its own keys.
    pageInfo.Read(element);
    sourcePages.Read(element);
    geometry.Read(element);
    separations.Read(element);
    element.Close();

    // Each page-info element holds the preset values where its dictionary
    // lacks the keys, and writes them back.
    EXPECT_EQ(pageInfo.Written(),
              "{KVR_PageInfo: array [dict {Type: name KVR_PageInfo, KVR_PageNumber: int -1, KVR_PageTrim: array "
              "[float 0, float 0], KVR_PageGeometryCTM: array [float 1, float 0, float 0, float 1, float 0, float "
              "0]}, dict {Extra: int 1, KVR_PageNumber: int 4, KVR_PageTrim: array [float 0, float 0], "
              "KVR_PageGeometryCTM: array [float 1, float 0, float 0, float 1, float 0, float 0]}]}");
    // These elements get no presets and no Type; they return just the keys they came with, Extra
    // included.
    EXPECT_EQ(sourcePages.Written(), "{KVR_SourcePages: array [dict {Extra: int 7, KVR_SourcePageName: string a}]}");
    EXPECT_EQ(geometry.Written(), "{KVR_PoExtraGeometry: array [dict {Extra: int 7, KVR_POEG_RunListPageNum: int 2}, "
                                  "dict {KVR_POEG_ImpositionPlanName: string p}]}");
    EXPECT_EQ(separations.Written(),
              "{KVR_SeparationInfoArray: array [dict {Extra: int 3, KVR_ColorName: name Cyan}]}");

    // Emptied, an array that holds a value writes an empty array.
    sourcePages.entry.Clear();
    // Clear removes the elements but not the fact that the ticket had the array. An array that was
    // merely resized and never read is left out of the write altogether.
    EXPECT_EQ(sourcePages.Written(), "{KVR_SourcePages: array []}");
}
