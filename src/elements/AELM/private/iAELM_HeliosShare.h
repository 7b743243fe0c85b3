#pragma once
// Whether a path lies on a share that keeps Macintosh forks in Helios
// resource files (".rsrc" folders beside the files). A share whose kind
// cannot be told counts as one that does not; unknown, when given,
// receives why (empty when the kind was told).
#include <string>

bool iAELM_IsOnHeliosShare(const std::wstring& path, std::wstring* unknown = nullptr);
