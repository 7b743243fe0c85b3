#include "XTRM/XTRM_Element.h"

#include "diag/DIAG_Assert.h"
#include "rwtools/RWWString.h"

void XTRM_ReportPrecondition(const wchar_t* condition, const char* source, int line)
{
    RWWString file(source, RWWString::ascii);
    DIAG_OnPreconditionFailure(condition, nullptr, file.data(), line);
}
