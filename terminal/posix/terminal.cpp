// The console's device on a real terminal: which streams are terminals, the display's size
// and notice, the signals' effects, and the end through the exit stack.
#include "terminal/posix/terminal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "terminal/posix/exit_stack.h"
#include "terminal/probe.h"
#include "terminal/posix/probe_tty.h"
#include "terminal/posix/signals.h"
#include "terminal/too_small_notice.h"
#include "terminal/posix/tty_io.h"

namespace terminal {

namespace {

// What a crash, or an end whose farewell the terminal did not take in time, sends: fixed
// storage, filled before the exit stack can send it from a handler. Two, taken in turn, so
// that the one a handler may be sending is never written while late answers make another.
char emergency_bytes[2][64];
std::size_t emergency_filled = 0;

std::string_view emergency_hand_back(const Renderer& renderer) {
    char* buffer = emergency_bytes[emergency_filled++ % 2];
    const std::string bytes = renderer.emergency_hand_back();
    const std::size_t size = std::min(bytes.size(), sizeof emergency_bytes[0]);
    std::memcpy(buffer, bytes.data(), size);
    return {buffer, size};
}

}  // namespace

PosixTerminal::PosixTerminal()
    : environment_(TerminalEnvironment::from_process()),
      settings_(TerminalSettings::from_environment(environment_)),
      renderer_(settings_.renderer) {
    input_is_terminal_ = ::isatty(STDIN_FILENO) == 1;
    output_is_terminal_ = ::isatty(STDOUT_FILENO) == 1;
    if (output_is_terminal_) {
        display_fd_ = STDOUT_FILENO;
    } else {
        stream_ = std::make_unique<StreamOutput>(STDOUT_FILENO);
        if (input_is_terminal_) {
            display_fd_ = above_standard_streams(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
            own_display_fd_ = display_fd_ >= 0;
        }
    }
    if (display_fd_ >= 0) {
        read_terminal_size();
        geometry_ = screen_for_display(term_rows_, term_columns_);
    }
    if (input_is_terminal_) {
        make_keyboard();
    } else {
        input_ = std::make_unique<StreamInput>();
        // Nobody waits at a keyboard between the frames of a stream's keys.
        settings_.software_blink = false;
    }
}

DecoderOptions PosixTerminal::decoder_options() const {
    std::uint8_t erase = 127;
    termios t{};
    if (::tcgetattr(STDIN_FILENO, &t) == 0 && (t.c_cc[VERASE] == 8 || t.c_cc[VERASE] == 127)) erase = t.c_cc[VERASE];
    DecoderOptions keys{erase, settings_.renderer.encoding == GlyphEncoding::Utf8};
    if (settings_.renderer.encoding == GlyphEncoding::Ascii) keys.high_bytes = high_bytes_of_locale();
    return keys;
}

void PosixTerminal::make_keyboard() {
    auto keyboard = std::make_unique<KeyboardInput>(decoder_options(), settings_.escape_delay);
    keyboard_ = keyboard.get();
    input_ = std::move(keyboard);
}

PosixTerminal::~PosixTerminal() {
    // An end before the start (no memory for texts) leaves its message here.
    flush_output_at_end();
    if (started_) {
        absorb_owed_replies();
        ExitStack::instance().unwind(renderer_.hand_back_bytes());
    }
    if (own_display_fd_) ::close(display_fd_);
}

std::optional<std::string> PosixTerminal::unsuitable() const {
    if (display_fd_ < 0) return std::nullopt;
    const std::string& name = environment_.term;
    if (term_names_no_screen(name))
        return std::string("tintomagravello needs a terminal that can place the cursor and show colors "
                           "(an xterm-style terminal, the Linux console); TERM is ") +
               (name.empty() ? "not set" : "\"" + name + "\"");
    return std::nullopt;
}

void PosixTerminal::start() {
    signals::install(display_fd_ >= 0);
    if (!wait_for_terminal()) return;
    start_display();
    started_ = true;
}

bool PosixTerminal::wait_for_terminal() {
    // Nothing of a terminal is changed while another job owns it: a job started in the
    // background waits until it is brought to the foreground.
    const bool owned = (display_fd_ < 0 || signals::wait_until_foreground(display_fd_)) &&
                       (!input_is_terminal_ || signals::wait_until_foreground(STDIN_FILENO));
    if (owned) return true;
    // Told to end first: the end has nothing to give back, and nothing is drawn.
    ended_ = true;
    ended_by_signal_ = true;
    output_cut_ = true;
    return false;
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
    // The keyboard is raw and nothing is drawn yet: the place to ask the terminal what it
    // is, before the size decides what is shown. Only where its answers come back as our
    // keys; a stream of keys from elsewhere never sees them.
    if (keys_from_display) learn_from_terminal();
    // From the first frame on, the display's modes are ours until they are handed back.
    stack.push_modes(display_fd_, emergency_hand_back(renderer_));
    check_size();
}

void PosixTerminal::learn_from_terminal() {
    ProbePlan plan = plan_probe(environment_);
    // Where the locale does not say, the terminal's own column count tells UTF-8.
    plan.glyph_width = plan.ask && codeset_says_nothing(environment_.codeset);
    const auto asked = std::chrono::steady_clock::now();
    follow(probe_terminal(*keyboard_, display_fd_, environment_, plan));
    // The wait was over before the last answer: the rest may still come, and an end meanwhile
    // waits for it as long as the wait would have lasted.
    if (keyboard_->replies().owed(KeyReader::Clock::now())) replies_owed_until_ = asked + kProbeWait;
}

void PosixTerminal::follow(const Capabilities& capabilities) {
    settings_.learn(capabilities);
    renderer_ = Renderer(settings_.renderer);
    // A terminal of the code page sends its bytes, not UTF-8.
    keyboard_->set_options(decoder_options());
}

void PosixTerminal::follow_late_answers() {
    const RendererOptions drawn = settings_.renderer;
    const bool blinked = settings_.software_blink;
    settings_.learn(decide_capabilities(keyboard_->replies().answers(), environment_));
    if (settings_.renderer == drawn && settings_.software_blink == blinked) return;
    // Drawn once more, in full, the better way; the old frames' shadow means nothing to it.
    renderer_ = Renderer(settings_.renderer);
    ExitStack::instance().replace_hand_back(emergency_hand_back(renderer_));
    keyboard_->set_options(decoder_options());
    check_size();
    repaint();
}

void PosixTerminal::absorb_owed_replies() {
    if (!replies_owed_until_ || keyboard_ == nullptr) return;
    const auto until = *replies_owed_until_;
    replies_owed_until_.reset();
    // The primary device attributes are asked last, so their answer is the last one owed. What
    // else comes meanwhile (the other answers, keys) is thrown away, as the end throws away
    // every key typed and not read.
    ReplyReader& replies = keyboard_->replies();
    const auto read_until = [&](std::chrono::steady_clock::time_point limit, bool while_in_reply) {
        if (replies.answers().device_attributes) return;
        drain_input(STDIN_FILENO, limit, [&](std::string_view bytes) {
            replies.absorb(bytes, std::chrono::steady_clock::now());
            return replies.answers().device_attributes || (while_in_reply && !replies.holding());
        });
    };
    read_until(until, false);
    // As at the start, a reply under way when the wait is over is read to its end, for as
    // long as the wait again at most: its rest must not reach the shell either.
    if (replies.holding()) read_until(until + kProbeWait, true);
}

std::string_view PosixTerminal::frame_of(const ScreenState& screen, int bells, bool glyph_phase_only) {
    if (!settings_.software_blink) return renderer_.draw(screen, bells);
    return renderer_.draw(blink_.phase_of(screen, glyph_phase_only), bells);
}

bool PosixTerminal::blinks_while_waiting() const {
    return settings_.software_blink && blink_.blinking() && keyboard_ != nullptr && display_fd_ >= 0 && !too_small_ &&
           last_screen_ != nullptr;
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
    too_small_ = TooSmall::of(geometry_, term_rows_, term_columns_).too_small();
    // What a key would do cannot be seen meanwhile: keys are dropped, not kept for later.
    input_->set_screen_hidden(too_small_);
}

void PosixTerminal::repaint() {
    if (display_fd_ < 0) return;
    if (too_small_) {
        const TooSmall sizes = TooSmall::of(geometry_, term_rows_, term_columns_);
        write_display(too_small_notice(renderer_, too_small_notice_lines(sizes, term_columns_, term_rows_)));
        notice_shown_ = true;
        return;
    }
    notice_shown_ = false;
    if (last_screen_ != nullptr) write_display(frame_of(*last_screen_, 0));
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
    write_display(frame_of(screen, bells));
}

void PosixTerminal::suspend() {
    // Give the terminal back while stopped, as a shell user expects.
    ExitStack::instance().unwind_for_stop(display_fd_ >= 0 ? renderer_.hand_back() : std::string_view());
    signals::stop_self();
    // Running again; the caller repaints. Continued in the background, it waits to be
    // brought to the foreground before it takes the terminal again.
    if (wait_for_terminal()) ExitStack::instance().reapply();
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
        if (started_ && wait_for_terminal()) {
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
    // Whoever feeds standard input may be waiting for this screen before it answers.
    if (wait && stream_ && !ended_by_signal_) note_output(stream_->flush());
    KeyRead got{ReadStatus::Got, {}};
    for (;;) {
        if (ended_) return KeyRead{ReadStatus::Ended, {}};
        // While a key is awaited, blinking drawn here wakes the wait at each change of phase;
        // a key ends the wait at once, and nothing above this floor hears of the phases.
        const bool blinking = wait && blinks_while_waiting();
        const InputStatus status = blinking
                                       ? keyboard_->read_until(blink_.next_change(BlinkClock::Clock::now()), got.key)
                                       : input_->read(wait, got.key);
        switch (status) {
        case InputStatus::Got: return got;
        case InputStatus::Nothing:
            if (!blinking) return KeyRead{ReadStatus::Nothing, {}};
            write_display(frame_of(*last_screen_, 0));
            break;
        case InputStatus::Ended: ended_ = true; return KeyRead{ReadStatus::Ended, {}};
        case InputStatus::Signal:
            if (!handle_signals()) return KeyRead{ReadStatus::Ended, {}};
            break;
        case InputStatus::Answered: follow_late_answers(); break;
        }
    }
}

void PosixTerminal::write_output(std::string_view bytes) {
    // After an end signal nothing more is written: the reader may be the reason it came.
    if (ended_by_signal_) return;
    if (stream_) {
        note_output(stream_->write(bytes));
        return;
    }
    // The message of an end before the start, on the terminal.
    note_output(write_watching(STDOUT_FILENO, bytes));
}

void PosixTerminal::note_output(Written sent) {
    switch (sent) {
    case Written::All: break;
    case Written::Failed: ended_ = true; break;
    case Written::Cut:
        ended_ = true;
        ended_by_signal_ = true;
        break;
    }
}

void PosixTerminal::flush_output_at_end() {
    if (!stream_ || stream_->empty()) return;
    if (!ended_by_signal_) note_output(stream_->flush());
    // What was written before the signal came still goes, if the reader takes it soon.
    if (ended_by_signal_) stream_->send_within(ExitStack::kStalledBudget);
}

void PosixTerminal::pause_briefly() {
    // Long enough that keys typed just before the prompt are gone when it waits.
    timespec pause{0, 150'000'000};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR && signals::end_signal() == 0) {
    }
}

void PosixTerminal::finish(const ScreenState& screen, bool screen_used) {
    if (!started_) {
        flush_output_at_end();
        return;
    }
    std::string farewell = unsent_;
    if (display_fd_ >= 0) {
        if (screen_used && !too_small_) {
            farewell += frame_of(screen, 0, true);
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
    absorb_owed_replies();
    ExitStack::instance().unwind(farewell);
    started_ = false;
    // The terminal first: a reader of standard output that keeps the rest waiting must not keep
    // the keyboard raw meanwhile, where the interrupt key could not end the wait.
    flush_output_at_end();
}

}  // namespace terminal
