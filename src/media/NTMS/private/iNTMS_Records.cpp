#include "private/iNTMS_Records.h"

#include <algorithm>
#include <sstream>

#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Messages.h"
#include "private/iNTMS_Log.h"

namespace {
const wchar_t kFile[] = L"iNTMS_Records.cpp";
}

NTMS_OBJECTINFORMATIONW iNTMS_Record(DWORD type)
{
    NTMS_OBJECTINFORMATIONW info{};
    info.dwSize = sizeof(info);
    info.dwType = type;
    return info;
}

void iNTMS_CopyName(WCHAR (&field)[64], const std::wstring& name)
{
    size_t length = std::min<size_t>(name.size(), 63);
    std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(length), field);
    field[length] = 0;
}

bool iNTMS_MediumIdOfLabel(const NTMS_PARTITIONINFORMATIONW& partition, COMN_Guid& mediumId)
{
    try {
        mediumId = COMN_Guid(partition.OmidLabelId, partition.dwOmidLabelIdLength);
        return true;
    } catch (const COMN_Exception& exception) {
        if (exception.GetCode() != COMN_MSG_GENERAL_ERROR) {
            std::wostringstream report;
            exception.PrintW(report);
            iNTMS_LOG('E', L"COMN_Guid contructor threw. Exception = " << report.str());
        }
        iNTMS_VERBOSE(L"Exception constructing Velmo ID attribute for NTMS OmidLabelId."
                      << L" OmidLabelIdLength = " << partition.dwOmidLabelIdLength);
        return false;
    }
}
