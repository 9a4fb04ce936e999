// The pseudo-terminal runner as the tests use it: the runner itself (pseudo_terminal.h) and
// the checks the end-to-end tests make on how a run ended.
#pragma once

#include <gtest/gtest.h>

#include "support/pseudo_terminal.h"
#include "support/vterm_screen.h"

namespace testing_support {

// Waits until row `row` (1-based) contains `text`, given in code page 437 as the tests' texts
// are (support/screen_texts.h); a failure that shows the screen as it was when the time ran out.
::testing::AssertionResult shows_text(PtyRun& run, int row, std::string_view text,
                                      std::chrono::milliseconds timeout = kDefaultWait);
// The same for any row.
::testing::AssertionResult shows_text(PtyRun& run, std::string_view text,
                                      std::chrono::milliseconds timeout = kDefaultWait);
// As shows_text, and then until the frame is whole (PtyRun::wait_for_frame): for a test that
// counts the bytes from there on, which must not begin inside the frame still arriving.
::testing::AssertionResult shows_frame(PtyRun& run, int row, std::string_view text,
                                       std::chrono::milliseconds timeout = kDefaultWait);
// Waits until `condition` holds; a failure names `what` was awaited and shows the screen.
::testing::AssertionResult comes_to(PtyRun& run, const std::function<bool(const VtermScreen&)>& condition,
                                    std::string_view what, std::chrono::milliseconds timeout = kDefaultWait);
// Where a wait ended without its condition: whether the program still runs, its terminal, and
// the screen, row by row.
std::string screen_report(const PtyRun& run);

// Waits for the program to end; a failure unless it ended by exit with status 0.
::testing::AssertionResult ended_with_status_0(PtyRun& run);
// How the program left the terminal's settings against how it found them: empty when they are
// the same, a note when they could not be read back.
std::string terminal_settings_change(const PtyRun& run);
// What the program left behind on `screen`, empty for nothing: the terminal shows the cursor,
// in its own shape, and what is written next comes out in the terminal's own colors. Writes a
// probe character.
std::string left_behind(VtermScreen& screen);

}  // namespace testing_support
