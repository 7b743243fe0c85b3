/*
 * Gives narrow and wide strings one shared body of code over a single std::basic_string. The base
 * is told its derived class as Self, so operations that build new text return that class, and
 * editing calls return the same object for chaining. Overloads taking a zero-terminated pointer
 * read null as empty text. Searches end in Find or a standard find and answer RW_NPOS on a miss,
 * while compareTo ends in Compare. Letter case is left to RWFoldCase and Upper, which work on one
 * character at a time.
 */
#pragma once
// The operations shared by RWCString and RWWString: thin wrappers over the
// standard basic_string with the tools library's names and semantics.
#include <algorithm>
#include <concepts>
#include <functional>
#include <cstddef>
#include <string>

// The largest size_t, so a miss also lies past the end of the text: remove(RW_NPOS) changes
// nothing. Test a search result against this value and not against 0, which is a match at the
// first character.
#define RW_NPOS (static_cast<size_t>(-1))

namespace rwtools {

enum RWCaseCompare { exact, ignoreCase };
// The values are bits, 0x1 | 0x2 = 0x3, so that strip can test each end with & and both selects
// the two of them.
enum RWStripType { leading = 0x1, trailing = 0x2, both = 0x3 };

template <typename Char>
Char RWFoldCase(Char c);

// Self must be the very class that derives from this base, since self() casts to it without a
// check.
template <typename Char, typename Self>
class RWStringBase {
public:
    using char_type = Char;
    using std_string = std::basic_string<Char>;
    // Repeated inside the class so that callers can name the values through the string class. They
    // equal the namespace's values but have a type of their own.
    enum caseCompare { exact = rwtools::exact, ignoreCase = rwtools::ignoreCase };
    enum stripType { leading = rwtools::leading, trailing = rwtools::trailing, both = rwtools::both };

    RWStringBase() = default;
    RWStringBase(const Char* s) : m_text(s ? s : Empty()) {}
    // Takes exactly n characters, zeros among them included, so s must have n readable characters
    // unless it is null.
    RWStringBase(const Char* s, size_t n) : m_text(s ? std_string(s, n) : std_string()) {}
    RWStringBase(const std_string& s) : m_text(s) {}
    RWStringBase(std_string&& s) : m_text(std::move(s)) {}
    // The character comes first and the count second, the reverse of std::basic_string.
    RWStringBase(Char c, size_t n) : m_text(n, c) {}

    const Char* data() const { return m_text.c_str(); }
    size_t length() const { return m_text.size(); }
    size_t capacity() const { return m_text.capacity(); }
    bool isNull() const { return m_text.empty(); }
    // The pointer leads into m_text and holds only until the text is changed or destroyed.
    operator const Char*() const { return m_text.c_str(); }
    std_string& std() { return m_text; }
    const std_string& std() const { return m_text; }

    // Checked access: an index of -1 becomes a huge size_t, and at() throws std::out_of_range.
    template <std::integral I>
    Char& operator[](I i) { return m_text.at(static_cast<size_t>(i)); }
    template <std::integral I>
    Char operator[](I i) const { return m_text.at(static_cast<size_t>(i)); }
    // Unchecked access, unlike the square brackets: the caller must keep the index within the
    // text.
    template <std::integral I>
    Char& operator()(I i) { return m_text[static_cast<size_t>(i)]; }
    template <std::integral I>
    Char operator()(I i) const { return m_text[static_cast<size_t>(i)]; }
    // The substring of len characters from start, cut at the end of the text.
    Self operator()(size_t start, size_t len) const
    {
        // The test comes first because substr throws when start is past the end. On "abcdef", (4,
        // 10) gives "ef" and (6, 1) gives an empty string.
        return start >= m_text.size() ? Self() : Self(m_text.substr(start, len));
    }

    size_t index(const Char* pattern, size_t start = 0, caseCompare cmp = exact) const
    {
        return Find(std_string(pattern ? pattern : Empty()), start, cmp);
    }
    size_t index(const Self& pattern, size_t start = 0, caseCompare cmp = exact) const
    {
        return Find(pattern.m_text, start, cmp);
    }
    bool contains(const Char* pattern, caseCompare cmp = exact) const
    {
        return index(pattern, 0, cmp) != RW_NPOS;
    }
    bool contains(const Self& pattern, caseCompare cmp = exact) const
    {
        return index(pattern, 0, cmp) != RW_NPOS;
    }
    size_t first(Char c) const { return Npos(m_text.find(c)); }
    size_t first(Char c, size_t start) const { return Npos(m_text.find(c, start)); }
    size_t last(Char c) const { return Npos(m_text.rfind(c)); }

    Self& append(const Self& s) { m_text += s.m_text; return self(); }
    Self& append(const Char* s) { m_text += (s ? s : Empty()); return self(); }
    Self& append(const Char* s, size_t n) { m_text.append(s, n); return self(); }
    Self& append(Char c, size_t n = 1) { m_text.append(n, c); return self(); }
    Self& prepend(const Self& s) { m_text.insert(0, s.m_text); return self(); }
    Self& prepend(const Char* s) { m_text.insert(0, s ? s : Empty()); return self(); }
    Self& prepend(Char c, size_t n = 1) { m_text.insert(0, n, c); return self(); }
    // A position equal to the length appends; one beyond it makes the standard insert throw
    // std::out_of_range. The replace overloads throw likewise, whereas remove ignores such a
    // position.
    Self& insert(size_t pos, const Self& s) { m_text.insert(pos, s.m_text); return self(); }
    Self& insert(size_t pos, const Char* s) { m_text.insert(pos, s ? s : Empty()); return self(); }
    Self& remove(size_t pos) { if (pos < m_text.size()) m_text.erase(pos); return self(); }
    Self& remove(size_t pos, size_t n) { if (pos < m_text.size()) m_text.erase(pos, n); return self(); }
    Self& replace(size_t pos, size_t n, const Self& s) { m_text.replace(pos, n, s.m_text); return self(); }
    Self& replace(size_t pos, size_t n, const Char* s) { m_text.replace(pos, n, s ? s : Empty()); return self(); }
    Self& operator+=(const Self& s) { return append(s); }
    Self& operator+=(const Char* s) { return append(s); }
    Self& operator+=(Char c) { return append(c); }
    // Growth is filled with spaces, not with the zeros that std::basic_string would use.
    void resize(size_t n) { m_text.resize(n, Char(' ')); }

