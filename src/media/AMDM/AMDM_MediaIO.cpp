#include "AMDM/AMDM_MediaIO.h"

AMDM_MediaIO::AMDM_MediaIO() = default;

AMDM_MediaIO::~AMDM_MediaIO() = default;

ARCH_ErrorCode AMDM_MediaIO::DiscardArchive(AELM_SaveSet&) { return ARCH_ErrorCode(); }
