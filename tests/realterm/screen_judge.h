// The program walked through its screens in a real terminal that is not a window under X (a web
// terminal in a browser, the Linux console of a real kernel), and every cell judged as a person
// sees it: its glyph, its colors against the PC palette, and whether it blinks.
//
// What each screen should show comes from the same walk in a pseudo-terminal read back through
// libvterm, with 24-bit colors (the end-to-end tests hold those screens to their texts and
// colors); the real terminal must show the same to the eye. A blank on a color and a full block
// in it look alike, so either stands for the other; a blinking cell may be caught in either
// phase on one picture, and must show both within a few seconds.
#pragma once

#include <algorithm>
#include <cctype>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pixels.h"
#include "support/pseudo_terminal.h"
#include "terminal/cp437.h"

namespace realterm {

constexpr int kRows = 25, kColumns = 80;
constexpr char32_t kFullBlock = U'\u2588';

struct ExpectedCell {
    char32_t glyph = U' ';
    int foreground = 7, background = 0;  // PC colors
    bool blink = false;
};

// One screen, row by row from the top left.
using ExpectedScreen = std::vector<ExpectedCell>;

// A step of the walk: keys typed, then a text that shows the program has taken them (on the
// row given; 0: on any row). Stops are the screens judged.
struct WalkStep {
    std::string keys;
    int row = 0;
    std::string text;
    std::string stop;
};

// The border 1 on 14.5 stepped fifteen times to 29.5 gives code 30, blinking yellow on blue;
// the menu is yellow on red. The sample menu then shows both. After the end, a command typed at
// the shell shows whether the terminal was given back as it was.
inline const std::vector<WalkStep>& walk_steps() {
    static const std::vector<WalkStep> steps = {
        {"", 23, "Do you wish to continue at your own risk?", "title"},
        {"y", 20, " SELECT BORDER BACKGROUND COLOR BY NUMBER : ", ""},
        {"1\r", 21, " SELECT BORDER FOREGROUND COLOR BY NUMBER : ", ""},
        {"14.5\r", 22, " SELECT MENU BACKGROUND COLOR BY NUMBER   : ", ""},
        {"4\r", 23, " SELECT MENU FOREGROUND COLOR BY NUMBER   : ", ""},
        {"14", 23, " SELECT MENU FOREGROUND COLOR BY NUMBER   : 14", "color menu"},
        {"\r", 10, " TO SEE SAMPLE MENU OF CURRENT SELECTIONS PRESS <S>", ""},
        // Every other step gives the same code, so the guide's look does not tell whether all
        // fifteen were taken: the sample menu's numbers do.
        {"aaaaaaaaaaaaaaas", 0, "ARE:  1  29.5  4  14 ", ""},
        {"y", 10, " TO SEE SAMPLE MENU OF CURRENT SELECTIONS PRESS <S>", "mini guide, code 30 blinking"},
        {"s", 12, " RETURN TO MINI COLOR GUIDE <Y/N?> ", "sample menu"},
        {"n", 13, " COLOR ANOTHER MENU <Y/N?> ", ""},
        {"n", 14, " Press <ENTER> to return to DOS... ", "closing screen"},
    };
    return steps;
}
// Ends the program on the closing screen; then the command typed at the shell, and what it prints.
inline constexpr const char* kLastKey = "\r";
inline constexpr const char* kShellCommand = "echo back-$((6*7))\r";
inline constexpr const char* kShellOutput = "back-42";

inline int pc_of(const testing_support::TerminalColor& color) {
    if (color.index >= 0 && color.index < 16) {
        for (int pc = 0; pc < 16; ++pc) {
            if (testing_support::VtermScreen::ansi_index_for_pc(pc) == color.index) return pc;
        }
    }
    int best = 0, best_distance = 1 << 30;
    for (int pc = 0; pc < 16; ++pc) {
        const Rgb p = kPcPalette[static_cast<std::size_t>(pc)];
        const int d = distance(p, Rgb{color.rgb.r, color.rgb.g, color.rgb.b});
        if (d < best_distance) best = pc, best_distance = d;
    }
    return best;
}

inline ExpectedScreen expected_screen(const testing_support::VtermScreen& screen) {
    ExpectedScreen out;
    for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            const auto cell = screen.cell(row, column);
            ExpectedCell e;
            e.glyph = cell.glyph;
            e.foreground = cell.foreground.is_default ? 7 : pc_of(cell.foreground);
            e.background = cell.background.is_default ? 0 : pc_of(cell.background);
            e.blink = cell.blink;
            out.push_back(e);
        }
    }
    return out;
}

