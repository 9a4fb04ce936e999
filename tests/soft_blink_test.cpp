// The clock of blinking drawn by the program: phases of the PC's length, glyph first.
#include "terminal/soft_blink.h"

#include <gtest/gtest.h>

#include "support/vterm_screen.h"
#include "terminal/renderer.h"

namespace {

using terminal::BlinkClock;
using Clock = BlinkClock::Clock;
using std::chrono::milliseconds;

const Clock::time_point start = Clock::time_point{} + std::chrono::hours(1);

TEST(SoftBlink, PhasesAlternateAtThePcRateGlyphFirst) {
    const BlinkClock clock(start);
    // The PC's rate: 0.23 s each way.
    EXPECT_GT(BlinkClock::kPhase, milliseconds(225));
    EXPECT_LT(BlinkClock::kPhase, milliseconds(235));
    auto now = start;
    bool shown = true;
    for (int change = 0; change < 50; ++change) {
        EXPECT_EQ(clock.glyph_shown(now), shown) << change;
        const auto next = clock.next_change(now);
        EXPECT_EQ(next - now, BlinkClock::kPhase) << change;
        // Just before the change nothing has changed yet; at it, the phase has.
        EXPECT_EQ(clock.glyph_shown(next - std::chrono::nanoseconds(1)), shown);
        EXPECT_EQ(clock.glyph_shown(next), !shown);
        now = next;
        shown = !shown;
    }
}

TEST(SoftBlink, TheNextChangeIsTheSameFromAnywhereInAPhase) {
    const BlinkClock clock(start);
    const auto third_change = start + 3 * BlinkClock::kPhase;
    for (auto offset : {milliseconds(0), milliseconds(1), milliseconds(100), milliseconds(228)}) {
        const auto now = start + 2 * BlinkClock::kPhase + offset;
        EXPECT_EQ(clock.next_change(now), third_change) << offset.count();
        EXPECT_TRUE(clock.glyph_shown(now));
    }
    // Before the clock starts, the glyph shows and the first change is a phase after the start.
    EXPECT_TRUE(clock.glyph_shown(start - milliseconds(500)));
    EXPECT_EQ(clock.next_change(start - milliseconds(500)), start + BlinkClock::kPhase);
}

console::ScreenState screen_with_blinking_word() {
    console::ScreenState s;
    s.hide_cursor();
    const auto put = [&s](int row, int column, console::Cell cell) { s.put({console::Row{row}, console::Column{column}}, cell); };
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) put(row, column, console::Cell{' ', 0x07});
    }
    const std::string steady = "steady", blinking = "BLINK";
    for (std::size_t i = 0; i < steady.size(); ++i) put(3, 5 + static_cast<int>(i), {static_cast<std::uint8_t>(steady[i]), 0x1E});
    // Blinking yellow on red (bit 7), and a blinking blank, which shows the same in both phases.
    for (std::size_t i = 0; i < blinking.size(); ++i) put(3, 20 + static_cast<int>(i), {static_cast<std::uint8_t>(blinking[i]), 0xCE});
    put(3, 30, {' ', 0xCE});
    return s;
}

terminal::Renderer renderer_for(terminal::ColorMode mode) {
    terminal::Renderer renderer(terminal::RendererOptions{terminal::GlyphEncoding::Utf8, mode});
    renderer.set_terminal_size(console::Row{25}, console::Column{80});
    return renderer;
}

