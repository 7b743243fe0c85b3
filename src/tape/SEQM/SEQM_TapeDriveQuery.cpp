#include "SEQM/SEQM_TapeDriveQuery.h"

#include <cstdio>

bool SEQM_TapeDriveQuery::Open(HANDLE device)
{
    if (!m_tape.Open(device, 4096)) {
        return false;
    }
    if (device == INVALID_HANDLE_VALUE) {
        m_identity.clear();
        m_address.clear();
        return true;
    }
    std::string serial;
    if (m_tape.GetSerialNumber(serial) != 0) {
        serial = "(unknown)";
    }
    std::string name = m_tape.GetDetectedName();
    m_identity = name + (name.empty() ? "" : " ") + serial;
    const SCSI_ADDRESS& a = m_tape.Address();
    char address[64];
    std::snprintf(address, sizeof(address), " (Scsi:%u,%u,%u,%u)", a.PortNumber, a.PathId, a.TargetId, a.Lun);
    m_address = address;
    return true;
}
