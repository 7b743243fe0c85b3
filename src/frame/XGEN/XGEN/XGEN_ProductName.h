#pragma once
// The product's name, "Velmo": a constant text valid for the life of the process.
const wchar_t* XGEN_GetProductNameW();
