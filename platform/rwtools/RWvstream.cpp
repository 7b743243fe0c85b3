#include "rwtools/RWvstream.h"

#include <iomanip>
#include <limits>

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
    std::string text(n, '\0');
    if (n > 0 && !m_in.read(text.data(), static_cast<std::streamsize>(n))) {
        return false;
    }
    SkipLineFeed();
    s = std::move(text);
    return true;
}
