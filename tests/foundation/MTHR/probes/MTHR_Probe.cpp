// A message thread whose callback throws; its OnUnhandledException answers
// the first argument ("2" ends the process). With "clear-twice" the thread
// clears its first-exception flag twice (a failed assertion); with
// "clean-up-throws" its clean-up after the exception throws a
// COMN_Exception of its own.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "COMN/COMN_Exception.h"
#include "MTHR/MTHR_ThreadBase.h"
#include "MTHR/MTHR_ThreadCallback.h"
#include "../MTHR_TestMessages.h"
#include "win32/Windows.h"

namespace {

class Failing : public MTHR_ThreadBase {
public:
    Failing(const MTHR_MessageQueue& parent, int answer, bool clearTwice, bool cleanUpThrows)
        : MTHR_ThreadBase(parent, L"Probe", 1), m_answer(answer), m_clearTwice(clearTwice),
          m_cleanUpThrows(cleanUpThrows)
    {
        RegisterCallback(MTHR_ThreadCallback<Failing, TestMessage<1>>(&Failing::OnMessage, L"callback"));
    }

protected:
    int OnUnhandledException(int kind) override
    {
        if (m_clearTwice) {
            ClearFirstUnhandledException();
        }
        return m_answer;
    }
    void ClearFirstUnhandledException() override
    {
        MTHR_ThreadBase::ClearFirstUnhandledException();
        if (m_cleanUpThrows) {
            throw COMN_Exception(4712, L"clean-up failure", L"MTHR_Probe", 2);
        }
    }

private:
    bool OnMessage(TestMessage<1>*) { throw COMN_Exception(4711, L"probe failure", L"MTHR_Probe", 1); }

    int m_answer;
    bool m_clearTwice;
    bool m_cleanUpThrows;
};

}  // namespace

int main(int argc, char** argv)
{
    const char* what = argc > 1 ? argv[1] : "";
    bool clearTwice = std::strcmp(what, "clear-twice") == 0;
    bool cleanUpThrows = std::strcmp(what, "clean-up-throws") == 0;
    MTHR_MessageQueue parent;
    Failing thread(parent, clearTwice || cleanUpThrows ? 0 : std::atoi(what), clearTwice, cleanUpThrows);
    thread.Start(0);
    thread.Post(TestMessage<1>(0, 1));
    WaitForSingleObject(thread.GetHandle(), INFINITE);
    std::puts("returned");
    return 0;
}
