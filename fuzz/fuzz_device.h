// The console's device for the fuzz targets: the tests' in-memory device fed keystrokes from a
// script of batches, every frame checked as it is presented, then turned into terminal bytes
// by the real renderer and those checked too. No frame is kept, so long scripts cost no memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/device.h"
#include "support/memory_device.h"
#include "terminal/renderer.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/terminal_output.h"

namespace fuzzing {

struct DeviceSetup {
    bool input_is_terminal = true;
    bool output_is_terminal = true;
    console::Geometry geometry{};
    terminal::RendererOptions renderer{};
    int terminal_rows = 25;
    int terminal_columns = 80;
};

// One byte of set-up: the streams, the geometry, the glyph encoding and the color mode; a second
// one for the terminal's size, which may be larger or smaller than the screen.
inline DeviceSetup device_setup(Input& in) {
    const std::uint8_t choice = in.byte();
    DeviceSetup setup;
    setup.input_is_terminal = (choice & 1) != 0;
    setup.output_is_terminal = (choice & 2) != 0;
    setup.geometry = geometry_choice(static_cast<std::uint8_t>(choice >> 2));
    static constexpr terminal::GlyphEncoding kEncodings[] = {terminal::GlyphEncoding::Utf8, terminal::GlyphEncoding::Cp437,
                                                           terminal::GlyphEncoding::Ascii, terminal::GlyphEncoding::Utf8};
    static constexpr terminal::ColorMode kModes[] = {terminal::ColorMode::Ansi16, terminal::ColorMode::Palette256,
                                                   terminal::ColorMode::TrueColor, terminal::ColorMode::Ansi16};
    setup.renderer.encoding = kEncodings[(choice >> 4) & 3];
    setup.renderer.colors = kModes[(choice >> 6) & 3];
    const std::uint8_t size = in.byte();
    static constexpr int kRows[] = {25, 24, 30, 50};
    static constexpr int kColumns[] = {80, 100, 40, 132};
    setup.terminal_rows = kRows[size & 3];
    setup.terminal_columns = kColumns[(size >> 2) & 3];
    return setup;
}

// The tests' in-memory device, with every frame checked as it is presented, then turned into
// terminal bytes by the real renderer and those checked too.
class ScriptedDevice : public testing_support::MemoryDevice {
public:
    explicit ScriptedDevice(const DeviceSetup& setup)
        : MemoryDevice(memory_options(setup)), setup_(setup), renderer_(setup.renderer) {
        renderer_.set_terminal_size(console::Row{setup.terminal_rows}, console::Column{setup.terminal_columns});
    }

    // Keystrokes typed in batches, as key_batches reads them; after the last batch the input ends.
    void type(const std::vector<std::vector<console::Key>>& batches) {
        for (const auto& batch : batches) MemoryDevice::type(batch);
    }

    void start() override {
        require(!started, "the device is started once");
        MemoryDevice::start();
    }

    void present(const console::ScreenState& screen) override {
        require(started && !finished, "frames come between the start and the end");
        check_screen(screen, setup_.geometry);
        check_terminal_bytes(std::string(renderer_.draw(screen, pending_beeps() > 0)));
        MemoryDevice::present(screen);
    }

    void finish(const console::ScreenState& screen, bool screen_used) override {
        require(started && !finished, "the end comes once, after the start");
        check_screen(screen, setup_.geometry);
        if (screen_used) {
            std::string bytes = std::string(renderer_.draw(screen, false));
            bytes += renderer_.finish(screen);
            check_terminal_bytes(bytes);
        }
        MemoryDevice::finish(screen, screen_used);
    }

private:
    static Options memory_options(const DeviceSetup& setup) {
        Options options;
        options.input_is_terminal = setup.input_is_terminal;
        options.output_is_terminal = setup.output_is_terminal;
        options.geometry = setup.geometry;
        options.keep_frames = false;
        return options;
    }

    void check_terminal_bytes(const std::string& bytes) const {
        const std::string foreign = output_check::first_foreign_output(bytes, setup_.renderer.encoding, setup_.renderer.raw_c1_glyphs);
        require(foreign.empty(), "the renderer sends nothing but glyphs and its own sequences", foreign);
    }

    DeviceSetup setup_;
    terminal::Renderer renderer_;
};

}  // namespace fuzzing
