#pragma once
// Copies what a validated message-file model holds into the catalogue.
#include <cstdint>

class iHPRP_MsgFileModel;
class HPRP_CatalogImpl;

class iHPRP_AbstractGenerator {
public:
    explicit iHPRP_AbstractGenerator(iHPRP_MsgFileModel& model) : m_model(model) {}
    virtual ~iHPRP_AbstractGenerator() = default;
    // 0 on success.
    virtual int Generate() = 0;

protected:
    iHPRP_MsgFileModel& m_model;
};

class HPRP_CatalogGenerator : public iHPRP_AbstractGenerator {
public:
    HPRP_CatalogGenerator(HPRP_CatalogImpl& catalog, iHPRP_MsgFileModel& model);
    // Adds every detail; non-zero when a number was present already.
    int Generate() override;

private:
    HPRP_CatalogImpl& m_catalog;
};
