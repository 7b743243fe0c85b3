#pragma once
// The command line of a small probe program: every argument is one step,
// its fields split at '|'; every step answers one line on standard output,
// and a COMN_Exception answers "exception <code>". Header only, so probes
// that link nothing of the test support can use it.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "COMN/COMN_Exception.h"

namespace testsupport {

inline std::vector<std::string> ProbeFields(const std::string& step)
{
    std::vector<std::string> fields;
    std::istringstream in(step);
    for (std::string field; std::getline(in, field, '|');) {
        fields.push_back(field);
    }
    return fields;
}

template <class Step>
int RunProbeSteps(int argc, char** argv, Step step)
{
    for (int i = 1; i < argc; ++i) {
        std::string answer;
        try {
            answer = step(ProbeFields(argv[i]));
        } catch (const COMN_Exception& failure) {
            answer = "exception " + std::to_string(failure.GetCode());
        }
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace testsupport
