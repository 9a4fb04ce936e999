// The console's device in a Windows console.
#include "terminal/windows/windows_console.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "terminal/too_small_notice.h"
#include "terminal/windows/console_keys.h"
#include "terminal/windows/console_state.h"

namespace terminal::windows {

namespace {

using Clock = std::chrono::steady_clock;

// What the console's control handler, on a thread of its own, tells the reading thread.
std::atomic<int> breaks_signalled{0};
std::atomic<bool> end_requested{false};
HANDLE wake_event = nullptr;      // set when either of the two changes
HANDLE finished_event = nullptr;  // set when the reading thread has given the console back

// Ctrl+Break may reach the program twice, as a key event and as the console's signal: one
// within this time of the other is the same keystroke.
constexpr auto kBreakTwins = std::chrono::milliseconds(250);

// How often a wait for a key looks whether the window changed size.
constexpr std::chrono::milliseconds kWindowLook{250};

// How long a closed console waits for the reading thread's own end before the handler gives
// the console back itself: the system ends the process a few seconds after the close.
constexpr DWORD kEndWaitMs = 1500;

BOOL WINAPI on_console_control(DWORD event) {
    switch (event) {
    case CTRL_BREAK_EVENT:
        breaks_signalled.fetch_add(1);
        if (wake_event) ::SetEvent(wake_event);
        return TRUE;
    case CTRL_C_EVENT:
        // The keyboard's Ctrl+C is a key here (the console's input is not processed); this
        // one came from outside, as an interrupt, and ends the run.
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        end_requested.store(true);
        if (wake_event) ::SetEvent(wake_event);
        if (event != CTRL_C_EVENT) {
            // The process ends when this returns: the console goes back as it was first.
            if (finished_event) ::WaitForSingleObject(finished_event, kEndWaitMs);
            ConsoleState::instance().restore(false);
        }
        return TRUE;
    default: return FALSE;
    }
}

LPTOP_LEVEL_EXCEPTION_FILTER earlier_filter = nullptr;

// What is sent at a crash: the console first, then the texts gathered for standard output,
// for a short while at most.
constexpr std::chrono::milliseconds kCrashBudget{150};

LONG WINAPI on_crash(EXCEPTION_POINTERS* exception) {
    ConsoleState::instance().restore(false);
    StreamOutput::send_at_crash(kCrashBudget);
    return earlier_filter ? earlier_filter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

extern "C" void on_abort(int signal_number) {
    ConsoleState::instance().restore(false);
    StreamOutput::send_at_crash(kCrashBudget);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode) != 0;
}

// The input mode while running: key events and size changes only. No line editing or echo,
// Ctrl+C a key rather than an interrupt, and no QuickEdit, whose selection would freeze the
// program's output while a mouse button is held.
constexpr DWORD kInputMode = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;

}  // namespace

WindowsConsole::WindowsConsole() : renderer_(RendererOptions{}) {
    input_ = ::GetStdHandle(STD_INPUT_HANDLE);
    output_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
    input_is_console_ = is_console(input_);
    output_is_console_ = is_console(output_);
    // A file or pipe carries the bytes as they are: no CR added before LF, no end at Ctrl+Z.
    if (!input_is_console_) ::_setmode(0, _O_BINARY);
    if (!output_is_console_) ::_setmode(1, _O_BINARY);
    if (output_is_console_) {
        display_ = output_;
    } else {
        stream_ = std::make_unique<StreamOutput>(1);
        if (input_is_console_) {
            display_ = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
            own_display_ = display_ != INVALID_HANDLE_VALUE;
        }
    }
    if (display_ != INVALID_HANDLE_VALUE) {
        read_window();
        geometry_ = screen_for_display(window_rows_, window_columns_);
    }
    if (!input_is_console_) {
        in_buffer_.reset(new char[4096]);
        input_is_pipe_ = ::GetFileType(input_) == FILE_TYPE_PIPE;
    }
}

WindowsConsole::~WindowsConsole() {
    flush_output();
    if (started_) ConsoleState::instance().restore(false);
    if (finished_event) ::SetEvent(finished_event);
    if (own_display_) ::CloseHandle(display_);
}

void WindowsConsole::read_window() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(display_, &info)) return;
    origin_ = COORD{info.srWindow.Left, info.srWindow.Top};
    window_columns_ = info.srWindow.Right - info.srWindow.Left + 1;
    window_rows_ = info.srWindow.Bottom - info.srWindow.Top + 1;
}

