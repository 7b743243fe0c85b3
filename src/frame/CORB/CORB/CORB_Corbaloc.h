#pragma once
// The one way the system writes a "corbaloc" URL: GIOP 1.2 to the host and
// port, then the object key as given (percent escapes included). omniORB
// makes a plain corbaloc reference GIOP 1.0, which carries no wide
// characters, so every URL names 1.2.
#include <string>

// "corbaloc::1.2@" + host + ":" + port + "/" + key
std::string CORB_CorbalocUrl(const std::string& host, const std::string& port, const std::string& key);
