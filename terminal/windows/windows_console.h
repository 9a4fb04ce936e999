// The console's device in a Windows console: the display by the console's own cells
// (WriteConsoleOutputW) or, where the console takes escape sequences, by the terminal
// renderer's frames; keys from the console's key events, or from a redirected standard input
// byte by byte; standard output gathered when it is not the display; every end back through
// ConsoleState.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/device.h"
#include "terminal/renderer.h"
#include "terminal/soft_blink.h"
#include "terminal/stream_output.h"
#include "terminal/windows/console_cells.h"

namespace terminal::windows {

using console::Geometry;
using console::KeyRead;
using console::ReadStatus;
using console::ScreenState;

class WindowsConsole final : public console::Device {
public:
    // Finds out which handles are consoles; changes nothing yet.
    WindowsConsole();
    ~WindowsConsole() override;
    WindowsConsole(const WindowsConsole&) = delete;
    WindowsConsole& operator=(const WindowsConsole&) = delete;

    bool input_is_terminal() const override { return input_is_console_; }
    bool output_is_terminal() const override { return output_is_console_; }
    Geometry geometry() const override { return geometry_; }
    bool shows_screen() const override { return display_ != INVALID_HANDLE_VALUE; }
    void start() override;
    void present(const ScreenState& screen) override;
    void beep() override { ++bells_pending_; }
    KeyRead read(bool wait) override;
    void discard_typeahead() override;
    void write_output(std::string_view bytes) override;
    void pause_briefly() override;
    void finish(const ScreenState& screen, bool screen_used) override;

private:
    void start_display();
    // Escape sequences are taken and carried out, not only accepted as a mode.
    bool takes_escape_sequences();
    void use_pc_palette();
    void read_window();  // the window's place and size in the screen buffer
    bool window_moved() const;  // the window is no longer where and as large as it was read
    void check_size();
    void repaint();
    void draw(const ScreenState& screen, int bells);
    void draw_cells(const ScreenState& screen);
    void write_cells();  // cells_ into the window
    void draw_notice();
    void place_cursor(int row, int column, bool visible, console::CursorShape shape);
    void write_display(std::string_view bytes);
    bool blinks_while_waiting() const;

    ReadStatus read_console(bool wait, console::Key& key);
    ReadStatus read_stream(bool wait, console::Key& key);
    // The next of the keys taken, as read_console gives it; none when none is left.
    std::optional<ReadStatus> next_taken_key(console::Key& key);
    // One wait for console input, with the window's size and the blink seen to when it times
    // out; false when the wait failed.
    bool wait_for_console();
    // The keys of the events waiting in the console's input, into keys_.
    void take_events();
    void take_event(const INPUT_RECORD& record);
    // A break now is not the twin of the one before (Ctrl+Break comes as a key event and as
    // the console's signal); it then is the one a twin is measured from.
    bool first_of_break_twins();
    // The end's screen where a screen was in use: the last screen, and the cursor after it.
    void show_last_screen(const ScreenState& screen, bool by_signal);
    // Sends the gathered standard output; false once it can take no more.
    bool flush_output();

    HANDLE input_ = INVALID_HANDLE_VALUE;
    HANDLE output_ = INVALID_HANDLE_VALUE;
    HANDLE display_ = INVALID_HANDLE_VALUE;  // where the screen is shown
    bool own_display_ = false;
    bool input_is_console_ = false;
    bool output_is_console_ = false;
    bool escape_sequences_ = false;  // the display is drawn by the renderer's frames
    Geometry geometry_{};
    COORD origin_{0, 0};             // the window's top left in the screen buffer
    int window_rows_ = 25, window_columns_ = 80;
    bool too_small_ = false;
    bool notice_shown_ = false;
    int notice_lines_ = 0;
    bool started_ = false;
    bool ended_ = false;
    int bells_pending_ = 0;

    Renderer renderer_;
    std::vector<ConsoleCell> cells_;  // the last cells written, the window's size
    std::vector<ConsoleCell> scratch_;
    bool cells_known_ = false;
    std::vector<CHAR_INFO> buffer_;
    int cursor_row_ = -1, cursor_column_ = -1, cursor_visible_ = -1, cursor_size_ = -1;
    SoftBlink blink_;
    const ScreenState* last_screen_ = nullptr;

    std::deque<console::Key> keys_;  // decided and not yet read
    std::chrono::steady_clock::time_point last_break_key_{};
    bool resized_ = false;

    // Standard input and output when they are a file or pipe.
    bool input_is_pipe_ = false;
    std::unique_ptr<char[]> in_buffer_;
    DWORD in_size_ = 0, in_position_ = 0;
    bool in_ended_ = false;
    std::unique_ptr<StreamOutput> stream_;  // standard output when it is not the display
};

}  // namespace terminal::windows