void WindowsConsole::start() {
    wake_event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    finished_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ConsoleState& state = ConsoleState::instance();
    state.record(input_is_console_ ? input_ : INVALID_HANDLE_VALUE, display_);
    earlier_filter = ::SetUnhandledExceptionFilter(on_crash);
    std::signal(SIGABRT, on_abort);
    ::SetConsoleCtrlHandler(on_console_control, TRUE);
    if (input_is_console_) ::SetConsoleMode(input_, kInputMode);
    started_ = true;
    start_display();
}

void WindowsConsole::start_display() {
    if (display_ == INVALID_HANDLE_VALUE) return;
    escape_sequences_ = takes_escape_sequences();
    if (escape_sequences_) {
        ::SetConsoleOutputCP(CP_UTF8);
        ::SetConsoleCP(CP_UTF8);
        renderer_ = Renderer(escape_sequence_options());
        ConsoleState::instance().set_emergency_bytes(renderer_.emergency_hand_back());
    } else {
        use_pc_palette();
    }
    check_size();
}

bool WindowsConsole::takes_escape_sequences() {
    DWORD mode = 0;
    if (!::GetConsoleMode(display_, &mode)) return false;
    const DWORD with = mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    if (!::SetConsoleMode(display_, with | DISABLE_NEWLINE_AUTO_RETURN) && !::SetConsoleMode(display_, with))
        return false;
    // Some consoles accept the mode and print the sequences as text: a reset of the colors,
    // which moves no cursor where it is carried out, tells them apart. What it printed is
    // put back as it was.
    CONSOLE_SCREEN_BUFFER_INFO before{};
    if (!::GetConsoleScreenBufferInfo(display_, &before)) return false;
    constexpr SHORT kWidth = 8;
    CHAR_INFO saved[kWidth];
    SMALL_RECT region{before.dwCursorPosition.X, before.dwCursorPosition.Y,
                      static_cast<SHORT>(before.dwCursorPosition.X + kWidth - 1), before.dwCursorPosition.Y};
    const bool have_saved = ::ReadConsoleOutputW(display_, saved, COORD{kWidth, 1}, COORD{0, 0}, &region) != 0;
    DWORD written = 0;
    ::WriteConsoleW(display_, L"\x1b[0m", 4, &written, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO after{};
    const bool moved = !::GetConsoleScreenBufferInfo(display_, &after) ||
                       after.dwCursorPosition.X != before.dwCursorPosition.X ||
                       after.dwCursorPosition.Y != before.dwCursorPosition.Y;
    if (!moved) return true;
    if (have_saved) ::WriteConsoleOutputW(display_, saved, COORD{kWidth, 1}, COORD{0, 0}, &region);
    ::SetConsoleCursorPosition(display_, before.dwCursorPosition);
    ::SetConsoleMode(display_, mode);
    return false;
}

void WindowsConsole::use_pc_palette() {
    // The console's sixteen colors are the PC's by default on older consoles; newer ones and
    // settings made by hand differ, in the browns and grays first.
    const auto table = pc_color_table();
    CONSOLE_SCREEN_BUFFER_INFOEX info{};
    info.cbSize = sizeof info;
    if (!::GetConsoleScreenBufferInfoEx(display_, &info)) return;
    if (std::equal(table.begin(), table.end(), info.ColorTable)) return;
    const SMALL_RECT window = info.srWindow;
    std::copy(table.begin(), table.end(), info.ColorTable);
    ConsoleState::instance().palette_changed();
    ::SetConsoleScreenBufferInfoEx(display_, &info);
    ::SetConsoleWindowInfo(display_, TRUE, &window);
}

void WindowsConsole::check_size() {
    if (display_ == INVALID_HANDLE_VALUE) return;
    read_window();
    renderer_.set_terminal_size(console::Row{window_rows_}, console::Column{window_columns_});
    cells_known_ = false;
    cursor_row_ = cursor_column_ = cursor_visible_ = cursor_size_ = -1;
    too_small_ = TooSmall::of(geometry_, window_rows_, window_columns_).too_small();
}

void WindowsConsole::repaint() {
    if (display_ == INVALID_HANDLE_VALUE) return;
    if (too_small_) {
        draw_notice();
        return;
    }
    notice_shown_ = false;
    if (last_screen_ != nullptr) draw(*last_screen_, 0);
}

void WindowsConsole::draw_notice() {
    const TooSmall sizes = TooSmall::of(geometry_, window_rows_, window_columns_);
    const auto lines = too_small_notice_lines(sizes, window_columns_, window_rows_);
    notice_shown_ = true;
    notice_lines_ = static_cast<int>(lines.size());
    if (escape_sequences_) {
        write_display(too_small_notice(renderer_, lines));
        return;
    }
    // Light gray on black, the cursor hidden just after the last line, as the renderer does.
    const std::size_t width = static_cast<std::size_t>(window_columns_);
    cells_.assign(width * static_cast<std::size_t>(window_rows_), ConsoleCell{u' ', 0x07});
    for (std::size_t row = 0; row < lines.size(); ++row) {
        for (std::size_t column = 0; column < lines[row].size() && column < width; ++column)
            cells_[row * width + column].character = static_cast<unsigned char>(lines[row][column]);
    }
    write_cells();
    cells_known_ = false;
    const int last = std::max(notice_lines_, 1);
    place_cursor(last, static_cast<int>(lines.empty() ? 0 : lines.back().size()) + 1, false, console::CursorShape::Underline);
}

void WindowsConsole::write_cells() {
    buffer_.resize(cells_.size());
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        buffer_[i].Char.UnicodeChar = static_cast<WCHAR>(cells_[i].character);
        buffer_[i].Attributes = cells_[i].attributes;
    }
    SMALL_RECT region{origin_.X, origin_.Y, static_cast<SHORT>(origin_.X + window_columns_ - 1),
                      static_cast<SHORT>(origin_.Y + window_rows_ - 1)};
    ::WriteConsoleOutputW(display_, buffer_.data(),
                          COORD{static_cast<SHORT>(window_columns_), static_cast<SHORT>(window_rows_)}, COORD{0, 0},
                          &region);
}

