#pragma once
// A processor's message to the operator console (class id 3000): a bare
// list of parameters.
#include "XGEN/XGEN_Collectable.h"

class XGEN_QMWMessageToOpCon : public XGEN_Collectable {
public:
    static constexpr uint16_t kClassId = 3000;

    XGEN_QMWMessageToOpCon() = default;
    XGEN_QMWMessageToOpCon(const XGEN_QMWMessageToOpCon& other) = default;
    ~XGEN_QMWMessageToOpCon() override = default;

    XGEN_Collectable* newSpecies() const override { return new XGEN_QMWMessageToOpCon(); }
    XGEN_Collectable* copy() const override { return new XGEN_QMWMessageToOpCon(*this); }
    uint16_t isA() const override { return kClassId; }
    using XGEN_Collectable::AsString;
    void AsString(RWCString& out) const override { AsString(out, m_parameters); }
    void ClearParameters() override { m_parameters.clear(); }
    void SetParameters(const XGEN_ParameterList& parameters) override { m_parameters = parameters; }

    const XGEN_ParameterList& GetParameters() const { return m_parameters; }

protected:
    XGEN_ParameterList m_parameters;
};
