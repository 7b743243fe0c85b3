/*
 * Runs an iterator's next_n calls on a second thread and passes each result to Take through one
 * slot, m_batch or m_failure. Three flags under m_lock steer this: m_wanted asks for a call,
 * m_answered says the slot is filled, m_ending stops the thread. Take empties the slot before it
 * sets m_wanted, so no waiting answer is overwritten.
 */
#include "private/iAELM_BatchesAhead.h"

#include <utility>

namespace {

// A batch that ends the iteration: none handed over, or an empty one.
bool EndsIteration(const RFIL::idlRegisteredFileInfoSeq* batch) { return batch == nullptr || batch->length() == 0; }

}  // namespace

iAELM_BatchesAhead::iAELM_BatchesAhead(RFIL::idlJacketFileInfoIterator_ptr iterator, CORBA::ULong howMany)
    : m_iterator(RFIL::idlJacketFileInfoIterator::_duplicate(iterator)), m_howMany(howMany)
{
    unsigned id = 0;
    m_thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &AskThread, this, 0, &id));
}

iAELM_BatchesAhead::~iAELM_BatchesAhead()
{
    {
        // Set under the lock, so the thread cannot test the flags, miss this change and then sleep
        // through the notify.
        const std::lock_guard<std::mutex> hold(m_lock);
        m_ending = true;
    }
    m_changed.notify_all();
    if (m_thread != nullptr) {
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
    }
    // A batch fetched ahead that no Take collected still belongs to this object.
    delete m_batch;
}

unsigned iAELM_BatchesAhead::AskThread(void* batches)
{
    static_cast<iAELM_BatchesAhead*>(batches)->Run();
    return 0;
}

void iAELM_BatchesAhead::Run()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_changed.wait(hold, [this] { return m_ending || m_wanted; });
            if (m_ending) return;
            m_wanted = false;
        }
        Ask();
    }
}

void iAELM_BatchesAhead::Ask()
{
    RFIL::idlRegisteredFileInfoSeq_var batch;
    std::exception_ptr failure;
    try {
        // Called without the lock, so Take and the destructor can reach the flags while the call
        // runs.
        m_iterator->next_n(m_howMany, batch.out());
    } catch (...) {
        failure = std::current_exception();
    }
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_batch = batch._retn();
        // Handed over, not shared: the taking thread then holds the only
        // reference and frees the exception itself.
        m_failure = std::move(failure);
        m_answered = true;
    }
    m_changed.notify_all();
}

RFIL::idlRegisteredFileInfoSeq* iAELM_BatchesAhead::Take()
{
    if (m_thread == nullptr) {
        Ask();
    }
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [this] { return m_answered; });
    m_answered = false;
    RFIL::idlRegisteredFileInfoSeq* batch = m_batch;
    m_batch = nullptr;
    const std::exception_ptr failure = std::move(m_failure);
    m_failure = nullptr;
    // Thrown before m_wanted is set, so no call follows a failure and Take must not be called
    // again after one.
    if (failure) std::rethrow_exception(failure);
    m_wanted = !EndsIteration(batch);
    hold.unlock();
    m_changed.notify_all();
    return batch;
}
