#pragma once
// Wide string of the tools library: wchar_t code points.
#include <ostream>

#include "rwtools/RWCString.h"
#include "rwtools/RWStringBase.h"

class RWWString : public rwtools::RWStringBase<wchar_t, RWWString> {
public:
    enum ascii_ { ascii };
    enum multiByte_ { multiByte };

    using RWStringBase::RWStringBase;
    RWWString() = default;
    explicit RWWString(wchar_t c) : RWStringBase(c, 1) {}
    // Each byte becomes the wide character of the same value (0 to 255).
    RWWString(const char* text, ascii_);
    // The narrow text decoded as UTF-8.
    RWWString(const char* text, multiByte_);

    // Each character cut to its low byte.
    RWCString toAscii() const;
    // The text encoded as UTF-8.
    RWCString toMultiByte() const;
};

std::wostream& operator<<(std::wostream& out, const RWWString& text);

template <>
struct std::hash<RWWString> {
    size_t operator()(const RWWString& s) const { return std::hash<std::wstring>()(s.std()); }
};
