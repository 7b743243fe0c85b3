#include "XGEN/XGEN_ProductName.h"

const wchar_t* XGEN_GetProductNameW()
{
    static const wchar_t* const name = L"Velmo";
    return name;
}
