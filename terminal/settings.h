// What the environment says about the terminal, read once at start: its colors, its
// character set and the time a lone Esc is waited on.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "terminal/capabilities.h"
#include "terminal/renderer.h"

namespace terminal {

struct TerminalSettings {
    RendererOptions renderer;
    std::chrono::milliseconds escape_delay{25};
    // Blinking text is drawn by the program: the terminal does not blink SGR 5 as the PC does.
    bool software_blink = false;
    // Reads COLORTERM, TERM, TERM_PROGRAM, VTE_VERSION, TMUX, STY, ESCDELAY and the locale's
    // character set; nonsense gives the defaults. Everything but the Esc delay is what
    // decide_capabilities makes of the names with no answer from the terminal.
    static TerminalSettings from_environment();
    // What the terminal answered, decided (decide_capabilities), in place of what its names
    // alone said.
    void learn(const Capabilities& learned);
};

// The code page 437 code of each byte 128-255 of the locale's own 8-bit character set (the
// byte less 128 is the index), 0 for a byte to drop.
std::array<std::uint8_t, 128> high_bytes_of_locale();

}  // namespace terminal
