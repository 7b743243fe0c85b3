#pragma once
// The process-wide stream of the file code's diagnostic lines. Each flush
// (every std::endl) hands the buffered text to the debugger channel while
// the channel is open (PlatformDebugChannelOpen: a debugger is attached, or
// VELMO_DEBUG_OUTPUT names the file that stands in for a debug viewer). A
// stream made while the channel is closed starts failed, so that nothing is
// formatted; clear() makes it try again.
#include <ostream>
#include <sstream>

template <typename Char>
class basic_debugstreambuf : public std::basic_stringbuf<Char> {
public:
    basic_debugstreambuf() : std::basic_stringbuf<Char>(std::ios_base::out) {}

protected:
    int sync() override;
};

template <typename Char>
class basic_odebugstream : public std::basic_ostream<Char> {
public:
    basic_odebugstream();

private:
    basic_debugstreambuf<Char> m_buffer;
};

extern basic_odebugstream<char> LCMN_DebugStream;