    // A copy without the character c at the chosen ends.
    Self strip(stripType where = trailing, Char c = Char(' ')) const
    {
        // The two marks close in on each other and cannot cross, so the length below never wraps.
        // For "  a " with both, begin stops at 2 and end at 3, leaving "a"; a text of nothing but
        // c becomes empty.
        size_t begin = 0;
        size_t end = m_text.size();
        if (where & leading) {
            while (begin < end && m_text[begin] == c) ++begin;
        }
        if (where & trailing) {
            while (end > begin && m_text[end - 1] == c) --end;
        }
        return Self(m_text.substr(begin, end - begin));
    }
    void toLower() { for (Char& c : m_text) c = RWFoldCase(c); }
    void toUpper() { for (Char& c : m_text) c = Upper(c); }

    int compareTo(const Self& other, caseCompare cmp = exact) const { return Compare(other.m_text, cmp); }
    int compareTo(const Char* other, caseCompare cmp = exact) const
    {
        return Compare(std_string(other ? other : Empty()), cmp);
    }
    // Depends on exact case, so strings equal only under ignoreCase may hash differently. The cast
    // can drop the upper bits of the size_t.
    unsigned hash() const { return static_cast<unsigned>(std::hash<std_string>()(m_text)); }
    bool isAscii() const
    {
        // Where char is signed, a byte such as 0xC3 is negative and turns into a huge unsigned
        // long, so it still fails the test.
        return std::all_of(m_text.begin(), m_text.end(),
                           [](Char c) { return static_cast<unsigned long>(c) < 0x80; });
    }

    friend bool operator==(const Self& a, const Self& b) { return a.m_text == b.m_text; }
    friend bool operator==(const Self& a, const Char* b) { return a.m_text == (b ? b : Empty()); }
    friend bool operator==(const Char* a, const Self& b) { return b == a; }
    friend bool operator!=(const Self& a, const Self& b) { return !(a == b); }
    friend bool operator!=(const Char* a, const Self& b) { return !(b == a); }
    friend bool operator!=(const Self& a, const Char* b) { return !(a == b); }
    friend bool operator<(const Self& a, const Self& b) { return a.m_text < b.m_text; }
    friend bool operator>(const Self& a, const Self& b) { return b < a; }
    friend bool operator<=(const Self& a, const Self& b) { return !(b < a); }
    friend bool operator>=(const Self& a, const Self& b) { return !(a < b); }
    friend Self operator+(const Self& a, const Self& b) { return Self(a.m_text + b.m_text); }
    friend Self operator+(const Self& a, const Char* b) { return Self(a.m_text + (b ? b : Empty())); }
    friend Self operator+(const Char* a, const Self& b) { return Self((a ? a : Empty()) + b.m_text); }
    friend Self operator+(const Self& a, Char b) { return Self(a.m_text + b); }
    friend Self toLower(const Self& text)
    {
        Self copy(text);
        copy.toLower();
        return copy;
    }
    friend Self toUpper(const Self& text)
    {
        Self copy(text);
        copy.toUpper();
        return copy;
    }

protected:
    std_string m_text;

private:
    static const Char* Empty()
    {
        static const Char empty[1] = {Char(0)};
        return empty;
    }
    static size_t Npos(typename std_string::size_type p) { return p == std_string::npos ? RW_NPOS : p; }
    static Char Upper(Char c);
    Self& self() { return static_cast<Self&>(*this); }
    size_t Find(const std_string& pattern, size_t start, caseCompare cmp) const
    {
        // Without this test the iterator below could start past the end. A start equal to the
        // length is allowed, and there only an empty pattern matches.
        if (start > m_text.size()) return RW_NPOS;
        if (cmp == exact) return Npos(m_text.find(pattern, start));
        auto it = std::search(m_text.begin() + static_cast<std::ptrdiff_t>(start), m_text.end(),
                              pattern.begin(), pattern.end(),
                              [](Char a, Char b) { return RWFoldCase(a) == RWFoldCase(b); });
        // An empty pattern matches at start, which can be the end itself, so reaching the end
        // means a miss only for a pattern with characters. Looking for "LL" in "Hello" with
        // ignoreCase gives 2.
        return it == m_text.end() && !pattern.empty() ? RW_NPOS
                                                      : static_cast<size_t>(it - m_text.begin());
    }
    int Compare(const std_string& other, caseCompare cmp) const
    {
        size_t n = std::min(m_text.size(), other.size());
        for (size_t i = 0; i < n; ++i) {
            Char a = cmp == exact ? m_text[i] : RWFoldCase(m_text[i]);
            Char b = cmp == exact ? other[i] : RWFoldCase(other[i]);
            // The unsigned comparison places a byte such as 0xE9 after 'z' even where char is
            // signed.
            if (a != b) return static_cast<unsigned long>(a) < static_cast<unsigned long>(b) ? -1 : 1;
        }
        // With the common part equal, the shorter text comes first: "ab" against "abc" gives -1.
        return m_text.size() == other.size() ? 0 : (m_text.size() < other.size() ? -1 : 1);
    }
};

}  // namespace rwtools
