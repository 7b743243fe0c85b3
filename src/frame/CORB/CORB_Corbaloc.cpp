#include "CORB/CORB_Corbaloc.h"

std::string CORB_CorbalocUrl(const std::string& host, const std::string& port, const std::string& key)
{
    return "corbaloc::1.2@" + host + ":" + port + "/" + key;
}
