#include "terminal/terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <langinfo.h>
#include <clocale>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace terminal {

namespace {

// The notice on a terminal too small for the screen: cursor hidden, light gray on black, the
// whole terminal cleared in those colors, cursor home.
constexpr std::string_view kNoticeStart = "\x1b[?25l\x1b[0;37;40m\x1b[2J\x1b[H";

// --- signals -------------------------------------------------------------------------------
// Handlers only note the signal and wake the wait through a pipe; the wait loop does the rest.

int g_wake_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_end_signal = 0;
volatile std::sig_atomic_t g_stop_signal = 0;
volatile std::sig_atomic_t g_continued = 0;
volatile std::sig_atomic_t g_resized = 0;

// For the emergency path on a crash: the settings to put back and where.
int g_emergency_fd = -1;
termios g_emergency_termios{};
volatile std::sig_atomic_t g_emergency_armed = 0;

void wake() {
    const int saved = errno;
    if (g_wake_pipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t ignored = ::write(g_wake_pipe[1], &byte, 1);
    }
    errno = saved;
}

extern "C" void on_end_signal(int signal_number) {
    g_end_signal = signal_number;
    wake();
}
extern "C" void on_stop_signal(int) {
    g_stop_signal = 1;
    wake();
}
extern "C" void on_continue_signal(int) {
    g_continued = 1;
    wake();
}
extern "C" void on_resize_signal(int) {
    g_resized = 1;
    wake();
}
extern "C" void on_fatal_signal(int signal_number) {
    if (g_emergency_armed) {
        ::tcsetattr(g_emergency_fd, TCSANOW, &g_emergency_termios);
        // Constant bytes only: nothing can be built here.
        constexpr std::string_view hand_back = Renderer::kHandBack;
        [[maybe_unused]] ssize_t ignored = ::write(g_emergency_fd, hand_back.data(), hand_back.size());
        ignored = ::write(g_emergency_fd, "\r\n", 2);
    }
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void set_handler(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait must see the signal
    ::sigaction(signal_number, &action, nullptr);
}

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void drain_wake_pipe() {
    char buffer[64];
    while (g_wake_pipe[0] >= 0 && ::read(g_wake_pipe[0], buffer, sizeof buffer) > 0) {
    }
}

// --- helpers -------------------------------------------------------------------------------

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Left non-blocking by someone: wait for room as a blocking write would. A pause of
            // the terminal (flow control, a slow link) is no reason to end; a hang-up shows in
            // the next write.
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        return false;  // EIO, EPIPE and the like: whoever read it is gone
    }
    return true;
}

// Our own descriptors never take the place of a closed standard stream: a closed standard
// input would otherwise read our own wake pipe and wait on it for ever, and texts meant for a
// closed standard output would land on the terminal's screen.
int above_standard_streams(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

bool same_device(int a, int b) {
    struct stat sa {}, sb {};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
    return sa.st_rdev == sb.st_rdev;
}

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The code page 437 code of each byte 128-255 of the locale's own 8-bit character set, for the
// keys of a terminal that shows look-alikes: on a Latin-1 terminal é arrives as 0xE9 and is
// the code page's é, 130. A byte whose character the code page lacks gives 0 and is dropped,
// and so does one whose glyph sits among the codes below 128 (¶ and § are pictures of control
// codes there, which would act as Ctrl+T and Ctrl+U).
std::array<std::uint8_t, 128> high_bytes_of_locale() {
    std::array<std::uint8_t, 128> codes{};
#ifdef __STDC_ISO_10646__  // wide characters are Unicode
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::wint_t character = std::btowc(static_cast<int>(128 + i));
        if (character == WEOF) continue;
        const auto code = unicode_to_cp437(static_cast<char32_t>(character));
        if (code && *code >= 128) codes[i] = *code;
    }
#endif
    return codes;
}

void make_raw(termios& t) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

}  // namespace

