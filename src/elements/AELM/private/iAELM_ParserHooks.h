#pragma once
// A test's look into the job-ticket parser: called with an owned folder's
// path after the parser found the folder and before it searches it.
#include <functional>
#include <string>

using iAELM_OwnedFolderHook = std::function<void(const std::wstring& folder)>;

// An empty hook removes it.
void iAELM_SetOwnedFolderHook(iAELM_OwnedFolderHook hook);
