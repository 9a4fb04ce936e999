// The one door from the program's entry to the device of the system it runs on: the entry
// sees a console::Device and nothing of the system behind it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/device.h"

namespace terminal {

struct MadeDevice {
    std::unique_ptr<console::Device> device;
    // Why the screen cannot be shown here (a one-line message), if it cannot.
    std::optional<std::string> problem;
};

// The device of this system's terminal or console; changes nothing on it yet.
MadeDevice make_device();

// Writes `bytes` straight to standard output, taking no memory: for the message of an end
// before the device exists.
void write_standard_output(std::string_view bytes) noexcept;

}  // namespace terminal
