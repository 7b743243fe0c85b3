#pragma once
// The ORB initializer of the application frame: a plain object that the
// next ORB initialisation of the process calls (pre_init before the ORB is
// made, post_init after). post_init hands the request interceptors it holds
// to the ORB and empties its lists; the frame adds none, so no interceptor
// is installed. Objects are counted: the registration keeps one reference
// until the initialisation has called it.
#include <functional>
#include <memory>
#include <vector>

class CORB_ORBInitializerInterceptor : public std::enable_shared_from_this<CORB_ORBInitializerInterceptor> {
public:
    // An interceptor is installed by calling it once with the ORB's slot
    // number for it.
    typedef std::function<void(int slot)> Interceptor;

    // Makes one and registers it for the next ORB initialisation.
    static std::shared_ptr<CORB_ORBInitializerInterceptor> Create();

    void AddClientInterceptor(Interceptor interceptor);
    void AddServerInterceptor(Interceptor interceptor);

    void pre_init();
    void post_init();
    bool IsDone() const { return m_done; }

    // Called by the ORB's initialisation: the registered initializers'
    // pre_init (before) or post_init (after, which also ends their
    // registration).
    static void RunRegistered(bool afterInit);

private:
    CORB_ORBInitializerInterceptor() = default;

    std::vector<Interceptor> m_serverInterceptors;
    std::vector<Interceptor> m_clientInterceptors;
    bool m_done = false;
};
