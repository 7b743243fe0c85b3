#include "TNOT/TNOT_NotificationConsumer.h"

namespace {

// Released by its destructor at exit.
CosNotifyChannelAdmin::SequenceProxyPushConsumer_var s_consumer;

}  // namespace

CosNotifyChannelAdmin::SequenceProxyPushConsumer_ptr TNOT_NotificationConsumer()
{
    return CosNotifyChannelAdmin::SequenceProxyPushConsumer::_duplicate(s_consumer.in());
}
