// The console's device on a real terminal: which streams are terminals, the display's size
// and notice, the signals' effects, and the end through the exit stack.
#include "terminal/terminal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "terminal/exit_stack.h"
#include "terminal/signals.h"
#include "terminal/too_small_notice.h"
#include "terminal/tty_io.h"

namespace terminal {

namespace {

// What a crash, or an end signal that cut a frame short, sends: CAN first, which ends an
// escape sequence left half-written, then the terminal's own modes, and a line end so that
// the shell's prompt starts on a line of its own. Built once, before any handler can need it.
std::string_view emergency_hand_back() {
    static const std::string bytes = std::string("\x18") + std::string(Renderer::kHandBack) + "\r\n";
    return bytes;
}

}  // namespace

PosixTerminal::PosixTerminal()
    : settings_(TerminalSettings::from_environment()), renderer_(settings_.renderer) {
    input_is_terminal_ = ::isatty(STDIN_FILENO) == 1;
    output_is_terminal_ = ::isatty(STDOUT_FILENO) == 1;
    if (output_is_terminal_) {
        display_fd_ = STDOUT_FILENO;
    } else if (input_is_terminal_) {
        display_fd_ = above_standard_streams(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
        own_display_fd_ = display_fd_ >= 0;
    }
    if (display_fd_ >= 0) {
        read_terminal_size();
        // The console follows a display that shows 40 columns, or 43 or 50 rows; anything
        // else gets the 80 by 25 screen.
        geometry_.columns = console::Column{term_columns_ == 40 ? 40 : 80};
        geometry_.rows = console::Row{(term_rows_ == 43 || term_rows_ == 50) ? term_rows_ : 25};
    }
    if (input_is_terminal_) {
        std::uint8_t erase = 127;
        termios t{};
        if (::tcgetattr(STDIN_FILENO, &t) == 0 && (t.c_cc[VERASE] == 8 || t.c_cc[VERASE] == 127)) erase = t.c_cc[VERASE];
        DecoderOptions keys{erase, settings_.renderer.encoding == GlyphEncoding::Utf8};
        if (settings_.renderer.encoding == GlyphEncoding::Ascii) keys.high_bytes = high_bytes_of_locale();
        input_ = std::make_unique<KeyboardInput>(keys, settings_.escape_delay);
    } else {
        input_ = std::make_unique<StreamInput>();
    }
}

PosixTerminal::~PosixTerminal() {
    if (started_) ExitStack::instance().unwind(Renderer::kHandBack);
    if (own_display_fd_) ::close(display_fd_);
}

std::optional<std::string> PosixTerminal::unsuitable() const {
    if (display_fd_ < 0) return std::nullopt;
    const char* term = std::getenv("TERM");
    const std::string name = term ? term : "";
    if (name.empty() || name == "dumb" || name == "unknown")
        return std::string("tintomagravello needs a terminal that can place the cursor and show colors "
                           "(an xterm-style terminal, the Linux console); TERM is ") +
               (name.empty() ? "not set" : "\"" + name + "\"");
    return std::nullopt;
}

void PosixTerminal::start() {
    signals::install(display_fd_ >= 0);
    start_display();
    started_ = true;
}

void PosixTerminal::start_display() {
    ExitStack& stack = ExitStack::instance();
    const bool keys_from_display = input_is_terminal_ && display_fd_ >= 0 && same_device(STDIN_FILENO, display_fd_);
    termios found{};
    if (display_fd_ >= 0 && ::tcgetattr(display_fd_, &found) == 0) {
        termios raw = found;
        make_raw(raw);
        stack.push_settings(display_fd_, found, raw, keys_from_display);
    }
    // Keys from a terminal of their own: its settings are changed, and handed back, too.
    if (input_is_terminal_ && !keys_from_display && ::tcgetattr(STDIN_FILENO, &found) == 0) {
        termios raw = found;
        make_raw(raw);
        stack.push_settings(STDIN_FILENO, found, raw, true);
    }
    if (display_fd_ < 0) return;
    // From the first frame on, the display's modes are ours until they are handed back.
    stack.push_modes(display_fd_, emergency_hand_back());
    // The keyboard is raw and nothing is drawn yet: the place to ask the terminal what it
    // is before the size decides what is shown.
    check_size();
}

void PosixTerminal::write_display(std::string_view bytes) {
    if (display_fd_ < 0 || output_cut_ || bytes.empty()) return;
    switch (write_watching(display_fd_, bytes)) {
    case Written::All: break;
    case Written::Failed:
        // The terminal is gone: stop drawing and let the next read end the program.
        ended_ = true;
        display_fd_ = -1;
        break;
    case Written::Cut:
        // Told to end while the terminal took no output: no more frames, the end at once.
        // The rest of this one goes first in the farewell, which a terminal that takes output
        // again soon enough still gets whole.
        ended_ = true;
        ended_by_signal_ = true;
        output_cut_ = true;
        unsent_.assign(bytes);
        break;
    }
}

void PosixTerminal::read_terminal_size() {
    winsize size{};
    if (::ioctl(display_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        term_rows_ = size.ws_row;
        term_columns_ = size.ws_col;
    }
}

void PosixTerminal::check_size() {
    if (display_fd_ < 0) return;
    read_terminal_size();
    renderer_.set_terminal_size(console::Row{term_rows_}, console::Column{term_columns_});
    // Row 25 holds only the key labels, so a terminal one row short still shows the screen.
    too_small_ = term_columns_ < geometry_.columns.value() || term_rows_ < geometry_.rows.value() - 1;
    // What a key would do cannot be seen meanwhile: keys are dropped, not kept for later.
    input_->set_screen_hidden(too_small_);
}

void PosixTerminal::repaint() {
    if (display_fd_ < 0) return;
    if (too_small_) {
        TooSmall sizes;
        sizes.rows = term_rows_;
        sizes.columns = term_columns_;
        sizes.needed_rows = geometry_.rows.value() - 1;
        sizes.needed_columns = geometry_.columns.value();
        // The narrow screen is chosen at the start only; once it is 80 columns wide it stays so.
        sizes.narrow_start_possible = geometry_.columns.value() != 40;
        write_display(too_small_notice(renderer_, too_small_notice_lines(sizes, term_columns_, term_rows_)));
        notice_shown_ = true;
        return;
    }
    notice_shown_ = false;
    if (last_screen_ != nullptr) write_display(renderer_.frame(*last_screen_, 0));
}

void PosixTerminal::present(const ScreenState& screen) {
    // The console's screen lives for the whole run: a repaint after a resize or a continue
    // draws it as it then stands.
    last_screen_ = &screen;
    const int bells = std::min(bells_pending_, 16);  // a flood of beeps need not ring for ever
    bells_pending_ = 0;
    if (display_fd_ < 0) return;
    if (too_small_) {
        // The notice stays up until the terminal is large enough; keys are dropped meanwhile.
        if (!notice_shown_) repaint();
        return;
    }
    write_display(renderer_.frame(screen, bells));
}

void PosixTerminal::suspend() {
    // Give the terminal back while stopped, as a shell user expects.
    ExitStack::instance().unwind_for_stop(display_fd_ >= 0 ? renderer_.hand_back() : std::string_view());
    signals::stop_self();
    // Running again; the caller repaints.
    ExitStack::instance().reapply();
}

bool PosixTerminal::handle_signals() {
    signals::drain_wake();
    if (signals::end_signal() != 0) {
        ended_ = true;
        ended_by_signal_ = true;
        return false;
    }
    // A stop, a continue and a resize that come together give one repaint, at the end.
    bool refresh = false;
    if (signals::take_stop()) {
        suspend();
        refresh = true;
    }
    if (signals::take_continued()) {
        // Continued without our own stop (someone sent SIGSTOP): the terminal may have been
        // used meanwhile, so set it up again and repaint everything.
        if (started_) {
            ExitStack::instance().reapply();
            refresh = true;
        }
    }
    if (signals::take_resized()) refresh = true;
    if (refresh) {
        check_size();
        repaint();
    }
    return !ended_;
}

KeyRead PosixTerminal::read(bool wait) {
    for (;;) {
        if (ended_) return KeyRead{ReadStatus::Ended, {}};
        const InputRead got = input_->read(wait);
        switch (got.status) {
        case InputRead::Status::Got: return KeyRead{ReadStatus::Got, got.key};
        case InputRead::Status::Nothing: return KeyRead{ReadStatus::Nothing, {}};
        case InputRead::Status::Ended: ended_ = true; return KeyRead{ReadStatus::Ended, {}};
        case InputRead::Status::Signal:
            if (!handle_signals()) return KeyRead{ReadStatus::Ended, {}};
            break;
        }
    }
}

void PosixTerminal::write_output(std::string_view bytes) {
    // After an end signal nothing more is written: the reader may be the reason it came.
    if (ended_by_signal_) return;
    switch (write_watching(STDOUT_FILENO, bytes)) {
    case Written::All: break;
    case Written::Failed: ended_ = true; break;
    case Written::Cut:
        ended_ = true;
        ended_by_signal_ = true;
        break;
    }
}

void PosixTerminal::pause_briefly() {
    // Long enough that keys typed just before the prompt are gone when it waits.
    timespec pause{0, 150'000'000};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR && signals::end_signal() == 0) {
    }
}

void PosixTerminal::finish(const ScreenState& screen, bool screen_used) {
    if (!started_) return;
    std::string farewell = unsent_;
    if (display_fd_ >= 0) {
        if (screen_used && !too_small_) {
            farewell += renderer_.frame(screen, 0);
            if (ended_by_signal_) {
                // Ended from outside in the middle of a screen: leave the shell below it, or on
                // the blank last row when the terminal has no row below the screen.
                farewell += renderer_.finish_at(console::Row{term_rows_ > screen.rows().value() ? screen.rows().value() + 1 : term_rows_}, console::Column{1});
            } else {
                farewell += renderer_.finish(screen);
            }
        } else {
            farewell += renderer_.hand_back();
            // The shell's prompt goes below the notice, not into it.
            if (notice_shown_) farewell += "\r\n";
        }
    }
    ExitStack::instance().unwind(farewell);
    started_ = false;
}

}  // namespace terminal
