#pragma once
// The tape device's questions to its drive over SCSI: identity
// ("VENDOR PRODUCT SERIAL") and address (" (Scsi:port,path,target,lun)"),
// remaining capacity and error counters.
#include <string>

#include "SEQM/SEQM_SCSIDirectTape.h"

class SEQM_TapeDriveQuery {
public:
    // INVALID_HANDLE_VALUE closes the query (true).
    bool Open(HANDLE device);
    DWORD GetRemainingCapacity(uint64_t* bytes) { return m_tape.GetRemainingCapacity(bytes); }
    DWORD GetErrorCounters(bool read, SEQM_TapeErrorCounters& counters)
    {
        return m_tape.GetErrorCounters(read, counters);
    }
    DWORD GetIdentity(std::string& identity, std::string& address) const
    {
        identity = m_identity;
        address = m_address;
        return 0;
    }
    SEQM_SCSIDirectTape& Tape() { return m_tape; }

private:
    SEQM_SCSIDirectTape m_tape;
    std::string m_identity;
    std::string m_address;
};
