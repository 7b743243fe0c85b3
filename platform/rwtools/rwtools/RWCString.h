#pragma once
// Narrow string of the tools library. Narrow text is UTF-8; case folding
// of the narrow string touches ASCII letters only.
#include <ostream>

#include "rwtools/RWStringBase.h"

class RWvostream;
class RWvistream;

class RWCString : public rwtools::RWStringBase<char, RWCString> {
public:
    using RWStringBase::RWStringBase;
    RWCString() = default;
    explicit RWCString(char c) : RWStringBase(c, 1) {}

    // Persistence on the virtual streams: the length, then the bytes.
    void saveOn(RWvostream& stream) const;
    void restoreFrom(RWvistream& stream);
};

std::ostream& operator<<(std::ostream& out, const RWCString& text);

template <>
struct std::hash<RWCString> {
    size_t operator()(const RWCString& s) const { return std::hash<std::string>()(s.std()); }
};
