#pragma once
// The process's message catalogue: severity and text per detail number,
// built once from "HLOG.properties" in the "etc" folder of the product's
// home folder. A load that fails leaves no catalogue behind; the next use
// tries again.
#include <cstdint>
#include <map>

#include "rwtools/RWWString.h"

class HPRP_CatalogImpl {
public:
    struct Detail {
        int32_t severity;
        RWWString text;
    };

    // Loads the file. Throws COMN_Exception (code errno) when it cannot be
    // read, COMN_UnrecoverableException HPRP_MSG_CATALOG_FILE_INVALID when
    // it holds invalid entries and "HPRP\Catalog" "TerminateOnFileLoadError"
    // is not 0, HPRP_MSG_CATALOG_NOT_BUILT when a detail cannot be added.
    explicit HPRP_CatalogImpl(const RWWString& path);

    // The catalogue, loaded on first use.
    static HPRP_CatalogImpl& Instance();
    // The catalogue file's path.
    static RWWString FilePath();

    // True on a hit; a miss leaves both outputs alone.
    bool Lookup(int32_t& severity, RWWString& text, int32_t number) const;
    // False when the number is there already.
    bool Add(int32_t number, int32_t severity, const RWWString& text);
    size_t Size() const { return m_details.size(); }

private:
    std::map<int32_t, Detail> m_details;
};

bool HPRP_LookupDetail(int32_t& severity, RWWString& text, int32_t number);
