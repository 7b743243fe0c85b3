#pragma once
// The tools library's virtual streams and their portable (text) form.
//
// Portable format written here: a number is its decimal text followed by a
// line feed; a character is the character itself followed by a line feed; a
// string is its length (as a number), then its bytes, then a line feed. The
// reader skips white space before numbers and accepts a character or a
// string without the trailing line feed, so compact forms read as well.
#include <istream>
#include <ostream>
#include <string>

class RWvostream {
public:
    virtual ~RWvostream() = default;
    virtual RWvostream& operator<<(char c) = 0;
    virtual RWvostream& operator<<(short v) = 0;
    virtual RWvostream& operator<<(unsigned short v) = 0;
    virtual RWvostream& operator<<(int v) = 0;
    virtual RWvostream& operator<<(unsigned int v) = 0;
    virtual RWvostream& operator<<(long v) = 0;
    virtual RWvostream& operator<<(unsigned long v) = 0;
    virtual RWvostream& operator<<(double v) = 0;
    virtual RWvostream& putString(const char* s, size_t n) = 0;
    virtual bool good() const = 0;
};

class RWvistream {
public:
    virtual ~RWvistream() = default;
    virtual RWvistream& operator>>(char& c) = 0;
    virtual RWvistream& operator>>(short& v) = 0;
    virtual RWvistream& operator>>(unsigned short& v) = 0;
    virtual RWvistream& operator>>(int& v) = 0;
    virtual RWvistream& operator>>(unsigned int& v) = 0;
    virtual RWvistream& operator>>(long& v) = 0;
    virtual RWvistream& operator>>(unsigned long& v) = 0;
    virtual RWvistream& operator>>(double& v) = 0;
    // Reads a string written by putString; false (and the stream failed)
    // when none could be read.
    virtual bool getString(std::string& s) = 0;
    virtual bool good() const = 0;
    virtual bool eof() const = 0;
    virtual bool fail() const = 0;
};

class RWpostream : public RWvostream {
public:
    explicit RWpostream(std::ostream& out) : m_out(out) {}
    explicit RWpostream(std::streambuf* buffer);
    ~RWpostream() override;

    RWvostream& operator<<(char c) override;
    RWvostream& operator<<(short v) override { return Number(v); }
    RWvostream& operator<<(unsigned short v) override { return Number(v); }
    RWvostream& operator<<(int v) override { return Number(v); }
    RWvostream& operator<<(unsigned int v) override { return Number(v); }
    RWvostream& operator<<(long v) override { return Number(v); }
    RWvostream& operator<<(unsigned long v) override { return Number(v); }
    RWvostream& operator<<(double v) override;
    RWvostream& putString(const char* s, size_t n) override;
    bool good() const override { return m_out.good(); }

private:
    template <typename T>
    RWvostream& Number(T v)
    {
        m_out << v << '\n';
        return *this;
    }
    std::ostream* m_owned = nullptr;
    std::ostream& m_out;
};

class RWpistream : public RWvistream {
public:
    explicit RWpistream(std::istream& in) : m_in(in) {}
    explicit RWpistream(std::streambuf* buffer);
    ~RWpistream() override;

    RWvistream& operator>>(char& c) override;
    RWvistream& operator>>(short& v) override { return Number(v); }
    RWvistream& operator>>(unsigned short& v) override { return Number(v); }
    RWvistream& operator>>(int& v) override { return Number(v); }
    RWvistream& operator>>(unsigned int& v) override { return Number(v); }
    RWvistream& operator>>(long& v) override { return Number(v); }
    RWvistream& operator>>(unsigned long& v) override { return Number(v); }
    RWvistream& operator>>(double& v) override { return Number(v); }
    bool getString(std::string& s) override;
    bool good() const override { return m_in.good(); }
    bool eof() const override { return m_in.eof(); }
    bool fail() const override { return m_in.fail(); }

private:
    template <typename T>
    RWvistream& Number(T& v)
    {
        T read{};
        if (m_in >> read) {
            v = read;
            SkipLineFeed();
        }
        return *this;
    }
    void SkipLineFeed();
    std::istream* m_owned = nullptr;
    std::istream& m_in;
};
