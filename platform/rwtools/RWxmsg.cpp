/*
 * Exception types that carry their message as their own string copy; a null message becomes an
 * empty one.
 */
#include "rwtools/RWxmsg.h"

RWxmsg::RWxmsg(const char* message) : m_why(message != nullptr ? message : "") {}

RWxmsg::RWxmsg(const std::string& message) : m_why(message) {}

RWxmsg::~RWxmsg() = default;

// The pointer is into this object's string, so it must not outlive the exception.
const char* RWxmsg::why() const { return m_why.c_str(); }

RWInternalErr::RWInternalErr(const char* message) : RWxmsg(message) {}

RWInternalErr::RWInternalErr(const std::string& message) : RWxmsg(message) {}

RWInternalErr::~RWInternalErr() = default;

const char* const RWTOOL_REF = "[REF] Bad persistence reference: the object is not in the read table";
