#pragma once
// A tape image in a virtual drive for as long as this object lives.
#include <memory>
#include <string>

#include "win32/Win32Tape.h"

namespace fuzzinput {

class TapeInDrive {
public:
    TapeInDrive(const std::wstring& drive, const std::string& image) : m_drive(drive)
    {
        static const std::shared_ptr<PlatformMemoryTapeDriveTable> table = [] {
            auto made = std::make_shared<PlatformMemoryTapeDriveTable>();
            PlatformSetTapeDriveTable(made);
            return made;
        }();
        PlatformTapeBinding binding;
        binding.image = image;
        binding.capacity = 1ull << 30;
        binding.writeProtected = true;
        table->Bind(drive, binding);
        m_table = table;
    }
    ~TapeInDrive()
    {
        m_table->Unbind(m_drive);
        PlatformTapeResetTestState(m_drive);
    }
    TapeInDrive(const TapeInDrive&) = delete;
    TapeInDrive& operator=(const TapeInDrive&) = delete;

private:
    std::wstring m_drive;
    std::shared_ptr<PlatformMemoryTapeDriveTable> m_table;
};

}  // namespace fuzzinput
