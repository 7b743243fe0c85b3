/*
 * Converts between bool and the one-letter flags "T" and "F" kept in database columns.
 */
#include "DBIF/DBIF_ConversionFunctions.h"

#include "COMN/COMN_Messages.h"
#include "COMN/COMN_StreamOperators.h"
#include "COMN/COMN_UnrecoverableException.h"
#include "diag/DIAG_LogMessage.h"

namespace {

const wchar_t kFile[] = L"DBIF_ConversionFunctions";
const RWCString kTrue("T");
const RWCString kFalse("F");

}  // namespace

RWCString DBIF_BoolToDBFlag(bool value) { return value ? kTrue : kFalse; }

bool DBIF_DBFlagToBool(const RWCString& flag)
{
    // The comparison is exact: a lower-case "t", an empty flag or a padded "T " matches neither
    // letter, and is logged and thrown as an error rather than read as false.
    if (flag.std() == kFalse.std()) {
        return false;
    }
    if (flag.std() == kTrue.std()) {
        return true;
    }
    RWWString text(L"Invalid DB-flag-value - ");
    text += RWWString(flag.data(), RWWString::multiByte);
    DIAG_LogMessage line('E', nullptr, kFile, __LINE__);
    line.stream() << text.data();
    line.log();
    throw COMN_UnrecoverableException(COMN_MSG_INVALID_FLAG, text.data(), kFile, __LINE__);
}
