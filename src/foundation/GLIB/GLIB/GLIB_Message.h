#pragma once
// Base of the messages a GLIB_MessageDispatcher hands to its links.
#include <string>

class GLIB_Message {
public:
    virtual ~GLIB_Message() = default;
    virtual std::string Name() const = 0;
};
