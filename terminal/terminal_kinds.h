// Which terminal the program is talking to, and what each kind of terminal does: one row of
// traits per kind, from which every choice of colors, glyphs and drawing is made.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "terminal/probe.h"
#include "terminal/renderer.h"

namespace terminal {

// The environment variables that name the terminal, and the locale's character set.
struct TerminalEnvironment {
    std::string term;          // TERM
    std::string colorterm;     // COLORTERM
    std::string term_program;  // TERM_PROGRAM
    bool vte = false;          // VTE_VERSION is set
    bool tmux = false;         // TMUX is set: the screen is tmux's pane
    bool screen = false;       // STY is set: the screen is GNU screen's window
    std::string codeset;       // the locale's character set (locale_codeset), in capitals

    static TerminalEnvironment from_process();
};

enum class TerminalKind : std::uint8_t {
    Unknown,  // nothing identified it: the row that is right everywhere
    Xterm,
    Vte,  // GNOME Terminal, xfce4-terminal, tilix, sakura, lxterminal...
    Konsole,
    Kitty,
    Foot,
    WezTerm,
    Alacritty,
    Ghostty,
    Contour,
    ITerm2,
    RxvtUnicode,
    St,
    Mlterm,
    Terminology,
    Tmux,
    GnuScreen,     // its default, defbce off
    GnuScreenBce,  // defbce on, which TERM=screen*-bce tells
    Mosh,
    Putty,
    Zutty,
    XtermJs,   // from the versions that answer DECRQM on
    XtermJs3,  // before them (3.8.1, Debian's): the same DA2
    Eterm,
    LinuxConsole,
    Cterm,  // SyncTERM and the other BBS terminals of CTerm's kind
};

// The colors a kind draws at best. Its answers may still show less (a DECRQSS answer that
// drops the probe color) and COLORTERM more.
enum class BestColors : std::uint8_t {
    Direct,      // 24-bit colors, drawn as given
    Cube256,     // the 256-color palette: 24-bit colors are rounded to it anyway
    Pc16,        // 16 colors in the PC's own palette
    AsAnswered,  // not known: its answers and its TERM tell, 16 colors where they say nothing
};

// What SGR 5 does there.
enum class Blink : std::uint8_t {
    Blinks,            // the text blinks
    BrightBackground,  // the background turns bright and stays: the program blinks, without SGR 5
    Steady,            // nothing: the program blinks, and SGR 5 is not sent
};

// Which of the start-up queries the terminal takes without showing anything of them, and
// that are worth sending to it: what it does not understand must not end up on its screen.
// Read before any answer, so it counts only for kinds named by the environment.
struct Queries {
    bool control;   // CSI queries: device attributes, XTVERSION, the cursor position report
    bool extended;  // DECRQM (CSI ? Ps $ p) and the XTGETTCAP and DECRQSS strings
    bool osc;       // OSC 4, the palette
};

// Whether DECSET 2026's brackets are sent around large frames.
enum class Brackets : std::uint8_t {
    AsAnswered,  // unless DECRQM said the mode is unknown
    Never,       // the terminal is known not to have the mode, and is not asked
};

struct KindTraits {
    TerminalKind kind;
    std::string_view name;
    BestColors colors;
    // A 24-bit foreground and background must go in two SGR sequences.
    bool colors_apart;
    Repetition repeat;
    // Erases and scrolls fill with the current background (bce). Without it the erased cells
    // show the terminal's own background, so blanks are written instead.
    bool erase_in_background;
    Blink blink;
    // Bright foregrounds are bold (SGR 1, undone by SGR 22) and SGR 90-97 set a bold that
    // only SGR 0 or 22 clears; bright backgrounds are not shown. Otherwise both are.
    bool bright_by_bold;
    // Shows code page 437's own bytes, 128-159 included, as glyphs: a PC-font terminal.
    bool cp437;
    // Understands UTF-8; false: one cell a byte, whatever the locale says.
    bool utf8;
    Brackets brackets;
    CursorShapes cursor;
    Queries queries;
    // Where the row's facts come from: measured in the real terminal, or its documentation.
    std::string_view source;
};

// Every kind's row, in the order of TerminalKind.
std::span<const KindTraits> terminal_kinds();
const KindTraits& traits_of(TerminalKind kind);

// The colors the names promise, whatever the kind: COLORTERM=truecolor or 24bit, which
// terminals set only when they mean it, and TERM's terminfo entry (*-direct, *256color*).
struct NamedColors {
    bool colorterm_direct = false;
    bool term_direct = false;
    bool term_256 = false;
};
NamedColors colors_named(const TerminalEnvironment& environment);

// TERM names no terminal that can place the cursor and show colors: unset, "dumb" (a
// printing terminal, an editor's shell buffer) or "unknown".
bool term_names_no_screen(std::string_view term);

// What the locale's character set (TerminalEnvironment::codeset) names.
bool codeset_is_cp437(std::string_view codeset);
bool codeset_is_utf8(std::string_view codeset);
// The C or POSIX locale's (by any of ASCII's names), or none: it says nothing of the
// terminal's, so the probe asks the terminal's column count over a UTF-8 glyph, and the
// terminal shows UTF-8 unless that count tells otherwise.
bool codeset_says_nothing(std::string_view codeset);

// The kind, from what the terminal answered (all empty when it answered nothing or was not
// asked) and the environment. Answers count first: they come from whatever is nearest on the
// line (GNU screen, tmux and mosh answer themselves). Then the names that no other terminal
// copies; TERM=xterm*, which many terminals and links set, names nothing.
TerminalKind identify_terminal(const ProbeAnswers& answers, const TerminalEnvironment& environment);

}  // namespace terminal
