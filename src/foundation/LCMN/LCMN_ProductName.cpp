/*
 * Supplies the product name as a static string that callers must not free.
 */
#include "LCMN/LCMN_ProductName.h"

const wchar_t* LCMN_GetProductNameW()
{
    static const wchar_t* const name = L"Velmo";
    return name;
}
