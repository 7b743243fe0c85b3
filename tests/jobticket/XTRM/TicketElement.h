#pragma once
// A ticket element for the model's tests: a dictionary of a qpdf-built
// ticket, written to a scratch file and opened through the job-ticket
// library, with the element's extension record.
#include <functional>
#include <memory>
#include <string>

#include "XTRM/XTRM_Extension.h"
#include "fixture/TicketFile.h"
#include "jtlib/PDFAccess.h"
#include "testsupport/TestSupport.h"

class TicketElement {
public:
    // The element's dictionary in PDF syntax ("<< /A 1 >>").
    explicit TicketElement(const std::string& element)
        : TicketElement([&](QPDF&) { return QPDFObjectHandle::parse(element); })
    {
    }
    // The element made by the caller in the ticket's document (for streams).
    explicit TicketElement(const std::function<QPDFObjectHandle(QPDF&)>& make, bool compressStreams = false)
    {
        QPDFObjectHandle element = make(m_file.Pdf());
        m_file.Ticket().replaceKey("/Element", m_file.Pdf().makeIndirectObject(element));
        m_file.Write(m_dir.file("t.pdf"), compressStreams);
        m_open = std::make_unique<jtfixture::OpenTicket>(m_dir.file("t.pdf"));
        int32_t found = 0;
        PDFValue value{};
        PDFLookupInDict(m_open->Ticket(), "Element", &found, &value);
        m_record.pdDict = value.value.handle;
    }
    ~TicketElement() { XTRM_ReleaseExtension(m_record); }
    TicketElement(const TicketElement&) = delete;
    TicketElement& operator=(const TicketElement&) = delete;

    JTExtension* Record() { return &m_record; }
    PDFHandle Dict() const { return m_record.pdDict; }
    // Closes the ticket's document: its handles fail from now on.
    void Close() { m_open->Close(); }

private:
    testsupport::TempDir m_dir;
    jtfixture::TicketFile m_file;
    std::unique_ptr<jtfixture::OpenTicket> m_open;
    JTExtension m_record{};
};
