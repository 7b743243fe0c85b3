#pragma once
// The argument vector the ORB is given: a copy of all of them when one
// contains "-ORB" anywhere, otherwise none. The ORB takes its options out
// of the vector it gets; working on a copy leaves the caller's intact.
#include <vector>

class iCORB_OrbArguments {
public:
    iCORB_OrbArguments(int argc, char** argv);
    iCORB_OrbArguments(const iCORB_OrbArguments&) = delete;
    iCORB_OrbArguments& operator=(const iCORB_OrbArguments&) = delete;

    int& Count() { return m_count; }
    char** Vector() { return m_vector.empty() ? nullptr : m_vector.data(); }

private:
    int m_count = 0;
    std::vector<char*> m_vector;
};