TerminalSettings TerminalSettings::from_environment() {
    TerminalSettings settings;
    const char* term = std::getenv("TERM");
    const std::string term_name = term ? term : "";
    const char* colorterm = std::getenv("COLORTERM");
    const std::string color_name = colorterm ? colorterm : "";
    if (color_name == "truecolor" || color_name == "24bit") {
        settings.renderer.colors = ColorMode::TrueColor;
    } else if (term_name.find("-256color") != std::string::npos) {
        settings.renderer.colors = ColorMode::Palette256;
    } else {
        settings.renderer.colors = ColorMode::Ansi16;
    }

    std::setlocale(LC_CTYPE, "");
    const char* codeset_raw = nl_langinfo(CODESET);
    const std::string codeset = upper(codeset_raw ? codeset_raw : "");
    if (term_name.rfind("syncterm", 0) == 0 || codeset == "IBM437" || codeset == "CP437" || codeset == "IBM-437") {
        settings.renderer.encoding = GlyphEncoding::Cp437;
    } else if (codeset == "UTF-8" || codeset == "UTF8" || codeset == "ANSI_X3.4-1968" || codeset.empty()) {
        // Today's terminals speak UTF-8 even where the locale is left at C.
        settings.renderer.encoding = GlyphEncoding::Utf8;
    } else {
        settings.renderer.encoding = GlyphEncoding::Ascii;
    }

    if (const char* delay = std::getenv("ESCDELAY")) {
        char* end = nullptr;
        errno = 0;
        const long ms = std::strtol(delay, &end, 10);
        if (errno == 0 && end != delay && *end == '\0' && ms >= 0 && ms <= 10000)
            settings.escape_delay = std::chrono::milliseconds(ms);
    }
    return settings;
}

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
        geometry_.columns = term_columns_ == 40 ? 40 : 80;
        geometry_.rows = (term_rows_ == 43 || term_rows_ == 50) ? static_cast<std::uint8_t>(term_rows_) : 25;
    }
    std::uint8_t erase = 127;
    if (input_is_terminal_) {
        termios t{};
        if (::tcgetattr(STDIN_FILENO, &t) == 0 && (t.c_cc[VERASE] == 8 || t.c_cc[VERASE] == 127)) erase = t.c_cc[VERASE];
    }
    DecoderOptions keys{erase, settings_.renderer.encoding == GlyphEncoding::Utf8};
    if (settings_.renderer.encoding == GlyphEncoding::Ascii) keys.high_bytes = high_bytes_of_locale();
    decoder_ = KeyDecoder(keys);
}

