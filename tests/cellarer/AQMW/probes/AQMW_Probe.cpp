// A worker thread whose handler throws what the first argument names:
// "int" (a kind no handler expects) or "comn" (a COMN_Exception). Prints
// "returned" when the thread ended and the process goes on.
//
// With "percent": a service of 100 bytes processes 1, 49 and 50 of them and
// the percent of each status update it sends is printed, "percent N" a line (the
// registry's "InitialPercentComplete" is read once per process).
#include <cstdio>
#include <cstring>
#include <memory>

#include "../AQMW_TestThreads.h"
#include "MSGQ/MSGQ_ServiceFinished.h"
#include "MSGQ/MSGQ_ServiceStatusUpdate.h"

#include "AQMW/AQMW_ThreadBase.h"
#include "COMN/COMN_Exception.h"
#include "MSGQ/MSGQ_MountMedium.h"
#include "MTHR/MTHR_ThreadCallback.h"
#include "win32/Windows.h"

namespace {

class Failing : public AQMW_ThreadBase {
public:
    Failing(const MTHR_MessageQueue& parent, bool comn) : AQMW_ThreadBase(parent, L"Probe", 1), m_comn(comn)
    {
        RegisterCallback(MTHR_ThreadCallback<Failing, MSGQ_MountMedium>(&Failing::OnMount, L"callback"));
    }

private:
    bool OnMount(MSGQ_MountMedium*)
    {
        if (m_comn) {
            throw COMN_Exception(4711, L"probe failure", L"AQMW_Probe", 1);
        }
        throw 7;
    }

    bool m_comn;
};

}  // namespace

int ReportPercents()
{
    MTHR_MessageQueue parent;
    TestService service(parent);
    service.run = [](TestService& self) {
        self.SetTotalBytes(100);
        self.AddProgress(1);
        self.AddProgress(49);
        self.AddProgress(50);
        return false;
    };
    service.Start();
    std::unique_ptr<MTHR_MessageBase> message;
    while (parent.Wait(10000) && parent.Get(message)) {
        if (auto* status = dynamic_cast<MSGQ_ServiceStatusUpdate*>(message.get())) {
            std::printf("percent %d\n", status->GetPercentComplete());
        }
        if (message->TypeId() == MSGQ_ServiceFinished::kTypeId) {
            break;
        }
    }
    service.Stop();
    return 0;
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "percent") == 0) {
        return ReportPercents();
    }
    bool comn = argc > 1 && std::strcmp(argv[1], "comn") == 0;
    MTHR_MessageQueue parent;
    Failing thread(parent, comn);
    thread.Start();
    thread.Post(MSGQ_MountMedium(0));
    WaitForSingleObject(thread.GetHandle(), INFINITE);
    std::puts("returned");
    return 0;
}
