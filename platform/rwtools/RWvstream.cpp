/*
 * Writes values as text on a standard stream, each followed by a line feed, and reads them back.
 * Strings carry their byte count first, so they may contain line feeds and NULs: "abc" is stored
 * as 3, a line feed, abc and a line feed.
 */
#include "rwtools/RWvstream.h"

#include <algorithm>
#include <iomanip>
#include <limits>

// m_out refers to the stream made here, so m_owned must be initialised first. The buffer stays the
// caller's.
RWpostream::RWpostream(std::streambuf* buffer) : m_owned(new std::ostream(buffer)), m_out(*m_owned) {}

RWpostream::~RWpostream() { delete m_owned; }

RWvostream& RWpostream::operator<<(char c)
{
    m_out.put(c);
    m_out.put('\n');
    return *this;
}

RWvostream& RWpostream::operator<<(double v)
{
    // max_digits10 (17 for IEEE doubles) is enough for the exact value to be read back.
    m_out << std::setprecision(std::numeric_limits<double>::max_digits10) << v << '\n';
    return *this;
}

RWvostream& RWpostream::putString(const char* s, size_t n)
{
    m_out << n << '\n';
    m_out.write(s, static_cast<std::streamsize>(n));
    m_out.put('\n');
    return *this;
}

RWpistream::RWpistream(std::streambuf* buffer) : m_owned(new std::istream(buffer)), m_in(*m_owned) {}

RWpistream::~RWpistream() { delete m_owned; }

void RWpistream::SkipLineFeed()
{
    // Takes one line feed at most, so further ones remain as data.
    if (m_in.peek() == '\n') {
        m_in.get();
    }
}

RWvistream& RWpistream::operator>>(char& c)
{
    char read;
    if (m_in.get(read)) {
        c = read;
        SkipLineFeed();
    }
    return *this;
}

bool RWpistream::getString(std::string& s)
{
    size_t n = 0;
    if (!(m_in >> n)) {
        return false;
    }
    if (m_in.peek() == '\n') {
        m_in.get();
    }
    // The length is the stream's word: the text grows with the bytes that
    // are really there, so a false length cannot claim memory up front.
    std::string text;
    char chunk[4096];
    // A length of 5000 is read as 4096 and then 904 bytes; if the stream ends early, s keeps its
    // old value.
    while (text.size() < n) {
        size_t want = std::min(sizeof(chunk), n - text.size());
        if (!m_in.read(chunk, static_cast<std::streamsize>(want))) {
            return false;
        }
        text.append(chunk, want);
    }
    SkipLineFeed();
    s = std::move(text);
    return true;
}
