#pragma once
// The tools library's error class: an error with a narrow text, thrown by
// the library and caught by the system's thread loops.
#include <string>

class RWxmsg {
public:
    explicit RWxmsg(const char* message);
    explicit RWxmsg(const std::string& message);
    virtual ~RWxmsg();

    // The error's text (UTF-8), valid as long as the object.
    virtual const char* why() const;

private:
    std::string m_why;
};
