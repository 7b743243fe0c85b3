#pragma once
// The product's name, "Velmo": constant texts valid for the life of the process.
const wchar_t* XGEN_GetProductNameW();
const char* XGEN_GetProductName();
