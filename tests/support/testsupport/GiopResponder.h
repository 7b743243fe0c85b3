#pragma once
// The GIOP 1.2 responder (giop_responder.py, Python's standard library
// only) in a child process on a free port of 127.0.0.1: it plays a
// scenario of a Python scenario file, step by step, answering each request
// with the step's reply after comparing the request's operation, object
// key and argument bytes with the step's, and writes one JSON line per
// message it handles. It checks our bytes without our IDL compiler.
#include <string>

#include "testsupport/ServerProcess.h"

namespace testsupport {

class GiopResponder {
public:
    GiopResponder(const std::string& scenarioFile, const std::string& scenario);

    int Port() const { return m_port; }
    // "corbaloc::1.2@127.0.0.1:<port>/<key>": GIOP 1.2 to the object.
    std::string Url(const std::string& key) const;
    // The responder's line about the next request of the scenario (type
    // checks, locate requests and the like have lines of their own and are
    // passed over); empty when none comes.
    std::string NextStep();
    ServerProcess& Process() { return m_process; }

private:
    ServerProcess m_process;
    int m_port = 0;
};

}  // namespace testsupport
