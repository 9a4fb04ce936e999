// The console's own settings recorded at the start and given back at every end.
#include "terminal/windows/console_state.h"

#include <algorithm>
#include <cstring>

namespace terminal::windows {

ConsoleState& ConsoleState::instance() {
    static ConsoleState state;
    return state;
}

void ConsoleState::record(HANDLE input, HANDLE display) {
    input_ = input;
    display_ = display;
    if (input != INVALID_HANDLE_VALUE) {
        have_input_mode_ = ::GetConsoleMode(input, &input_mode_) != 0;
        input_code_page_ = ::GetConsoleCP();
    }
    if (display != INVALID_HANDLE_VALUE) {
        have_display_mode_ = ::GetConsoleMode(display, &display_mode_) != 0;
        output_code_page_ = ::GetConsoleOutputCP();
        info_.cbSize = sizeof info_;
        have_info_ = ::GetConsoleScreenBufferInfoEx(display, &info_) != 0;
        have_cursor_ = ::GetConsoleCursorInfo(display, &cursor_) != 0;
    }
    recorded_ = true;
}

void ConsoleState::set_emergency_bytes(std::string_view bytes) {
    emergency_size_ = std::min(bytes.size(), sizeof emergency_);
    std::memcpy(emergency_, bytes.data(), emergency_size_);
}

void ConsoleState::restore(bool farewell_written) noexcept {
    if (!recorded_ || restored_.exchange(true)) return;
    // The escape sequences first, while the console still reads them as such.
    if (!farewell_written && emergency_size_ > 0 && display_ != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        ::WriteFile(display_, emergency_, static_cast<DWORD>(emergency_size_), &written, nullptr);
    }
    if (have_display_mode_) ::SetConsoleMode(display_, display_mode_);
    if (have_input_mode_) ::SetConsoleMode(input_, input_mode_);
    if (input_code_page_ != 0) ::SetConsoleCP(input_code_page_);
    if (output_code_page_ != 0) ::SetConsoleOutputCP(output_code_page_);
    if (have_cursor_) ::SetConsoleCursorInfo(display_, &cursor_);
    if (have_info_) {
        if (palette_changed_) {
            CONSOLE_SCREEN_BUFFER_INFOEX now{};
            now.cbSize = sizeof now;
            if (::GetConsoleScreenBufferInfoEx(display_, &now)) {
                std::memcpy(now.ColorTable, info_.ColorTable, sizeof now.ColorTable);
                ::SetConsoleScreenBufferInfoEx(display_, &now);
                // Setting the buffer's information moves the window's edges on some consoles
                // (a row and a column less): the window it had goes back as it was.
                ::SetConsoleWindowInfo(display_, TRUE, &now.srWindow);
            }
        }
        ::SetConsoleTextAttribute(display_, info_.wAttributes);
    }
}

}  // namespace terminal::windows
