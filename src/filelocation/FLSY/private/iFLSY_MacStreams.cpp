/*
 * Recognises the Macintosh streams of a backup stream by their headers, refuses those of unfit
 * size and cuts the Finder information out of a collected AfpInfo.
 */
#include "private/iFLSY_MacStreams.h"

#include <algorithm>
#include <string>

#include "FLSY/FLSY_BackupIO.h"
#include "FLSY/FLSY_MacFormats.h"
#include "win32/Win32Backup.h"
#include "win32/Win32CodePage.h"

uint32_t iFLSY_MacStreamEntryId(const BYTE* header)
{
    const FLSY_StreamHeader fields = FLSY_StreamHeader::From(header);
    if (fields.id != BACKUP_ALTERNATE_DATA) {
        return 0;
    }
    // nameSize counts bytes, two to a UTF-16 unit. The name is read right behind the fixed fields,
    // so the header must have been gathered whole.
    const std::u16string units(reinterpret_cast<const char16_t*>(header + PlatformStreamHeaderSize),
                               fields.nameSize / 2);
    return FLSY_GetAppleDoubleEntryId(PlatformUtf16ToWide(units));
}

const wchar_t* iFLSY_RefusedMacStream(const BYTE* header, uint32_t entryId)
{
    const uint64_t size = FLSY_StreamHeader::From(header).size;
    if (entryId == FLSY_EntryFinderInfo && size > sizeof(AfpInfo)) {
        return L"it is longer than an AFP information record";
    }
    if (size > UINT32_MAX) {
        return L"it is too large for a Macintosh fork";
    }
    return nullptr;
}

std::vector<BYTE> iFLSY_FinderInfo(const std::vector<BYTE>& afpInfo)
{
    constexpr size_t kStart = offsetof(AfpInfo, finderInfo);
    constexpr size_t kSize = sizeof(AfpInfo::finderInfo);
    std::vector<BYTE> finderInfo(kSize, 0);
    if (afpInfo.size() > kStart) {
        // A record of 20 bytes gives its last 4 bytes followed by 28 zeros; one of 16 or fewer
        // gives zeros only.
        std::copy_n(afpInfo.begin() + kStart, std::min(kSize, afpInfo.size() - kStart), finderInfo.begin());
    }
    return finderInfo;
}
