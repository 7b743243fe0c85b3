#pragma once
// The last step of a forked child of the test helpers: the environment's
// additions, then the program (argv[0] is its path). Ends the child with
// 127 when the program cannot run.
#include <map>
#include <string>
#include <vector>

namespace testsupport {

[[noreturn]] void ExecChild(const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& environment);
// The same with standard input from inFd (from /dev/null when -1) and
// standard output and error on the given descriptors (one descriptor may
// serve both).
[[noreturn]] void ExecChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                            int outFd, int errFd, int inFd = -1);

}  // namespace testsupport
