#pragma once
// The steps of the archive registration, each on the connection of the
// registration's transaction.
#include <cstdint>
#include <string>

#include "COMN/COMN_Guid.h"
#include "rwtools/RWTime.h"
#include "rwtools/RWWString.h"

class CORB_ObjectId;
class DBAR_ArchiveFile;
class DBAR_LogicalArchive;
class DBAR_PhysicalArchive;
class DBIF_DBConnection;

// The physical archives in ascending id order, under the guard
// "iDBAR_RegLogicalArchive" (iDBAR_SavepointGuard): a failure leaves none
// of them.
void iDBAR_RegLogicalArchive(const DBIF_DBConnection& connection, const CORB_ObjectId& jacketId,
                             const RWWString& jacketName, DBAR_LogicalArchive& archive);
// One physical archive and its entries; a failure leaves to the caller
// what was written of them. The logical archive's start: createTime as
// a local date-time, utcStart (the invalid time for none) without a zone.
void iDBAR_RegisterPhysicalArchive(const DBIF_DBConnection& connection, const CORB_ObjectId& jacketId,
                                   const RWWString& jacketName, const COMN_Guid& logicalArchiveId,
                                   const RWTime& createTime, const RWTime& utcStart,
                                   DBAR_PhysicalArchive& physicalArchive);
// "DBCS_Archive_I": the logical archive's row (once) and the physical one.
// The start without a zone is written where the catalogue has its column.
void iDBAR_InsertArchive(const DBIF_DBConnection& connection, const CORB_ObjectId& jacketId,
                         const RWWString& jacketName, const COMN_Guid& logicalArchiveId, const RWTime& createTime,
                         const RWTime& utcStart, const DBAR_PhysicalArchive& physicalArchive);
// The size written to a registered file: sizes of 2^32 or more become
// 2^32 - 1, with a log entry of the category ('I' or 'W').
uint32_t iDBAR_RegisteredFileSize(uint64_t size, const std::string& fileIdText, char category,
                                  const wchar_t* sourceFile);
