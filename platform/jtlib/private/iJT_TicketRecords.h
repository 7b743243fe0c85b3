#pragma once
// Whole tickets between a document's /JT dictionary and the C records.
#include <cstdint>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "jtlib/JTRecords.h"
#include "private/iJT_DocumentTable.h"

namespace jtlib {

// A new C job ticket read from the document's JobTicket dictionary (the
// handle names it). Throws on allocation failure or a damaged file; nothing
// stays allocated then.
t_JTJobTicket* ReadJobTicket(Document& document, PDFHandle ticket);

// The JobTicket dictionary for the C job ticket, made in the target
// document (kJTWriteOK), or kJTWriteUnreadableExtension when an element's
// keys cannot be read.
int32_t BuildJobTicket(QPDF& target, const t_JTJobTicket& jobTicket, QPDFObjectHandle& result);

}  // namespace jtlib
