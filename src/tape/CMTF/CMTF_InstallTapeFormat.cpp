#include "CMTF/CMTF_TapeFormat.h"
#include "SEQM/SEQM_SequentialMediaIO.h"

void CMTF_InstallTapeFormat() { SEQM_SetMtfFormatMaker(CMTF_CreateTapeFormat); }
