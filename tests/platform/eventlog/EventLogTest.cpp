/*
 * Sends entries through LEVT_NTEventLog to a temporary syslog socket and checks the messages that
 * arrive there. VELMO_SYSLOG_SOCKET names the socket, so it is set before Open, and an entry
 * logged after a failed Open is refused.
 */
#include <gtest/gtest.h>

#include "eventlog/LEVT_NTEventLog.h"
#include "testsupport/TestSupport.h"

TEST(EventLog, EntriesGoToTheSyslogSocketWithSeverityFromTheEventId)
{
    testsupport::SyslogSink sink;
    testsupport::ScopedEnv socket("VELMO_SYSLOG_SOCKET", sink.path());
    LEVT_NTEventLog log;
    ASSERT_TRUE(log.Open(L"Velmo"));
    // The null pointer ends the variable list of strings.
    ASSERT_TRUE(log.Log(0xC0000000, L"line one\nline two\n", L"FILE", L"12", nullptr));
    ASSERT_TRUE(log.Log(0x40000001, L"informational", nullptr));
    auto first = sink.Receive();
    ASSERT_TRUE(first);
    // A syslog priority is facility * 8 + severity: 11 is 1 * 8 + 3 (error), and the 14 below is 1
    // * 8 + 6 (informational).
    EXPECT_EQ(first->rfind("<11>", 0), 0u) << *first;
    EXPECT_NE(first->find(" Velmo["), std::string::npos);
    // The inner newline becomes " / ", the trailing one is dropped, and the strings follow,
    // separated by " | ".
    EXPECT_NE(first->find("event 0xC0000000: line one / line two | FILE | 12"), std::string::npos) << *first;
    auto second = sink.Receive();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->rfind("<14>", 0), 0u);
}

TEST(EventLog, OpenFailsWithoutASyslogSocket)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv socket("VELMO_SYSLOG_SOCKET", dir.file("none.sock"));
    LEVT_NTEventLog log;
    EXPECT_FALSE(log.Open(L"Velmo"));
    EXPECT_FALSE(log.Log(0xC0000000, L"x", nullptr));
}
