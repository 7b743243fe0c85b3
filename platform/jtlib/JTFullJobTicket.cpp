/*
 * Turns a PDF ticket file into C records and writes such records back as the /JT of the catalog.
 * Opening maps the path, opens the document and keeps its number in the record, so an update can
 * find the same document again and keep its other objects; a new file starts from an empty PDF
 * instead. Both writes build the ticket dictionary, hang it in the catalog and end in the same
 * step of temporary file and rename. The library lock is held while records and documents are
 * worked on, and the PDFDoc calls made inside enter it again.
 */
#include "jtlib/JTFullJobTicket.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include <qpdf/QPDFWriter.hh>

#include "jtlib/JTFree.h"
#include "jtlib/PDFDocument.h"
#include "jtlib/XDLL_ThreadLock.h"
#include "private/iJT_CValues.h"
#include "private/iJT_TicketRecords.h"
#include "win32/Win32PathMap.h"

using jtlib::DocumentTable;

namespace {

thread_local std::string t_reason;

t_JTFullJobTicket* Fail(int32_t code, const std::string& reason, int32_t* errorCode, const char** text)
{
    // The text is copied into this thread's string first, because the caller gets a pointer to it
    // and the reason may be a local string or an exception's text that is gone after the return.
    t_reason = reason;
    if (errorCode != nullptr) {
        *errorCode = code;
    }
    if (text != nullptr) {
        *text = t_reason.c_str();
    }
    return nullptr;
}

// The path bytes as a path text: UTF-16BE after FE FF, else one character
// per byte.
std::wstring PathText(const char* bytes, int32_t length)
{
    auto byte = [&](int32_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::wstring text;
    if (length >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
        for (int32_t i = 2; i + 1 < length; i += 2) {
            unsigned unit = (byte(i) << 8) | byte(i + 1);
            // A high surrogate takes the next unit with it only when that is a low one: D83D DE00
            // becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired one is kept as it
            // stands.
            if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < length) {
                unsigned low = (byte(i + 2) << 8) | byte(i + 3);
                if (low >= 0xDC00 && low < 0xE000) {
                    text.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                    i += 2;
                    continue;
                }
            }
            text.push_back(static_cast<wchar_t>(unit));
        }
        return text;
    }
    // In this form a zero byte ends the path, even before length is reached.
    for (int32_t i = 0; i < length && bytes[i] != '\0'; ++i) {
        text.push_back(static_cast<wchar_t>(byte(i)));
    }
    return text;
}

// "//server/share/rest" is UNC, "/X/rest" drive X, anything else a Linux
// path; the platform's path map finds it on disk.
bool LinuxPath(const char* bytes, int32_t length, std::string& path, std::string& why)
{
    if (bytes == nullptr || length <= 0) {
        why = "no path given";
        return false;
    }
    std::wstring text = PathText(bytes, length);
    std::wstring windows = text;
    // "/C/jobs/a.pdf" becomes "C:\jobs\a.pdf", and both "/C" and "/C/" become "C:\". "/home/a"
    // stays a Linux path because its third character is no slash. The test against 128 keeps the
    // argument of isalpha in the range it accepts.
    if (text.size() > 2 && text[0] == L'/' && text[1] == L'/') {
        windows = L"\\\\" + text.substr(2);
    } else if (text.size() >= 2 && text[0] == L'/' && text[1] < 128 && std::isalpha(static_cast<int>(text[1])) &&
               (text.size() == 2 || text[2] == L'/')) {
        windows = std::wstring(1, text[1]) + L":\\" + (text.size() > 3 ? text.substr(3) : std::wstring());
    }
    // The path map gets backslashes in all three forms, so a Linux path "/srv/a" is passed as
    // "\srv\a".
    for (auto& c : windows) {
        c = c == L'/' ? L'\\' : c;
    }
    PlatformMappedPath mapped;
    DWORD error = PlatformMapPath(windows.c_str(), mapped);
    if (error != 0) {
        why = "the path cannot be reached (error " + std::to_string(error) + ")";
        return false;
    }
    path = mapped.path;
    return true;
}

// Writes the document into a temporary file beside the path, flushed to
// disk, then renamed over the path: the old file stays whole until then.
int32_t WriteAtomically(QPDF& pdf, const std::string& path)
{
    // For "/a/t.pdf" the temporary name is "/a/.t.pdf.XXXXXX". It must lie in the same folder, as
    // rename cannot cross file systems.
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = folder + "/." + base + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return kJTWriteFileFailed;
    }
    struct stat existing {};
    // mkstemp creates the file readable by its owner alone, so the mode of the file to be replaced
    // is carried over, or 0644 set for a new one.
    fchmod(fd, stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644);
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        unlink(temporary.c_str());
        return kJTWriteFileFailed;
    }
    bool written = true;
    try {
        QPDFWriter writer(pdf);
        // The false leaves closing to this function, which still has to flush and sync the file
        // after the writer is done.
        writer.setOutputFile(temporary.c_str(), file, false);
        writer.write();
    } catch (const std::bad_alloc&) {
        written = false;
    } catch (const std::exception&) {
        written = false;
    }
    written = written && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    // fclose stands first so that the file is closed even when writing has already failed.
    written = std::fclose(file) == 0 && written;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return kJTWriteFileFailed;
    }
    // Syncing the folder makes the rename itself last through a crash. Its result is not reported,
    // since the new file is already in place by then.
    int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
    return kJTWriteOK;
}

