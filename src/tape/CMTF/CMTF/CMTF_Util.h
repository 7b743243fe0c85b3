#pragma once
// The four-character identifiers of blocks and streams, as 32-bit values
// (the characters in medium order, little-endian), and their indexes.
#include <cstdint>
#include <string>
#include <string_view>

#include "ARCH/ARCH_ErrorCode.h"
#include "win32/Win32Types.h"

class SEQM_StreamBuffer;

enum CMTF_Id : uint32_t {
    CMTF_ID_TAPE = 0,
    CMTF_ID_VOLB = 1,
    CMTF_ID_DIRB = 2,
    CMTF_ID_FILE = 3,
    CMTF_ID_FEND = 4,
    CMTF_ID_ESET = 5,
    CMTF_ID_SSET = 6,
    CMTF_ID_CFIL = 7,
    CMTF_ID_ESPB = 8,
    CMTF_ID_SFMB = 9,
    CMTF_ID_STAN = 10,
    CMTF_ID_SPAD = 11,
    CMTF_ID_NACL = 12,
    CMTF_ID_ADAT = 13,
    CMTF_ID_CRPT = 14,
    CMTF_ID_VESK = 15,
    CMTF_ID_SPAR = 16,
    CMTF_ID_NTEA = 17,
    CMTF_ID_NTPR = 18,
    CMTF_ID_NTOI = 19,
    CMTF_ID_NTRP = 20,
    CMTF_ID_NTED = 21,
    CMTF_ID_OTCP = 22,
    CMTF_ID_COUNT = 23
};

// The value of four characters as they lie on the medium.
uint32_t CMTF_IdValueOf(const char* fourCharacters);
// The value of an identifier index.
uint32_t CMTF_IdValue(CMTF_Id index);
// The index of a value, or 1054003 when it names no known block or stream.
uint32_t CMTF_IdIndex(uint32_t value);
// The four characters of a value.
std::string CMTF_IdText(uint32_t value);
// Skips to the next multiple of 4 of the item, peeks the next 4 bytes and
// reports their index (and raw value): a peek error has the tape kind, an
// unknown value (1054003, logic kind) with index 1054003.
ARCH_ErrorCode CMTF_PeekBlockType(SEQM_StreamBuffer& stream, uint32_t* index, uint32_t* raw = nullptr);

// ---- paths on the medium ----------------------------------------------------------------

// Splits a path into its volume root (a drive "X:" or \\server\share; empty
// for a path without either), the folder below the root (no leading or
// trailing separator) and, for a file, the file name. 0, or
// ERROR_BAD_PATHNAME for an empty path or a file without a name.
DWORD CMTF_SplitExistingPath(const std::wstring& path, bool isFile, std::wstring& root, std::wstring& folder,
                             std::wstring& name, bool& isUnc);
// The file name CMTF_SplitExistingPath gives a file's path, as a view into
// the path and without copies; empty where the split fails.
std::wstring_view CMTF_ExistingFileName(std::wstring_view path);
// A folder's name on the medium: components separated by NUL with a NUL
// after the last; the root (an empty folder) is one NUL.
std::wstring CMTF_DirectoryName(const std::wstring& folder);
// volume, "\" when the folder name is more than the root, the folder with
// NUL as "\", the name; without a name the last character is dropped.
std::wstring CMTF_CatalogPath(const std::wstring& volume, const std::wstring& directoryName,
                              const std::wstring& name);
// The same into `path`, whose room is used again.
void CMTF_CatalogPath(const std::wstring& volume, const std::wstring& directoryName, const std::wstring& name,
                      std::wstring& path);
// True when the last components of two paths agree, letter case aside.
bool CMTF_SameLastComponent(const std::wstring& a, const std::wstring& b);
