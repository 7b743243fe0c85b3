#pragma once
#include <cstddef>

// Copies at most count - 1 characters and always ends the destination
// within count characters. Null arguments are reported as assertions.
wchar_t* STRG_CopyBounded(wchar_t* destination, const wchar_t* source, size_t count);