void WindowsConsole::place_cursor(int row, int column, bool visible, console::CursorShape shape) {
    row = std::clamp(row, 1, window_rows_);
    column = std::clamp(column, 1, window_columns_);
    if (row != cursor_row_ || column != cursor_column_) {
        ::SetConsoleCursorPosition(display_, COORD{static_cast<SHORT>(origin_.X + column - 1),
                                                   static_cast<SHORT>(origin_.Y + row - 1)});
        cursor_row_ = row;
        cursor_column_ = column;
    }
    // The console's cursor is a part of the cell's height: a line for typing over, the lower
    // half for inserting.
    const int size = shape == console::CursorShape::HalfBlock ? 50 : 25;
    if ((visible ? 1 : 0) != cursor_visible_ || size != cursor_size_) {
        const CONSOLE_CURSOR_INFO info{static_cast<DWORD>(size), visible ? TRUE : FALSE};
        ::SetConsoleCursorInfo(display_, &info);
        cursor_visible_ = visible ? 1 : 0;
        cursor_size_ = size;
    }
}

void WindowsConsole::draw(const ScreenState& screen, int bells) {
    // The console blinks nothing: blinking cells are drawn by the program in their phases.
    const ScreenState& shown = blink_.phase_of(screen);
    if (escape_sequences_) {
        write_display(renderer_.draw(shown, bells));
        return;
    }
    draw_cells(shown);
    for (int i = 0; i < bells; ++i) ::MessageBeep(0xFFFFFFFF);
}

void WindowsConsole::draw_cells(const ScreenState& screen) {
    cells_of_screen(screen, window_rows_, window_columns_, scratch_);
    if (!cells_known_ || scratch_ != cells_) {
        cells_.swap(scratch_);
        write_cells();
        cells_known_ = true;
    }
    const console::Position cursor = screen.display_cursor();
    place_cursor(cursor.row.value(), cursor.column.value(), screen.cursor_visible(), screen.cursor_shape());
}

