// A worker thread whose handler throws what the first argument names:
// "int" (a kind no handler expects) or "comn" (a COMN_Exception). Prints
// "returned" when the thread ended and the process goes on.
#include <cstdio>
#include <cstring>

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

int main(int argc, char** argv)
{
    bool comn = argc > 1 && std::strcmp(argv[1], "comn") == 0;
    MTHR_MessageQueue parent;
    Failing thread(parent, comn);
    thread.Start();
    thread.Post(MSGQ_MountMedium(0));
    WaitForSingleObject(thread.GetHandle(), INFINITE);
    std::puts("returned");
    return 0;
}
