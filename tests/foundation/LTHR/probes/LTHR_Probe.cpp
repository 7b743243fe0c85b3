// Fails one of the thread library's assertions, or ends a thread with an
// exception, as the first argument asks; prints "returned" if it survives.
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "LTHR/LTHR_Semaphore.h"
#include "LTHR/LTHR_Thread.h"
#include "LTHR/LTHR_TlsImpl.h"
#include "win32/Windows.h"

namespace {

// Its Run does nothing but throw, to show what becomes of an exception that leaves a step.
class Throwing : public LTHR_Thread {
public:
    Throwing() : LTHR_Thread(false, false) {}

protected:
    int Run() override { throw std::runtime_error("thrown by Run"); }
    void OnThreadException() override
    {
        std::printf("OnThreadException in state %u\n", static_cast<unsigned>(GetState()));
        // Flushed at once, because the process then ends by a signal and text still in the buffer
        // would be lost.
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const char* what = argc > 1 ? argv[1] : "";
    if (std::strcmp(what, "release-past-maximum") == 0) {
        LTHR_Semaphore semaphore;
        // Created full, 1 of 1, so a single Release goes past the maximum.
        semaphore.Create(1, 1);
        semaphore.Release(1);
    } else if (std::strcmp(what, "tls-free-twice") == 0) {
        LTHR_TlsImpl slot;
        slot.Free();
        slot.Free();
    } else if (std::strcmp(what, "tls-get-after-free") == 0) {
        LTHR_TlsImpl slot;
        slot.Free();
        slot.GetValue();
    } else if (std::strcmp(what, "tls-set-after-free") == 0) {
        LTHR_TlsImpl slot;
        slot.Free();
        slot.SetValue(&slot);
    } else if (std::strcmp(what, "thread-exception") == 0) {
        // The filter declines the exception, which goes on to the default handling.
        SetUnhandledExceptionFilter([](PEXCEPTION_POINTERS) -> LONG { return EXCEPTION_CONTINUE_SEARCH; });
        Throwing thread;
        thread.Start(0);
        // Without this wait main could end the process before the thread has thrown.
        WaitForSingleObject(thread.GetHandle(), INFINITE);
    } else {
        // An unknown action gets its own code, apart from the 1 of a failed assertion.
        return 2;
    }
    std::puts("returned");
    return 0;
}
