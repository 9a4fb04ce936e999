// The real program against each measured terminal: the terminal's recorded answers replayed
// by the test terminal, and every screen of a walk judged as that terminal would show it.
// libvterm does everything right, so the screen is also read through a second libvterm that
// is given the terminal's limits (erases in its own background without bce, REP ignored or
// not moving the cursor, bold for brightness and its own cursor sequence on the Linux console,
// one cell a byte where there is no UTF-8): a choice that would break the real terminal shows there as a cell that
// differs from what libvterm shows.
#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_run.h"
#include "support/screen_texts.h"
#include "support/recorded_answers.h"
#include "support/readable_bytes.h"
#include "support/vterm_screen.h"
#include "terminal/capabilities.h"

namespace {

using terminal::ColorMode;
using testing_support::Answers;
using testing_support::PtyRun;
using testing_support::RecordedTerminal;
using testing_support::RunOptions;
using testing_support::TerminalCursorShape;
using testing_support::VtermScreen;

constexpr int kRows = 25, kColumns = 80;
constexpr int kBrown = 6, kLightBlue = 9;
namespace texts = testing_support::texts;

constexpr int kBlinkingRow = 3;  // the border swatch, in the border colors

// What a terminal does less than libvterm, where it matters to this program.
struct Limits {
    bool erases_in_background = true;  // false: erases and scrolls fill with its own background
    enum class Rep : std::uint8_t { Works, Ignored, StaysPut } rep = Rep::Works;
    // The Linux console: a bold dark foreground (SGR 1 with 30-37) shows the bright color until
    // SGR 22 or 0; SGR 90-97 set that bold flag with the dark color, 100-107 are dark.
    bool bold_for_bright = false;
    // Eterm: SGR 90-97 and 100-107 show the dark colors, without the console's bold flag.
    bool bright_codes_dark = false;
    // The Linux console: the cursor's shape by its own CSI ? n c (its lower half block shown
    // here as a block), DECSCUSR ignored.
    bool console_cursor = false;
    bool utf8 = true;              // false: every byte is a cell of its own
    bool blinks = true;            // false: SGR 5 must never reach it (steady, or a bright background)
};

// Feeds a program's output to a libvterm as a terminal with `limits` would take it.
class LimitedTerminal {
public:
    explicit LimitedTerminal(const Limits& limits) : limits_(limits), screen_(kRows, kColumns) {
        // The console's own default shape.
        if (limits.console_cursor) screen_.feed(console_cursor_shape("0"));
    }

    void feed(std::string_view bytes) {
        std::size_t plain = 0;
        for (std::size_t i = 0; i < bytes.size();) {
            const char c = bytes[i];
            if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                std::size_t end = i + 2;
                while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
                if (end == bytes.size()) break;
                screen_.feed(bytes.substr(plain, i - plain));
                control_sequence(bytes.substr(i, end + 1 - i));
                i = plain = end + 1;
            } else if (c == '\n' && !limits_.erases_in_background && screen_.cursor_row() == region_bottom_) {
                screen_.feed(bytes.substr(plain, i - plain));
                in_own_background("\n");
                i = plain = i + 1;
            } else if ((static_cast<unsigned char>(c) & 0x80) != 0 && !limits_.utf8) {
                screen_.feed(bytes.substr(plain, i - plain));
                screen_.feed("?");
                i = plain = i + 1;
            } else {
                ++i;
            }
        }
        screen_.feed(bytes.substr(plain));
    }

    const VtermScreen& screen() const { return screen_; }

private:
    // The sequence with the terminal's own background, the pen and the cursor kept (DECSC
    // and DECRC, which the program never uses itself).
    void in_own_background(std::string_view sequence) {
        screen_.feed("\x1b" "7\x1b[49m");
        screen_.feed(sequence);
        screen_.feed("\x1b" "8");
    }

    void control_sequence(std::string_view sequence) {
        const char final_byte = sequence.back();
        const std::string_view parameters = sequence.substr(2, sequence.size() - 3);
        if (final_byte == 'b' && limits_.rep != Limits::Rep::Works) {
            // mosh drops it; xterm.js 3.8.1 fills the cells but leaves the cursor where it was.
            if (limits_.rep == Limits::Rep::StaysPut) screen_.feed("\x1b" "7" + std::string(sequence) + "\x1b" "8");
            return;
        }
        if (final_byte == 'r') {
            const std::size_t semicolon = parameters.find(';');
            region_bottom_ = semicolon == std::string_view::npos ? kRows : std::stoi(std::string(parameters.substr(semicolon + 1)));
        }
        const bool erases = final_byte == 'J' || final_byte == 'K' || final_byte == 'X' || final_byte == 'L' ||
                            final_byte == 'M' || final_byte == 'S' || final_byte == 'T';
        if (erases && !parameters.starts_with('?') && !limits_.erases_in_background) {
            in_own_background(sequence);
            return;
        }
        if (limits_.console_cursor && (final_byte == 'q' || (final_byte == 'c' && parameters.starts_with('?')))) {
            if (final_byte == 'c') screen_.feed(console_cursor_shape(parameters.substr(1)));
            return;
        }
        if (final_byte == 'm' && limits_.bold_for_bright) {
            screen_.feed("\x1b[" + sgr_parameters(parameters, limits_.bright_codes_dark) + "m");
            return;
        }
        screen_.feed(sequence);
    }

