/*
 * Opens PDF files that carry a job ticket and keeps them in the shared document table, where a
 * number stands for each. That number then serves to get a handle on the catalog's /JT and, at the
 * end, to close the document. A file without a /JT dictionary is refused and never enters the
 * table.
 */
#include "jtlib/PDFDocument.h"

#include <exception>
#include <memory>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>

#include "jtlib/XDLL_ThreadLock.h"
#include "private/iJT_DocumentTable.h"

using jtlib::DocumentTable;

namespace {

// Holds the text handed out as reason, so that text lasts until the next failure on the same
// thread.
thread_local std::string t_reason;

int32_t Fail(int32_t code, const std::string& reason, int32_t* errorCode, const char** text)
{
    t_reason = reason;
    if (errorCode != nullptr) {
        *errorCode = code;
    }
    if (text != nullptr) {
        *text = t_reason.c_str();
    }
    return 0;
}

QPDFObjectHandle JobTicketOf(QPDF& pdf)
{
    // A missing key gives a null object, not an exception, so callers test the result with
    // isDictionary.
    return pdf.getRoot().getKey("/JT");
}

}  // namespace

extern "C" int32_t PDFDocOpen(const char* path, uint32_t* document, int32_t* errorCode, const char** reason)
{
    if (path == nullptr || document == nullptr) {
        return Fail(kPDFDocErrorFile, "no path given", errorCode, reason);
    }
    auto pdf = std::make_unique<QPDF>();
    // A damaged file is reported through the failure or its missing
    // objects, not as warnings on the standard error stream.
    pdf->setSuppressWarnings(true);
    try {
        pdf->processFile(path);
        if (!JobTicketOf(*pdf).isDictionary()) {
            return Fail(kPDFDocErrorNoTicket, "the document catalog has no /JT dictionary", errorCode, reason);
        }
    } catch (const QPDFExc& e) {
        // Any qpdf error but a system one, a refused password included, counts as a damaged file.
        return Fail(e.getErrorCode() == qpdf_e_system ? kPDFDocErrorFile : kPDFDocErrorDamaged, e.what(),
                    errorCode, reason);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        // qpdf reports a file it cannot open as a plain runtime error.
        return Fail(kPDFDocErrorFile, e.what(), errorCode, reason);
    }
    // Parsing ran without the lock, since no other thread could know the document; only adding it
    // to the shared table needs it.
    XDLL_ThreadLockGuard lock(XDLL_PDFLibraryThreadLock);
    *document = DocumentTable::Instance().Add(std::move(pdf)).Number();
    return 1;
}

extern "C" int32_t PDFDocGetJobTicket(uint32_t document, PDFHandle* jobTicket)
{
    XDLL_ThreadLockGuard lock(XDLL_PDFLibraryThreadLock);
    try {
        jtlib::Document* open = DocumentTable::Instance().Find(document);
        if (open == nullptr || jobTicket == nullptr) {
            return 0;
        }
        // Read from the catalog on each call, so a /JT replaced in the meantime is the one found.
        // Parent 0 marks it as reached from no other handle.
        QPDFObjectHandle ticket = JobTicketOf(open->Pdf());
        if (!ticket.isDictionary()) {
            return 0;
        }
        *jobTicket = open->Intern(0, std::string("JT"), ticket);
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

extern "C" void PDFDocClose(uint32_t document)
{
    XDLL_ThreadLockGuard lock(XDLL_PDFLibraryThreadLock);
    DocumentTable::Instance().Remove(document);
}
