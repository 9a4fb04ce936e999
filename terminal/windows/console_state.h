// What the program changes in a Windows console, as it found it, and the one way back that
// every end takes: the normal end, a closed console or a logoff (from the console's control
// handler, on a thread of its own), and a crash (from the unhandled-exception filter).
#pragma once

#include <windows.h>

#include <atomic>
#include <string_view>

namespace terminal::windows {

class ConsoleState {
public:
    static ConsoleState& instance();

    // Records the modes, code pages, cursor, colors and palette of the two handles (either may
    // be INVALID_HANDLE_VALUE: a file or pipe has none of them). Call before changing any.
    void record(HANDLE input, HANDLE display);
    // The bytes that hand a console that takes escape sequences back, for an end that draws no
    // farewell of its own (a crash, a closed console). Fixed storage: copied here once.
    void set_emergency_bytes(std::string_view bytes);
    // The palette was changed: it is given back too.
    void palette_changed() { palette_changed_ = true; }
    // Everything as it was recorded. Only the first call does it, whichever thread makes it;
    // `farewell_written` tells that the emergency bytes are not needed.
    void restore(bool farewell_written) noexcept;

private:
    HANDLE input_ = INVALID_HANDLE_VALUE;
    HANDLE display_ = INVALID_HANDLE_VALUE;
    bool have_input_mode_ = false, have_display_mode_ = false, have_info_ = false, have_cursor_ = false;
    DWORD input_mode_ = 0, display_mode_ = 0;
    UINT input_code_page_ = 0, output_code_page_ = 0;
    CONSOLE_SCREEN_BUFFER_INFOEX info_{};
    CONSOLE_CURSOR_INFO cursor_{};
    bool palette_changed_ = false;
    bool recorded_ = false;
    char emergency_[64] = {};
    std::size_t emergency_size_ = 0;
    std::atomic<bool> restored_{false};
};

}  // namespace terminal::windows
