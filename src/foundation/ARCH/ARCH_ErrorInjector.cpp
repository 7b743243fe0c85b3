#include "ARCH/ARCH_ErrorInjector.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

// Medium threads draw at the same time: one generator per thread, seeded
// from the steady clock.
int32_t Draw15Bits()
{
    thread_local std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(
        std::chrono::steady_clock::now().time_since_epoch().count() | 1));
    return static_cast<int32_t>(generator() % 32768);
}

} // namespace

void ARCH_DelayPoint::Clear()
{
    std::memset(this, 0, sizeof(*this));
}

void ARCH_DelayPoint::Wait()
{
    // Private entries never delay; a shared table gives the points life.
    if (!IsEnabled())
        return;
}

int32_t ARCH_ErrorCounter::DrawCountdown() const
{
    return Draw15Bits() * 20000 / ((m_frequencyLess1 + 1) * 32767) + 1;
}

bool ARCH_ErrorCounter::ShouldFail()
{
    if (!IsEnabled() || m_injected >= m_maximum)
        return false;
    if (--m_countdown > 0)
        return false;
    m_countdown = DrawCountdown();
    ++m_injected;
    return true;
}

void ARCH_ErrorCounter::Set(bool enabled, int32_t frequency, int32_t maximum)
{
    if (!enabled || frequency == 0) {
        enabled = false;
        frequency = 0;
        maximum = 0;
    }
    m_enabled = enabled ? 1 : 0;
    m_frequencyLess1 = frequency == 0 ? 0 : frequency - 1;
    m_maximum = maximum;
    m_injected = 0;
    m_countdown = DrawCountdown();
}

ARCH_ErrorInjector* ARCH_ErrorInjector::Attach(const wchar_t* deviceName, bool)
{
    auto* entry = new ARCH_ErrorInjector;
    entry->InitPrivate(deviceName);
    return entry;
}

void ARCH_ErrorInjector::Detach(ARCH_ErrorInjector* entry)
{
    if (entry == nullptr)
        return;
    entry->AssertPrivate();
    delete entry;
}

void ARCH_ErrorInjector::InitPrivate(const wchar_t* deviceName)
{
    std::memset(this, 0, sizeof(*this));
    m_state = ARCH_EntryPrivate;
    if (deviceName == nullptr)
        return;
    for (int i = 0; i < 15 && deviceName[i] != L'\0'; ++i)
        m_name[i] = static_cast<char16_t>(deviceName[i]);
}

void ARCH_ErrorInjector::AssertPrivate() const
{
    if (m_state == ARCH_EntryPrivate)
        return;
    std::fprintf(stderr, "assertion failed: m_state == Private\n");
    std::abort();
}
