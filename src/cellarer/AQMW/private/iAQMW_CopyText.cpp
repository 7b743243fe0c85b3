#include "private/iAQMW_CopyText.h"

#include "AELM/AELM_ArchiveFileInstance.h"
#include "ARCH/ARCH_ErrorCode.h"
#include "HPRP/HPRP_FormattedDetailMessage.h"
#include "LCMN/LCMN_ExceptionInfo.h"
#include "diag/DIAG_LogMessage.h"
#include "win32/Win32CodePage.h"

void iAQMW_CopyLog(char category, const wchar_t* sourceFile, int line, const std::wstring& text)
{
    DIAG_LogMessage entry(category, nullptr, sourceFile, line);
    entry.stream() << text;
    entry.log();
}

RWWString iAQMW_CopyNumber(uint64_t value) { return RWWString(std::to_wstring(value)); }

std::wstring iAQMW_CopyErrorText(uint32_t error)
{
    return L" " + PlatformUtf8ToWide(ARCH_ErrorCode(error, ARCH_KindDisk).ToString());
}

std::wstring iAQMW_CopyStatusText(const AELM_ArchiveFileInstance& file)
{
    return PlatformUtf8ToWide(file.GetStatus().ToString());
}

std::wstring iAQMW_CopyMessageText(const XGEN_TaskMessageData& data)
{
    RWWString text;
    XGEN_TaskMessageData copy(data);
    HPRP_FormatDetailMessage(text, static_cast<uint32_t>(data.GetCode()), copy.GetParams());
    return text.std();
}

void iAQMW_CopyFatal(const wchar_t* sourceFile, int line)
{
    LCMN_RaiseFatalError(std::wstring(sourceFile) + L"(" + std::to_wstring(line) + L"): FATAL ERROR");
}
