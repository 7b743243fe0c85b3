#include "COMN/COMN_StreamOperators.h"

#include "COMN/COMN_Exception.h"

namespace {

std::wostream& PutBytes(std::wostream& out, const char* bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        out.put(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i])));
    }
    return out.flush();
}

}  // namespace

std::wostream& operator<<(std::wostream& out, const COMN_Exception& exception)
{
    exception.PrintW(out);
    return out;
}

std::wostream& operator<<(std::wostream& out, const char* text)
{
    return text ? PutBytes(out, text, std::char_traits<char>::length(text)) : out;
}

std::wostream& operator<<(std::wostream& out, const std::string& text)
{
    return PutBytes(out, text.data(), text.size());
}

std::wostream& operator<<(std::wostream& out, const RWCString& text)
{
    return PutBytes(out, text.data(), text.length());
}

std::ostream& operator<<(std::ostream& out, const wchar_t* text)
{
    for (const wchar_t* p = text; p && *p; ++p) {
        out.put(static_cast<char>(*p));
    }
    return out.flush();
}
