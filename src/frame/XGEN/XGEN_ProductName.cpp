#include "XGEN/XGEN_ProductName.h"

#include "LCMN/LCMN_ProductName.h"

const wchar_t* XGEN_GetProductNameW() { return LCMN_GetProductNameW(); }

const char* XGEN_GetProductName() { return "Velmo"; }
