/*
 * Turns each flush into one OutputDebugStringA call; sync empties the buffer afterwards even when
 * the channel is closed, so old text is neither repeated nor kept.
 */
#include "LCMN/LCMN_DebugStream.h"

#include <string>

#include "win32/Win32Debug.h"

template <>
int basic_debugstreambuf<char>::sync()
{
    std::string text = str();
    if (!text.empty() && PlatformDebugChannelOpen()) {
        OutputDebugStringA(text.c_str());
    }
    str(std::string());
    return 0;
}

template <>
basic_odebugstream<char>::basic_odebugstream() : std::basic_ostream<char>(nullptr)
{
    // The base starts with a null buffer because m_buffer is constructed after it; init attaches
    // the real one.
    this->init(&m_buffer);
    if (!PlatformDebugChannelOpen()) {
        this->setstate(std::ios_base::failbit);
    }
}

basic_odebugstream<char> LCMN_DebugStream;
