#pragma once
// Path forms of job tickets. A ticket names a file by PDF path bytes:
// narrow (one byte per character, "/" separates, "\/" is a slash inside a
// name) or wide (FE FF, then each character as big-endian UTF-16, a
// character beyond U+FFFF as a surrogate pair, but each separator as the
// single byte 2F; FF FE with little-endian pairs is read too). A Windows
// drive path C:\dir is /C/dir; a UNC path \\srv\sh is //srv/sh, or /srv/sh
// when the caller drops one slash. Reading maps the characters Windows names
// cannot hold to the private-use characters U+F000 to U+F02A (control
// characters, " * / < > ? \ |, a space or period ending a name, 0xF0).
#include "jtlib/JTRecords.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

RWWString XTRM_BackslashesToSlashes(const RWWString& path);
RWWString XTRM_SlashesToBackslashes(const RWWString& path);

// A Windows path (drive, UNC or any other) as PDF path bytes, without a
// terminating zero. With dropUNCSlash a UNC path keeps one leading slash,
// unless its server name is one letter (/C/share would read back as the
// drive C:). A wide path holding a character from U+2F00 to U+2FFF cannot
// be read back (its high byte is the separator) and throws COMN_Exception
// COMN_MSG_GENERAL_ERROR naming the path.
RWCString XTRM_WindowsPathToPDFPath(const RWWString& windowsPath, bool dropUNCSlash);
// A Macintosh path (Vol:a:b, :rel::up) as narrow PDF path bytes; every
// character must be below 256 (else a precondition report and empty bytes).
RWCString XTRM_MacPathToPDFPath(const RWWString& macPath);
// A Unix path as PDF path bytes; the same refusal as for Windows paths.
RWCString XTRM_UnixPathToPDFPath(const RWWString& unixPath);

// PDF path bytes as a wide path with "/" separators.
RWWString XTRM_PDFPathToWide(const RWCString& pdfPath);
RWWString XTRM_PDFPathToUnixPath(const RWCString& pdfPath);
// PDF path bytes as a Windows path: /C/dir is C:\dir; a first component
// that the installed resolver knows as a Macintosh volume, or that is a
// share of this computer, becomes its UNC root; a first component that
// names a server the share table knows makes the path UNC (\srv\sh\f is
// \\srv\sh\f); any other path stays as written, so the Windows form of a
// Linux path (\srv\data\x) reads back unchanged. A Linux folder whose
// name is one letter reads as that drive (/C/x is C:\x).
RWWString XTRM_PDFPathToWindowsPath(const RWCString& pdfPath);
// PDF path bytes as a Macintosh path (/Vol/a/b is Vol:a:b, a/../b is :a::b).
RWWString XTRM_PDFPathToMacPath(const RWCString& pdfPath);

// \\<this computer>\<share> when this computer offers the share; false for
// an empty name, an unknown share or a failed look-up.
bool XTRM_LocalShareToUNC(const RWWString& shareName, RWWString& uncPath);

// Frees the byte buffers of a file specification record and leaves its
// pointers null and its lengths 0.
void XTRM_FreeFileSpecStrings(t_JTFileSpec* spec);