// The screens of the walk in libvterm, by stop; what went wrong instead, when it did.
struct Reference {
    std::map<std::string, ExpectedScreen> stops;
    // Where the cursor waits at each stop where it is shown (row, column).
    std::map<std::string, std::pair<int, int>> cursors;
    // The screen as the program leaves it at its end, and the cursor on it.
    ExpectedScreen end;
    std::pair<int, int> end_cursor;
    std::string failure;
};

inline Reference reference_walk() {
    Reference reference;
    testing_support::RunOptions options;
    options.colorterm = "truecolor";
    testing_support::PtyRun run(options);
    for (const WalkStep& step : walk_steps()) {
        run.send(step.keys);
        bool shown = step.row > 0 ? run.wait_for_text(step.row, step.text) : run.wait_for_text(step.text);
        shown = shown && run.wait_for_frame([](const testing_support::VtermScreen&) { return true; });
        if (!shown) {
            reference.failure = "the walk in libvterm stopped after \"" + step.keys + "\"";
            return reference;
        }
        if (!step.stop.empty()) {
            ExpectedScreen screen = expected_screen(run.screen());
            if (step.stop.find("blinking") != std::string::npos &&
                std::none_of(screen.begin(), screen.end(), [](const ExpectedCell& c) { return c.blink; })) {
                reference.failure = "nothing blinks on the " + step.stop + " in libvterm";
                return reference;
            }
            reference.stops[step.stop] = screen;
            if (run.screen().cursor_visible())
                reference.cursors[step.stop] = {run.screen().cursor_row(), run.screen().cursor_column()};
        }
    }
    run.send(kLastKey);
    run.wait_exit();
    reference.end = expected_screen(run.screen());
    reference.end_cursor = {run.screen().cursor_row(), run.screen().cursor_column()};
    return reference;
}

// What the real terminal shows at one moment: the glyph of every cell as the terminal holds it,
// a picture of its screen and where the cells lie on it. The Linux console also says each cell's
// attribute byte (VGA: foreground, background, blink).
struct Look {
    std::vector<char32_t> glyphs;  // kRows * kColumns
    Image image;
    Grid grid;
    std::optional<std::vector<std::uint8_t>> attributes;
    int cursor_row = 0, cursor_column = 0;
    std::optional<bool> cursor_visible;
    // The picture shows a cell whose blink attribute is set on the bright twin of its
    // background, steady (QEMU's VGA; the real adapter blinks the glyph instead).
    bool blink_bit_shows_bright = false;
};

// A real terminal with the program (and after it, a shell) in it.
class RealScreen {
public:
    virtual ~RealScreen() = default;
    virtual void type(const std::string& keys) = 0;
    virtual std::optional<Look> look() = 0;
    // The terminal's default colors, as the shell's text shows in them.
    virtual Rgb default_foreground() const = 0;
    virtual Rgb default_background() const = 0;
    // The stored blink attribute counts as blinking (VGA text mode blinks it in hardware, but
    // QEMU's picture of it never does).
    virtual bool blink_attribute_blinks() const { return false; }
    // The shell's prompt, after the program's end.
    virtual std::string prompt() const = 0;
};

// The color of a glyph's strokes in a cell: of the pixels far from the background, the color
// most of the farthest show (antialiased edges blend with the background). None when the cell
// shows no glyph.
inline std::optional<Rgb> glyph_color(const Image& image, const Grid& grid, int row, int column, Rgb background) {
    const StrokeCores cores = stroke_cores(image, grid.x(column, 0.1), grid.x(column, 0.9), grid.y(row, 0.05),
                                           grid.y(row, 0.95), background, 48);
    if (cores.most_count < 2) return std::nullopt;
    return cores.most;
}