    // The console's CSI ? n c as DECSCUSR: 0 (its default) to 3 an underline, 4 to 6 from the
    // lower half to a block.
    static std::string console_cursor_shape(std::string_view parameter) {
        const int size = parameter.empty() ? 0 : std::stoi(std::string(parameter));
        return size >= 4 ? "\x1b[2 q" : "\x1b[4 q";
    }

    // The console's reading of SGR: a bright foreground sets its bold flag (or, on Eterm, is
    // just the dark color), a bright background loses its brightness.
    static std::string sgr_parameters(std::string_view parameters, bool bright_codes_dark) {
        std::string out;
        for (std::size_t start = 0; start <= parameters.size();) {
            std::size_t end = parameters.find(';', start);
            if (end == std::string_view::npos) end = parameters.size();
            const std::string part(parameters.substr(start, end - start));
            const int value = part.empty() ? 0 : std::stoi(part);
            if (!out.empty()) out += ';';
            if (value >= 90 && value <= 97) out += (bright_codes_dark ? "" : "1;") + std::to_string(value - 60);
            else if (value >= 100 && value <= 107) out += std::to_string(value - 60);
            else out += part;
            start = end + 1;
        }
        return out;
    }

    Limits limits_;
    VtermScreen screen_;
    int region_bottom_ = kRows;
};

// A cell as a person sees it: a blank shows no foreground; on the Linux console a bold dark
// foreground shows as its bright twin.
struct Seen {
    std::u32string text;
    testing_support::Rgb foreground, background;
    bool default_background = false;
    friend bool operator==(const Seen&, const Seen&) = default;
};

testing_support::TerminalColor seen_foreground(const VtermScreen& s, const testing_support::TerminalCell& cell,
                                               bool bold_brightens) {
    testing_support::TerminalColor color = cell.foreground;
    if (bold_brightens && cell.bold && color.index >= 0 && color.index < 8) {
        color.index += 8;
        color.rgb = s.palette_rgb(color.index);
    }
    return color;
}

Seen seen(const VtermScreen& s, int row, int column, bool bold_brightens) {
    const auto cell = s.cell(row, column);
    Seen out{cell.text, seen_foreground(s, cell, bold_brightens).rgb, cell.background.rgb, cell.background.is_default};
    if (cell.glyph == U' ') out.foreground = {};
    return out;
}

// The screen through the terminal's limits looks as libvterm shows it, cell for cell.
::testing::AssertionResult looks_the_same(const PtyRun& run, const Limits& limits) {
    LimitedTerminal limited(limits);
    limited.feed(run.received());
    int wrong = 0;
    auto failure = ::testing::AssertionFailure();
    for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            if (seen(run.screen(), row, column, limits.bold_for_bright) ==
                seen(limited.screen(), row, column, limits.bold_for_bright))
                continue;
            if (++wrong <= 4)
                failure << "\nrow " << row << ", column " << column << ": " << limited.screen().describe(row, column)
                        << " where libvterm shows " << run.screen().describe(row, column)
                        << (limits.bold_for_bright ? " (a bold dark color shows bright there)" : "");
        }
    }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return failure << "\n" << wrong << " cells differ; row 1 there: " << limited.screen().row_text(1);
}

// No cell blinks by SGR 5: on a terminal that shows it steady or as a bright background.
::testing::AssertionResult nothing_blinks_by_sgr(const VtermScreen& s) {
    for (int row = 1; row <= kRows; ++row)
        for (int column = 1; column <= kColumns; ++column)
            if (s.cell(row, column).blink) return ::testing::AssertionFailure() << "SGR 5 at " << s.describe(row, column);
    return ::testing::AssertionSuccess();
}

struct TerminalCase {
    const char* name;  // as in recorded_terminals()
    Limits limits;
    ColorMode colors;  // the best the terminal shows
};

void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }

