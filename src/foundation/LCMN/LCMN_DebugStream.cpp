#include "LCMN/LCMN_DebugStream.h"

#include <cstdlib>
#include <string>

#include "win32/Win32Debug.h"

bool LCMN_DebugChannelOpen()
{
    const char* file = std::getenv("VELMO_DEBUG_OUTPUT");
    return (file != nullptr && *file != '\0') || IsDebuggerPresent();
}

template <>
int basic_debugstreambuf<char>::sync()
{
    std::string text = str();
    if (!text.empty() && LCMN_DebugChannelOpen()) {
        OutputDebugStringA(text.c_str());
    }
    str(std::string());
    return 0;
}

template <>
basic_odebugstream<char>::basic_odebugstream() : std::basic_ostream<char>(nullptr)
{
    this->init(&m_buffer);
    if (!LCMN_DebugChannelOpen()) {
        this->setstate(std::ios_base::failbit);
    }
}

basic_odebugstream<char> LCMN_DebugStream;
