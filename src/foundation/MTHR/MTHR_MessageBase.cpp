/*
 * Stores the sender's thread id and copies it with the message, so a clone still tells the
 * receiver who posted it.
 */
#include "MTHR/MTHR_MessageBase.h"

MTHR_MessageBase::MTHR_MessageBase() : m_senderThreadId(0) {}

MTHR_MessageBase::MTHR_MessageBase(DWORD senderThreadId) : m_senderThreadId(senderThreadId) {}

MTHR_MessageBase::MTHR_MessageBase(const MTHR_MessageBase& other) = default;

MTHR_MessageBase& MTHR_MessageBase::operator=(const MTHR_MessageBase& other) = default;

MTHR_MessageBase::~MTHR_MessageBase() = default;

void MTHR_MessageBase::Dump(std::wostream&) const {}
