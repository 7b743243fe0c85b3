// Runs front-end path translations with the settings its registry store
// holds when it starts (edition, primary node, naming service), one step
// per argument, fields separated by "|":
//   share|SERVER|SHARE|FLAG    DFEM_TranslateServerShare: "SERVER SHARE" or "false"
//   picks|SERVER|SHARE|N       N translations with flag 0: "HOST=count ..." in name order
//   split|NAME                 DFEM_SplitVirtualServerName: "SERVER SHARE" or "false"
//   vpath|PATH                 DFEM_TranslateVirtualServerPath: the path or "false"
//   path|PATH|FLAG             DFEM_TranslatePath: the path or "false"
//   plain|PATH                 DFEM_NeedsNoTranslation: "true" or "false"
// A COMN_Exception prints "exception CODE".
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "COMN/COMN_Exception.h"
#include "../../../support/testsupport/ProbeSteps.h"
#include "CORB/CORB_Orb.h"
#include "DFEM/DFEM_DfeiPath.h"
#include "win32/Win32CodePage.h"

namespace {

RWWString Wide(const std::string& text) { return RWWString(PlatformUtf8ToWide(text)); }
std::string Narrow(const RWWString& text) { return PlatformWideToUtf8(text.std()); }

std::string Pair(bool ok, const RWWString& first, const RWWString& second)
{
    return ok ? Narrow(first) + " " + Narrow(second) : "false";
}

std::string Step(const std::vector<std::string>& f)
{
    RWWString first, second;
    if (f[0] == "share") {
        const bool ok = DFEM_TranslateServerShare(Wide(f[1]), Wide(f[2]), first, second, L"",
                                                  static_cast<unsigned char>(std::stoi(f[3])));
        return Pair(ok, first, second);
    }
    if (f[0] == "picks") {
        std::map<std::string, int> counts;
        for (int i = std::stoi(f[3]); i > 0; --i) {
            const bool ok = DFEM_TranslateServerShare(Wide(f[1]), Wide(f[2]), first, second, L"", 0);
            ++counts[ok ? Narrow(first) : "false"];
        }
        std::string text;
        for (const auto& [name, count] : counts) {
            text += (text.empty() ? "" : " ") + name + "=" + std::to_string(count);
        }
        return text;
    }
    if (f[0] == "split") {
        return Pair(DFEM_SplitVirtualServerName(Wide(f[1]), first, second), first, second);
    }
    if (f[0] == "vpath") {
        return DFEM_TranslateVirtualServerPath(Wide(f.size() > 1 ? f[1] : ""), first) ? Narrow(first) : "false";
    }
    if (f[0] == "path") {
        const bool ok =
            DFEM_TranslatePath(Wide(f[1]), first, static_cast<unsigned char>(std::stoi(f.size() > 2 ? f[2] : "1")));
        return ok ? Narrow(first) : "false";
    }
    if (f[0] == "plain") {
        return DFEM_NeedsNoTranslation(Wide(f.size() > 1 ? f[1] : "")) ? "true" : "false";
    }
    return "unknown step";
}

}  // namespace

int main(int argc, char** argv)
{
    CORB_Orb::Init(0, nullptr, true, nullptr);
    return testsupport::RunProbeSteps(argc, argv, Step);
}
