#pragma once
// Whole ticket files: a ticket opened from its file as C records, written
// back in full into a new ticket-only PDF file, or written as an update of
// the file it came from (its /JT replaced, pages and other objects kept).
//
// Paths are bytes in PDF file-specification form: "//server/share/rest" is
// the UNC path \\server\share\rest, "/X/rest" with a one-letter first
// component the drive path X:\rest, anything else a Linux path; bytes that
// begin with FE FF are UTF-16BE, others are one character per byte. The
// Windows forms reach the disk through the platform's path map (shares,
// drives, names in another letter case).
//
// Every record of jtlib/JTRecords.h is filled from the keys named beside
// its members, and its extension holds the element's own dictionary; the
// members tied to no key (reserved words, opaque blocks, strings carried
// as they are, a file's address list) stay empty.
//
// /File of a JTFile: a file reference (string or dictionary) gives
// holder kind 0 with the reference; the name /MarksEmbedded kind 1
// (the file is a mark embedded in the ticket); the name /Follows, or any
// other value, kind 2 (the file follows the ticket). Writing turns kind 1
// into /MarksEmbedded and every other kind but 0 into /Follows.
//
// Writing an element: its record's members give the keys they stand for,
// then every other key of its extension follows (from the C dictionary
// when it has one, else from its PDF dictionary), so a key is written once
// and a sub-element that a member no longer holds is not revived. C streams
// are rewound and pulled through their read procedure. A file is written
// into a temporary file in the same folder, flushed to disk and renamed
// over the destination, so a failed write leaves the old file whole.
#include <stdint.h>

#include "jtlib/JTRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results of the writes.
enum {
    kJTWriteOK = 0,
    kJTWriteFileFailed = 1,         // the file could not be written (folder, space, rights)
    kJTWriteNoDocument = 2,         // an update of a record whose document is not open
    kJTWriteUnreadableExtension = 3,// an extension has no C dictionary and its PDF one is gone
    kJTWriteBadArgument = 4         // a null record or path
};

// Opens a ticket file. Null on failure, with errorCode one of the
// PDFDocOpen codes (kPDFDocErrorFile ...) and reason a text valid until
// this thread's next open. The record, its C job ticket and its path bytes
// are the caller's: release them with JTFreeFullJobTicket (the C job
// ticket), then CloseFullJobTicket.
t_JTFullJobTicket* OpenFullJobTicket(const char* path, int32_t pathLength, int32_t* errorCode, const char** reason);
// Closes the record's document and frees the record and its path bytes
// (not its C job ticket). Null is ignored.
void CloseFullJobTicket(t_JTFullJobTicket* fullJobTicket);

// Writes the C job ticket as a new ticket-only file at the path.
int32_t WriteFullJobTicket(const char* path, int32_t pathLength, const t_JTJobTicket* jobTicket);
// Writes the record's C job ticket as the /JT of the file it was opened
// from. After kJTWriteOK, kJTWriteNoDocument and kJTWriteUnreadableExtension
// the record is released (as JTFreeFullJobTicket and CloseFullJobTicket
// do) and must not be used again; after kJTWriteFileFailed it stays the
// caller's. options is 1.
int32_t WriteUpdatedJT(t_JTFullJobTicket* fullJobTicket, int32_t options);

#ifdef __cplusplus
}
#endif
