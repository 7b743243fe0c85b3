#include "rsproxy/ReportingServerProxy.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace {

std::atomic<bool> s_fail{false};
std::mutex s_lastLock;
std::vector<std::string> s_lastUrls;

void ThrowWhenFailing()
{
    if (s_fail.load()) {
        throw ReportingServerProxyError("reporting server proxy: failure set for testing");
    }
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes once only: "%2520" becomes "%20", not a blank. A plus sign stays as it is.
std::string PercentDecoded(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text; an escape cut off at the end yields -1 and throws
        // like a bad digit.
        const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            throw ReportingServerProxyError("reporting server proxy: bad escape in " + text);
        }
        out.push_back(static_cast<char>(high * 16 + low));
        // Skips the two digits; the loop's own step passes the percent sign.
        i += 2;
    }
    return out;
}

std::string LocalPath(const std::string& url)
{
    static const std::string scheme = "smb://";
    if (url.compare(0, scheme.size(), scheme) != 0) {
        throw ReportingServerProxyError("reporting server proxy: not an smb URL: " + url);
    }
    const size_t slash = url.find('/', scheme.size());
    if (slash == scheme.size()) {
        throw ReportingServerProxyError("reporting server proxy: no host in " + url);
    }
    return slash == std::string::npos ? "/" : PercentDecoded(url.substr(slash));
}

}  // namespace

ReportingServerProxy* ReportingServerProxy::getProxy(const char* serverName)
{
    ThrowWhenFailing();
    if (serverName == nullptr || *serverName == '\0') {
        throw ReportingServerProxyError("reporting server proxy: no server name");
    }
    static std::mutex lock;
    // Allocated and never deleted, so returned pointers stay valid even while static objects are
    // destroyed at exit.
    static auto* proxies = new std::map<std::string, std::unique_ptr<ReportingServerProxy>>();
    std::lock_guard<std::mutex> hold(lock);
    // A new name gets an empty slot, filled below under the same lock, so two threads asking for
    // one name get the same proxy.
    std::unique_ptr<ReportingServerProxy>& proxy = (*proxies)[serverName];
    if (!proxy) {
        proxy.reset(new ReportingServerProxy(serverName));
    }
    return proxy.get();
}

std::vector<std::string> ReportingServerProxy::convert2MorrantLocalPaths(const char* const* urls, int count)
{
    ThrowWhenFailing();
    std::vector<std::string> given;
    for (int i = 0; urls != nullptr && i < count; ++i) {
        given.push_back(urls[i] != nullptr ? urls[i] : "");
    }
    {
        // Recorded before any URL is checked, so a conversion that throws over a bad URL still
        // leaves its list here, with null entries as empty strings.
        std::lock_guard<std::mutex> hold(s_lastLock);
        s_lastUrls = given;
    }
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        // A null array with a positive count throws here; with a count of zero the result is
        // simply empty.
        if (urls == nullptr || urls[i] == nullptr) {
            throw ReportingServerProxyError("reporting server proxy: null URL");
        }
        paths.push_back(LocalPath(urls[i]));
    }
    return paths;
}

void ReportingServerProxy::SetFailureForTesting(bool fail) { s_fail.store(fail); }

std::vector<std::string> ReportingServerProxy::LastUrlsForTesting()
{
    std::lock_guard<std::mutex> hold(s_lastLock);
    return s_lastUrls;
}
