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

// The tools library's internal error: a stream that breaks the library's
// own rules, such as a bad object marker or reference.
class RWInternalErr : public RWxmsg {
public:
    explicit RWInternalErr(const char* message);
    explicit RWInternalErr(const std::string& message);
    ~RWInternalErr() override;
};

// The message of a persistence reference to an object that is not there.
extern const char* const RWTOOL_REF;