void Release(t_JTFullJobTicket* full)
{
    JTFreeFullJobTicket(full->jobTicket);
    full->jobTicket = nullptr;
    CloseFullJobTicket(full);
}

}  // namespace

extern "C" t_JTFullJobTicket* OpenFullJobTicket(const char* path, int32_t pathLength, int32_t* errorCode,
                                                const char** reason)
{
    std::string linux;
    std::string why;
    try {
        if (!LinuxPath(path, pathLength, linux, why)) {
            return Fail(kPDFDocErrorFile, why, errorCode, reason);
        }
    } catch (const std::exception& e) {
        return Fail(kPDFDocErrorFile, e.what(), errorCode, reason);
    }
    uint32_t number = 0;
    // Called before the lock is taken, so that reading and parsing a large file does not hold up
    // other threads. It has filled in errorCode and reason itself when it fails.
    if (PDFDocOpen(linux.c_str(), &number, errorCode, reason) == 0) {
        return nullptr;
    }
    XDLL_ThreadLockGuard lock(XDLL_PDFLibraryThreadLock);
    t_JTJobTicket* jobTicket = nullptr;
    try {
        PDFHandle ticket{};
        jtlib::Document* document = DocumentTable::Instance().Find(number);
        if (document == nullptr || PDFDocGetJobTicket(number, &ticket) == 0) {
            PDFDocClose(number);
            return Fail(kPDFDocErrorNoTicket, "the document catalog has no /JT dictionary", errorCode, reason);
        }
        jobTicket = jtlib::ReadJobTicket(*document, ticket);
        auto* full = static_cast<t_JTFullJobTicket*>(jtlib::Allocate(1, sizeof(t_JTFullJobTicket)));
        full->jobTicket = jobTicket;
        // The path is kept as the caller gave it, not as mapped; WriteUpdatedJT maps it again when
        // it writes.
        full->path = jtlib::CopyBytes(path, static_cast<size_t>(pathLength));
        full->pathLength = pathLength;
        full->document = number;
        return full;
    } catch (const std::exception& e) {
        // The pointer is still null when reading the ticket was what failed, and the release call
        // accepts that.
        JTFreeFullJobTicket(jobTicket);
        PDFDocClose(number);
        return Fail(kPDFDocErrorDamaged, e.what(), errorCode, reason);
    }
}

extern "C" void CloseFullJobTicket(t_JTFullJobTicket* fullJobTicket)
{
    if (fullJobTicket == nullptr) {
        return;
    }
    if (fullJobTicket->document != 0) {
        PDFDocClose(fullJobTicket->document);
    }
    std::free(fullJobTicket->path);
    std::free(fullJobTicket);
}

extern "C" int32_t WriteFullJobTicket(const char* path, int32_t pathLength, const t_JTJobTicket* jobTicket)
{
    if (path == nullptr || jobTicket == nullptr) {
        return kJTWriteBadArgument;
    }
    XDLL_ThreadLockGuard lock(XDLL_PDFLibraryThreadLock);
    try {
        std::string linux;
        std::string why;
        if (!LinuxPath(path, pathLength, linux, why)) {
            return kJTWriteFileFailed;
        }
        QPDF pdf;
        // Gives the new document a catalog, without which there would be nothing to hang /JT in.
        pdf.emptyPDF();
        QPDFObjectHandle ticket;
        int32_t built = jtlib::BuildJobTicket(pdf, *jobTicket, ticket);
        if (built != kJTWriteOK) {
            return built;
        }
        pdf.getRoot().replaceKey("/JT", pdf.makeIndirectObject(ticket));
        return WriteAtomically(pdf, linux);
    } catch (const std::exception&) {
        return kJTWriteFileFailed;
    }
}

extern "C" int32_t WriteUpdatedJT(t_JTFullJobTicket* fullJobTicket, int32_t)
{
    if (fullJobTicket == nullptr || fullJobTicket->jobTicket == nullptr) {
        return kJTWriteBadArgument;
    }
    XDLL_ThreadLockGuard lock(XDLL_PDFLibraryThreadLock);
    jtlib::Document* document = DocumentTable::Instance().Find(fullJobTicket->document);
    if (document == nullptr) {
        Release(fullJobTicket);
        return kJTWriteNoDocument;
    }
    try {
        std::string linux;
        std::string why;
        if (!LinuxPath(fullJobTicket->path, fullJobTicket->pathLength, linux, why)) {
            return kJTWriteFileFailed;
        }
        QPDF& pdf = document->Pdf();
        QPDFObjectHandle ticket;
        int32_t built = jtlib::BuildJobTicket(pdf, *fullJobTicket->jobTicket, ticket);
        if (built != kJTWriteOK) {
            // Release also closes the document, so neither pdf nor the record may be touched after
            // it.
            Release(fullJobTicket);
            return built;
        }
        pdf.getRoot().replaceKey("/JT", pdf.makeIndirectObject(ticket));
        // The open document reads its objects from the source file while it is being written.
        // Going through a temporary file keeps that source intact until the writer has finished.
        int32_t written = WriteAtomically(pdf, linux);
        if (written == kJTWriteOK) {
            Release(fullJobTicket);
        }
        return written;
    } catch (const std::exception&) {
        return kJTWriteFileFailed;
    }
}
