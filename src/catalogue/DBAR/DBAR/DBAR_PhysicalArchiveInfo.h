#pragma once
// One physical archive without its files: its id, the medium holding it,
// where on the medium it starts and its total size.
#include <cstdint>

#include "COMN/COMN_Guid.h"
#include "rwtools/RWWString.h"

class DBAR_PhysicalArchiveInfo {
public:
    DBAR_PhysicalArchiveInfo();
    virtual ~DBAR_PhysicalArchiveInfo();
    DBAR_PhysicalArchiveInfo(const DBAR_PhysicalArchiveInfo&) = default;
    DBAR_PhysicalArchiveInfo& operator=(const DBAR_PhysicalArchiveInfo&) = default;

    const COMN_Guid& GetArchiveId() const { return m_archiveId; }
    void SetArchiveId(const COMN_Guid& id) { m_archiveId = id; }
    // Parse the catalogue's text form; an exception of the parser passes on
    // after the error entry "Invalid archive id: '<text>'" (or "Invalid
    // medium ID: '<text>'").
    bool SetArchiveIdFromText(const char* text);
    bool SetMediumIdFromText(const char* text);

    const COMN_Guid& GetMediumId() const { return m_mediumId; }
    void SetMediumId(const COMN_Guid& id) { m_mediumId = id; }

    // The stored form of the medium location where the archive starts.
    const RWWString& GetStartLocation() const { return m_startlocation; }
    void SetStartLocation(const RWWString& location) { m_startlocation = location; }

    bool IsTotalBytesValid() const { return m_isTotalBytesValid; }
    uint64_t GetSize() const { return m_totalBytes; }
    void SetTotalBytes(uint64_t bytes);

    // Id, medium, start location and size are set (a debug line names each
    // that is not).
    bool IsValid() const;

private:
    COMN_Guid m_archiveId;
    COMN_Guid m_mediumId;
    RWWString m_startlocation;
    bool m_isTotalBytesValid = false;
    uint64_t m_totalBytes = 0;
};