PosixTerminal::~PosixTerminal() {
    if (raw_) leave_raw_mode();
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

void PosixTerminal::enter_raw_mode() {
    if (display_fd_ >= 0 && saved_display_valid_) {
        termios raw = saved_display_;
        make_raw(raw);
        ::tcsetattr(display_fd_, TCSANOW, &raw);
    }
    if (saved_input_valid_) {
        termios raw = saved_input_;
        make_raw(raw);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    raw_ = true;
}

void PosixTerminal::leave_raw_mode() {
    if (saved_input_valid_) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_input_);
    if (display_fd_ >= 0 && saved_display_valid_) ::tcsetattr(display_fd_, TCSADRAIN, &saved_display_);
    raw_ = false;
}

void PosixTerminal::start() {
    if (display_fd_ >= 0 && ::tcgetattr(display_fd_, &saved_display_) == 0) saved_display_valid_ = true;
    if (input_is_terminal_ && !(display_fd_ >= 0 && same_device(STDIN_FILENO, display_fd_)) &&
        ::tcgetattr(STDIN_FILENO, &saved_input_) == 0)
        saved_input_valid_ = true;

    if (::pipe(g_wake_pipe) == 0) {
        for (int& fd : g_wake_pipe) {
            fd = above_standard_streams(fd);
            if (fd < 0) continue;
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        if (g_wake_pipe[0] < 0 || g_wake_pipe[1] < 0) {
            // Without both ends there is no wake-up; signals are still seen when a wait ends.
            for (int& fd : g_wake_pipe) {
                if (fd >= 0) ::close(fd);
                fd = -1;
            }
        }
    }
    // A reader of standard output that has gone away is an end, not a crash.
    std::signal(SIGPIPE, SIG_IGN);
    for (int s : kEndSignals) set_handler(s, on_end_signal);
    if (display_fd_ >= 0) {
        set_handler(SIGTSTP, on_stop_signal);
        set_handler(SIGCONT, on_continue_signal);
        set_handler(SIGWINCH, on_resize_signal);
    }
    if (saved_display_valid_) {
        g_emergency_fd = display_fd_;
        g_emergency_termios = saved_display_;
        g_emergency_armed = 1;
        for (int s : kFatalSignals) set_handler(s, on_fatal_signal);
    }
    enter_raw_mode();
    check_size();
    started_ = true;
}

void PosixTerminal::write_display(std::string_view bytes) {
    if (display_fd_ < 0 || bytes.empty()) return;
    if (!write_all(display_fd_, bytes)) {
        // The terminal is gone: stop drawing and let the next read end the program.
        ended_ = true;
        display_fd_ = -1;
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
    renderer_.set_terminal_size(term_rows_, term_columns_);
    // Row 25 holds only the key labels, so a terminal one row short still shows the screen.
    too_small_ = term_columns_ < geometry_.columns || term_rows_ < geometry_.rows - 1;
}

void PosixTerminal::repaint() {
    if (display_fd_ < 0) return;
    if (too_small_) {
        std::string notice(kNoticeStart);
        notice += "Please enlarge the terminal to at least " + std::to_string(geometry_.columns) + " columns and " +
                  std::to_string(geometry_.rows - 1) + " rows.";
        write_display(notice);
        renderer_.invalidate();
        notice_shown_ = true;
        return;
    }
    notice_shown_ = false;
    if (last_screen_ != nullptr) write_display(renderer_.frame(*last_screen_, false));
}

void PosixTerminal::present(const ScreenState& screen) {
    // The console's screen lives for the whole run: a repaint after a resize or a continue
    // draws it as it then stands.
    last_screen_ = &screen;
    const int bells = std::min(bells_pending_, 16);  // a flood of beeps need not ring for ever
    bells_pending_ = 0;
    if (display_fd_ < 0) return;
    if (too_small_) {
        // The notice stays up until the terminal is large enough; keys wait meanwhile.
        if (!notice_shown_) repaint();
        return;
    }
    write_display(renderer_.frame(screen, bells > 0) + std::string(static_cast<std::size_t>(std::max(0, bells - 1)), '\a'));
}

void PosixTerminal::suspend() {
    // Give the terminal back while stopped, as a shell user expects.
    if (display_fd_ >= 0) write_display(renderer_.hand_back());
    leave_raw_mode();
    std::signal(SIGTSTP, SIG_DFL);
    std::raise(SIGTSTP);
    // Running again; the caller repaints.
    set_handler(SIGTSTP, on_stop_signal);
    g_continued = 0;
    enter_raw_mode();
}

bool PosixTerminal::handle_signals() {
    drain_wake_pipe();
    if (g_end_signal) {
        ended_ = true;
        ended_by_signal_ = true;
        return false;
    }
    // A stop, a continue and a resize that come together give one repaint, at the end.
    bool refresh = false;
    if (g_stop_signal) {
        g_stop_signal = 0;
        suspend();
        refresh = true;
    }
    if (g_continued) {
        // Continued without our own stop (someone sent SIGSTOP): the terminal may have been
        // used meanwhile, so set it up again and repaint everything.
        g_continued = 0;
        if (started_) {
            enter_raw_mode();
            refresh = true;
        }
    }
    if (g_resized) {
        g_resized = 0;
        refresh = true;
    }
    if (refresh) {
        check_size();
        repaint();
    }
    return !ended_;
}

PosixTerminal::Wake PosixTerminal::wait_for_input(int timeout_ms) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
    const int n = ::poll(fds, g_wake_pipe[0] >= 0 ? 2 : 1, timeout_ms);
    if (n < 0) return errno == EINTR ? Wake::Signal : Wake::Input;  // a broken poll shows up in read
    if (n == 0) return Wake::Timeout;
    if (fds[1].revents & POLLIN) return Wake::Signal;
    return Wake::Input;
}

bool PosixTerminal::fill_stream_buffer(bool wait) {
    // Returns false at the end of the input.
    for (;;) {
        if (g_end_signal || g_stop_signal || g_continued || g_resized) {
            if (!handle_signals()) return false;
        }
        if (!wait) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            if (::poll(&p, 1, 0) == 0) return true;
        }
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            stream_buffer_.assign(buffer, static_cast<std::size_t>(n));
            stream_pos_ = 0;
            return true;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait) return true;
            if (wait_for_input(-1) == Wake::Signal && !handle_signals()) return false;
            continue;
        }
        return false;  // closed, a directory, an I/O error: nothing more will come
    }
}

