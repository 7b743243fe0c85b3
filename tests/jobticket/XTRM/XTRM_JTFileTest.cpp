/*
 * Builds t_JTJTFile records on the heap, reads them into XTRM_JTFile and compares what its getters
 * return and what WriteTo puts into a second record. Written records are turned into text through
 * recordtext, so a single literal covers the keys, the strings and the counts. A record is usually
 * freed before the checks start, which means the object must hold its own copy of what it read.
 * Contents are released with JTFreeJTFileParts and the struct itself with std::free, in that
 * order. Warnings are read from a log file named by an environment variable, and precondition
 * reports are gathered by a recorder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "COMN/COMN_Messages.h"
#include "ExpectThrown.h"
#include "FileRecordText.h"
#include "XTRM/XTRM_Extension.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_JTFile.h"
#include "XTRM/XTRM_Messages.h"
#include "fixture/ElementRecords.h"
#include "jtlib/JTFree.h"
#include "testsupport/TestSupport.h"

using jtfixture::HeapName;
using jtfixture::HeapNames;
using jtfixture::NewRecords;
using jtfixture::SetBytes;
using recordtext::Text;

namespace {

// Which string of a specification a row fills.
enum class Key { Simple, Dos, F, Mac, Unix, None };

// Expects a zero-filled spec: only the string chosen by key is set, so the other four stay empty
// and Key::None leaves a specification with no string at all. The file system is set whatever the
// key is, which lets a row pair it with F.
void Fill(t_JTFileSpec& spec, Key key, const std::string& bytes, const char* fileSystem)
{
    switch (key) {
    case Key::Simple:
        SetBytes(spec.spec, spec.specLength, bytes);
        break;
    case Key::Dos:
        SetBytes(spec.dosSpec, spec.dosSpecLength, bytes);
        break;
    case Key::F:
        SetBytes(spec.fSpec, spec.fSpecLength, bytes);
        break;
    case Key::Mac:
        SetBytes(spec.macSpec, spec.macSpecLength, bytes);
        break;
    case Key::Unix:
        SetBytes(spec.unixSpec, spec.unixSpecLength, bytes);
        break;
    case Key::None:
        break;
    }
    spec.fileSystem = HeapName(fileSystem);
}

// The caller owns the result and releases it with FreeFile. The kind goes in unchecked; the tests
// use 0 for a file named by its specification, and 1 and 2 for the embedded and following files,
// which carry no string.
t_JTJTFile* HolderRecord(int32_t kind, Key key, const std::string& bytes, const char* fileSystem = nullptr)
{
    auto* record = NewRecords<t_JTJTFile>(1);
    record->file = NewRecords<t_JTFileHolder>(1);
    record->file->kind = kind;
    Fill(record->file->spec, key, bytes, fileSystem);
    return record;
}

// The file written into a zero-filled record, as text of its Files holder.
std::string WrittenHolder(const XTRM_JTFile& file)
{
    auto* written = NewRecords<t_JTJTFile>(1);
    file.WriteTo(written);
    // The text has to be complete before the record is released, because the holder and the
    // dictionary it describes belong to that record.
    std::string text = recordtext::Holder(written->file) + " dict " + recordtext::FilesDictionary(*written);
    JTFreeJTFileParts(written);
    std::free(written);
    return text;
}

void FreeFile(t_JTJTFile* record)
{
    // Parts go first, since the pointers to them are stored in the struct that the next line
    // frees.
    JTFreeJTFileParts(record);
    std::free(record);
}

}  // namespace

// A row goes record, object, record: the flavour, name and flags are checked in between, and the
// written text shows which key the path went back under.
TEST(XTRM_JTFile, EachFlavourGivesItsNameAndFlagsAndIsWrittenBackWithItsKeys)
{
    struct Row {
        const char* label;
        int32_t kind;
        Key key;
        std::string bytes;
        const char* fileSystem;
        int32_t flavour;
        std::wstring name;  // empty: no file name
        uint16_t flags;
        // Holder text followed by the dictionary: the kind, each key that is set with its bytes in
        // quotes, then the entries in brackets and their count after '#'.
        std::string written;
    };
    // Paths are normalised on reading, so the bytes written can differ from those read: under the
    // DOS key, C:\jobs\a.pdf comes back as /C/jobs/a.pdf. The F row with a file system gives no
    // name and shares flavour 5 with the row that has no string, yet both its strings are written
    // back unchanged.
    const Row rows[] = {
        {"simple", 0, Key::Simple, "/C/jobs/a.pdf", nullptr, 0, L"C:\\jobs\\a.pdf", 8,
         "{kind 0 spec '/C/jobs/a.pdf'} dict []#0"},
        {"DOS", 0, Key::Dos, "C:\\jobs\\a.pdf", nullptr, 1, L"C:\\jobs\\a.pdf", 32,
         "{kind 0 DOS '/C/jobs/a.pdf'} dict []#0"},
        {"DOS UNC", 0, Key::Dos, "\\\\srv\\share\\a.pdf", nullptr, 1, L"\\\\srv\\share\\a.pdf", 32,
         "{kind 0 DOS '//srv/share/a.pdf'} dict []#0"},
        {"F", 0, Key::F, "/C/jobs/f.pdf", nullptr, 2, L"C:\\jobs\\f.pdf", 16, "{kind 0 F '/C/jobs/f.pdf'} dict []#0"},
        {"F with a file system", 0, Key::F, "http://x/f.pdf", "URL", 5, L"", 8,
         "{kind 0 FS 'URL' F 'http://x/f.pdf'} dict []#0"},
        {"Mac", 0, Key::Mac, "/Vol/jobs/a.pdf", nullptr, 3, L"\\Vol\\jobs\\a.pdf", 64,
         "{kind 0 Mac '/Vol/jobs/a.pdf'} dict []#0"},
        {"Unix", 0, Key::Unix, "/srv/data/a.pdf", nullptr, 4, L"\\srv\\data\\a.pdf", 128,
         "{kind 0 Unix '/srv/data/a.pdf'} dict []#0"},
        {"no string", 0, Key::None, "", nullptr, 5, L"", 8, "{kind 0 } dict []#0"},
        {"marks embedded", 1, Key::None, "", nullptr, 6, XTRM_JTFile::kMarksEmbeddedName, 8, "{kind 1 } dict []#0"},
        {"follows", 2, Key::None, "", nullptr, 7, L"", 8, "{kind 2 } dict []#0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        t_JTJTFile* record = HolderRecord(row.kind, row.key, row.bytes, row.fileSystem);
        XTRM_JTFile file(record);
        // Freed before the first getter runs, so an object still pointing into the record would
        // read released memory.
        FreeFile(record);
        EXPECT_EQ(file.GetFlavour(), row.flavour);
        EXPECT_EQ(file.HasFileName(), !row.name.empty());
        // Asking a nameless file for its name reports a failed precondition, so only rows with a
        // name get that far.
        if (!row.name.empty()) {
            EXPECT_EQ(file.GetFileName().std(), row.name);
        }
        EXPECT_EQ(file.GetSpecificationFlags(), row.flags);
        EXPECT_EQ(WrittenHolder(file), row.written);
        // A copy writes the same.
        XTRM_JTFile copy(file);
        EXPECT_EQ(WrittenHolder(copy), row.written);
    }
}

TEST(XTRM_JTFile, AMacFileGivenAWindowsNameAddsTheDosKeyAndADosFileStaysDos)
{
    t_JTJTFile* mac = HolderRecord(0, Key::Mac, "/Vol/jobs/a.pdf");
    XTRM_JTFile file(mac);
    FreeFile(mac);
    // The Mac form starts with the volume and separates with colons: /Vol/jobs/a.pdf becomes
    // Vol:jobs:a.pdf.
    EXPECT_EQ(file.GetMacName().std(), L"Vol:jobs:a.pdf");
    file.SetFileName(L"C:\\jobs\\b.pdf", false);
    // 96 is 64 for the Mac string plus 32 for the DOS string. The Mac string stays and still holds
    // the old path; only the DOS key carries the new one.
    EXPECT_EQ(file.GetSpecificationFlags(), 96);
    EXPECT_EQ(WrittenHolder(file), "{kind 0 Mac '/Vol/jobs/a.pdf' DOS '/C/jobs/b.pdf'} dict []#0");

    // A file named anew after it was embedded is an ordinary file.
    t_JTJTFile* marks = HolderRecord(1, Key::None, "");
    XTRM_JTFile named(marks);
    FreeFile(marks);
    named.SetFileName(L"\\\\srv\\share\\m.pdf", true);
    // The kind goes from 1 back to 0. A UNC name set this way is written under the simple key with
    // one leading slash, whereas the DOS key in the table above keeps two.
    EXPECT_EQ(WrittenHolder(named), "{kind 0 spec '/srv/share/m.pdf'} dict []#0");
}

TEST(XTRM_JTFile, AnUnreadableSpecificationIsWarnedAboutAndWrittenBackAsItWas)
{
    testsupport::TempDir dir;
    // Must be in place before the record is read, because the warnings are expected in this log.
    // The path lies inside dir, which is therefore declared first.
    testsupport::ScopedEnv log("VELMO_LOG_FILE", dir.file("log.txt"));
    t_JTJTFile* record = HolderRecord(0, Key::F, "http://x/f.pdf", "URL");
    XTRM_JTFile file(record);
    FreeFile(record);
    EXPECT_EQ(WrittenHolder(file), "{kind 0 FS 'URL' F 'http://x/f.pdf'} dict []#0");
    std::string text = testsupport::ReadFile(dir.file("log.txt"));
    EXPECT_NE(text.find("The JTFile->FileSpec is specifying \"URL\" and no DOS, Mac or Unix path."), std::string::npos);
    EXPECT_NE(text.find("no recognizable filename"), std::string::npos);

    // Given a name, the file is written with it.
    file.SetFileName(L"C:\\named.pdf", false);
    // The new name replaces the kept file system and F string altogether, unlike the Mac file,
    // whose old string survives beside the new one.
    EXPECT_EQ(WrittenHolder(file), "{kind 0 spec '/C/named.pdf'} dict []#0");

    // A file without File and FilesDictionary is written without both.
    auto* bare = NewRecords<t_JTJTFile>(1);
    XTRM_JTFile none(bare);
    FreeFile(bare);
    EXPECT_EQ(WrittenHolder(none), "none dict []#0");
    EXPECT_NE(testsupport::ReadFile(dir.file("log.txt")).find("Both are missing."), std::string::npos);
}

// Covers the order of the entries, the stepping through them with a position, and a dictionary in
// which one entry cannot be read.
TEST(XTRM_JTFile, AFilesDictionaryIsWrittenInColorantOrderAndKeepsWhatItCouldRead)
{
    struct Entry {
        const char* colorant;
        Key key;
        const char* bytes;
        const char* fileSystem;
    };
    // Names and specifications are parallel arrays: the name at index i belongs to the
    // specification at index i. The index moves on inside the Fill call, so the name has to be
    // stored first, and after the loop i equals the number of entries. The file holder stays null,
    // hence "none" in the expected texts.
    auto make = [](std::initializer_list<Entry> entries) {
        auto* record = NewRecords<t_JTJTFile>(1);
        record->filesDictionary = NewRecords<t_JTFileSpec>(entries.size());
        record->filesDictionaryNames = NewRecords<char*>(entries.size());
        int32_t i = 0;
        for (const Entry& e : entries) {
            record->filesDictionaryNames[i] = HeapName(e.colorant);
            Fill(record->filesDictionary[i++], e.key, e.bytes, e.fileSystem);
        }
        record->filesDictionaryCount = i;
        return record;
    };
    // Given in reverse alphabetical order, so the sorted result cannot simply be the input order
    // carried through.
    t_JTJTFile* three = make({{"Yellow", Key::Dos, "C:\\sep\\y.tif", nullptr},
                              {"Cyan", Key::Dos, "C:\\sep\\c.tif", nullptr},
                              {"Black", Key::Dos, "C:\\sep\\k.tif", nullptr}});
    XTRM_JTFile file(three);
    FreeFile(three);
    EXPECT_EQ(file.GetFlavour(), XTRM_JTFile::kFlavourDos);
    ASSERT_EQ(file.GetNumFilesDictionaryEntries(), 3U);
    RWCString colorant;
    RWWString path;
    // Fills colorant and path from the first entry and returns the position of the entry after it.
    // With Black, Cyan and Yellow, the third read hands out Yellow and already returns the end, so
    // a loop has to use the two values before it tests for the end.
    auto position = file.GetFirstFilesDictionaryEntry(colorant, path);
    EXPECT_EQ(std::string(colorant.data()), "Black");
    EXPECT_EQ(path.std(), L"C:\\sep\\k.tif");
    position = file.GetNextFilesDictionaryEntry(colorant, path, position);
    position = file.GetNextFilesDictionaryEntry(colorant, path, position);
    EXPECT_TRUE(file.IsFilesDictionaryEnd(position));
    // The entries were read as DOS strings but go back under the simple key, C:\sep\k.tif as
    // /C/sep/k.tif.
    EXPECT_EQ(WrittenHolder(file), "none dict ['Black' spec '/C/sep/k.tif', 'Cyan' spec '/C/sep/c.tif', "
                                   "'Yellow' spec '/C/sep/y.tif']#3");

    // An unreadable first entry does not stop the others; the first readable
    // one sets the flavour.
    t_JTJTFile* damaged = make({{"Yellow", Key::F, "http://x/y.tif", "URL"},
                                {"Cyan", Key::Unix, "/sep/c.tif", nullptr},
                                {"Black", Key::Simple, "/C/sep/k.tif", nullptr}});
    XTRM_JTFile kept(damaged);
    FreeFile(damaged);
    // Comes from Cyan, the first readable entry in the order of the record. In colorant order
    // Black would be first and the flavour would be the simple one.
    EXPECT_EQ(kept.GetFlavour(), XTRM_JTFile::kFlavourUnix);
    EXPECT_FALSE(kept.HasFileName());
    // The unreadable entry is written back as it was.
    EXPECT_EQ(WrittenHolder(kept), "none dict ['Black' spec '/C/sep/k.tif', 'Cyan' spec '/sep/c.tif', "
                                   "'Yellow' FS 'URL' F 'http://x/y.tif']#3");
}

// Calls made in a wrong state are reported and still return something usable: an empty string, a
// zero count, an empty list or the end position. The reports are compared at the end, so adding or
// moving a call here changes the expected text.
TEST(XTRM_JTFile, TheNameTheDictionaryAndTheSubPageListsReportTheirPreconditionsUnderTheFilesName)
{
    auto* record = NewRecords<t_JTJTFile>(1);
    XTRM_JTFile file(record);
    // Plain free is enough, as the zero-filled record has no parts.
    std::free(record);
    testsupport::DiagFailureRecorder recorder;

    // Neither a name nor a dictionary.
    EXPECT_EQ(file.GetFileName().std(), L"");
    RWCString colorant;
    RWWString path;
    EXPECT_TRUE(file.IsFilesDictionaryEnd(file.GetFirstFilesDictionaryEntry(colorant, path)));
    // Past the sub-pages, then past a sub-page's names.
    EXPECT_EQ(file.GetNumPaintedColorants(0), 0U);
    EXPECT_EQ(std::string(file.GetPaintedColorant(0, 0).data()), "");
    EXPECT_TRUE(file.GetPaintedColorants(0).empty());
    file.AddUnexpectedColorSpace(0, "Lab");
    // The line above created sub-page 0 with one name, so index 1 lies past the sub-pages here,
    // while in the next call sub-page 0 exists and it is name 1 that lies past the end.
    EXPECT_EQ(file.GetNumUnexpectedColorSpaces(1), 0U);
    EXPECT_EQ(std::string(file.GetUnexpectedColorSpace(0, 1).data()), "");
    EXPECT_TRUE(file.GetUnexpectedColorSpaces(1).empty());
    // A dictionary without a name, then a name beside it: each is still
    // taken.
    file.AddFilesDictionaryEntry("Black", L"C:\\k.tif", false);
    EXPECT_EQ(file.GetFileName().std(), L"");
    file.SetFileName(L"C:\\a.pdf", false);
    file.AddFilesDictionaryEntry("Cyan", L"C:\\c.tif", false);
    EXPECT_EQ(file.GetFileName().std(), L"C:\\a.pdf");
    EXPECT_EQ(file.GetNumFilesDictionaryEntries(), 2U);

    // Joined in the order of the calls, so a missing, extra or swapped report fails the
    // comparison.
    std::wstring reports;
    for (const auto& report : recorder.Reports()) {
        reports += report.kind + L" " + report.file + L": " + report.expression + L"\n";
    }
    // One call can report twice: asking the empty file for its first entry gives both
    // HasFilesDictionary() and the end() check. The last five lines come from four calls:
    // GetFileName with only a dictionary reports HasFileName() and !HasFilesDictionary(),
    // SetFileName reports !HasFilesDictionary(), adding Cyan reports !HasFileName(), and the last
    // GetFileName reports !HasFilesDictionary() again.
    EXPECT_EQ(reports, L"Precondition XTRM_JTFile: HasFileName()\n"
                       L"Precondition XTRM_JTFile: HasFilesDictionary()\n"
                       L"Precondition XTRM_JTFile: m_mapFilesDictionary.end() != itor\n"
                       L"Precondition XTRM_JTFile: subPageIndex < GetNumSubPagePaintedColorants()\n"
                       L"Precondition XTRM_JTFile: subPageIndex < GetNumSubPagePaintedColorants()\n"
                       L"Precondition XTRM_JTFile: subPageIndex < GetNumSubPagePaintedColorants()\n"
                       L"Precondition XTRM_JTFile: subPageIndex < GetNumPageUnexpectedColorSpaces()\n"
                       L"Precondition XTRM_JTFile: colorSpaceIndex < GetNumUnexpectedColorSpaces( subPageIndex )\n"
                       L"Precondition XTRM_JTFile: subPageIndex < GetNumPageUnexpectedColorSpaces()\n"
                       L"Precondition XTRM_JTFile: HasFileName()\n"
                       L"Precondition XTRM_JTFile: !HasFilesDictionary()\n"
                       L"Precondition XTRM_JTFile: !HasFilesDictionary()\n"
                       L"Precondition XTRM_JTFile: !HasFileName()\n"
                       L"Precondition XTRM_JTFile: !HasFilesDictionary()\n");
}

TEST(XTRM_JTFile, SubPageListsIdsAndStatesKeepTheirFormAndIdsAreWrittenAsAscii85)
{
    jtfixture::ElementRecords elements;
    int dict = elements.Add(
        "<< /KVR_SubPagePaintedColorants [[(C) (M)] [(K)]] /KVR_PageUnexpectedColorSpaces [[] [(Lab)]] "
        "/KVR_SubPageElementId [(00112233-4455-6677-8899-aabbccddeeff)] /KVR_DeltaCacheState [(STALE) (CACHED)] "
        "/KVR_CompositeColors (CMYK) /KVR_SourceElementId (ffeeddccbbaa99887766554433221100) /KVR_Unknown 7 >>");
    elements.Open();
    auto* record = NewRecords<t_JTJTFile>(1);
    record->extension = elements.Extension(dict);
    XTRM_JTFile file(record);
    std::free(record);
    // Closed before the checks, so the values must already be held by the file itself.
    elements.Close();

    ASSERT_EQ(file.GetNumSubPagePaintedColorants(), 2U);
    EXPECT_EQ(file.GetNumPaintedColorants(0), 2U);
    EXPECT_EQ(std::string(file.GetPaintedColorant(1, 0).data()), "K");
    // An empty inner array still counts as a sub-page; without it, Lab would move from sub-page 1
    // to sub-page 0.
    EXPECT_EQ(file.GetNumUnexpectedColorSpaces(0), 0U);
    EXPECT_EQ(file.GetDeltaCacheState(0), 2);
    EXPECT_EQ(file.GetSubPageElementId(0), COMN_Guid("00112233-4455-6677-8899-aabbccddeeff"));
    // The dictionary above has no KVR_XTRM entry, so reading the record is what supplies it.
    EXPECT_TRUE(file.GetEntry<XTRM_ExtensionBool>("KVR_XTRM").GetValue());

    COMN_Guid job("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    file.SetJobId(job);
    file.AddPaintedColorant(3, "Spot");  // grows the list with empty sub-pages
    auto* written = NewRecords<t_JTJTFile>(1);
    file.WriteTo(written);
    std::string text = recordtext::Ext(written->extension);
    EXPECT_NE(text.find("KVR_Unknown: int 7"), std::string::npos) << text;
    EXPECT_NE(text.find("KVR_XTRM: bool 1"), std::string::npos) << text;
    // Two sub-pages were read and index 3 was added, so the list has four entries and the empty
    // array at index 2 fills the gap.
    EXPECT_NE(text.find("KVR_SubPagePaintedColorants: array [array [string C, string M], array [string K], "
                        "array [], array [string Spot]]"),
              std::string::npos)
        << text;
    // Still two entries: growing the painted colorants leaves this list at its own length.
    EXPECT_NE(text.find("KVR_PageUnexpectedColorSpaces: array [array [], array [string Lab]]"), std::string::npos)
        << text;
    EXPECT_NE(text.find("KVR_DeltaCacheState: array [string STALE, string CACHED]"), std::string::npos) << text;
    EXPECT_NE(text.find("KVR_CompositeColors: string CMYK"), std::string::npos) << text;
    // Read as 32 hexadecimal digits without hyphens, written as ASCII85.
    EXPECT_NE(text.find("KVR_SourceElementId: string " +
                        std::string(COMN_Guid("ffeeddccbbaa99887766554433221100").ToAscii85String())),
              std::string::npos)
        << text;

    // The job id's text decodes, as standard ASCII85, to the id's bytes.
    const CValue* jobValue = jtfixture::FindValue(written->extension.otherData, "KVR_JobId");
    ASSERT_NE(jobValue, nullptr);
    std::string jobText(jobValue->value.string->bytes, jobValue->value.string->length);
    // ASCII85 turns four bytes into five characters, so the 16 bytes of an id give 20.
    ASSERT_EQ(jobText.size(), 20U);
    // Decoding with Python's own library keeps the check independent of the encoder under test.
    auto python = testsupport::RunChild(
        {VELMO_PYTHON3, "-c", "import base64, sys; sys.stdout.write(base64.a85decode(sys.argv[1]).hex())", jobText});
    ASSERT_EQ(python.exitCode, 0) << python.error;
    EXPECT_EQ(python.output, HexText(job.Bytes(), 16));
    FreeFile(written);
}

TEST(XTRM_JTFile, ABadIdOrStateTextFailsTheRead)
{
    struct Row {
        const char* dictionary;
        int32_t code;
    };
    // Three ways to fail: a text that is no id, a state name that is not known, and an integer
    // where a string is expected. Each has its own code.
    const Row rows[] = {
        {"<< /KVR_JobId (not an id) >>", COMN_MSG_GENERAL_ERROR},
        {"<< /KVR_DeltaCacheState [(WARM)] >>", XTRM_MSG_INVALID_DELTA_CACHE_STATE_TEXT},
        {"<< /KVR_CompositeColors 5 >>", XTRM_MSG_UNEXPECTED_TYPE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dictionary);
        jtfixture::ElementRecords elements;
        int dict = elements.Add(row.dictionary);
        elements.Open();
        auto* record = NewRecords<t_JTJTFile>(1);
        // Puts a string in the record besides the failing extension. C++ runs no destructor for an
        // object whose constructor throws, so whatever was copied by then has to be released on
        // the way out.
        SetBytes(record->string1, record->string1Length, "kept");
        record->extension = elements.Extension(dict);
        // The image read so far is released (AddressSanitizer's leak check).
        EXPECT_EQ(Thrown([&] { XTRM_JTFile file(record); }).GetCode(), row.code);
        // The record still belongs to the test after the failed read.
        FreeFile(record);
    }
}

TEST(XTRM_JTFile, WriteToEmptiesTheRecordAndCarriesTheKeptMembersAndUnknownKeys)
{
    jtfixture::ElementRecords elements;
    int dict = elements.Add("<< /KVR_Unknown (kept) /KVR_OriginalFileName (orig.pdf) >>");
    elements.Open();
    t_JTJTFile* record = HolderRecord(0, Key::Simple, "/C/a.pdf");
    record->extension = elements.Extension(dict);
    SetBytes(record->string1, record->string1Length, "one");
    // The explicit length keeps the zero byte in the middle; built from the literal alone, the
    // string would end after "f". This shows that the member is carried by its length.
    SetBytes(record->string4, record->string4Length, std::string("f\0ur", 4));
    // One item of this list takes two int32_t, so a count of 2 needs four of them. The value sits
    // in the last one, where a copy that took the count for a number of int32_t would miss it.
    record->items8 = NewRecords<int32_t>(4);
    record->items8[3] = 8;
    record->items8Count = 2;
    record->items4 = NewRecords<int32_t>(1);
    record->items4[0] = 4;
    record->items4Count = 1;
    record->reserved2 = 56;
    SetBytes(record->fileType, record->fileTypeLength, "application/pdf");
    record->planeOrders = NewRecords<t_JTPlaneOrder>(1);
    record->planeOrders[0].planes = HeapNames({"Cyan"}, record->planeOrders[0].planeCount);
    record->planeOrderCount = 1;
    XTRM_JTFile file(record);
    // Taken from the source record, to be compared with the target's text after writing.
    std::string kept = recordtext::Kept(*record);
    elements.Close();

    // Written over a record that holds an address list and other plane
    // orders: both go through the library's release calls.
    auto* target = NewRecords<t_JTJTFile>(1);
    target->addresses = NewRecords<t_JTAddress>(2);
    target->addressCount = 2;
    target->planeOrders = NewRecords<t_JTPlaneOrder>(3);
    target->planeOrderCount = 3;
    // The counters run on across calls, so the values from before WriteTo are needed to see the
    // difference.
    uint64_t addresses = JTFreeCallCount(kJTFreeAddress);
    uint64_t planes = JTFreeCallCount(kJTFreePlaneOrder);
    file.WriteTo(target);
    // One more call, although the list held two addresses: the release call takes the whole list
    // at once. The three plane orders below are likewise one call.
    EXPECT_EQ(JTFreeCallCount(kJTFreeAddress), addresses + 1);
    EXPECT_EQ(JTFreeCallCount(kJTFreePlaneOrder), planes + 1);
    EXPECT_EQ(target->addresses, nullptr);
    EXPECT_EQ(recordtext::Kept(*target), kept);
    EXPECT_EQ(Text(*target),
              "file {kind 0 spec '/C/a.pdf'} dict []#0 type 'application/pdf' planes [{(0 0) ['Cyan']#1 ext{}}]#1 " +
                  kept + " ext{KVR_OriginalFileName: string orig.pdf, KVR_Unknown: string kept, KVR_XTRM: bool 1}");

    // A copy, and an assigned file, write the same; the source is left alone.
    XTRM_JTFile copy(file);
    t_JTJTFile* other = HolderRecord(1, Key::None, "");
    // Starts as an embedded file of kind 1, so the assignment has to replace existing contents,
    // flavour included.
    XTRM_JTFile assigned(other);
    FreeFile(other);
    assigned = copy;
    // Self-assignment must leave the contents intact; releasing the old members before copying
    // would lose them.
    assigned = assigned;
    // The source record goes before the last write, so the assigned file cannot be leaning on it.
    FreeFile(record);
    auto* again = NewRecords<t_JTJTFile>(1);
    assigned.WriteTo(again);
    EXPECT_EQ(Text(*again), Text(*target));
    FreeFile(again);
    FreeFile(target);
}
