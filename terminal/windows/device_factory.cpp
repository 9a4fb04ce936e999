// The device on Windows: its console.
#include <windows.h>

#include "terminal/device_factory.h"
#include "terminal/windows/windows_console.h"

namespace terminal {

MadeDevice make_device() { return MadeDevice{std::make_unique<windows::WindowsConsole>(), std::nullopt}; }

void write_standard_output(std::string_view bytes) noexcept {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace terminal