RunOptions replaying(const RecordedTerminal& t) {
    RunOptions options;
    options.term = t.term;
    if (!t.colorterm.empty()) options.colorterm = t.colorterm;
    // What the machine running the tests sets is not the case's business.
    options.environment = {{"TMUX", std::nullopt}, {"STY", std::nullopt}, {"VTE_VERSION", std::nullopt},
                           {"TERM_PROGRAM", std::nullopt}};
    if (!t.term_program.empty()) options.environment.push_back({"TERM_PROGRAM", t.term_program});
    if (t.tmux) options.environment.push_back({"TMUX", "tmux-socket,1,0"});
    if (t.screen) options.environment.push_back({"STY", "1.pts-0.host"});
    if (t.vte) options.environment.push_back({"VTE_VERSION", "7006"});
    if (t.replies.empty()) {
        options.answers = Answers::Nothing;
    } else {
        options.answers = Answers::Scripted;
        options.scripted_answer = {t.replies};
    }
    return options;
}

RecordedTerminal recorded(std::string_view name) {
    for (const auto& t : testing_support::recorded_terminals())
        if (t.name == name) return t;
    ADD_FAILURE() << "no recording of " << name;
    return {};
}

bool shows_row(const VtermScreen& s, int row, std::string_view text) { return s.row_text(row).find(text) != std::string::npos; }

// The screen as the terminal shows it, at one wait point of the walk.
void judge(const PtyRun& run, const Limits& limits, const char* screen) {
    SCOPED_TRACE(screen);
    EXPECT_TRUE(looks_the_same(run, limits));
    if (!limits.blinks) {
        EXPECT_TRUE(nothing_blinks_by_sgr(run.screen()));
    }
}

// The title's first letter light blue and the credit line's brown, as the terminal shows them.
::testing::AssertionResult title_in_best_colors(const PtyRun& run, const TerminalCase& c) {
    LimitedTerminal limited(c.limits);
    limited.feed(run.received());
    const VtermScreen& s = limited.screen();
    for (const auto& [row, color] : {std::pair{1, kLightBlue}, std::pair{5, kBrown}}) {
        const auto cell = s.cell(row, 4);
        if (!s.color_shows(seen_foreground(s, cell, c.limits.bold_for_bright), color, c.colors))
            return ::testing::AssertionFailure() << s.describe(row, 4) << ", not " << testing_support::describe(c.colors);
    }
    return ::testing::AssertionSuccess();
}

// The cursor's shape as the terminal shows it.
TerminalCursorShape cursor_seen(const PtyRun& run, const Limits& limits) {
    LimitedTerminal limited(limits);
    limited.feed(run.received());
    return limited.screen().cursor_shape();
}

const char* shape_name(TerminalCursorShape shape) {
    switch (shape) {
    case TerminalCursorShape::Block: return "a block";
    case TerminalCursorShape::Underline: return "an underline";
    case TerminalCursorShape::Bar: return "a bar";
    }
    return "?";
}

// Overwrite typing shows an underline, insert typing a block (the lower half where the terminal
// has it), and Insert again gives the underline back.
void expect_cursor_shapes_seen(PtyRun& run, const Limits& limits) {
    EXPECT_STREQ(shape_name(cursor_seen(run, limits)), shape_name(TerminalCursorShape::Underline)) << "overwriting";
    for (const TerminalCursorShape shape : {TerminalCursorShape::Block, TerminalCursorShape::Underline}) {
        run.send("\x1b[2~");
        EXPECT_TRUE(run.wait_for_frame([&](const VtermScreen&) { return cursor_seen(run, limits) == shape; }))
            << "Insert: the cursor shows " << shape_name(cursor_seen(run, limits)) << ", not " << shape_name(shape);
    }
}

bool border_letter_shown(const VtermScreen& v) {
    const auto cell = v.cell(kBlinkingRow, 2);
    return cell.glyph == U'C' && cell.foreground.rgb == testing_support::Rgb{};
}

// The blinking border is seen to blink: by the terminal, or by the program where the
// terminal does not blink SGR 5 as the PC does (its cells go to a blank and back).
void expect_blinking_seen(PtyRun& run, const Limits& limits) {
    if (limits.blinks) {
        EXPECT_TRUE(run.screen().cell(kBlinkingRow, 2).blink) << "the terminal's own blink";
        return;
    }
    EXPECT_TRUE(run.wait_for([](const VtermScreen& v) { return v.cell(kBlinkingRow, 2).glyph == U' '; }));
    EXPECT_TRUE(nothing_blinks_by_sgr(run.screen()));
    EXPECT_TRUE(run.wait_for(border_letter_shown));
}

class ReplayedTerminal : public ::testing::TestWithParam<TerminalCase> {};

