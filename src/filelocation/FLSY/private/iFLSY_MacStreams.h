#pragma once
// What the writers that split the Macintosh streams off share.
#include <cstdint>
#include <vector>

#include "win32/Win32Types.h"

// The AppleDouble entry id of a stream header (20 bytes and the name) of
// one of the three Macintosh named streams; 0 for any other stream.
uint32_t iFLSY_MacStreamEntryId(const BYTE* header);
// Why such a stream cannot be kept (the reason of SkipStream), or null:
// an AfpInfo longer than its 60 bytes, or content of 4 GiB or more.
const wchar_t* iFLSY_RefusedMacStream(const BYTE* header, uint32_t entryId);
// The 32 bytes of Finder information (bytes 16-47) of a collected AfpInfo;
// what a short one lacks is zero.
std::vector<BYTE> iFLSY_FinderInfo(const std::vector<BYTE>& afpInfo);
