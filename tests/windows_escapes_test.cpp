// The frames a Windows console that carries out escape sequences gets: the terminal renderer's,
// with the options chosen for it, judged through a terminal emulator as on any terminal.
#include <gtest/gtest.h>

#include "console/screen.h"
#include "support/vterm_screen.h"
#include "terminal/soft_blink.h"
#include "terminal/windows/console_cells.h"

namespace {

using console::Column;
using console::Row;
using console::ScreenState;
using terminal::ColorMode;

// Every attribute, and every glyph of the code page, on one screen.
ScreenState every_attribute_and_glyph() {
    ScreenState screen;
    for (int i = 0; i < 256 * 7; ++i) {
        screen.set_colors(static_cast<std::uint8_t>((i % 256) % 32), static_cast<std::uint8_t>(((i % 256) / 32) % 8));
        screen.write_char(static_cast<std::uint8_t>(i % 256 == 0 ? 'A' : i % 256));
    }
    return screen;
}

TEST(EscapeSequenceFrames, ShowEveryCellInThePcColorsAndTheBlinkingInItsPhase) {
    const ScreenState screen = every_attribute_and_glyph();
    terminal::Renderer renderer(terminal::windows::escape_sequence_options());
    renderer.set_terminal_size(Row{25}, Column{80});
    for (const bool glyph_shown : {true, false}) {
        // As the console shows it: blinking drawn by the program, one phase after the other.
        const ScreenState phase = terminal::in_blink_phase(screen, glyph_shown);
        testing_support::VtermScreen term(25, 80);
        term.feed(renderer.draw(phase, 0));
        int failures = 0;
        for (int row = 1; row <= 25 && failures < 5; ++row) {
            for (int column = 1; column <= 80 && failures < 5; ++column) {
                const console::Cell cell = phase.at(Row{row}, Column{column});
                if (!term.cell_shows(row, column, cell.code, cell.attribute, ColorMode::TrueColor)) {
                    ++failures;
                    ADD_FAILURE() << "phase " << glyph_shown << ": " << term.describe(row, column);
                }
            }
        }
        renderer.invalidate();
    }
}

}  // namespace
