/*
 * Holds one stream header and hands it out in pieces as small as the caller's room. Setting a
 * header drops what was left of the one before. Numbers are written byte by byte, lowest first,
 * whatever the machine's own byte order.
 */
#include "private/iFLSY_PendingBytes.h"

#include <algorithm>
#include <cstring>

#include "win32/Win32Backup.h"
#include "win32/Win32CodePage.h"

namespace {

void PutLittle(BYTE* bytes, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i) {
        bytes[i] = static_cast<BYTE>(value >> (8 * i));
    }
}

}  // namespace

void iFLSY_PendingBytes::Set(const BYTE* bytes, DWORD count)
{
    m_count = std::min<DWORD>(count, sizeof m_bytes);
    std::memcpy(m_bytes, bytes, m_count);
    m_at = 0;
}

void iFLSY_PendingBytes::SetNamedStream(uint64_t size, const std::wstring& name)
{
    const std::u16string units = PlatformWideToUtf16(name);
    // Two bytes a unit; a longer name is cut so that it stays within m_bytes.
    const DWORD nameBytes = static_cast<DWORD>(std::min<size_t>(units.size() * 2, FLSY_BackupRead::kLargestName));
    PutLittle(m_bytes, BACKUP_ALTERNATE_DATA, 4);
    PutLittle(m_bytes + 4, STREAM_NORMAL_ATTRIBUTE, 4);
    PutLittle(m_bytes + 8, size, 8);
    PutLittle(m_bytes + 16, nameBytes, 4);
    for (DWORD i = 0; i < nameBytes / 2; ++i) {
        PutLittle(m_bytes + PlatformStreamHeaderSize + 2 * i, units[i], 2);
    }
    m_count = PlatformStreamHeaderSize + nameBytes;
    m_at = 0;
}

DWORD iFLSY_PendingBytes::HandOver(BYTE* out, DWORD room)
{
    // With room for 8, a 20-byte header goes out as 8, 8 and 4 bytes, then 0.
    const DWORD piece = std::min(room, m_count - m_at);
    std::memcpy(out, m_bytes + m_at, piece);
    m_at += piece;
    return piece;
}