void WindowsConsole::write_display(std::string_view bytes) {
    if (display_ == INVALID_HANDLE_VALUE || bytes.empty()) return;
    DWORD written = 0;
    while (!bytes.empty()) {
        if (!::WriteFile(display_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0) {
            ended_ = true;
            display_ = INVALID_HANDLE_VALUE;
            return;
        }
        bytes.remove_prefix(written);
    }
}

void WindowsConsole::present(const ScreenState& screen) {
    last_screen_ = &screen;
    const int bells = std::min(bells_pending_, 16);  // a flood of beeps need not ring for ever
    bells_pending_ = 0;
    if (display_ == INVALID_HANDLE_VALUE) return;
    if (too_small_) {
        if (!notice_shown_) repaint();
        return;
    }
    draw(screen, bells);
}

bool WindowsConsole::blinks_while_waiting() const {
    return blink_.blinking() && input_is_console_ && display_ != INVALID_HANDLE_VALUE && !too_small_ &&
           last_screen_ != nullptr;
}

KeyRead WindowsConsole::read(bool wait) {
    // Whoever feeds standard input may be waiting for this screen before it answers.
    if (wait && !output_is_console_ && !flush_output()) ended_ = true;
    if (ended_) return KeyRead{ReadStatus::Ended, {}};
    KeyRead got{ReadStatus::Got, {}};
    got.status = input_is_console_ ? read_console(wait, got.key) : read_stream(wait, got.key);
    if (got.status == ReadStatus::Ended) ended_ = true;
    return got;
}

void WindowsConsole::take_events() {
    INPUT_RECORD records[64];
    DWORD waiting = 0;
    while (::GetNumberOfConsoleInputEvents(input_, &waiting) && waiting > 0) {
        DWORD count = 0;
        if (!::ReadConsoleInputW(input_, records, std::min<DWORD>(waiting, 64), &count) || count == 0) {
            ended_ = true;
            return;
        }
        for (DWORD i = 0; i < count; ++i) take_event(records[i]);
    }
}

void WindowsConsole::take_event(const INPUT_RECORD& record) {
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        resized_ = true;
        return;
    }
    if (record.EventType != KEY_EVENT) return;
    const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
    const auto key = key_of_event(ConsoleKeyEvent{k.bKeyDown != 0, k.wVirtualKeyCode,
                                                  static_cast<char16_t>(k.uChar.UnicodeChar), k.dwControlKeyState});
    if (!key) return;
    if (key->name == console::KeyName::Break && !first_of_break_twins()) return;
    // A key held down repeats; a flood of repeats need not be kept.
    const int repeats = std::clamp<int>(k.wRepeatCount, 1, 32);
    for (int r = 0; r < repeats; ++r) keys_.push_back(*key);
}

bool WindowsConsole::first_of_break_twins() {
    const auto now = Clock::now();
    if (now - last_break_key_ < kBreakTwins) return false;
    last_break_key_ = now;
    return true;
}

ReadStatus WindowsConsole::read_console(bool wait, console::Key& key) {
    for (;;) {
        if (end_requested.load()) return ReadStatus::Ended;
        if (breaks_signalled.load() > 0) {
            breaks_signalled.fetch_sub(1);
            if (first_of_break_twins()) keys_.push_back(console::Key::named(console::KeyName::Break));
        }
        if (keys_.empty()) take_events();
        if (ended_) return ReadStatus::Ended;
        if (resized_) {
            resized_ = false;
            check_size();
            repaint();
        }
        if (const auto got = next_taken_key(key)) return *got;
        if (!wait) return ReadStatus::Nothing;
        if (!wait_for_console()) return ReadStatus::Ended;
    }
}

std::optional<ReadStatus> WindowsConsole::next_taken_key(console::Key& key) {
    while (!keys_.empty()) {
        key = keys_.front();
        keys_.pop_front();
        // While the window is too small for the screen, what a key would do cannot be seen:
        // keys are dropped, except the interrupt key, which ends the run.
        if (!too_small_) return ReadStatus::Got;
        if (key == console::Key::character(3)) return ReadStatus::Ended;
    }
    return std::nullopt;
}

bool WindowsConsole::wait_for_console() {
    const bool blinking = blinks_while_waiting();
    // A window made taller or shorter over a buffer that keeps its size sends no event:
    // the window is looked at now and then while waiting.
    auto timeout = kWindowLook;
    if (blinking) {
        const auto now = BlinkClock::Clock::now();
        const auto until = blink_.next_change(now);
        timeout = std::min(timeout, std::chrono::duration_cast<std::chrono::milliseconds>(until - now) +
                                        std::chrono::milliseconds(1));
    }
    HANDLE handles[2] = {input_, wake_event};
    const DWORD woke = ::WaitForMultipleObjects(wake_event ? 2 : 1, handles, FALSE,
                                                static_cast<DWORD>(std::max<long long>(0, timeout.count())));
    if (woke == WAIT_FAILED) return false;
    if (woke != WAIT_TIMEOUT) return true;
    if (window_moved()) {
        check_size();
        repaint();
    } else if (blinking && blink_.phase_changed(BlinkClock::Clock::now())) {
        draw(*last_screen_, 0);
    }
    return true;
}