// Whether a glyph's strokes show `foreground`: within `tolerance` of it, or a mix of it with the
// background of at least seven parts in ten, as a thin stroke without one wholly covered pixel
// is antialiased. (A mix is even on every channel: another color is not one.)
inline bool strokes_show(Rgb strokes, Rgb foreground, Rgb background, int tolerance) {
    if (distance(strokes, foreground) <= tolerance) return true;
    const int spans[3] = {foreground.r - background.r, foreground.g - background.g, foreground.b - background.b};
    const int offs[3] = {strokes.r - background.r, strokes.g - background.g, strokes.b - background.b};
    const int widest = std::abs(spans[0]) >= std::abs(spans[1]) && std::abs(spans[0]) >= std::abs(spans[2]) ? 0
                       : std::abs(spans[1]) >= std::abs(spans[2])                                             ? 1
                                                                                                              : 2;
    if (spans[widest] == 0) return false;
    const double part = static_cast<double>(offs[widest]) / spans[widest];
    if (part < 0.7 || part > 1.0) return false;
    for (int c = 0; c < 3; ++c) {
        if (std::abs(offs[c] - part * spans[c]) > tolerance) return false;
    }
    return true;
}

inline bool solid(char32_t glyph) { return glyph == U' ' || glyph == kFullBlock; }

// The background under a glyph: the color most pixels of the whole cell show. (The middle of
// the cell, which is right for a blank, can be mostly stroke in a bold bitmap font.)
inline Rgb glyph_background(const Image& image, const Grid& grid, int row, int column) {
    return most_common_color(image, grid.x(column, 0), grid.x(column, 1), grid.y(row, 0), grid.y(row, 1));
}

