#pragma once
// The reporting-server proxy of a front end. A proxy converts smb:// URLs
// of files into the front end's local paths. This stand-in has no front
// end behind it: a file's local path is the URL's path (everything after
// the host), percent-decoded, so "smb://10.0.0.1/X/a%20b" is "/X/a b".
// Failures throw ReportingServerProxyError.
#include <stdexcept>
#include <string>
#include <vector>

class ReportingServerProxyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ReportingServerProxy {
public:
    // The proxy of a front-end server (ASCII name); throws for an empty
    // name. Proxies live as long as the process.
    static ReportingServerProxy* getProxy(const char* serverName);

    // One local path per URL, in order; throws for a URL that is not
    // "smb://host/..." or holds a bad %XX escape.
    std::vector<std::string> convert2MorrantLocalPaths(const char* const* urls, int count);

    // Tests: while set, every call throws.
    static void SetFailureForTesting(bool fail);
    // Tests: the URLs of the last conversion of any proxy.
    static std::vector<std::string> LastUrlsForTesting();

    const std::string& serverName() const { return m_serverName; }

private:
    explicit ReportingServerProxy(std::string serverName) : m_serverName(std::move(serverName)) {}

    std::string m_serverName;
};
