#pragma once
// The location of kind 1: a path relative to a disk medium's folder, that
// of a raw archive's folder ("job\3") or of a file inside one.
#include <string>

#include "locations/AMDM_MediumLocation.h"

class EDSK_DiskLocation : public AMDM_MediumLocation {
public:
    EDSK_DiskLocation() : AMDM_MediumLocation(ARCH_DiskMedium) {}

    // Files of a folder have no reading order.
    bool isBefore(const AMDM_MediumLocation&) const override { return false; }
    int fromString(size_t length, const wchar_t* text) override
    {
        m_path.assign(text, length);
        return 0;
    }
    std::wstring toString() const override { return m_path; }

    int SetPath(const std::wstring& path)
    {
        m_path = path;
        return 0;
    }
    const std::wstring& GetPath() const { return m_path; }

private:
    std::wstring m_path;
};
