// What this program makes of the terminal: how to send colors and glyphs, whether to blink
// text itself, what to give back at the end. A pure function of the environment and the
// terminal's answers, through the terminal's kind and its row of traits (terminal_kinds.h).
#pragma once

#include <chrono>

#include "terminal/probe.h"
#include "terminal/renderer.h"
#include "terminal/terminal_kinds.h"

namespace terminal {

struct Capabilities {
    TerminalKind kind = TerminalKind::Unknown;
    // Every choice the renderer makes.
    RendererOptions renderer;
    // The terminal does not blink text as the PC does: blink it by drawing the cells (and
    // never send SGR 5).
    bool software_blink = false;
};

// Which queries are worth sending to this terminal, and safe to send, before it answered.
ProbePlan plan_probe(const TerminalEnvironment& environment);

// The decisions, from what the terminal answered (all empty when it answered nothing).
Capabilities decide_capabilities(const ProbeAnswers& answers, const TerminalEnvironment& environment);

// How long to wait for the answers before going on without them.
inline constexpr std::chrono::milliseconds kProbeWait{1000};

}  // namespace terminal
