#pragma once
// The process's notification consumer: a sequence push consumer of the
// notification service, nil from start to end (the programs send no
// notifications themselves), released at exit.
#include <COS/CosNotifyChannelAdmin.hh>

// A new reference the caller releases; always nil.
CosNotifyChannelAdmin::SequenceProxyPushConsumer_ptr TNOT_NotificationConsumer();
