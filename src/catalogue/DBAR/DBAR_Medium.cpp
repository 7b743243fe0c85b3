/*
 * Sets a medium's id from text and its free bytes, whose flag tells a set zero from a value not
 * set.
 */
#include "DBAR/DBAR_Medium.h"

#include "private/iDBAR_GuidText.h"

DBAR_Medium::DBAR_Medium() = default;
DBAR_Medium::~DBAR_Medium() = default;

bool DBAR_Medium::SetMediumIdFromText(const char* text)
{
    return iDBAR_GuidFromText(m_mediumId, text, L"Invalid medium ID: '", L"DBAR_Medium");
}

void DBAR_Medium::SetFreeSpace(uint64_t bytes)
{
    m_freeBytes = bytes;
    m_isFreeBytesValid = true;
}
