#include "CORB/CORB_ORBInitializerInterceptor.h"

#include <mutex>

namespace {

std::mutex s_lock;
std::vector<std::shared_ptr<CORB_ORBInitializerInterceptor>>& Registered()
{
    static std::vector<std::shared_ptr<CORB_ORBInitializerInterceptor>> registered;
    return registered;
}

int s_nextSlot = 0;

}  // namespace

std::shared_ptr<CORB_ORBInitializerInterceptor> CORB_ORBInitializerInterceptor::Create()
{
    std::shared_ptr<CORB_ORBInitializerInterceptor> initializer(new CORB_ORBInitializerInterceptor);
    std::lock_guard<std::mutex> hold(s_lock);
    Registered().push_back(initializer);
    return initializer;
}

void CORB_ORBInitializerInterceptor::AddClientInterceptor(Interceptor interceptor)
{
    m_clientInterceptors.push_back(std::move(interceptor));
}

void CORB_ORBInitializerInterceptor::AddServerInterceptor(Interceptor interceptor)
{
    m_serverInterceptors.push_back(std::move(interceptor));
}

void CORB_ORBInitializerInterceptor::pre_init() {}

void CORB_ORBInitializerInterceptor::post_init()
{
    for (Interceptor& interceptor : m_clientInterceptors) {
        interceptor(s_nextSlot++);
    }
    m_clientInterceptors.clear();
    for (Interceptor& interceptor : m_serverInterceptors) {
        interceptor(s_nextSlot++);
    }
    m_serverInterceptors.clear();
    m_done = true;
}

void CORB_ORBInitializerInterceptor::RunRegistered(bool afterInit)
{
    std::vector<std::shared_ptr<CORB_ORBInitializerInterceptor>> registered;
    {
        std::lock_guard<std::mutex> hold(s_lock);
        registered = Registered();
        if (afterInit) {
            Registered().clear();
        }
    }
    for (auto& initializer : registered) {
        if (afterInit) {
            initializer->post_init();
        } else {
            initializer->pre_init();
        }
    }
}
