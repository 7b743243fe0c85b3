/*
 * Checks that an XTRM_Document reads the files and page ranges of a t_JTDocument and writes them
 * into another record. DocumentRecord builds the input, and the source is freed before the
 * document is used, so the wrapper must own what it read. FileNames and RangeFiles turn the
 * written record into short texts for comparison. The last test writes over a larger record and
 * uses the library's release counters to prove that surplus parts are let go.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "FileRecordText.h"
#include "XTRM/XTRM_Document.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "fixture/ElementRecords.h"
#include "jtlib/JTFree.h"
#include "testsupport/TestSupport.h"

using jtfixture::HeapName;
using jtfixture::NewRecords;
using jtfixture::SetBytes;

namespace {

// A document record of single-name files (simple specifications) and page
// ranges naming the file indices given.
t_JTDocument* DocumentRecord(std::initializer_list<const char*> files, std::initializer_list<int32_t> ranges)
{
    auto* record = NewRecords<t_JTDocument>(1);
    record->files = NewRecords<t_JTJTFile>(files.size());
    for (const char* name : files) {
        // The count starts at zero in the new record and grows as the slots are filled, so it ends
        // equal to the number of names the array was sized for.
        t_JTJTFile& file = record->files[record->fileCount++];
        file.file = NewRecords<t_JTFileHolder>(1);
        SetBytes(file.file->spec.spec, file.file->spec.specLength, name);
    }
    record->pageRanges = NewRecords<t_JTPageRange>(ranges.size());
    for (int32_t index : ranges) {
        t_JTPageRange& range = record->pageRanges[record->pageRangeCount++];
        range.jTFile = index;
        range.jTFileKnown = 1;
    }
    return record;
}

void FreeDocument(t_JTDocument* record)
{
    // The parts call leaves the record's own block, which is freed separately. The order matters
    // because the parts are reached through the record.
    JTFreeDocumentParts(record);
    std::free(record);
}

std::string RangeFiles(const t_JTDocument& record)
{
    std::string text;
    for (int32_t i = 0; i < record.pageRangeCount; ++i) {
        text += (i ? " " : "") + std::to_string(record.pageRanges[i].jTFile);
    }
    // The count after the # keeps an empty list visible: ranges 1, 0, 1 give "1 0 1#3", and no
    // ranges give "#0".
    return text + "#" + std::to_string(record.pageRangeCount);
}

std::string FileNames(const t_JTDocument& record)
{
    std::string text;
    for (int32_t i = 0; i < record.fileCount; ++i) {
        text += (i ? " " : "") + recordtext::Holder(record.files[i].file);
    }
    return text + "#" + std::to_string(record.fileCount);
}

}  // namespace

TEST(XTRM_Document, FilesAndPageRangesAreReadAndWrittenInRecordOrder)
{
    t_JTDocument* record = DocumentRecord({"/C/a.pdf", "/C/b.pdf"}, {1, 0, 1});
    SetBytes(record->name, record->nameLength, "Brochure");
    record->block = NewRecords<t_JTOpaque16>(1);
    // The block and reserved words have no accessor in this test; they are set only to show that a
    // read and a write carry them through unchanged.
    record->block->word[2] = 16;
    record->reserved2[1] = 20;
    XTRM_Document document(record);
    FreeDocument(record);
    ASSERT_EQ(document.GetNumJTFiles(), 2U);
    EXPECT_EQ(document.GetNumPageRanges(), 3U);
    EXPECT_EQ(document.GetName().std(), L"Brochure");
    // The stored specification "/C/b.pdf" is read as a drive path, while the write below still
    // produces the original form.
    EXPECT_EQ(document.GetJTFile(1)->GetFileName().std(), L"C:\\b.pdf");

    auto* written = NewRecords<t_JTDocument>(1);
    document.WriteTo(written);
    EXPECT_EQ(FileNames(*written), "{kind 0 spec '/C/a.pdf'} {kind 0 spec '/C/b.pdf'}#2");
    EXPECT_EQ(RangeFiles(*written), "1 0 1#3");
    EXPECT_EQ(recordtext::Bytes(written->name, written->nameLength), "'Brochure'");
    ASSERT_NE(written->block, nullptr);
    EXPECT_EQ(written->block->word[2], 16);
    EXPECT_EQ(written->reserved2[1], 20);
    // Each single-name file gained its name as KVR_OriginalFileName.
    EXPECT_NE(recordtext::Ext(written->files[0].extension).find("KVR_OriginalFileName: string C:\\x5Ca.pdf"),
              std::string::npos)
        << recordtext::Ext(written->files[0].extension);
    // The same value through the wrapper: the \x5C in the text above is how the rendering shows a
    // backslash.
    EXPECT_EQ(document.GetJTFile(0)->GetEntry<XTRM_ExtensionString>("KVR_OriginalFileName").GetValue().std(),
              L"C:\\a.pdf");
    FreeDocument(written);
}

// Page ranges 0 and 2 name files that do not exist, as the file count is 0. Each one is reported,
// but neither is dropped or changed.
TEST(XTRM_Document, ADocumentWithoutFilesKeepsItsPageRangesAndReportsThem)
{
    testsupport::DiagFailureRecorder reports;
    t_JTDocument* record = DocumentRecord({}, {0, 2});
    XTRM_Document document(record);
    FreeDocument(record);
    EXPECT_EQ(document.GetNumPageRanges(), 2U);
    // The reports are fetched before the copies below are made, so the count of two covers the
    // reading alone.
    auto found = reports.Reports();
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[1].expression,
              L"iJTFileIndex < GetNumJTFiles(), int iJTFileIndex = (2), unsigned int GetNumJTFiles() = (0)");

    XTRM_Document copy(document);
    XTRM_Document assigned(copy);
    assigned = copy;
    auto* written = NewRecords<t_JTDocument>(1);
    assigned.WriteTo(written);
    EXPECT_EQ(RangeFiles(*written), "0 2#2");
    EXPECT_EQ(written->files, nullptr);
    // Two ranges have the indices 0 and 1, so 2 is the first one out of range and gives null.
    EXPECT_EQ(assigned.GetPageRange(2), nullptr);
    FreeDocument(written);
}

TEST(XTRM_Document, WritingOverALargerRecordReleasesWhatItNoLongerHolds)
{
    t_JTDocument* small = DocumentRecord({"/C/a.pdf"}, {0});
    XTRM_Document document(small);
    FreeDocument(small);

    t_JTDocument* target = DocumentRecord({"/C/x.pdf", "/C/y.pdf", "/C/z.pdf"}, {0, 1});
    target->rendering = NewRecords<t_JTRendering>(1);
    SetBytes(target->comment, target->commentLength, "old comment");
    // The counters run on across calls, and freeing the small record may already have raised them,
    // so the values are taken right before the write and only the differences are compared.
    uint64_t fileParts = JTFreeCallCount(kJTFreeJTFileParts);
    uint64_t rangeParts = JTFreeCallCount(kJTFreePageRangeParts);
    uint64_t renderings = JTFreeCallCount(kJTFreeRendering);
    document.WriteTo(target);
    // Three files shrink to one, which releases the parts of two. Two page ranges shrink to one,
    // which releases the parts of one.
    EXPECT_EQ(JTFreeCallCount(kJTFreeJTFileParts), fileParts + 2);
    EXPECT_EQ(JTFreeCallCount(kJTFreePageRangeParts), rangeParts + 1);
    EXPECT_EQ(JTFreeCallCount(kJTFreeRendering), renderings + 1);
    EXPECT_EQ(FileNames(*target), "{kind 0 spec '/C/a.pdf'}#1");
    EXPECT_EQ(RangeFiles(*target), "0#1");
    EXPECT_EQ(target->rendering, nullptr);
    // The document has no comment, so the old one must go and its length must drop to 0 with it; a
    // length left over would describe bytes that are gone.
    EXPECT_EQ(target->comment, nullptr);
    EXPECT_EQ(target->commentLength, 0);
    FreeDocument(target);
}
