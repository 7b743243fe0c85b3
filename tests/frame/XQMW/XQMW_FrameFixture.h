/*
 * Gives the tests a temporary directory, a registry store and a fake coordinator, and starts the
 * probe as a child whose environment points at that store. A test sets registry values and queues
 * tasks first, then calls Run, which returns when the child has ended, and compares printed lines,
 * stored values or recorded frames.
 */
#pragma once
// The frame's tests run the test processor (probes/XQMW_Probe.cpp) as a
// child, against a fake coordinator in the test's own process.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "FakeCoordinator.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"

namespace xqmwtest {

using nlohmann::json;

constexpr const wchar_t* kSection = L"Software\\Vesk\\Velmo\\Settings\\Default\\TestQMW\\DefaultQMWConfig";
constexpr const wchar_t* kReleaseSystem = L"Software\\Vesk\\Velmo\\7.1\\Default\\SYSTEM";

inline std::string ClosedPort() { return std::to_string(FakeCoordinator::ClosedPort()); }

// Looks after each newline first and at the very beginning of the output only when that finds
// nothing. Gives the line without its newline, or an empty string, so that a missing line fails
// the caller's comparison.
inline std::string Line(const std::string& output, const std::string& start)
{
    size_t at = output.find("\n" + start);
    if (at == std::string::npos) {
        return output.rfind(start, 0) == 0 ? output.substr(0, output.find('\n')) : std::string();
    }
    size_t end = output.find('\n', at + 1);
    return output.substr(at + 1, end - at - 1);
}

class XQMWFrame : public ::testing::Test {
protected:
    // The second key contains 7.1, the release stored by the first call, so both must change
    // together.
    XQMWFrame()
    {
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"7.1");
        RegistryTestStore::SetText(kReleaseSystem, L"ZadezevOrozevazi", L"C:\\Velmo\\Store");
    }

    std::map<std::string, std::string> Environment(const std::string& main = std::string()) const
    {
        std::map<std::string, std::string> environment = m_store.Environment();
        environment["VELMO_LOG_FILE"] = m_dir.file("log");
        if (!main.empty()) {
            environment["PROBE_MAIN"] = main;
        }
        return environment;
    }

    testsupport::ChildResult Run(std::vector<std::string> arguments, const std::string& main = std::string())
    {
        arguments.insert(arguments.begin(), XQMW_PROBE);
        return testsupport::RunChild(arguments, Environment(main));
    }

    // The arguments of coordinator mode against the fake.
    std::vector<std::string> Coordinator(const std::string& last = "x") const
    {
        return {"127.0.0.1", std::to_string(m_fake.Port()), "3", "NONE", last};
    }

    testsupport::TempDir m_dir;
    RegistryTestStore m_store;
    FakeCoordinator m_fake;
};

}  // namespace xqmwtest
