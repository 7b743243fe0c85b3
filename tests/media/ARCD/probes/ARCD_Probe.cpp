// Reports completed media to the archive daemon as the archive program
// does, with the settings its registry store holds when it starts, one
// step per argument:
//   complete:UUID   CompleteMedium on the current client; prints "done"
//   new             a new client (the old one is discarded)
//   sleeps          the retry sleeps since the last such step
// The retry sleeps are recorded, not slept.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ARCD/ARCD_DaemonServer.h"
#include "CORB/CORB_Orb.h"
#include "TORB/TORB_ObjRefResolver.h"

namespace {

std::vector<uint32_t> s_sleeps;
void RecordSleep(uint32_t milliseconds) { s_sleeps.push_back(milliseconds); }

}  // namespace

int main(int argc, char** argv)
{
    CORB_Orb::Init(0, nullptr, true, nullptr);
    TORB_Binding::SetSleep(RecordSleep);
    auto client = std::make_unique<ARCD_DaemonServer>();
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        if (step.rfind("complete:", 0) == 0) {
            client->CompleteMedium(CORB_ObjectId(step.substr(9).c_str()));
            std::printf("done\n");
        } else if (step == "new") {
            client = std::make_unique<ARCD_DaemonServer>();
            std::printf("new\n");
        } else if (step == "sleeps") {
            std::string text;
            for (uint32_t sleep : s_sleeps) {
                text += (text.empty() ? "" : " ") + std::to_string(sleep);
            }
            s_sleeps.clear();
            std::printf("%s\n", text.c_str());
        } else {
            return 2;
        }
        std::fflush(stdout);
    }
    client.reset();
    CORB_Orb::Shutdown();
    return 0;
}
