#pragma once
// Thrown by GLIB_Output after a FATAL report has been handed to the handler.
#include <string>

class GLIB_FatalException {
public:
    explicit GLIB_FatalException(const std::wstring& message) : m_message(message) {}
    const std::wstring& GetMessage() const { return m_message; }

private:
    std::wstring m_message;
};
