#pragma once
#include <string>
#include <vector>

// A value list of wide strings.
class COMN_WStringVector : public std::vector<std::wstring> {
public:
    COMN_WStringVector() = default;
    COMN_WStringVector(const COMN_WStringVector& other) = default;
    COMN_WStringVector& operator=(const COMN_WStringVector& other);
    ~COMN_WStringVector() = default;
};
