#include "HPRP/HPRP_CatalogGenerator.h"

#include "HPRP/HPRP_CatalogImpl.h"
#include "private/iHPRP_MsgFileModel.h"

HPRP_CatalogGenerator::HPRP_CatalogGenerator(HPRP_CatalogImpl& catalog, iHPRP_MsgFileModel& model)
    : iHPRP_AbstractGenerator(model), m_catalog(catalog)
{
}

int HPRP_CatalogGenerator::Generate()
{
    int failures = 0;
    for (const auto& [number, detail] : m_model.details) {
        if (!m_catalog.Add(number, detail.severity, detail.text)) {
            ++failures;
        }
    }
    return failures;
}
