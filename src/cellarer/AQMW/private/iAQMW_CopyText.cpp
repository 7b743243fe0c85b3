#include "private/iAQMW_CopyText.h"

#include <sstream>

#include "AELM/AELM_ArchiveFileInstance.h"
#include "COMN/COMN_Exception.h"
#include "ARCH/ARCH_ErrorCode.h"
#include "HPRP/HPRP_FormattedDetailMessage.h"
#include "win32/Win32CodePage.h"

RWWString iAQMW_CopyNumber(uint64_t value) { return RWWString(std::to_wstring(value)); }

std::wstring iAQMW_CopyErrorText(uint32_t error)
{
    return L" " + PlatformUtf8ToWide(ARCH_ErrorCode(error, ARCH_KindDisk).ToString());
}

std::wstring iAQMW_CopyStatusText(const AELM_ArchiveFileInstance& file)
{
    return PlatformUtf8ToWide(file.GetStatus().ToString());
}

std::wstring iAQMW_CopyReport(const COMN_Exception& error)
{
    std::wostringstream text;
    error.PrintW(text);
    return text.str();
}

std::wstring iAQMW_CopyMessageText(const XGEN_TaskMessageData& data)
{
    RWWString text;
    XGEN_TaskMessageData copy(data);
    HPRP_FormatDetailMessage(text, static_cast<uint32_t>(data.GetCode()), copy.GetParams());
    return text.std();
}
