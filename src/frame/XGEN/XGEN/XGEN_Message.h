#pragma once
// The generic message (class id 3004) and the parser of the text form.
#include "XGEN/XGEN_Collectable.h"

class XGEN_Message : public XGEN_Collectable {
public:
    static constexpr uint16_t kClassId = 3004;

    XGEN_Message() = default;
    XGEN_Message(const XGEN_Message& other) = default;
    ~XGEN_Message() override = default;

    XGEN_Collectable* newSpecies() const override { return new XGEN_Message(); }
    XGEN_Collectable* copy() const override { return new XGEN_Message(*this); }
    uint16_t isA() const override { return kClassId; }
    void AsString(RWCString& out, const XGEN_ParameterList& parameters) const override;
    void AsString(RWCString& out) const override { AsString(out, m_parameters); }
    void ClearParameters() override { m_parameters.clear(); }
    void SetParameters(const XGEN_ParameterList& parameters) override { m_parameters = parameters; }

    const XGEN_ParameterList& GetParameters() const { return m_parameters; }

    // A new object of the class the text names, filled from its fields.
    // Empty fields vanish (separators in a row count as one). Throws
    // COMN_Exception XGEN_MSG_INVALID_MESSAGE_TEXT for a text without a
    // class id, an id no class has (any id above 16 bits too) and bad
    // Ascii85; XGEN_MSG_MESSAGE_NOT_COMPLETE when the fields run short.
    static std::unique_ptr<XGEN_Collectable> Parse(const RWCString& text);

private:
    XGEN_ParameterList m_parameters;
};
