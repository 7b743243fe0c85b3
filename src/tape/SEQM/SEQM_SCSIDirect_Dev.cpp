#include "SEQM/SEQM_SCSIDirect_Dev.h"

#include <algorithm>
#include <cstring>

#include "private/iSEQM_Log.h"
#include "win32/Win32Error.h"
#include "win32/Win32Memory.h"

namespace {

const wchar_t kFile[] = L"SEQM_SCSIDirect_Dev";

void Warn(int line, const wchar_t* text)
{
    iSEQM_Log('W', kFile, line, text + iSEQM_StatusText(GetLastError(), ARCH_KindTape));
}

}  // namespace

SEQM_SCSIDirect_Dev::SEQM_SCSIDirect_Dev() = default;

SEQM_SCSIDirect_Dev::~SEQM_SCSIDirect_Dev() { ReleaseBuffer(); }

bool SEQM_SCSIDirect_Dev::AllocateBuffer(DWORD size)
{
    ReleaseBuffer();
    m_buffer = static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (m_buffer == nullptr) {
        Warn(__LINE__, L"Call to VirtualAlloc failed, error = ");
        return false;
    }
    m_bufSize = size;
    return true;
}

void SEQM_SCSIDirect_Dev::ReleaseBuffer()
{
    if (m_buffer != nullptr) {
        VirtualFree(m_buffer, 0, MEM_RELEASE);
        m_buffer = nullptr;
    }
}

bool SEQM_SCSIDirect_Dev::Open(HANDLE device, DWORD bufferSize)
{
    m_device = device;
    if (device == INVALID_HANDLE_VALUE) {
        ReleaseBuffer();
        return true;
    }
    m_bufSize = bufferSize;
    if (!AllocateBuffer(bufferSize)) {
        return false;
    }
    DWORD returned = 0;
    if (!DeviceIoControl(device, IOCTL_SCSI_GET_CAPABILITIES, nullptr, 0, &m_capabilities, sizeof(m_capabilities),
                         &returned, nullptr)) {
        Warn(__LINE__, L"DeviceIoControl failed getting capabilities, error = ");
        return false;
    }
    if (!DeviceIoControl(device, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &m_address, sizeof(m_address), &returned,
                         nullptr)) {
        Warn(__LINE__, L"DeviceIoControl failed getting address, error = ");
        return false;
    }
    return true;
}

bool SEQM_SCSIDirect_Dev::SendCommand(const SEQM_SCSICommand& command, DWORD* transferred)
{
    struct {
        SCSI_PASS_THROUGH_DIRECT passThru;
        BYTE sense[64];
    } pkt = {};
    m_senseValid = false;
    pkt.passThru.Length = sizeof(pkt.passThru);
    pkt.passThru.PathId = m_address.PathId;
    pkt.passThru.TargetId = m_address.TargetId;
    pkt.passThru.Lun = m_address.Lun;
    pkt.passThru.CdbLength = static_cast<UCHAR>(command.cdbLen);
    pkt.passThru.SenseInfoLength = sizeof(pkt.sense);
    pkt.passThru.DataIn = command.direction;
    pkt.passThru.DataTransferLength = command.dataLength;
    pkt.passThru.TimeOutValue = 10;
    pkt.passThru.DataBuffer = command.data;
    pkt.passThru.SenseInfoOffset = sizeof(pkt.passThru);
    std::memcpy(pkt.passThru.Cdb, command.cdb, std::min<DWORD>(command.cdbLen, sizeof(pkt.passThru.Cdb)));
    DWORD returned = 0;
    if (!DeviceIoControl(m_device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &pkt, sizeof(pkt), &pkt, sizeof(pkt), &returned,
                         nullptr)) {
        Warn(__LINE__, L"DeviceIoControl failed, error = ");
        return false;
    }
    if (pkt.passThru.ScsiStatus == 2) {
        std::memcpy(m_sense, pkt.sense, sizeof(m_sense));
        m_senseValid = true;
    }
    if (transferred != nullptr) {
        *transferred = pkt.passThru.DataTransferLength;
    }
    return true;
}
