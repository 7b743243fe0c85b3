#pragma once
// The folder of the running executable (part of the symbol search paths of
// crash reports and tracebacks), or empty when it is not known.
#include <string>

std::string iLCMN_ExecutableFolder();