TEST(SoftBlink, APhaseChangeRedrawsOnlyTheBlinkingCellsAsTheirBackground) {
    const console::ScreenState screen = screen_with_blinking_word();
    ASSERT_TRUE(terminal::has_blinking_cells(screen));
    for (const auto mode : {terminal::ColorMode::Ansi16, terminal::ColorMode::Palette256, terminal::ColorMode::TrueColor}) {
        SCOPED_TRACE(static_cast<int>(mode));
        terminal::Renderer renderer = renderer_for(mode);
        const std::string glyphs = std::string(renderer.draw(terminal::in_blink_phase(screen, true), 0));
        testing_support::VtermScreen shown(25, 80);
        shown.feed(glyphs);
        for (int column = 20; column < 25; ++column) {
            EXPECT_EQ(shown.cell(3, column).glyph, static_cast<char32_t>("BLINK"[column - 20]));
            EXPECT_FALSE(shown.cell(3, column).blink);  // the terminal is not asked to blink
            EXPECT_TRUE(shown.cell_shows(3, column, screen.at(console::Row{3}, console::Column{column}).code, 0x4E, mode));
        }
        EXPECT_EQ(std::string(renderer.draw(terminal::in_blink_phase(screen, true), 0)), "");  // nothing changed
        const std::string off = std::string(renderer.draw(terminal::in_blink_phase(screen, false), 0));

        // On a terminal that shows something else everywhere (its cursor and pen where the
        // renderer left them), the change touches only the blinking cells that show a glyph.
        testing_support::VtermScreen marked(25, 80);
        marked.feed(glyphs);
        marked.feed("\x1b" "7\x1b[0m");  // DECSC
        for (int row = 1; row <= 25; ++row) marked.feed("\x1b[" + std::to_string(row) + ";1H" + std::string(80, 'X'));
        marked.feed("\x1b" "8");  // DECRC
        marked.feed(off);
        for (int row = 1; row <= 25; ++row) {
            for (int column = 1; column <= 80; ++column) {
                if (row == 3 && column >= 20 && column < 25) {
                    EXPECT_TRUE(marked.cell_shows(row, column, ' ', 0x4E, mode)) << marked.describe(row, column);
                } else {
                    EXPECT_EQ(marked.cell(row, column).glyph, U'X') << row << "," << column;
                }
            }
        }
        // And back: the glyphs again.
        shown.feed(off);
        EXPECT_EQ(shown.row_text(3).substr(19, 5), "     ");
        shown.feed(std::string(renderer.draw(terminal::in_blink_phase(screen, true), 0)));
        EXPECT_EQ(shown.row_text(3).substr(19, 5), "BLINK");
        EXPECT_EQ(shown.row_text(3).substr(4, 6), "steady");
    }
    console::ScreenState steady = screen;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const console::Position at{console::Row{row}, console::Column{column}};
            console::Cell cell = steady.at(at);
            cell.attribute &= 0x7F;
            steady.put(at, cell);
        }
    }
    EXPECT_FALSE(terminal::has_blinking_cells(steady));
}

TEST(SoftBlink, AFrontEndDrawsABlinkingScreenInItsPhaseAndASteadyOneAsItIs) {
    terminal::SoftBlink blink;
    const console::ScreenState blinking = screen_with_blinking_word();
    console::ScreenState steady;
    steady.put({console::Row{1}, console::Column{1}}, console::Cell{'A', 0x07});
    EXPECT_EQ(&blink.phase_of(steady), &steady);
    EXPECT_FALSE(blink.blinking());

    const console::ScreenState& shown = blink.phase_of(blinking, true);
    ASSERT_TRUE(blink.blinking());
    EXPECT_FALSE(terminal::has_blinking_cells(shown));
    const console::ScreenState glyphs = terminal::in_blink_phase(blinking, true);
    for (int column = 1; column <= 80; ++column) {
        const console::Position at{console::Row{3}, console::Column{column}};
        EXPECT_EQ(shown.at(at), glyphs.at(at)) << column;
    }
    // The glyph phase was drawn: the next change of phase, to the blank one, is news.
    const auto now = Clock::now();
    const auto change = blink.next_change(now);
    EXPECT_GT(change, now);
    EXPECT_LE(change - now, BlinkClock::kPhase);
    EXPECT_TRUE(blink.phase_changed(change));
    EXPECT_FALSE(blink.phase_changed(change + BlinkClock::kPhase));

    // A steady screen after a blinking one stops the waking for phases.
    blink.phase_of(steady);
    EXPECT_FALSE(blink.blinking());
}

}  // namespace
