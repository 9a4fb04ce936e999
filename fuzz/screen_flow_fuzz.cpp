// The whole color guide on a scripted device, fed random keystrokes: it must end when the keys
// run out (the device then reports the end of the input), keep its screen within its rules at
// every frame, hand the device only glyphs and its own sequences for the terminal, and write
// nothing but its texts to a standard output that is not the terminal.
#include <cstddef>
#include <cstdint>

#include "console/console.h"
#include "fuzz/fuzz_device.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/terminal_output.h"
#include "guide/screen_flow.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Input in(data, size);
    const fuzzing::DeviceSetup setup = fuzzing::device_setup(in);
    fuzzing::ScriptedDevice device(setup);
    device.type(fuzzing::key_batches(in, setup.input_is_terminal));

    console::Console console(device);
    bool ended = false;
    try {
        console.start_console();
        guide::run_screen_flow(console);
    } catch (const console::ProgramEnded&) {
        ended = true;
    }
    fuzzing::require(ended, "the program ends only through its end");
    fuzzing::require(device.started && device.finished, "the end hands the terminal back");
    if (!setup.output_is_terminal) {
        const std::string foreign = output_check::first_foreign_text(device.output);
        fuzzing::require(foreign.empty(), "standard output carries the texts alone", foreign);
    }
    return 0;
}