// A glyph for a message: itself where it is ASCII, its code point otherwise.
inline std::string glyph_text(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return "'" + std::string(1, static_cast<char>(c)) + "'";
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// A cell as the eye gets it: a solid color (a blank's background, a full block's foreground), or
// a glyph in a color on a color.
inline std::string describe_expected(const ExpectedCell& e) {
    std::ostringstream out;
    if (solid(e.glyph)) {
        out << "solid " << hex(kPcPalette[static_cast<std::size_t>(e.glyph == U' ' ? e.background : e.foreground)]);
    } else {
        out << glyph_text(e.glyph) << " " << hex(kPcPalette[static_cast<std::size_t>(e.foreground)]) << " on "
            << hex(kPcPalette[static_cast<std::size_t>(e.background)]);
    }
    if (e.blink) out << " blinking";
    return out.str();
}

struct Tolerance {
    int background = 0;  // the largest distance from the palette a solid color may show
    int foreground = 8;  // and a glyph's strokes (a font's core pixels may be blended a little)
};

// How a cell shows on one look, against what it should be; empty when right. `hidden` is set
// when the cell is a blinking one caught in its hidden phase.
inline std::string judge_cell(const Look& look, int row, int column, const ExpectedCell& e, Tolerance tolerance,
                              bool* hidden, std::map<std::string, int>* colors = nullptr) {
    *hidden = false;
    // Each color shown in place of another, counted: a whole screen's fault is mostly one or two.
    const auto count = [&](Rgb should, Rgb is) {
        if (colors) ++(*colors)[hex(should) + " as " + hex(is)];
    };
    const std::size_t i = static_cast<std::size_t>((row - 1) * kColumns + (column - 1));
    const char32_t shown = look.glyphs[i];
    const Rgb middle = cell_color(look.image, look.grid, row, column);
    std::ostringstream out;
    const bool blink_bit = look.attributes && ((*look.attributes)[i] & 0x80) != 0;
    const bool brightened = look.blink_bit_shows_bright && blink_bit && e.blink;
    const auto color = [](int pc) { return kPcPalette[static_cast<std::size_t>(pc)]; };
    const Rgb background_color = color(brightened ? e.background | 8 : e.background);
    if (solid(e.glyph)) {
        const Rgb should = e.glyph == U' ' ? background_color : color(e.foreground);
        if (!solid(shown) && !(e.blink && e.glyph == kFullBlock)) out << "holds " << glyph_text(shown) << "; ";
        if (distance(middle, should) > tolerance.background) {
            if (e.blink && distance(middle, background_color) <= tolerance.background) *hidden = true;
            else out << "shows " << hex(middle) << "; ", count(should, middle);
        }
    } else {
        Rgb background = glyph_background(look.image, look.grid, row, column);
        auto strokes = glyph_color(look.image, look.grid, row, column, background);
        // The medium shade is half strokes, half background: either may count the more pixels.
        if (e.glyph == U'\u2592' && strokes && distance(background, color(e.foreground)) <= tolerance.foreground &&
            distance(*strokes, background_color) <= tolerance.background)
            std::swap(background, *strokes);
        if (distance(background, background_color) > tolerance.background)
            out << "background " << hex(background) << "; ", count(background_color, background);
        if (e.blink && !strokes) {
            *hidden = true;
        } else {
            // Where the picture takes long (a browser's screenshot), the text is read a blink
            // phase after it: the picture says whether a blinking glyph shows, the text only
            // which glyph it is.
            if (shown != e.glyph && !(e.blink && shown == U' ')) out << "holds " << glyph_text(shown) << "; ";
            if (!strokes) out << "shows no glyph; ";
            else if (!strokes_show(*strokes, color(e.foreground), background, tolerance.foreground))
                out << "glyph in " << hex(*strokes) << "; ", count(color(e.foreground), *strokes);
        }
    }
    // The console's own record must not say blink where nothing blinks.
    if (blink_bit && !e.blink && !solid(e.glyph) && !*hidden) out << "stored as blinking; ";
    std::string text = out.str();
    if (!text.empty()) text = "should be " + describe_expected(e) + ": " + text;
    return text;
}

// Every cell that differs, at most `limit` of them in words, and how many in all.
struct Judgement {
    int wrong = 0;
    std::string details;
    std::vector<std::size_t> hidden;  // blinking cells caught hidden
};

inline int colors_counted(const std::map<std::string, int>& colors) {
    int n = 0;
    for (const auto& [what, count] : colors) n += count;
    return n;
}

inline Judgement judge_look(const Look& look, const ExpectedScreen& expected, Tolerance tolerance, int limit = 12) {
    Judgement j;
    std::ostringstream out;
    std::map<std::string, int> colors;
    int shown_cells = 0;
    for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            const std::size_t i = static_cast<std::size_t>((row - 1) * kColumns + (column - 1));
            bool hidden = false;
            const std::size_t kinds = colors.size();
            const int counted = colors_counted(colors);
            const std::string wrong = judge_cell(look, row, column, expected[i], tolerance, &hidden, &colors);
            if (hidden) j.hidden.push_back(i);
            if (wrong.empty()) continue;
            // One cell for each new way of being wrong: a color shown for another not seen before,
            // or a fault of the glyph itself.
            const bool new_kind = colors.size() > kinds || colors_counted(colors) == counted;
            if (new_kind && shown_cells++ < limit) out << "  row " << row << " column " << column << " " << wrong << "\n";
            ++j.wrong;
        }
    }
    if (!colors.empty()) {
        out << "  colors shown in place of the palette's (cells):";
        for (const auto& [what, n] : colors) out << " " << what << " (" << n << ")";
        out << "\n";
    }
    j.details = out.str();
    return j;
}

// Judges the stop: looks until the screen is right or `limit` runs out. Empty when right; the
// last look is kept in `last`.
inline std::string judge_stop(RealScreen& terminal, const ExpectedScreen& expected, Tolerance tolerance,
                              std::chrono::milliseconds limit, std::optional<Look>* last) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    Judgement judgement;
    do {
        *last = terminal.look();
        if (*last) {
            judgement = judge_look(**last, expected, tolerance);
            if (judgement.wrong == 0) return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < give_up);
    if (!*last) return "the terminal could not be looked at";
    return std::to_string(judgement.wrong) + " cells wrong, among them:\n" + judgement.details;
}

