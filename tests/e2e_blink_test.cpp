// Blinking drawn by the program on terminals that show blinking text steady: the real program
// in a pseudo-terminal behind libvterm, at the mini guide with a blinking border color.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_run.h"
#include "support/screen_texts.h"
#include "support/readable_bytes.h"
#include "support/vterm_screen.h"
#include "terminal/soft_blink.h"

namespace {

using testing_support::shows_text;

using testing_support::PtyRun;
using testing_support::RunOptions;
using testing_support::VtermScreen;
using terminal::BlinkClock;
using terminal::ColorMode;
using Clock = std::chrono::steady_clock;

// Three phases, long enough for one change and a margin.
const auto kThreePhases = std::chrono::ceil<std::chrono::milliseconds>(3 * BlinkClock::kPhase);

constexpr int kBlack = 0, kBlue = 1;
namespace texts = testing_support::texts;

constexpr int kBlinkingRow = 3;  // the border swatch, in the border colors
constexpr int kPromptRow = 20;

// The mini guide with the border in code 16, blinking black on blue (14.5 stepped once).
void walk_to_blinking_border(PtyRun& run, ColorMode mode = ColorMode::TrueColor) {
    ASSERT_TRUE(shows_text(run, 23, texts::kDisclaimer2));
    run.send("y");
    const std::string answers[] = {"1", "14.5", "0", "7"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(shows_text(run, kPromptRow + i, texts::kPrompts[static_cast<std::size_t>(i)]));
        run.send(answers[i] + "\r");
    }
    ASSERT_TRUE(shows_text(run, kBlinkingRow, texts::kBorderSwatch));
    run.send("a");
    ASSERT_TRUE(run.wait_for([mode](const VtermScreen& s) {
        const auto cell = s.cell(kBlinkingRow, 2);
        return cell.glyph == U' ' || s.color_shows(cell.foreground, kBlack, mode);
    })) << run.screen().describe(kBlinkingRow, 2);
}

struct Cells {
    std::vector<testing_support::TerminalCell> cells;
    explicit Cells(const VtermScreen& s) {
        for (int row = 1; row <= s.rows(); ++row)
            for (int column = 1; column <= s.columns(); ++column) cells.push_back(s.cell(row, column));
    }
};

bool same(const testing_support::TerminalCell& a, const testing_support::TerminalCell& b) {
    return a.glyph == b.glyph && a.foreground.rgb == b.foreground.rgb && a.background.rgb == b.background.rgb &&
           a.blink == b.blink;
}

bool glyph_phase(const VtermScreen& s) { return s.cell(kBlinkingRow, 2).glyph == U'C'; }
bool blank_phase(const VtermScreen& s) { return s.cell(kBlinkingRow, 2).glyph == U' '; }

RunOptions steady_terminal() {
    // kitty's TERM: a terminal known never to blink text.
    RunOptions options;
    options.term = "xterm-kitty";
    return options;
}

// While a key is awaited the blinking cells go between their glyph and a blank in their
// background, at the PC's rate; nothing else on the screen is drawn again, and the terminal
// is never asked to blink.
TEST(SoftwareBlink, TheBlinkingCellsAlternateAtThePcRateAndNothingElseIsSent) {
    PtyRun run(steady_terminal());
    walk_to_blinking_border(run);
    ASSERT_TRUE(run.wait_for(glyph_phase)) << run.screen().describe(kBlinkingRow, 2);
    const VtermScreen& screen = run.screen();
    EXPECT_TRUE(screen.color_shows(screen.cell(kBlinkingRow, 2).foreground, kBlack, ColorMode::TrueColor)) << screen.describe(kBlinkingRow, 2);
    std::vector<Clock::time_point> changes;
    for (int change = 0; change < 5; ++change) {
        const Cells before(screen);
        run.take_output();
        const bool was_glyph = glyph_phase(screen);
        ASSERT_TRUE(run.wait_for(was_glyph ? blank_phase : glyph_phase, kThreePhases)) << change;
        changes.push_back(Clock::now());
        ASSERT_TRUE(run.wait_for_frame([](const VtermScreen&) { return true; }));
        const std::string frame = run.take_output();
        const Cells after(screen);
        for (std::size_t i = 0; i < after.cells.size(); ++i) {
            const int row = static_cast<int>(i) / screen.columns() + 1, column = static_cast<int>(i) % screen.columns() + 1;
            EXPECT_FALSE(after.cells[i].blink) << "row " << row << ", column " << column;
            if (row != kBlinkingRow) {
                EXPECT_TRUE(same(before.cells[i], after.cells[i])) << "row " << row << ", column " << column;
            }
        }
        // The blank phase keeps the cells' background.
        EXPECT_TRUE(screen.color_shows(screen.cell(kBlinkingRow, 2).background, kBlue, ColorMode::TrueColor));
        // Only the row's blinking cells went out (33 of them): fewer bytes than the row has cells.
        EXPECT_LT(frame.size(), 64u) << testing_support::readable(frame);
        EXPECT_EQ(frame.find("\x1b[2J"), std::string::npos);
    }
    // Four phases between the first change and the fifth; the changes never come sooner.
    EXPECT_GE(changes.back() - changes.front(), 3 * BlinkClock::kPhase);
}

// Keys end the wait at once, and the screen they lead to, which has nothing blinking, stays
// still: no frame follows it.
TEST(SoftwareBlink, StopsWhenAKeyLeadsToAScreenWithNothingBlinking) {
    PtyRun run(steady_terminal());
    walk_to_blinking_border(run);
    ASSERT_TRUE(run.wait_for(blank_phase));
    run.send("qn");
    ASSERT_TRUE(run.wait_for_frame([](const VtermScreen& s) { return s.contains(texts::kReturnToDos); }));
    const std::size_t seen = run.received().size();
    EXPECT_FALSE(run.wait_for([&](const VtermScreen&) { return run.received().size() > seen; }, kThreePhases))
        << testing_support::readable(run.received().substr(seen));
}

// The last frame shows the blinking cells' glyphs, steady: the screen is left readable.
TEST(SoftwareBlink, TheEndLeavesTheGlyphs) {
    PtyRun run(steady_terminal());
    walk_to_blinking_border(run);
    ASSERT_TRUE(run.wait_for(blank_phase));
    run.kill(SIGTERM);
    ASSERT_TRUE(run.wait_exit().has_value());
    EXPECT_TRUE(glyph_phase(run.screen())) << run.screen().describe(kBlinkingRow, 2);
}

// A terminal that blinks by itself (the default one, an xterm) is asked to, and nothing is sent
// while a key is awaited.
TEST(SoftwareBlink, NotWhereTheTerminalBlinksByItself) {
    PtyRun run;
    walk_to_blinking_border(run, testing_support::kDefaultColors);
    ASSERT_TRUE(run.wait_for_frame([](const VtermScreen& s) { return s.cell(kBlinkingRow, 2).blink; }));
    const std::size_t seen = run.received().size();
    EXPECT_FALSE(run.wait_for([&](const VtermScreen&) { return run.received().size() > seen; }, kThreePhases))
        << testing_support::readable(run.received().substr(seen));
    EXPECT_TRUE(glyph_phase(run.screen()));
}

}  // namespace
