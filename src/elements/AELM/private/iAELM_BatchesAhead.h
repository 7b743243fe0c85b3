#pragma once
// The batches of a jacket's file iterator, each asked for one ahead on a
// thread of its own: while the parse takes in the files of one batch, the
// next is on its way. The iterator's calls stay one at a time and in order;
// a call's failure (its exception) comes out of the Take of its batch, on
// the caller's thread, in its turn. No batch is asked for after one that
// ends the iteration (empty or not handed over).
//
// The iterator must live until the batches are destroyed; destroying them
// waits for the call under way and asks no more.
#include <condition_variable>
#include <exception>
#include <mutex>

#include "idl/RFIL.hh"
#include "win32/Windows.h"

class iAELM_BatchesAhead {
public:
    // Asks for the first batch at once (howMany files).
    iAELM_BatchesAhead(RFIL::idlJacketFileInfoIterator_ptr iterator, CORBA::ULong howMany);
    ~iAELM_BatchesAhead();
    iAELM_BatchesAhead(const iAELM_BatchesAhead&) = delete;
    iAELM_BatchesAhead& operator=(const iAELM_BatchesAhead&) = delete;

    // The next batch as the iterator handed it over (the caller's; null
    // when none was), or the call's exception thrown again. Asks for the
    // one after unless this one ends the iteration.
    RFIL::idlRegisteredFileInfoSeq* Take();

private:
    void Run();
    static unsigned AskThread(void* batches);
    // The batch asked for now: the call's answer or its failure.
    void Ask();

    RFIL::idlJacketFileInfoIterator_var m_iterator;
    const CORBA::ULong m_howMany;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_wanted = true;
    bool m_answered = false;
    bool m_ending = false;
    RFIL::idlRegisteredFileInfoSeq* m_batch = nullptr;
    std::exception_ptr m_failure;
    // Started through the platform's thread start, as every thread of the
    // programs is; null when it could not start (then Take asks itself).
    HANDLE m_thread = nullptr;
};
