#pragma once
// Sends one SCSI command at a time to a device through the pass-through
// control and keeps the sense data of the last command that ended in CHECK
// CONDITION.
#include "SEQM/SEQM_SCSICommand.h"
#include "win32/Win32DeviceIo.h"

class SEQM_SCSIDirect_Dev {
public:
    SEQM_SCSIDirect_Dev();
    virtual ~SEQM_SCSIDirect_Dev();
    SEQM_SCSIDirect_Dev(const SEQM_SCSIDirect_Dev&) = delete;
    SEQM_SCSIDirect_Dev& operator=(const SEQM_SCSIDirect_Dev&) = delete;

    // INVALID_HANDLE_VALUE releases the data buffer (true); otherwise the
    // buffer, the capabilities and the address (false when one fails).
    bool Open(HANDLE device, DWORD bufferSize);
    // true also for CHECK CONDITION (the sense data are kept).
    bool SendCommand(const SEQM_SCSICommand& command, DWORD* transferred);

    bool AllocateBuffer(DWORD size);
    void ReleaseBuffer();
    BYTE* Buffer() const { return m_buffer; }
    DWORD BufferSize() const { return m_bufSize; }
    const SCSI_ADDRESS& Address() const { return m_address; }
    bool SenseValid() const { return m_senseValid; }
    const BYTE* Sense() const { return m_sense; }

protected:
    BYTE m_sense[64] = {};
    HANDLE m_device = INVALID_HANDLE_VALUE;
    SCSI_ADDRESS m_address = {};
    IO_SCSI_CAPABILITIES m_capabilities = {};
    bool m_senseValid = false;
    BYTE* m_buffer = nullptr;
    DWORD m_bufSize = 0;
};
