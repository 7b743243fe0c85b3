#pragma once
// The tools library's tokenizers. Each call skips separators and answers
// the next run of non-separators, leaving the position on the separator
// after it; an empty answer means no token is left. With an empty separator
// set a call answers the rest of the text from the current position.
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

template <typename Str>
class RWTokenizerOf {
public:
    using Char = typename Str::char_type;
    explicit RWTokenizerOf(const Str& text) : m_text(text.std()) {}

    Str operator()(const Char* separators)
    {
        auto isSeparator = [separators](Char c) {
            for (const Char* s = separators; s && *s; ++s) {
                if (*s == c) return true;
            }
            return false;
        };
        while (m_place < m_text.size() && isSeparator(m_text[m_place])) ++m_place;
        if (m_place >= m_text.size()) return Str();
        size_t start = m_place;
        while (m_place < m_text.size() && !isSeparator(m_text[m_place])) ++m_place;
        return Str(m_text.substr(start, m_place - start));
    }
    Str operator()() { return (*this)(DefaultSeparators()); }

private:
    static const Char* DefaultSeparators()
    {
        static const Char seps[] = {Char(' '), Char('\t'), Char('\n'), Char(0)};
        return seps;
    }
    typename Str::std_string m_text;
    size_t m_place = 0;
};

using RWCTokenizer = RWTokenizerOf<RWCString>;
using RWWTokenizer = RWTokenizerOf<RWWString>;
