#pragma once
// The product's name, "Velmo": a constant text valid for the life of the
// process. The registry paths and the event source are made from it; the
// application frame answers it as XGEN_GetProductNameW.
const wchar_t* LCMN_GetProductNameW();
