/*
 * Drives XTRM_JobTicket against real PDF files in a temporary folder. WriteRichTicket makes a file
 * with known and unknown keys, the ticket reads it by its Windows form path, and the outcome is
 * checked either by a comparison script or by opening the written file again and looking at its
 * raw dictionary. The tests cover updating in place and writing in full elsewhere, adopted
 * records, failures, a retried open and two threads. Registry settings come from a test store held
 * by the fixture, so a setting has to be stored before the read that depends on it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "COMN/COMN_Exception.h"
#include "ExpectThrown.h"
#include "XTRM/XTRM_Extension.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_JobTicket.h"
#include "XTRM/XTRM_Messages.h"
#include "XTRM/XTRM_OptionDicts.h"
#include "fixture/TicketFile.h"
#include "jtlib/JTFree.h"
#include "jtlib/JTFullJobTicket.h"
#include "testsupport/Await.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"

namespace {

// The section in which the retry test puts its pause.
constexpr const wchar_t* kXtrmSection = L"Software\\Vesk\\Velmo\\Settings\\Default\\XTRM";

// The Linux path in the Windows form the ticket stores.
RWWString WindowsForm(const std::string& path)
{
    // The bytes are converted to wide characters first and the separators exchanged afterwards,
    // one for one. "/tmp/x/job.pdf" becomes "\tmp\x\job.pdf"; no drive letter is added and the
    // length stays the same.
    RWWString wide(path.c_str(), RWWString::multiByte);
    for (size_t i = 0; i < wide.length(); ++i) {
        if (wide(i) == L'/') {
            wide(i) = L'\\';
        }
    }
    return wide;
}

// A ticket with a page, unknown keys at every level (option dictionaries
// and array elements included) and a stream of its own.
void WriteRichTicket(const std::string& path, const std::string& ticketKeys = "")
{
    jtfixture::TicketFile file;
    QPDF& pdf = file.Pdf();
    QPDFObjectHandle page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 100] /Resources << >> >>"));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    // The stream gets an unknown key in its own dictionary, so that a write has to keep the
    // stream's dictionary as well as its data.
    QPDFObjectHandle cip3 = QPDFObjectHandle::newStream(&pdf, std::string("CIP3 data\n"));
    cip3.getDict().replaceKey("/Unknown", QPDFObjectHandle::newInteger(4));
    QPDFObjectHandle ticket = file.Ticket();
    ticket.replaceKey("/A", QPDFObjectHandle::parse(
                                "[<< /Software (Maker) /Date (D:20260101120000Z) /AuditUnknown 1 /Author << /Who (me) >> >>]"));
    ticket.replaceKey("/Cn", QPDFObjectHandle::parse(
                                 "[<< /JobName (Job 7) /ContentsUnknown [1 2] /Documents [<< /Name (Doc) /DocUnknown "
                                 "/Kept /Files [<< /File (/C/in.pdf) /FileUnknown true >>] >>] "
                                 "/Layout << /LayoutUnknown 3 >> >>]"));
    ticket.replaceKey("/TicketUnknown", QPDFObjectHandle::parse("<< /Deep [<< /Deeper (x) >>] >>"));
    ticket.replaceKey("/KVR_ImportOptions", QPDFObjectHandle::parse("<< /Type /KVR_ImportOptions /Unregistered 5 >>"));
    ticket.replaceKey("/KVR_CIP3Data", cip3);
    ticket.replaceKey("/KVR_LockJob", QPDFObjectHandle::newBool(false));
    ticket.replaceKey("/ADB_Extr_QMWroute", QPDFObjectHandle::parse("[(Archive) (Purge)]"));
    ticket.replaceKey("/KVR_RetrieveMediaPoolList", QPDFObjectHandle::parse("[(Pool A)]"));
    // The caller's keys go in last, so one with the same name as a key above replaces it. getKeys
    // returns names with their leading slash, which is the form replaceKey takes.
    if (!ticketKeys.empty()) {
        QPDFObjectHandle extra = QPDFObjectHandle::parse(ticketKeys);
        for (const auto& key : extra.getKeys()) {
            ticket.replaceKey(key, extra.getKey(key));
        }
    }
    file.Write(path, true);
}

// Runs the comparison script as a child process and returns its exit code, output and error text
// in one string. A match therefore starts with 0, and on a mismatch the script's own message
// appears in the test failure.
std::string Compare(const std::string& first, const std::string& second)
{
    auto result = testsupport::RunChild({VELMO_PYTHON3, VELMO_JT_COMPARE, first, second});
    return std::to_string(result.exitCode) + " " + result.output + result.error;
}

// A new fixture object is made for each test, so neither registry settings nor files pass from one
// test to the next.
class XTRMJobTicket : public ::testing::Test {
protected:
    RegistryTestStore m_store;
    testsupport::TempDir m_dir;
};

TEST_F(XTRMJobTicket, UpdatesAndAFullWriteElsewhereKeepEveryKeyAndThePage)
{
    std::string original = m_dir.file("job.pdf");
    WriteRichTicket(original);
    std::string pristine = m_dir.file("pristine.pdf");
    // Written by the same function rather than copied later, because the update below changes
    // job.pdf in place and the comparison needs a file that no ticket has touched.
    WriteRichTicket(pristine);
    {
        XTRM_JobTicket ticket;
        ticket.ReadFromFile(XTRM_JobTicket::kOpenFile, WindowsForm(original));
        EXPECT_EQ(ticket.GetOwnership(), XTRM_JobTicket::kOpened);
        ticket.Write();  // an update: the file opened is written with its /JT replaced
        EXPECT_EQ(Compare(pristine, original), "0 pages 1 1\n");
        ticket.Write();  // a second update of the same object
        EXPECT_EQ(Compare(pristine, original), "0 pages 1 1\n");

        // The full write starts from new records: every key must come from
        // what the read kept, after the document it came from is closed.
        std::string updated = testsupport::ReadFile(original);
        ticket.SetPath(WindowsForm(m_dir.file("copy.pdf")));
        EXPECT_TRUE(ticket.IsFullWrite());
        ticket.Write();
        EXPECT_EQ(testsupport::ReadFile(original), updated);
        std::string result = Compare(pristine, m_dir.file("copy.pdf"));
        // The script's last figure is 0 here, where both updates gave 1. The exit code at the
        // front is 0 in either case.
        EXPECT_EQ(result, "0 pages 1 0\n");
    }
    // No temporary file is left beside them.
    auto listing = testsupport::RunChild({"/bin/sh", "-c", "ls -A " + m_dir.path()});
    EXPECT_EQ(listing.output, "copy.pdf\njob.pdf\npristine.pdf\n");
}

// Two reads into the same object must give the counts of one. Appending would make four routes and
// two font search paths.
TEST_F(XTRMJobTicket, ReadingTwiceReplacesListsInsteadOfAppending)
{
    std::string path = m_dir.file("job.pdf");
    WriteRichTicket(path, "<< /KVR_FontSearchPath [(/C/fonts)] >>");
    XTRM_JobTicket ticket;
    ticket.ReadFromFile(XTRM_JobTicket::kOpenFile, WindowsForm(path));
    ticket.ReadFromFile(XTRM_JobTicket::kOpenFile, WindowsForm(path));
    ASSERT_EQ(ticket.GetNumRoutes(), 2u);
    EXPECT_EQ(ticket.GetRoute(1), RWCString("Purge"));
    ASSERT_EQ(ticket.GetNumFontSearchPaths(), 1u);
    EXPECT_EQ(ticket.GetFontSearchPath(0), RWWString(L"C:\\fonts"));
}

// Follows settings from the file through the getters and back into a new file. It separates three
// cases: a key that is present, even if false, a key that is absent, and a key that is absent but
// has a default.
TEST_F(XTRMJobTicket, SettingsReadTheirKeysAndWriteThemBack)
{
    std::string path = m_dir.file("job.pdf");
    WriteRichTicket(path, "<< /KVR_PrinterServiceType (VectorOutput) /KVR_ArchiveMediaPoolName (Only Pool) "
                          "/KVR_MaxArchivalErrors -1 /KVR_GeneratedFileDestination (//srv/out/a) "
                          "/KVR_BuildVersionPageWithAPA false /KVR_JobId (J-7) >>");
    testsupport::DiagFailureRecorder reports;
    XTRM_JobTicket ticket;
    ticket.ReadFromFile(XTRM_JobTicket::kOpenFile, WindowsForm(path));
    // The text VectorOutput is turned into the number 5 on reading, and the same text is expected
    // in the written file.
    EXPECT_EQ(ticket.GetPrinterServiceType(), 5);
    EXPECT_TRUE(ticket.HasLockJob());
    EXPECT_FALSE(ticket.GetLockJob());
    EXPECT_FALSE(ticket.HasOverwriteExistingFiles());
    EXPECT_FALSE(ticket.GetMarkJobCompleteIfPurgeSucceeds());
    // Up to here no getter may have reported anything, including the purge getter, which answers
    // false for a key the ticket lacks. The overwrite getter further down does report when its key
    // is absent.
    EXPECT_TRUE(reports.Reports().empty());
    // The file has only the single pool name and no list, and that name is read as a list of one.
    // The write then stores both the name and a list with the same single element.
    ASSERT_EQ(ticket.GetNumArchiveMediaPoolNames(), 1u);
    EXPECT_EQ(ticket.GetArchiveMediaPoolName(0), RWWString(L"Only Pool"));
    EXPECT_EQ(ticket.GetGeneratedFileDestination(), RWWString(L"\\\\srv\\out\\a"));
    EXPECT_EQ(ticket.GetEntry<XTRM_ExtensionString>("KVR_JobId").GetValue(), RWWString(L"J-7"));
    EXPECT_EQ(ticket.GetEntry<XTRM_ExtensionBool>("KVR_VerifyArchive").GetValue(), true);  // its default

    // The negative number was accepted by the read and is still returned; it is the getter that
    // reports it. This call and the next make the two reports in the order checked below.
    EXPECT_EQ(ticket.GetMaxArchivalErrors(), -1);
    ticket.GetOverwriteExistingFiles();
    auto seen = reports.Reports();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].expression,
              L"m_iMaxArchivalErrors >= 0, int m_iMaxArchivalErrors = (-1), int 0 = (0)");
    EXPECT_EQ(seen[1].expression, L"HasOverwriteExistingFiles()");

    ticket.SetMaxArchivalErrors(3);
    ticket.Write(WindowsForm(m_dir.file("out.pdf")));
    jtfixture::OpenTicket written(m_dir.file("out.pdf"));
    JTExtension record{};
    // The dictionary of the written file is read directly, not through an XTRM_JobTicket, because
    // a ticket would answer an absent key with its default and hide whether it was written.
    record.pdDict = written.Ticket();
    XTRM_Extension extension(&record);
    EXPECT_EQ(extension.GetNarrowString("KVR_PrinterServiceType"), RWCString("VectorOutput"));
    EXPECT_EQ(extension.GetString("KVR_ArchiveMediaPoolName"), RWWString(L"Only Pool"));
    XTRM_PDFArray pools = extension.GetArray("KVR_ArchiveMediaPoolList");
    EXPECT_TRUE(pools.Has(0));
    EXPECT_FALSE(pools.Has(1));
    // The path is stored with forward slashes as it was read, although the getter returned it with
    // backslashes.
    EXPECT_EQ(extension.GetString("KVR_GeneratedFileDestination"), RWWString(L"//srv/out/a"));
    EXPECT_FALSE(extension.GetBool("KVR_BuildVersionPageWithAPA"));
    EXPECT_FALSE(extension.GetBool("KVR_LockJob"));
    EXPECT_EQ(extension.GetInt("KVR_MaxArchivalErrors"), 3);
    EXPECT_FALSE(extension.Has("KVR_VerifyArchive"));  // a default is never written
}

// A service type outside the known list is not ignored or replaced by a default: the exception
// leaves ReadFromFile with its own message code.
TEST_F(XTRMJobTicket, AnUnlistedPrinterServiceTypeFailsTheRead)
{
    std::string path = m_dir.file("job.pdf");
    WriteRichTicket(path, "<< /KVR_PrinterServiceType (Plotter) >>");
    XTRM_JobTicket ticket;
    COMN_Exception e = Thrown([&] { ticket.ReadFromFile(XTRM_JobTicket::kOpenFile, WindowsForm(path)); });
    EXPECT_EQ(e.GetCode(), XTRM_MSG_INVALID_PRINTER_SERVICE_TYPE_TEXT);
}

TEST_F(XTRMJobTicket, AMissingFileFailsAtOnceOrOpensWhenItAppearsDuringTheRetryPause)
{
    std::string path = m_dir.file("late.pdf");
    {
        // No pause has been set yet, so the first failure is final. The exception names the path
        // in its Windows form, and the ticket is left without a record.
        XTRM_JobTicket ticket;
        COMN_Exception e = Thrown([&] { ticket.ReadFromFile(XTRM_JobTicket::kOpenFile, WindowsForm(path)); });
        EXPECT_EQ(e.GetCode(), XTRM_MSG_TICKET_OPEN_FAILED);
        ASSERT_EQ(e.ParamCount(), 1u);
        EXPECT_EQ(e.GetParam(0), WindowsForm(path));
        EXPECT_EQ(ticket.JobTicketPtr(), nullptr);
    }
    // The value is in milliseconds and the log gives it in seconds, so 300 appears as "0.3 second
    // pause".
    RegistryTestStore::SetNumber(kXtrmSection, L"OpenJTRetryPauseInMilliseconds", 300);
    testsupport::ScopedEnv log("VELMO_LOG_FILE", m_dir.file("log.txt"));
    // The complete file is prepared under another name in the same folder and then renamed, so the
    // reader finds either no file or a finished one.
    std::string staged = m_dir.file("staged.pdf");
    WriteRichTicket(staged);
    // The file appears once the first attempt has failed and logged (or
    // the reading has ended without it).
    std::atomic<bool> ended{false};
    std::atomic<bool> retryLogged{false};
    // Waits for the retry message before renaming, which guarantees that the first attempt found
    // nothing. Checking ended as well lets the thread finish if the read ends without announcing a
    // retry.
    std::thread writer([&] {
        testsupport::AwaitCondition([&] {
            retryLogged = testsupport::ReadFile(m_dir.file("log.txt")).find("will retry") != std::string::npos;
            return retryLogged || ended;
        });
        std::rename(staged.c_str(), path.c_str());
    });
    XTRM_JobTicket ticket;
    bool opened = true;
    // The exception is caught here so that ended is set and the thread joined on this path too.
    // Leaving the scope with a thread still joinable would end the whole process through
    // std::terminate.
    try {
        ticket.ReadFromFile(XTRM_JobTicket::kOpenFile, WindowsForm(path));
    } catch (const COMN_Exception& e) {
        opened = false;
        ADD_FAILURE() << "the second attempt failed too: " << e.GetCode();
    }
    ended = true;
    writer.join();
    ASSERT_TRUE(retryLogged) << "no retry was announced";
    ASSERT_TRUE(opened);
    EXPECT_EQ(ticket.GetNumRoutes(), 2u);
    EXPECT_NE(testsupport::ReadFile(m_dir.file("log.txt"))
                  .find("Failed to open job ticket on first attempt...will retry after 0.3 second pause"),
              std::string::npos);
}

TEST_F(XTRMJobTicket, AnAdoptedRecordIsSynchronisedAndNeverFreed)
{
    std::string path = m_dir.file("job.pdf");
    WriteRichTicket(path);
    // A separate string, because the open call is given a pointer to modifiable bytes along with
    // their length.
    std::string bytes = path;
    int32_t error = 0;
    const char* reason = nullptr;
    t_JTFullJobTicket* record = OpenFullJobTicket(bytes.data(), static_cast<int32_t>(bytes.size()), &error, &reason);
    ASSERT_NE(record, nullptr);
    // Sampled before the ticket exists and compared after its block has closed, so a release made
    // by its destructor would be counted.
    uint64_t freed = JTFreeCallCount(kJTFreeFullJobTicket);
    {
        XTRM_JobTicket ticket;
        ticket.InitFromHandle(record);
        EXPECT_EQ(ticket.GetOwnership(), XTRM_JobTicket::kAdopted);
        EXPECT_TRUE(ticket.IsFullWrite());
        EXPECT_EQ(ticket.GetFileName(), WindowsForm(path));
        EXPECT_EQ(ticket.GetNumRoutes(), 2u);
        ticket.SetLockJob(true);
        // The same pointer comes back, and the record now has extension data that includes the
        // changed lock setting. The file had false for it, so reading true from it at the end
        // shows that the change went through the adopted record.
        EXPECT_EQ(ticket.GetJTHandle(), record);
        XTRM_Extension extension(&record->jobTicket->extension);
        ASSERT_NE(record->jobTicket->extension.otherData, nullptr);
        EXPECT_EQ(record->jobTicket->contentsCount, 1);
    }
    EXPECT_EQ(JTFreeCallCount(kJTFreeFullJobTicket), freed);
    // The coordinator's record writes back as the coordinator would.
    EXPECT_EQ(WriteUpdatedJT(record, 1), kJTWriteOK);
    jtfixture::OpenTicket written(path);
    JTExtension check{};
    check.pdDict = written.Ticket();
    EXPECT_TRUE(XTRM_Extension(&check).GetBool("KVR_LockJob"));
}

// The read succeeds and only the destination is unusable, so the exception has to come from the
// write. Its text includes the error code and is matched letter for letter.
TEST_F(XTRMJobTicket, AWriteThatFailsLeavesTheFileAndThrows)
{
    std::string path = m_dir.file("job.pdf");
    WriteRichTicket(path);
    XTRM_JobTicket ticket;
    ticket.ReadFromFile(XTRM_JobTicket::kOpenFile, WindowsForm(path));
    // A destination whose folder is a file cannot take the temporary file.
    testsupport::WriteFile(m_dir.file("plain"), "x");
    COMN_Exception e = Thrown([&] { ticket.Write(WindowsForm(m_dir.file("plain") + "/t.pdf")); });
    EXPECT_EQ(e.GetCode(), XTRM_MSG_TICKET_WRITE_FAILED);
    EXPECT_NE(std::wstring(e.GetText()).find(L"Rerurid job ticket error code: 1"), std::wstring::npos);
}

// Each thread has its own file and its own ticket objects, so the threads share only what lies
// beneath them, such as the libraries and the settings store.
TEST_F(XTRMJobTicket, TicketsOfTwoThreadsWorkSideBySide)
{
    std::atomic<int> done{0};
    auto work = [&](const std::string& name) {
        std::string path = m_dir.file(name);
        WriteRichTicket(path);
        for (int i = 0; i < 10; ++i) {
            XTRM_JobTicket ticket;
            ticket.ReadFromFile(XTRM_JobTicket::kOpenFile, WindowsForm(path));
            // The flag alternates, true for even rounds and false for odd ones, so each write
            // changes the value left by the round before. Every round opens the file that the
            // previous one updated.
            ticket.SetLockJob(i % 2 == 0);
            ticket.Write();
        }
        // Reached only after all ten rounds, so a count of two means that both threads ran to the
        // end.
        ++done;
    };
    std::thread first(work, "a.pdf");
    std::thread second(work, "b.pdf");
    first.join();
    second.join();
    EXPECT_EQ(done.load(), 2);
}

}  // namespace
