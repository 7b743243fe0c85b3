#pragma once
// Ticket documents: a job ticket on disk is a PDF file whose document
// catalog holds the JobTicket dictionary under /JT. A document stays open,
// and its handles valid, until it is closed.
#include <stdint.h>

#include "jtlib/JTValues.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kPDFDocErrorFile = 1,     // the file cannot be opened or read
    kPDFDocErrorDamaged = 2,  // not a readable PDF file
    kPDFDocErrorNoTicket = 3  // the catalog has no /JT dictionary
};

// Opens a PDF file (a Linux path, UTF-8) for reading. On success the
// document number (never 0) is stored; on failure errorCode receives one of
// the codes above and reason a text that stays valid until this thread's
// next open.
int32_t PDFDocOpen(const char* path, uint32_t* document, int32_t* errorCode, const char** reason);
// The handle of the document's JobTicket dictionary.
int32_t PDFDocGetJobTicket(uint32_t document, PDFHandle* jobTicket);
// Closes the document; its handles fail from now on. Unknown numbers are
// ignored.
void PDFDocClose(uint32_t document);

#ifdef __cplusplus
}
#endif
