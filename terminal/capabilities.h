// What this program makes of the terminal: how to send colors, whether to blink text itself,
// what to give back at the end. A pure function of the environment and the terminal's answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "terminal/probe.h"
#include "terminal/renderer.h"

namespace terminal {

// The environment variables that name the terminal.
struct TerminalEnvironment {
    std::string term;          // TERM
    std::string colorterm;     // COLORTERM
    std::string term_program;  // TERM_PROGRAM
    bool tmux = false;         // TMUX is set: the screen is tmux's pane
    bool screen = false;       // STY is set: the screen is GNU screen's window

    static TerminalEnvironment from_process();
};

struct Capabilities {
    ColorMode colors = ColorMode::Ansi16;
    // The terminal draws blinking text steady: blink it by drawing the cells.
    bool software_blink = false;
    // The cursor style the terminal had (DECSCUSR parameter); none reported gives 0, the
    // terminal's own default.
    int cursor_style = 0;
    // DECSET 2026 brackets a frame so that it is shown at once.
    bool synchronized_output = false;
    // The terminal said whether it knows mode 2026 at all. Where it said nothing, brackets
    // cost little and help the terminals that know them without saying so.
    bool synchronized_output_known = false;
    // A BBS terminal that shows code page 437's own bytes, 128-159 included.
    bool cp437 = false;
    // Which glyphs the terminal repeats with REP, where its answers tell: none through tmux,
    // which does not pass REP on, nor on a BBS terminal; any for VTE and kitty. Nothing where
    // only the names are known.
    std::optional<Repetition> repeat;
    // A 24-bit foreground and background must go in two SGR sequences.
    bool direct_colors_apart = false;
};

// Which queries are worth sending to this terminal.
ProbePlan plan_probe(const TerminalEnvironment& environment);

// The decisions, from what the terminal answered (all empty when it answered nothing).
Capabilities decide_capabilities(const ProbeAnswers& answers, const TerminalEnvironment& environment);

// How long to wait for the answers before going on without them.
inline constexpr std::chrono::milliseconds kProbeWait{1000};

}  // namespace terminal
