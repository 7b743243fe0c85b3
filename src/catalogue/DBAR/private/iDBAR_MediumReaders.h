#pragma once
// Readers of the media view "DBCS_ArchiveMedium_R": media with free space
// (most free first), media with at least a given free space (least free
// first), every medium (by name) and one medium by id.
#include <cstdint>

#include "COMN/COMN_Guid.h"
#include "private/iDBAR_ViewCursor.h"

class DBAR_Medium;
class DBIF_DBConnection;
class DBIF_Selector;
class DBIF_Table;

class DBAR_ArchiveMedium {
public:
    DBAR_ArchiveMedium();
    virtual ~DBAR_ArchiveMedium();

    virtual bool ReadNext(const DBIF_DBConnection& connection, DBAR_Medium* out);
    virtual void AddWhere(const DBIF_Table& table, DBIF_Selector& selector);
    virtual void AddOrderBy(const DBIF_Table& table, DBIF_Selector& selector);

private:
    iDBAR_ViewCursor m_cursor;
};

class DBAR_ArchiveMediumFreeSpace : public DBAR_ArchiveMedium {
public:
    explicit DBAR_ArchiveMediumFreeSpace(uint64_t minimumFreeBytes);
    void AddWhere(const DBIF_Table& table, DBIF_Selector& selector) override;
    void AddOrderBy(const DBIF_Table& table, DBIF_Selector& selector) override;

private:
    uint64_t m_minimumFreeBytes;
};

class DBAR_ArchiveMediumEvery : public DBAR_ArchiveMedium {
public:
    void AddWhere(const DBIF_Table& table, DBIF_Selector& selector) override;
    void AddOrderBy(const DBIF_Table& table, DBIF_Selector& selector) override;
};

class DBAR_ArchiveMediumId : public DBAR_ArchiveMedium {
public:
    explicit DBAR_ArchiveMediumId(const COMN_Guid& mediumId);
    void AddWhere(const DBIF_Table& table, DBIF_Selector& selector) override;
    void AddOrderBy(const DBIF_Table& table, DBIF_Selector& selector) override;

private:
    COMN_Guid m_mediumId;
};
