#pragma once
// Helpers over the library's records shared by the module's classes.
#include <string>

#include "COMN/COMN_Guid.h"
#include "ntmsapi/NtmsApi.h"

// An empty record of the kind, sized for the library.
NTMS_OBJECTINFORMATIONW iNTMS_Record(DWORD type);
// Copies at most 63 characters so that the 64-character field stays
// terminated.
void iNTMS_CopyName(WCHAR (&field)[64], const std::wstring& name);
// The medium id of a partition's on-medium label id; false after the log
// lines of a label that holds no id.
[[nodiscard]] bool iNTMS_MediumIdOfLabel(const NTMS_PARTITIONINFORMATIONW& partition, COMN_Guid& mediumId);
