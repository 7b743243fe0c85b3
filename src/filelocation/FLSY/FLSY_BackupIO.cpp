#include "FLSY/FLSY_BackupIO.h"

#include <algorithm>

#include "ARCH/ARCH_ErrorInjector.h"
#include "private/iFLSY_Report.h"
#include "win32/Win32Backup.h"
#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"

namespace {

const wchar_t kFile[] = L"FLSY_BackupIO";
const char16_t kResourceFork[] = u":AFP_Resource:$DATA";
constexpr size_t kResourceForkUnits = sizeof(kResourceFork) / sizeof(char16_t) - 1;

uint64_t LittleEndian(const BYTE* bytes, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

char16_t AsciiUpper(char16_t unit) { return unit >= u'a' && unit <= u'z' ? unit - (u'a' - u'A') : unit; }

}  // namespace

FLSY_StreamHeader FLSY_StreamHeader::From(const BYTE* bytes)
{
    FLSY_StreamHeader header;
    header.id = static_cast<DWORD>(LittleEndian(bytes, 4));
    header.attributes = static_cast<DWORD>(LittleEndian(bytes + 4, 4));
    header.size = LittleEndian(bytes + 8, 8);
    header.nameSize = static_cast<DWORD>(LittleEndian(bytes + 16, 4));
    return header;
}

FLSY_BackupIO::FLSY_BackupIO() : m_handle(INVALID_HANDLE_VALUE) { ResetCRC(); }

FLSY_BackupIO::~FLSY_BackupIO() { FLSY_BackupIO::Close(); }

bool FLSY_BackupIO::IsOpen() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }

void FLSY_BackupIO::Close()
{
    CloseFile();
    m_path.clear();
    m_lastError = 0;
    m_handle = INVALID_HANDLE_VALUE;
    ResetCRC();
}

void FLSY_BackupIO::CloseFile()
{
    if (m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr && !CloseHandle(m_handle)) {
        m_lastError = ::GetLastError();
        iFLSY_Log('E', kFile, __LINE__,
                  L"Error on close of file " + m_path + L", rc = " + std::to_wstring(m_lastError));
    }
    m_handle = INVALID_HANDLE_VALUE;
}

void FLSY_BackupIO::SetHandle(HANDLE handle)
{
    CloseFile();
    m_handle = handle;
}

void FLSY_BackupIO::ResetCRC()
{
    m_crc.Reset();
    m_crcBytes = 0;
}

void FLSY_BackupIO::UpdateCRC(const void* bytes, size_t count)
{
    m_crc.Update(bytes, count);
    m_crcBytes += count;
}

bool FLSY_BackupIO::IsDataOrResourceFork(const BYTE* header)
{
    FLSY_StreamHeader fields = FLSY_StreamHeader::From(header);
    if (fields.id == BACKUP_DATA) {
        return true;
    }
    if (fields.id != BACKUP_ALTERNATE_DATA || fields.nameSize != kResourceForkUnits * 2) {
        return false;
    }
    const BYTE* name = header + PlatformStreamHeaderSize;
    for (size_t i = 0; i < kResourceForkUnits; ++i) {
        char16_t unit = static_cast<char16_t>(name[2 * i] | (name[2 * i + 1] << 8));
        if (AsciiUpper(unit) != AsciiUpper(kResourceFork[i])) {
            return false;
        }
    }
    return true;
}

bool FLSY_BackupIO::AdvanceToSparseBlock(uint64_t& streamOffset, uint64_t blockOffset, bool countCRC)
{
    if (blockOffset < streamOffset) {
        return false;
    }
    if (countCRC) {
        // A hole of any size costs the same (a stream from a medium may
        // claim one of exabytes).
        m_crc.UpdateZeros(blockOffset - streamOffset);
        m_crcBytes += blockOffset - streamOffset;
    }
    streamOffset = blockOffset;
    return true;
}

bool FLSY_BackupIO::InjectReadError()
{
    if (m_injector == nullptr || !m_injector->Counter(ARCH_CounterDiskRead).ShouldFail()) {
        return false;
    }
    iFLSY_Log('E', kFile, __LINE__, L"Disk read error which will be reported soon is a simulated error for testing");
    m_lastError = ERROR_CRC;
    return true;
}

bool FLSY_BackupIO::InjectWriteError()
{
    if (m_injector == nullptr || !m_injector->Counter(ARCH_CounterDiskWrite).ShouldFail()) {
        return false;
    }
    iFLSY_Log('E', kFile, __LINE__, L"Disk write error which will be reported soon is a simulated error for testing");
    return true;
}