bool WindowsConsole::window_moved() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (display_ == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(display_, &info)) return false;
    return info.srWindow.Left != origin_.X || info.srWindow.Top != origin_.Y ||
           info.srWindow.Right - info.srWindow.Left + 1 != window_columns_ ||
           info.srWindow.Bottom - info.srWindow.Top + 1 != window_rows_;
}

ReadStatus WindowsConsole::read_stream(bool wait, console::Key& key) {
    if (in_position_ < in_size_) {
        key = console::Key::character(static_cast<std::uint8_t>(in_buffer_[in_position_++]));
        return ReadStatus::Got;
    }
    if (in_ended_ || end_requested.load()) return ReadStatus::Ended;
    if (!wait && input_is_pipe_) {
        DWORD available = 0;
        if (::PeekNamedPipe(input_, nullptr, 0, nullptr, &available, nullptr) && available == 0) return ReadStatus::Nothing;
    }
    // A file's bytes as they are: Ctrl+Z is a key like any other, not the end.
    DWORD count = 0;
    if (!::ReadFile(input_, in_buffer_.get(), 4096, &count, nullptr) || count == 0) {
        in_ended_ = true;
        return ReadStatus::Ended;
    }
    in_size_ = count;
    in_position_ = 0;
    key = console::Key::character(static_cast<std::uint8_t>(in_buffer_[in_position_++]));
    return ReadStatus::Got;
}

void WindowsConsole::discard_typeahead() {
    keys_.clear();
    if (input_is_console_) ::FlushConsoleInputBuffer(input_);
}

bool WindowsConsole::flush_output() { return !stream_ || stream_->flush() == Written::All; }

void WindowsConsole::write_output(std::string_view bytes) {
    if (end_requested.load()) return;
    if (output_is_console_) {
        // The message of an end before the start, on the console.
        DWORD written = 0;
        ::WriteFile(output_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        return;
    }
    if (stream_->write(bytes) != Written::All) ended_ = true;
}

void WindowsConsole::pause_briefly() {
    // Long enough that keys typed just before the prompt are gone when it waits.
    if (wake_event) {
        ::WaitForSingleObject(wake_event, 150);
        if (end_requested.load()) ::SetEvent(wake_event);
    } else {
        ::Sleep(150);
    }
}

void WindowsConsole::show_last_screen(const ScreenState& screen, bool by_signal) {
    // Ended from outside in the middle of a screen: the cursor goes below it, or to the blank
    // last row when the window has no row below the screen.
    const int rows = screen.rows().value();
    const int row = by_signal ? (window_rows_ > rows ? rows + 1 : window_rows_) : screen.display_cursor().row.value();
    const int column = by_signal ? 1 : screen.display_cursor().column.value();
    if (escape_sequences_) {
        std::string farewell(renderer_.draw(blink_.phase_of(screen, true), 0));
        farewell += by_signal ? renderer_.finish_at(console::Row{row}, console::Column{1}) : renderer_.finish(screen);
        write_display(farewell);
    } else {
        draw_cells(blink_.phase_of(screen, true));
        place_cursor(row, column, true, console::CursorShape::Underline);
    }
}

void WindowsConsole::finish(const ScreenState& screen, bool screen_used) {
    if (!started_) {
        flush_output();
        return;
    }
    if (display_ != INVALID_HANDLE_VALUE) {
        if (screen_used && !too_small_) {
            show_last_screen(screen, end_requested.load());
        } else if (escape_sequences_) {
            std::string farewell(renderer_.hand_back());
            if (notice_shown_) farewell += "\r\n";
            write_display(farewell);
        } else if (notice_shown_) {
            // The prompt goes below the notice, not into it.
            place_cursor(std::min(notice_lines_ + 1, window_rows_), 1, true, console::CursorShape::Underline);
        }
    }
    ConsoleState::instance().restore(true);
    started_ = false;
    flush_output();
    if (finished_event) ::SetEvent(finished_event);
}

}  // namespace terminal::windows
