#include "AMDM/AMDM_MediaIO.h"

AMDM_MediaIO::AMDM_MediaIO() = default;

AMDM_MediaIO::~AMDM_MediaIO() = default;
