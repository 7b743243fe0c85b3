#include "private/iAQMW_CopyText.h"

#include "HPRP/HPRP_FormattedDetailMessage.h"

std::wstring iAQMW_CopyMessageText(const XGEN_TaskMessageData& data)
{
    RWWString text;
    HPRP_FormatDetailMessage(text, static_cast<uint32_t>(data.GetCode()), data.GetParams());
    return text.std();
}