KeyRead PosixTerminal::read_terminal_key(bool wait) {
    for (;;) {
        if (ended_) return KeyRead{ReadStatus::Ended, {}};
        if (!too_small_) {
            const auto now = std::chrono::steady_clock::now();
            const bool time_up = escape_timing_ && now >= escape_deadline_;
            const DecodeResult got = decoder_.next(time_up);
            if (got.status == DecodeStatus::Key) {
                escape_timing_ = false;
                return KeyRead{ReadStatus::Got, got.key};
            }
            if (got.status == DecodeStatus::Empty) escape_timing_ = false;
        }
        int timeout = wait ? -1 : 0;
        if (escape_timing_ && !too_small_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(escape_deadline_ - std::chrono::steady_clock::now());
            timeout = wait ? static_cast<int>(std::max<long long>(0, left.count())) : 0;
        }
        const Wake woke = wait_for_input(timeout);
        if (woke == Wake::Signal) {
            if (!handle_signals()) return KeyRead{ReadStatus::Ended, {}};
            continue;
        }
        if (woke == Wake::Timeout) {
            if (!wait && !(escape_timing_ && std::chrono::steady_clock::now() >= escape_deadline_))
                return KeyRead{ReadStatus::Nothing, {}};
            continue;  // the escape delay is up: decode what is pending as it stands
        }
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
            if (decoder_.has_pending()) {
                escape_timing_ = true;
                escape_deadline_ = std::chrono::steady_clock::now() + settings_.escape_delay;
            }
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait) return KeyRead{ReadStatus::Nothing, {}};
            continue;
        }
        // End of file or an I/O error: the terminal has hung up.
        ended_ = true;
        return KeyRead{ReadStatus::Ended, {}};
    }
}

KeyRead PosixTerminal::read(bool wait) {
    if (input_is_terminal_) return read_terminal_key(wait);
    if (ended_) return KeyRead{ReadStatus::Ended, {}};
    if (stream_pos_ >= stream_buffer_.size()) {
        stream_buffer_.clear();
        stream_pos_ = 0;
        if (!fill_stream_buffer(wait)) {
            ended_ = true;
            return KeyRead{ReadStatus::Ended, {}};
        }
        if (stream_buffer_.empty()) return KeyRead{ReadStatus::Nothing, {}};
    }
    return KeyRead{ReadStatus::Got, Key::character(static_cast<std::uint8_t>(stream_buffer_[stream_pos_++]))};
}

void PosixTerminal::discard_typeahead() {
    if (!input_is_terminal_) return;  // a file's bytes are not typed ahead
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    char buffer[512];
    pollfd p{STDIN_FILENO, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
    }
    decoder_.clear();
    escape_timing_ = false;
}

void PosixTerminal::write_output(std::string_view bytes) {
    if (!write_all(STDOUT_FILENO, bytes)) ended_ = true;
}

void PosixTerminal::pause_briefly() {
    // Long enough that keys typed just before the prompt are gone when it waits.
    timespec pause{0, 150'000'000};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

void PosixTerminal::finish(const ScreenState& screen, bool screen_used) {
    if (display_fd_ >= 0 && started_) {
        std::string bytes;
        if (screen_used && !too_small_) {
            bytes = renderer_.frame(screen, false);
            if (ended_by_signal_) {
                // Ended from outside in the middle of a screen: leave the shell below it, or on
                // the blank last row when the terminal has no row below the screen.
                bytes += renderer_.finish_at(term_rows_ > screen.rows ? screen.rows + 1 : term_rows_, 1);
            } else {
                bytes += renderer_.finish(screen);
            }
        } else {
            bytes = renderer_.hand_back();
        }
        write_display(bytes);
    }
    if (raw_) leave_raw_mode();
    g_emergency_armed = 0;
    started_ = false;
}

}  // namespace terminal
