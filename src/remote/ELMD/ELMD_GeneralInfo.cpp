#include "ELMD/ELMD_GeneralInfo.h"

#include "CORB/CORB_ObjectId.h"

ELMD_GeneralInfo::ELMD_GeneralInfo() : ELMD::idlGeneralInfo() { id = CORB_ObjectId(CORB_ObjectId::kNull); }

ELMD_GeneralInfo::~ELMD_GeneralInfo() = default;

void ELMD_GeneralInfo::SetId(const char* text) { id = CORB_ObjectId(text); }
