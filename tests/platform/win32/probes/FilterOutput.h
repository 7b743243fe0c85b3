#pragma once
// What a probe's exception filter prints. The filter runs inside the handler
// of the fatal signal, where stdio may not be used (its first write
// allocates the stream's buffer): the line is formatted on the stack and
// written straight to standard output.
#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include <unistd.h>

class FilterOutput {
public:
    __attribute__((format(printf, 2, 3))) void Add(const char* format, ...)
    {
        if (m_used >= sizeof m_text) {
            return;
        }
        va_list arguments;
        va_start(arguments, format);
        const int written = std::vsnprintf(m_text + m_used, sizeof m_text - m_used, format, arguments);
        va_end(arguments);
        if (written > 0) {
            m_used += static_cast<size_t>(written);
        }
    }

    // Writes what was added; a line cut at the buffer's end is still written.
    void Write() const
    {
        const size_t length = m_used < sizeof m_text ? m_used : sizeof m_text - 1;
        size_t done = 0;
        while (done < length) {
            const ssize_t n = ::write(STDOUT_FILENO, m_text + done, length - done);
            if (n <= 0) {
                return;
            }
            done += static_cast<size_t>(n);
        }
    }

private:
    char m_text[512] = {};
    size_t m_used = 0;
};
