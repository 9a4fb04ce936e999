// What real terminals answered to the program's start-up queries, each with the environment
// it sets itself, for the tests of what the program decides and of what it then draws. The
// probe color in the DECRQSS answers is the one the program sets; DA1 comes last.
#pragma once

#include <string>
#include <vector>

#include "support/reported_palettes.h"

namespace testing_support {

struct RecordedTerminal {
    const char* name;
    std::string replies;  // everything it answered, in order; empty: nothing at all
    std::string term;     // the TERM it sets, which is also all that survives ssh
    std::string colorterm = {};
    std::string term_program = {};
    bool tmux = false;    // TMUX set: a pane of tmux
    bool screen = false;  // STY set: a window of GNU screen
    bool vte = false;     // VTE_VERSION set
};

inline std::vector<RecordedTerminal> recorded_terminals() {
    return {
        {"xterm 379",
         "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1bP>|XTerm(379)\x1b\\\x1b[?2026;0$y\x1bP1$r2 q\x1b\\" +
             palette_answers(kXtermPalette, "\x1b\\") + "\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
         "xterm"},
        {"rxvt-unicode 9.30", "\x1b[?2026;0$y" + palette_answers(kXtermPalette, "\x1b") + "\x1b[>85;95;0c\x1b[?1;2c",
         "rxvt-unicode-256color", "rxvt-xpm"},
        {"stterm 0.9", palette_answers(kXtermPalette, "\a") + "\x1b[?6c", "st-256color"},
        {"mlterm 3.9.0",
         "\x1bP0+r\x1b\\\x1bP0+r\x1b\\\x1bP1$r0m\x1b\\\x1b[?2026;0$y\x1bP1$r2 q\x1b\\" +
             palette_answers(kXtermPalette, "\x1b\\") + "\x1b[>24;279;0c\x1b[?63;1;2;3;4;6;7;15;18;22;29c",
         "mlterm"},
        {"sakura 3.8.6 (VTE 0.70.6)",
         "\x1bP0$r\x1b\\\x1b[?2026;4$y\x1bP1$r0 q\x1b\\" + palette_answers(kTangoPalette, "\x1b\\") +
             "\x1b[>65;7006;1c\x1b[?65;1;9c",
         "xterm-256color", "truecolor"},
        {"lxterminal 0.4.0 (VTE 0.70.6)",
         "\x1bP0$r\x1b\\\x1b[?2026;4$y\x1bP1$r0 q\x1b\\" + palette_answers(kPcPalette, "\x1b\\") +
             "\x1b[>65;7006;1c\x1b[?65;1;9c",
         "xterm-256color", "truecolor"},
        {"kitty 0.26.5",
         "\x1bP0+r524742\x1b\\\x1bP0+r5463\x1b\\\x1bP1$r38:2:1:2:3m\x1b\\\x1bP>|kitty(0.26.5)\x1b\\"
         "\x1b[?2026;2$y\x1bP1$r1 q\x1b\\" +
             palette_answers(kXtermPalette, "\x1b\\") + "\x1b[>1;4000;26c\x1b[?62;c",
         "xterm-kitty", "truecolor"},
        {"alacritty 0.11.0", palette_answers(kTangoPalette, "\x1b\\") + "\x1b[>0;1700;1c\x1b[?6c", "alacritty",
         "truecolor"},
        {"konsole 22.12.3",
         "\x1bP>|Konsole 22.12.3\x1b\\" + palette_answers(kTangoPalette, "\a") + "\x1b[>1;115;0c\x1b[?62;1;4c",
         "xterm-256color", "truecolor"},
        {"tmux 3.3a", "\x1bP>|tmux 3.3a\x1b\\\x1b[>84;0;0c\x1b[?1;2c", "tmux-256color", "", "tmux", true},
        // Asked only device attributes: it would show DCS strings on the terminal outside.
        {"GNU screen 4.9", "\x1b[?1;2c", "screen", "", "", false, true},
        {"GNU screen 4.9, defbce on", "\x1b[?1;2c", "screen-bce", "", "", false, true},
        {"xfce4-terminal 1.0.4 (VTE 0.70.6)",
         "\x1bP0$r\x1b\\\x1b[?2026;4$y\x1bP1$r0 q\x1b\\" + palette_answers(kPcPalette, "\x1b\\") +
             "\x1b[>65;7006;1c\x1b[?65;1;9c",
         "xterm-256color", "truecolor", "", false, false, true},
        {"mosh 1.4", "\x1b[>1;10;0c\x1b[?62c", "xterm"},
        {"pterm 0.78", palette_answers(kPuttyPalette, "\a") + "\x1b[>0;136;0c\x1b[?6c", "xterm"},
        {"zutty 0.14",
         "\x1bP0$r\x1b\\\x1bP0$r\x1b\\" + palette_answers(kXtermPalette, "\x1b\\") +
             "\x1b[>64;0;0c\x1b[?64;1;9;15;21;22c",
         "xterm-256color"},
        {"xterm.js 3.8.1", "\x1bP1$r0m\x1b\\\x1bP1$r2 q\x1b\\\x1b[>0;276;0c\x1b[?1;2c", "xterm-256color"},
        {"xterm.js 6.0.0",
         "\x1bP1$r0m\x1b\\\x1b[?2026;2$y\x1bP1$r2 q\x1b\\" + palette_answers(kTangoPalette, "\x1b\\") +
             "\x1b[>0;276;0c\x1b[?1;2c",
         "xterm-256color"},
        // Asked nothing: it answers nothing, not even DA1.
        {"Eterm 0.9.6", "", "Eterm", "Eterm"},
        {"Linux console", "", "linux"},
        // Not a recording: what any terminal that says nothing of itself beyond DA1 gives.
        {"an unknown terminal", "\x1b[?62c", "xterm-256color"},
    };
}

}  // namespace testing_support