// The title, the color menu, the mini guide with a blinking border, the sample menu: each
// as the terminal shows it, in its best colors, its blinking visible.
TEST_P(ReplayedTerminal, EveryScreenLooksAsItShouldThroughTheTerminalsLimits) {
    const TerminalCase& c = GetParam();
    PtyRun run(replaying(recorded(c.name)));
    ASSERT_TRUE(run.wait_for_frame([](const VtermScreen& s) { return shows_row(s, 23, texts::kDisclaimer2); }))
        << testing_support::screen_report(run);
    judge(run, c.limits, "title");
    EXPECT_TRUE(title_in_best_colors(run, c));

    run.send("y");
    ASSERT_TRUE(run.wait_for_frame([](const VtermScreen& v) { return shows_row(v, 20, texts::kFirstPrompt); }))
        << testing_support::screen_report(run);
    judge(run, c.limits, "color menu");
    expect_cursor_shapes_seen(run, c.limits);
    run.send("1\r14.5\r0\r7\r");
    ASSERT_TRUE(testing_support::shows_text(run, kBlinkingRow, texts::kBorderSwatch));
    // A steps the border to code 16: blinking black on blue.
    run.send("a");
    ASSERT_TRUE(run.wait_for_frame(border_letter_shown)) << run.screen().describe(kBlinkingRow, 2);
    judge(run, c.limits, "mini guide");
    expect_blinking_seen(run, c.limits);

    run.send("s");
    ASSERT_TRUE(run.wait_for_frame([](const VtermScreen& v) { return shows_row(v, 2, testing_support::words_of(texts::kSampleTitle)); }))
        << testing_support::screen_report(run);
    judge(run, c.limits, "sample menu");
}

using Rep = Limits::Rep;
constexpr Limits kAll{};
constexpr Limits kNoBlink{.blinks = false};

const TerminalCase kWorking[] = {
    {"xterm 379", kAll, ColorMode::TrueColor},
    {"rxvt-unicode 9.30", kNoBlink, ColorMode::TrueColor},
    {"stterm 0.9", kAll, ColorMode::TrueColor},
    {"mlterm 3.9.0", kAll, ColorMode::Palette256},
    {"sakura 3.8.6 (VTE 0.70.6)", kAll, ColorMode::TrueColor},
    {"kitty 0.26.5", kNoBlink, ColorMode::TrueColor},
    {"alacritty 0.11.0", kNoBlink, ColorMode::TrueColor},
    {"konsole 22.12.3", kAll, ColorMode::TrueColor},
    {"tmux 3.3a", kAll, ColorMode::TrueColor},
    {"GNU screen 4.9, defbce on", kAll, ColorMode::Ansi16},
    {"xfce4-terminal 1.0.4 (VTE 0.70.6)", kAll, ColorMode::TrueColor},
    {"mosh 1.4", {.rep = Rep::Ignored}, ColorMode::Ansi16},
    {"pterm 0.78", kNoBlink, ColorMode::TrueColor},
    {"zutty 0.14", kNoBlink, ColorMode::TrueColor},
    {"xterm.js 3.8.1", {.rep = Rep::StaysPut, .blinks = false}, ColorMode::Palette256},
    // Its REP is taken to be 3.8.1's until measured.
    {"xterm.js 6.0.0", {.rep = Rep::StaysPut, .blinks = false}, ColorMode::TrueColor},
    {"Eterm 0.9.6", {.bold_for_bright = true, .bright_codes_dark = true, .utf8 = false, .blinks = false}, ColorMode::Ansi16},
    // Erased cells show screen's own background.
    {"GNU screen 4.9", {.erases_in_background = false}, ColorMode::Ansi16},
    {"Linux console", {.bold_for_bright = true, .console_cursor = true, .blinks = false}, ColorMode::Ansi16},
    // The safe row: no REP, blanks written.
    {"an unknown terminal", {.erases_in_background = false, .rep = Rep::Ignored}, ColorMode::Palette256},
};

std::string case_name(const ::testing::TestParamInfo<TerminalCase>& info) {
    std::string name;
    for (char ch : std::string_view(info.param.name)) {
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) name += ch;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Terminals, ReplayedTerminal, ::testing::ValuesIn(kWorking), case_name);

// A terminal that answers nothing is not asked anything more than once, and where it is known
// to answer nothing (Eterm) nothing at all: no query is left on its screen; without UTF-8,
// the whole walk goes in single bytes.
TEST(ReplayedTerminal, EtermIsAskedNothingAndGetsSingleBytes) {
    PtyRun run(replaying(recorded("Eterm 0.9.6")));
    ASSERT_TRUE(run.wait_for_frame([](const VtermScreen& s) { return shows_row(s, 23, texts::kDisclaimer2); }))
        << testing_support::screen_report(run);
    EXPECT_LT(std::chrono::steady_clock::now() - run.started(), terminal::kProbeWait) << "waited for answers";
    const std::string& bytes = run.received();
    for (std::string_view query : {"\x1b[c", "\x1b[>", "\x1bP", "\x1b]"})
        EXPECT_EQ(bytes.find(query), std::string::npos) << testing_support::readable(std::string(query));
    EXPECT_TRUE(std::none_of(bytes.begin(), bytes.end(), [](char b) { return (static_cast<unsigned char>(b) & 0x80) != 0; }))
        << "a byte above 127";
}

}  // namespace
