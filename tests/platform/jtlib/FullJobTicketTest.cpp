/*
 * Opens ticket PDFs as a tree of C records, checks the members, writes the tree out and reads it
 * back. OpenFullJobTicket returns a holder with the path, the document and the record tree; keys
 * without a member stay reachable through the extension of the record they belong to. Extensions
 * are read from the open document, so the document has to stay open until the tree is written. A
 * holder is given up either through the fixture's Close or through WriteUpdatedJT, which releases
 * it even when the write fails, whereas WriteFullJobTicket leaves it to the caller.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <qpdf/QPDF.hh>

#include "fixture/TicketFile.h"
#include "jtlib/JTFree.h"
#include "jtlib/JTFullJobTicket.h"
#include "jtlib/PDFAccess.h"
#include "jtlib/PDFDocument.h"
#include "testsupport/TestSupport.h"

namespace {

// A null pointer becomes the text "<null>", so a missing member fails its comparison with a
// readable message and is not mistaken for an empty string.
std::string Bytes(const char* bytes, int32_t length)
{
    return bytes == nullptr ? std::string("<null>") : std::string(bytes, static_cast<size_t>(length));
}

// Whether the extension's PDF dictionary has the key.
bool Has(const JTExtension& extension, const char* key)
{
    int32_t found = 0;
    PDFValue value{};
    // Both the return value and the found flag must be nonzero; the value itself is not looked at.
    return PDFLookupInDict(extension.pdDict, key, &found, &value) != 0 && found != 0;
}

// Gives each test a temporary directory of its own, since googletest builds a new fixture object
// per test, and keeps the pairing of open and release in one place.
class FullJobTicket : public ::testing::Test {
protected:
    // The path goes in as bytes with a length. A failed open is recorded with its reason, but
    // EXPECT_NE does not stop the test, so callers must check for null before they use the result.
    t_JTFullJobTicket* Open(const std::string& path)
    {
        int32_t error = 0;
        const char* reason = nullptr;
        t_JTFullJobTicket* full = OpenFullJobTicket(path.data(), static_cast<int32_t>(path.size()), &error, &reason);
        EXPECT_NE(full, nullptr) << (reason != nullptr ? reason : "");
        return full;
    }
    // The records are freed first and the pointer is cleared, so that CloseFullJobTicket does not
    // meet a tree that is already gone. The holder must not be null.
    static void Close(t_JTFullJobTicket* full)
    {
        JTFreeFullJobTicket(full->jobTicket);
        full->jobTicket = nullptr;
        CloseFullJobTicket(full);
    }

    testsupport::TempDir m_dir;
};

// Every record is filled from the keys beside its members; the keys no
// member stands for stay in its extension, which is its own dictionary.
TEST_F(FullJobTicket, RecordsAreFilledFromTheirKeysAndKeepTheRestInTheirExtension)
{
    jtfixture::TicketFile file;
    QPDFObjectHandle ticket = file.Ticket();
    ticket.replaceKey("/A", QPDFObjectHandle::parse("[<< /Software (S) /Date (D:2026) /Comment (c) /Author << /X 1 >> "
                                                    "/Extra 2 >> 7]"));
    // One contents element that nests most record kinds. /KVR_Own, /F and similar keys stand for
    // no member and have to turn up in the extensions.
    ticket.replaceKey(
        "/Cn",
        QPDFObjectHandle::parse(
            "[<< /JobName (Job) /Documents [<< /Name (D) /Comment (dc) /Files [<< /File << /FS /URL /F (f) /DOS "
            "(C:\\\\a) /Mac (m) /Unix (/u) >> /FileType (image/tiff) /FilesDictionary << /Cyan (c.tif) >> "
            "/PlaneOrders [<< /Colorants [/Cyan /Black] >>] >> << /File /MarksEmbedded >> << /File /Follows >>] "
            "/Pages [<< /File 1 /Rendering << /R 1 >> >>] /ColorantControl << /ColorantAliases << /Cyan [/C (Cy)] >> "
            "/ColorantOrder [/Cyan] /ColorantParams [/Black] >> >>] /Layout << /Signatures [<< /Sheets [<< /Front "
            "<< /PlacedObjects [<< /CTM [1 0 0 1 5 6.5] /SourceClipPath [[0 0 1 1]] >>] >> >>] /Finishing [<< >> "
            "<< >>] >>] /Finishing << /F 1 >> >> /Trapping << /TrappingDetails << /DeviceColorants << /Cyan << "
            "/ColorantName /Cyan >> >> /ColorantSetName (set) /TrappingOrder [/Cyan] >> >> /TrappingParameters << "
            "/Fine << /HalftoneName (h) /ColorantZoneDetails << /Cyan << /Z 1 >> >> >> >> /TrapRegions [<< "
            "/TrappingParameters /Fine /TrapZone [[0 0 10 10]] >>] /MediaSource << /Class (c) /Medium << /Category "
            "(cat) /Color (white) >> >> /KVR_Own 1 >>]"));
    std::string path = m_dir.file("t.pdf");
    file.Write(path);

    t_JTFullJobTicket* full = Open(path);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(Bytes(full->path, full->pathLength), path);
    const t_JTJobTicket& jt = *full->jobTicket;
    EXPECT_EQ(jt.versionKnown, 1);
    EXPECT_FLOAT_EQ(jt.version, 1.1F);
    ASSERT_EQ(jt.auditCount, 1);  // the number in /A is no element
    EXPECT_EQ(Bytes(jt.audits[0].software, jt.audits[0].softwareLength), "S");
    EXPECT_EQ(Bytes(jt.audits[0].comment, jt.audits[0].commentLength), "c");
    ASSERT_NE(jt.audits[0].author, nullptr);
    // The unknown key stays with the dictionary it was found in: X belongs to the author's
    // extension, Extra to the audit's.
    EXPECT_TRUE(Has(jt.audits[0].author->extension, "X"));
    EXPECT_TRUE(Has(jt.audits[0].extension, "Extra"));
    ASSERT_EQ(jt.contentsCount, 1);
    const t_JTJobTicketContents& cn = jt.contents[0];
    EXPECT_EQ(Bytes(cn.jobName, cn.jobNameLength), "Job");
    EXPECT_TRUE(Has(cn.extension, "KVR_Own"));
    ASSERT_EQ(cn.documentCount, 1);
    const t_JTDocument& doc = cn.documents[0];
    EXPECT_EQ(Bytes(doc.name, doc.nameLength), "D");
    ASSERT_EQ(doc.fileCount, 3);
    const t_JTJTFile& f = doc.files[0];
    ASSERT_NE(f.file, nullptr);
    // The kind tells the forms of /File apart: 0 for a file specification, 1 for the name
    // /MarksEmbedded and 2 for the name /Follows, as the second and third file show.
    EXPECT_EQ(f.file->kind, 0);
    EXPECT_STREQ(f.file->spec.fileSystem, "URL");
    // Four backslashes in the source above are two in the PDF text, which PDF string syntax reads
    // as one, so the value is C:\a.
    EXPECT_EQ(Bytes(f.file->spec.dosSpec, f.file->spec.dosSpecLength), "C:\\a");
    EXPECT_EQ(Bytes(f.file->spec.unixSpec, f.file->spec.unixSpecLength), "/u");
    EXPECT_EQ(Bytes(f.fileType, f.fileTypeLength), "image/tiff");
    // A dictionary with free keys becomes two parallel arrays: the name at an index belongs to the
    // value at the same index. Here the value is a plain string, not a dictionary, and it still
    // fills the spec.
    ASSERT_EQ(f.filesDictionaryCount, 1);
    EXPECT_STREQ(f.filesDictionaryNames[0], "Cyan");
    EXPECT_EQ(Bytes(f.filesDictionary[0].spec, f.filesDictionary[0].specLength), "c.tif");
    ASSERT_EQ(f.planeOrderCount, 1);
    ASSERT_EQ(f.planeOrders[0].planeCount, 2);
    EXPECT_STREQ(f.planeOrders[0].planes[1], "Black");
    // A key that is absent from the ticket leaves a null pointer, as with the sheet's back below.
    EXPECT_EQ(f.addresses, nullptr);
    EXPECT_EQ(doc.files[1].file->kind, 1);
    EXPECT_EQ(doc.files[2].file->kind, 2);
    ASSERT_EQ(doc.pageRangeCount, 1);
    // The number comes with a flag of its own, set here because the page range has /File 1.
    EXPECT_EQ(doc.pageRanges[0].jTFileKnown, 1);
    EXPECT_EQ(doc.pageRanges[0].jTFile, 1);
    ASSERT_NE(doc.pageRanges[0].rendering, nullptr);
    EXPECT_EQ(doc.pageRanges[0].rendering->object1, nullptr);
    const t_JTColorantControl& cc = *doc.colorantControl;
    ASSERT_EQ(cc.colorantAliasCount, 1);
    EXPECT_STREQ(cc.colorantAliases[0].colorantName, "Cyan");
    ASSERT_EQ(cc.colorantAliases[0].aliasCount, 2);
    // The key /Cyan gives the colorant name and its array the aliases. The array mixes a name and
    // a string, [/C (Cy)], and both are taken as text.
    EXPECT_STREQ(cc.colorantAliases[0].aliases[1], "Cy");
    EXPECT_STREQ(cc.colorantParams[0], "Black");
    ASSERT_NE(cn.layout, nullptr);
    ASSERT_EQ(cn.layout->signatureCount, 1);
    const t_JTSignature& sig = cn.layout->signatures[0];
    // Empty dictionaries still count as elements, so [<< >> << >>] gives two, unlike the number in
    // /A, which is skipped.
    EXPECT_EQ(sig.finishingCount, 2);
    ASSERT_EQ(sig.sheetCount, 1);
    ASSERT_NE(sig.sheets[0].front, nullptr);
    EXPECT_EQ(sig.sheets[0].back, nullptr);
    const t_JTPlacedObject& po = sig.sheets[0].front->placedObjects[0];
    ASSERT_NE(po.ctm, nullptr);
    // The matrix holds six numbers, so index 5 is the last one, 6.5.
    EXPECT_FLOAT_EQ(po.ctm[5], 6.5F);
    ASSERT_EQ(po.sourceClipPathCnt, 1);
    // A clip path is an array of arrays, so it has two levels of counts: one path, which holds
    // four numbers.
    EXPECT_EQ(po.sourceClipPathArrayCnts[0], 4);
    ASSERT_NE(cn.layout->finishing, nullptr);
    EXPECT_TRUE(Has(cn.layout->finishing->extension, "F"));
    const t_JTTrappingDetails& td = *cn.trapping->trappingDetails;
    EXPECT_STREQ(td.deviceColorantNames[0], "Cyan");
    EXPECT_STREQ(td.deviceColorants[0].colorantName, "Cyan");
    EXPECT_EQ(Bytes(td.colorantSetName, td.colorantSetNameLength), "set");
    ASSERT_EQ(cn.trappingParamsCount, 1);
    EXPECT_STREQ(cn.trappingParamsNames[0], "Fine");
    EXPECT_EQ(Bytes(cn.trappingParams[0].halftoneName, cn.trappingParams[0].halftoneNameLength), "h");
    EXPECT_STREQ(cn.trappingParams[0].colorantZoneDetailsNames[0], "Cyan");
    ASSERT_EQ(cn.trapRegionCount, 1);
    // A trap region refers to its parameters by name, not by pointer; the name has to be looked up
    // in trappingParamsNames.
    EXPECT_STREQ(cn.trapRegions[0].trappingParams, "Fine");
    EXPECT_FLOAT_EQ(cn.trapRegions[0].trapZone[0][2], 10.0F);
    EXPECT_EQ(Bytes(cn.mediaSource->medium->color, cn.mediaSource->medium->colorLength), "white");

    // Written in full and read again, every member comes back.
    std::string copy = m_dir.file("copy.pdf");
    // Written before Close, because the extensions are still read from the open document.
    ASSERT_EQ(WriteFullJobTicket(copy.data(), static_cast<int32_t>(copy.size()), full->jobTicket), kJTWriteOK);
    Close(full);
    t_JTFullJobTicket* again = Open(copy);
    ASSERT_NE(again, nullptr);
    const t_JTJobTicketContents& cn2 = again->jobTicket->contents[0];
    EXPECT_EQ(cn2.documents[0].fileCount, 3);
    // The kinds 1 and 2 survive only if they are written back as the names they came from.
    EXPECT_EQ(cn2.documents[0].files[1].file->kind, 1);
    EXPECT_EQ(cn2.documents[0].files[2].file->kind, 2);
    EXPECT_EQ(cn2.layout->signatures[0].sheets[0].front->placedObjects[0].sourceClipPathArrayCnts[0], 4);
    EXPECT_STREQ(cn2.trappingParamsNames[0], "Fine");
    EXPECT_TRUE(Has(cn2.extension, "KVR_Own"));
    EXPECT_TRUE(Has(again->jobTicket->audits[0].extension, "Extra"));
    Close(again);
}

// A member that no longer holds a sub-element is not revived from the
// element's dictionary, and C dictionaries win over the PDF one.
TEST_F(FullJobTicket, MembersDecideTheirKeysAndAClosedDocumentCannotBeWritten)
{
    jtfixture::TicketFile file;
    file.Ticket().replaceKey("/Cn", QPDFObjectHandle::parse("[<< /Layout << /L 1 >> /KVR_Keep 1 >>]"));
    std::string path = m_dir.file("t.pdf");
    file.Write(path);
    t_JTFullJobTicket* full = Open(path);
    ASSERT_NE(full, nullptr);
    t_JTJobTicketContents& cn = full->jobTicket->contents[0];
    // Freeing the layout leaves the member pointing at released memory, so it is cleared on the
    // next line before the write walks the records.
    JTFreeLayout(cn.layout, 1);
    cn.layout = nullptr;
    // Writes to the path the ticket was opened from, which is why opening that path again shows
    // the change. After this call neither full nor cn may be used.
    ASSERT_EQ(WriteUpdatedJT(full, 1), kJTWriteOK);  // releases the record
    t_JTFullJobTicket* again = Open(path);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->jobTicket->contents[0].layout, nullptr);
    // Layout has a member, so the null member removes the key; KVR_Keep has none, so it is carried
    // over from the extension.
    EXPECT_TRUE(Has(again->jobTicket->contents[0].extension, "KVR_Keep"));

    // Once its document is closed, an extension without a C dictionary
    // cannot be read: the write fails with its own code and writes nothing.
    uint32_t document = again->document;
    // Closes only the document. The holder and its records stay allocated, but their extensions
    // now refer to a document that is gone.
    PDFDocClose(document);
    std::string other = m_dir.file("other.pdf");
    EXPECT_EQ(WriteFullJobTicket(other.data(), static_cast<int32_t>(other.size()), again->jobTicket),
              kJTWriteUnreadableExtension);
    // The -A option lists hidden files too, so this rules out a leftover temporary file as well as
    // other.pdf.
    EXPECT_EQ(testsupport::RunChild({"/bin/ls", "-A", m_dir.path()}).output, "t.pdf\n");
    // No Close follows, since even this failing call has given up the holder.
    EXPECT_EQ(WriteUpdatedJT(again, 1), kJTWriteNoDocument);  // released too
    EXPECT_EQ(WriteUpdatedJT(nullptr, 1), kJTWriteBadArgument);
}

// Path bytes: UNC and drive forms reach the disk through the path map; a
// missing file or a file without a ticket is refused with its code.
TEST_F(FullJobTicket, PathFormsAndRefusedFiles)
{
    jtfixture::TicketFile file;
    std::string path = m_dir.file("Ticket.pdf");
    file.Write(path);
    // Another letter case finds the same file.
    std::string upper = m_dir.path() + "/TICKET.PDF";
    t_JTFullJobTicket* found = Open(upper);
    ASSERT_NE(found, nullptr);
    Close(found);
    // "//server/share/rest" is a UNC path: an unknown server is refused as
    // a file error, like a missing file.
    struct Case {
        std::string bytes;
        int32_t code;
    } cases[] = {
        {"//no-such-server-j7/share/t.pdf", kPDFDocErrorFile},
        {m_dir.file("absent.pdf"), kPDFDocErrorFile},
        {"", kPDFDocErrorFile},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so that a code or reason left by the previous case cannot satisfy
        // the checks.
        int32_t error = 0;
        const char* reason = nullptr;
        EXPECT_EQ(OpenFullJobTicket(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &error, &reason), nullptr);
        EXPECT_EQ(error, c.code) << c.bytes;
        EXPECT_NE(reason, nullptr);
    }
    std::string plain = m_dir.file("plain.pdf");
    // The file exists and starts with a PDF header but has no objects behind it, so it is reported
    // as damaged and not as a file error.
    testsupport::WriteFile(plain, "%PDF-1.4\nnot really\n");
    int32_t error = 0;
    const char* reason = nullptr;
    EXPECT_EQ(OpenFullJobTicket(plain.data(), static_cast<int32_t>(plain.size()), &error, &reason), nullptr);
    EXPECT_EQ(error, kPDFDocErrorDamaged);
}

}  // namespace
