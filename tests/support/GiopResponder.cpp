/*
 * Runs a Python responder as a child for one scenario, takes its port from the ready line, such as
 * "READY 4711", and builds addresses for it.
 */
#include "testsupport/GiopResponder.h"

namespace testsupport {

GiopResponder::GiopResponder(const std::string& scenarioFile, const std::string& scenario)
    : m_process({TESTSUPPORT_PYTHON, "-B", TESTSUPPORT_DIR "/giop_responder.py", scenarioFile, scenario}, "READY ")
{
    m_port = std::stoi(m_process.ReadyLine().substr(6));
}

std::string GiopResponder::Url(const std::string& key) const
{
    return "corbaloc::1.2@127.0.0.1:" + std::to_string(m_port) + "/" + key;
}

std::string GiopResponder::NextStep() { return m_process.WaitForLine("\"step\":").value_or(""); }

}  // namespace testsupport