// Whether every blinking glyph shows and hides within `span`: looked at every 150 ms or so.
inline std::string judge_blinking(RealScreen& terminal, const ExpectedScreen& expected, Tolerance tolerance,
                                  std::chrono::milliseconds span) {
    std::vector<std::size_t> blinking;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].blink && !solid(expected[i].glyph)) blinking.push_back(i);
    }
    if (blinking.empty()) return "nothing on the screen should blink";
    std::map<std::size_t, std::pair<bool, bool>> phases;  // shown, hidden
    bool stored = true;
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
        const auto look = terminal.look();
        if (!look) continue;
        for (std::size_t i : blinking) {
            const int row = static_cast<int>(i) / kColumns + 1, column = static_cast<int>(i) % kColumns + 1;
            bool hidden = false;
            const std::string wrong = judge_cell(*look, row, column, expected[i], tolerance, &hidden);
            if (hidden) phases[i].second = true;
            else if (wrong.empty()) phases[i].first = true;
            if (!look->attributes || ((*look->attributes)[i] & 0x80) == 0) stored = false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    int never_shown = 0, never_hidden = 0;
    for (std::size_t i : blinking) {
        never_shown += !phases[i].first;
        never_hidden += !phases[i].second;
    }
    if (never_hidden > 0 && terminal.blink_attribute_blinks() && stored) never_hidden = 0;
    if (never_shown == 0 && never_hidden == 0) return {};
    return "of " + std::to_string(blinking.size()) + " blinking cells " + std::to_string(never_shown) +
           " never showed their glyph and " + std::to_string(never_hidden) + " never hid it in " +
           std::to_string(span.count()) + " ms";
}

// What one stop showed: empty `failure` when right; how long the step took.
struct StopResult {
    std::string stop;
    std::string failure;
    double seconds = 0;
};

inline bool row_contains(const Look& look, int row, const std::string& text) {
    auto holds = [&](int r) {
        std::u32string line(look.glyphs.begin() + (r - 1) * kColumns, look.glyphs.begin() + r * kColumns);
        return line.find(std::u32string(text.begin(), text.end())) != std::u32string::npos;
    };
    if (row > 0) return holds(row);
    for (int r = 1; r <= kRows; ++r) {
        if (holds(r)) return true;
    }
    return false;
}

// Waits until the terminal's own cells hold `text` on `row` (0: on any row).
inline std::optional<Look> wait_for_text(RealScreen& terminal, int row, const std::string& text,
                                         std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    std::optional<Look> look;
    do {
        look = terminal.look();
        if (look && row_contains(*look, row, text)) return look;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < give_up);
    return std::nullopt;
}

// After the end: the closing screen stays as it was left, and below it the shell's command and
// its output stand in the terminal's default colors, on nothing the program left colored; the
// cursor shows.
inline std::string judge_shell(const Look& look, Rgb foreground, Rgb background) {
    std::ostringstream out;
    int output_row = 0;
    for (int row = 1; row <= kRows && output_row == 0; ++row) {
        if (row_contains(look, row, kShellOutput)) output_row = row;
    }
    if (output_row == 0) return "the shell's output never showed";
    bool closing = false;
    for (int row = 1; row < output_row; ++row) closing = closing || row_contains(look, row, " Press <ENTER> to return to DOS... ");
    if (!closing) out << "the closing screen's last line is gone; ";
    // The command's row, its output's row and every row under them.
    for (int row = output_row - 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            if (row == look.cursor_row && column == look.cursor_column) continue;  // the cursor's own look
            const char32_t glyph = look.glyphs[static_cast<std::size_t>((row - 1) * kColumns + column - 1)];
            const Rgb middle = glyph == U' ' ? cell_color(look.image, look.grid, row, column)
                                             : glyph_background(look.image, look.grid, row, column);
            const auto strokes = glyph == U' ' ? std::nullopt : glyph_color(look.image, look.grid, row, column, middle);
            // A small punctuation mark may have no stroke far enough from the background.
            const bool faint = glyph < 0x80 && !std::isalnum(static_cast<int>(glyph));
            const bool right = distance(middle, background) <= 8 &&
                               (glyph == U' ' || (strokes ? strokes_show(*strokes, foreground, background, 8) : faint));
            if (!right) {
                out << "row " << row << " column " << column << " shows " << (strokes ? hex(*strokes) : "no glyph")
                    << " on " << hex(middle) << " (default " << hex(foreground) << " on " << hex(background) << "); ";
                break;
            }
            if (look.attributes) {
                const auto a = (*look.attributes)[static_cast<std::size_t>((row - 1) * kColumns + column - 1)];
                if (glyph != U' ' && a != 0x07) {
                    out << "row " << row << " column " << column << " has the attribute " << int{a} << " (default 7); ";
                    break;
                }
            }
        }
    }
    if (look.cursor_visible && !*look.cursor_visible) out << "the cursor is hidden; ";
    return out.str();
}

