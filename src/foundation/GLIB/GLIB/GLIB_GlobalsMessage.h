#pragma once
// A copy of every setting of the common library's globals, as announced
// after a change.
#include <string>

#include "GLIB/GLIB_Globals.h"
#include "GLIB/GLIB_Message.h"

class GLIB_GlobalsMessage : public GLIB_Message {
public:
    explicit GLIB_GlobalsMessage(const GLIB_GlobalsSettings& settings) : m_settings(settings) {}
    std::string Name() const override { return "GLIB_GlobalsMessage"; }
    const GLIB_GlobalsSettings& Settings() const { return m_settings; }

private:
    GLIB_GlobalsSettings m_settings;
};
