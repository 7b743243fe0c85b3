#include "CMTF/CMTF_InstallMediaAndFormats.h"

#include "CMTF/CMTF_LabelRecognizers.h"
#include "CMTF/CMTF_TapeFormat.h"
#include "EDSK/EDSK_MediumFactory.h"
#include "NTMS/NTMS_MediumFactory.h"
#include "SEQM/SEQM_SequentialMediaIO.h"

DWORD CMTF_InstallMediaAndFormats()
{
    EDSK_MediumFactory::Register();
    NTMS_MediumFactory::Register();
    SEQM_InstallSequentialMediaIO();
    CMTF_InstallTapeFormat();
    return CMTF_AddLabelRecognizers();
}
