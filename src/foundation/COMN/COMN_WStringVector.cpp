#include "COMN/COMN_WStringVector.h"

COMN_WStringVector& COMN_WStringVector::operator=(const COMN_WStringVector& other)
{
    if (this != &other) {
        clear();
        for (const std::wstring& s : other) {
            push_back(s);
        }
    }
    return *this;
}
