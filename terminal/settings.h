// What the environment says about the terminal, read once at start: its colors, its
// character set and the time a lone Esc is waited on.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "terminal/capabilities.h"
#include "terminal/locale.h"  // high_bytes_of_locale, for the keys of an 8-bit terminal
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
    // The same with the names as read already; ESCDELAY is read here.
    static TerminalSettings from_environment(const TerminalEnvironment& environment);
    // What the terminal answered, decided (decide_capabilities), in place of what its names
    // alone said.
    void learn(const Capabilities& learned);
};

}  // namespace terminal
