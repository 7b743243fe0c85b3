// TEMPORARY until the restore routine lands
#include "AELM/AELM_SaveSet.h"
#include "ARCH/ARCH_Messages.h"
#include "SEQM/SEQM_SequentialMediaIO.h"
ARCH_ErrorCode SEQM_SequentialMediaIO::RetrieveArchive(AELM_SaveSet&, bool, bool)
{
    return ARCH_ErrorCode(ARCH_MSG_UNSUPPORTED_FUNCTION, ARCH_KindLogic);
}