// The whole walk in the real terminal: every stop judged against the reference, the blinking
// on the mini guide, and the shell after the end. `keep` gets each stop's last look, for a
// person to look at.
inline std::vector<StopResult> walk_and_judge(RealScreen& terminal, const Reference& reference, Tolerance tolerance,
                                              const std::function<void(const std::string&, const Look&)>& keep) {
    using namespace std::chrono;
    std::vector<StopResult> results;
    auto started = steady_clock::now();
    auto finish = [&](StopResult r) {
        r.seconds = duration<double>(steady_clock::now() - started).count();
        results.push_back(std::move(r));
        started = steady_clock::now();
    };
    for (const WalkStep& step : walk_steps()) {
        if (!step.keys.empty()) terminal.type(step.keys);
        if (!wait_for_text(terminal, step.row, step.text, seconds(20))) {
            std::optional<Look> last = terminal.look();
            if (last) keep(step.stop.empty() ? "stuck" : step.stop, *last);
            finish({step.stop.empty() ? "after \"" + step.keys + "\"" : step.stop,
                    "the terminal never held \"" + step.text + "\" on row " + std::to_string(step.row)});
            return results;
        }
        if (step.stop.empty()) continue;
        std::optional<Look> last;
        const auto& expected = reference.stops.at(step.stop);
        StopResult r{step.stop, judge_stop(terminal, expected, tolerance, seconds(8), &last)};
        if (last) keep(step.stop, *last);
        if (step.stop.find("blinking") != std::string::npos) {
            const std::string blinking = judge_blinking(terminal, expected, tolerance, milliseconds(2500));
            if (!blinking.empty()) r.failure += (r.failure.empty() ? "" : "\n") + blinking;
        }
        finish(r);
    }
    terminal.type(kLastKey);
    // The command only once the shell asks for it: typed ahead, the terminal would echo it
    // before the prompt.
    const auto prompt_shown = [&] {
        const auto give_up = steady_clock::now() + seconds(20);
        while (steady_clock::now() < give_up) {
            const auto look = terminal.look();
            if (look && look->cursor_column == static_cast<int>(terminal.prompt().size()) + 1 &&
                row_contains(*look, look->cursor_row, terminal.prompt()))
                return true;
            std::this_thread::sleep_for(milliseconds(50));
        }
        return false;
    };
    if (!prompt_shown()) {
        if (auto last = terminal.look()) keep("shell after the end", *last);
        finish({"shell after the end", "the shell's prompt never came after the program's end"});
        return results;
    }
    terminal.type(kShellCommand);
    StopResult shell{"shell after the end", ""};
    const auto look = wait_for_text(terminal, 0, kShellOutput, seconds(20));
    if (!look) {
        shell.failure = "the shell's output never showed";
        if (auto last = terminal.look()) keep(shell.stop, *last);
    } else {
        // The cursor may be caught in its blink off; a few looks.
        std::optional<Look> settled = look;
        for (int i = 0; i < 5; ++i) {
            shell.failure = judge_shell(*settled, terminal.default_foreground(), terminal.default_background());
            if (shell.failure.empty()) break;
            std::this_thread::sleep_for(milliseconds(200));
            if (auto again = terminal.look()) settled = again;
        }
        keep(shell.stop, *settled);
    }
    finish(shell);
    return results;
}

}  // namespace realterm
