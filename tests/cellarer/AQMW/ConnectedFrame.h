#pragma once
// The frame of the archive program in the test's process, connected to a
// coordinator in the same process and registered with the program's
// services, for the tests of the threads that report through it. Its log
// goes to a scratch file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AQMW/AQMW_Services.h"
#include "FakeCoordinator.h"
#include "MTHR/MTHR_MessageQueue.h"
#include "XQMW/XQMW_Application.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"

namespace aqmwtest {

class TestFrame : public XQMW_Application {
public:
    using XQMW_Application::XQMW_Application;
    void GetShortName(RWWString& name) override { name = L"AQMW"; }
    void GetDefaultName(RWWString& name) override { name = L"Archive/Retrieve"; }
    void GetServiceNames(std::vector<RWWString>& names) override { names = AQMW_ServiceNames(); }
    bool ProcessTask(int32_t, const RWWString&, XTRM_JobTicket&) override { return false; }
};

class ConnectedFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"7.1");
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo\\7.1\\Default\\SYSTEM", L"ZadezevOrozevazi",
                                   L"C:\\Velmo\\Store");
        m_arguments = {"aqmw-test", "127.0.0.1", std::to_string(m_fake.Port()), "3", "NONE", "x"};
        for (std::string& argument : m_arguments) {
            m_argv.push_back(argument.data());
        }
        m_frame = std::make_unique<TestFrame>(static_cast<int>(m_argv.size()), m_argv.data());
        m_frame->GetClient().ConnectToCoord(RWWString(L"127.0.0.1"), m_fake.Port(), RWWString(L"aqmw-test"),
                                            RWWString(L"Archive/Retrieve"), 3);
        m_frame->GetClient().InitComm(RWWString(L"Archive/Retrieve"), RWWString(), AQMW_ServiceNames(), RWWString(),
                                      false);
    }

    void TearDown() override
    {
        m_frame->GetClient().ShutDown(false);
        m_frame.reset();
    }

    std::string Log() const { return testsupport::ReadFile(m_dir.file("test.log")); }

    testsupport::TempDir m_dir;
    testsupport::ScopedEnv m_log{"VELMO_LOG_FILE", m_dir.file("test.log")};
    RegistryTestStore m_registry;
    FakeCoordinator m_fake;
    std::vector<std::string> m_arguments;
    std::vector<char*> m_argv;
    std::unique_ptr<TestFrame> m_frame;
    // The main thread's mailbox: the parent of the threads under test.
    MTHR_MessageQueue m_mainMailbox;
};

}  // namespace aqmwtest
