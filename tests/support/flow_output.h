// What the program writes to standard output for some input, worked out with the console and
// the screens on the in-memory device: what a run with redirected streams is held to.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "guide/screen_flow.h"
#include "support/memory_device.h"

namespace testing_support {

// Standard input and output both redirected, no terminal anywhere.
inline MemoryDevice::Options no_terminal() {
    MemoryDevice::Options streams;
    streams.input_is_terminal = false;
    streams.output_is_terminal = false;
    return streams;
}

// The standard output for `keys` as the input and then the input gone.
inline std::string flow_output(std::string_view keys, const MemoryDevice::Options& streams = no_terminal()) {
    MemoryDevice device(streams);
    if (!keys.empty()) device.type(keys);
    console::Console console(device);
    ends_program([&] {
        console.start_console();
        guide::run_screen_flow(console);
    });
    return device.output;
}

}  // namespace testing_support
