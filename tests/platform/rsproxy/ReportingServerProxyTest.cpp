/*
 * Checks how smb URLs become local paths, which URLs are refused, and that one proxy object serves
 * each server name. The failure switch is static, so it outlasts the test that sets it unless
 * turned off.
 */
#include <gtest/gtest.h>

#include "rsproxy/ReportingServerProxy.h"

namespace {

std::string Convert(const char* url)
{
    const char* urls[] = {url};
    std::vector<std::string> paths = ReportingServerProxy::getProxy("FE1")->convert2MorrantLocalPaths(urls, 1);
    EXPECT_EQ(paths.size(), 1u);
    // EXPECT_EQ does not stop the helper, so an empty result must not be indexed.
    return paths.empty() ? std::string() : paths[0];
}

}  // namespace

TEST(ReportingServerProxy, AnswersTheUrlsPathPercentDecoded)
{
    EXPECT_EQ(Convert("smb://127.0.0.1/X/a%20b/c%23d"), "/X/a b/c#d");
    // Escapes decode byte by byte in either hex case, so both spellings give the same UTF-8 pair.
    EXPECT_EQ(Convert("smb://10.0.0.1/Share/%C3%A9t%c3%a9"), "/Share/\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(Convert("smb://host"), "/");
    // In order: another scheme, an empty host, an escape cut short, and non-hex digits.
    for (const char* bad : {"file:///x", "smb:///x", "smb://h/a%2", "smb://h/a%zz"}) {
        EXPECT_THROW(Convert(bad), ReportingServerProxyError) << bad;
    }
    // An escaped slash becomes a real separator, and results keep the order of the input.
    const char* urls[] = {"smb://h/a", "smb://h/b%2Fc"};
    EXPECT_EQ(ReportingServerProxy::getProxy("FE1")->convert2MorrantLocalPaths(urls, 2),
              (std::vector<std::string>{"/a", "/b/c"}));
}

TEST(ReportingServerProxy, OneProxyPerServerAndTheTestSwitchMakesEveryCallThrow)
{
    ReportingServerProxy* proxy = ReportingServerProxy::getProxy("FE2");
    EXPECT_EQ(proxy, ReportingServerProxy::getProxy("FE2"));
    EXPECT_EQ(proxy->serverName(), "FE2");
    EXPECT_THROW(ReportingServerProxy::getProxy(""), ReportingServerProxyError);

    ReportingServerProxy::SetFailureForTesting(true);
    const char* urls[] = {"smb://h/a"};
    EXPECT_THROW(ReportingServerProxy::getProxy("FE2"), ReportingServerProxyError);
    // A pointer fetched before the switch was set must fail too.
    EXPECT_THROW(proxy->convert2MorrantLocalPaths(urls, 1), ReportingServerProxyError);
    ReportingServerProxy::SetFailureForTesting(false);
    EXPECT_EQ(proxy->convert2MorrantLocalPaths(urls, 1), std::vector<std::string>{"/a"});
}
