#include "rwtools/RWxmsg.h"

RWxmsg::RWxmsg(const char* message) : m_why(message != nullptr ? message : "") {}

RWxmsg::RWxmsg(const std::string& message) : m_why(message) {}

RWxmsg::~RWxmsg() = default;

const char* RWxmsg::why() const { return m_why.c_str(); }
