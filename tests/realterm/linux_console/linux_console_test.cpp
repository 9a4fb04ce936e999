// The program on the Linux console of a real kernel: Debian's kernel in QEMU (software
// emulation), a busybox initramfs with the program statically linked, the program on tty1 as a
// person at the machine would start it, its keys typed on the emulated PC keyboard. Twice: on
// vgacon (the VGA text mode) and on fbcon (vesafb, 640 by 400). Every cell is judged by what the
// console holds (its glyph and attribute, read back from /dev/vcsa1 in the guest) and by the
// pixels of the monitor's screendump (screen_judge.h).
//
// REALTERM_TERMINALS picks them: "linux-console" both, "linux-vgacon" or "linux-fbcon" one, or
// "all"; none when unset.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <gtest/gtest.h>

#include "answers.h"
#include "screen_judge.h"
#include "walk_case.h"

namespace {

using namespace realterm;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool installed(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Whether an ELF file asks for a program interpreter: a program that does cannot run in the
// guest, which has no shared libraries.
bool dynamically_linked(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 64 || b[0] != 0x7f || b[4] != 2) return true;
    auto read = [&](std::size_t at, int bytes) {
        std::uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
        return v;
    };
    const std::uint64_t phoff = read(0x20, 8), entry_size = read(0x36, 2), count = read(0x38, 2);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(phoff + i * entry_size);
        if (at + 4 > b.size()) return true;
        if (read(at, 4) == 3) return true;  // PT_INTERP
    }
    return false;
}

// The newest kernel image of Debian's under /boot that this user can read.
std::string kernel_image() {
    std::string best;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/boot", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("vmlinuz-", 0) != 0 || access(entry.path().c_str(), R_OK) != 0) continue;
        if (best.empty() || name > std::filesystem::path(best).filename().string()) best = entry.path().string();
    }
    return best;
}

int connect_unix(const std::string& path, Clock::time_point give_up) {
    while (Clock::now() < give_up) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        close(fd);
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

// Reads from `fd` into `buffer` until it holds `token`; the bytes before it, taken away.
std::optional<std::string> read_until(int fd, std::string& buffer, const std::string& token,
                                      std::chrono::milliseconds limit) {
    const auto give_up = Clock::now() + limit;
    for (;;) {
        const auto at = buffer.find(token);
        if (at != std::string::npos) {
            std::string before = buffer.substr(0, at);
            buffer.erase(0, at + token.size());
            return before;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char chunk[65536];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string base64_decode(const std::string& text) {
    std::string out;
    int bits = 0, value = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else continue;
        value = value << 6 | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>(value >> bits & 0xFF);
        }
    }
    return out;
}

// The PC keyboard's keys for the characters the walk types, by QEMU's names.
std::string key_name(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return std::string(1, c);
    switch (c) {
    case '\r': return "ret";
    case '.': return "dot";
    case ' ': return "spc";
    case '-': return "minus";
    case '$': return "shift-4";
    case '(': return "shift-9";
    case ')': return "shift-0";
    case '*': return "shift-8";
    default: return {};
    }
}

struct Console {
    const char* name;     // the case's name in REALTERM_TERMINALS
    const char* append;   // what the kernel's command line adds
    bool framebuffer;
};

// The machine: QEMU with the kernel and the initramfs, its first serial line and its monitor
// as sockets in the run's folder.
class LinuxConsole : public RealScreen {
public:
    LinuxConsole(const Console& console, const std::filesystem::path& dir, const std::string& initramfs)
        : dir_(dir), console_(console) {
        const std::string serial = (dir_ / "serial").string(), monitor = (dir_ / "monitor").string();
        std::filesystem::remove(serial);
        std::filesystem::remove(monitor);
        const std::string append = std::string("quiet loglevel=0 panic=-1 ") + console.append;
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            const std::string log = (dir_ / "qemu.log").string();
            std::freopen(log.c_str(), "w", stdout);
            std::freopen(log.c_str(), "a", stderr);
            const std::string serial_option = "unix:" + serial + ",server=on,wait=off";
            const std::string monitor_option = "unix:" + monitor + ",server=on,wait=off";
            const std::string kernel = kernel_image();
            execlp("qemu-system-x86_64", "qemu-system-x86_64", "-m", "256", "-accel", "tcg", "-kernel", kernel.c_str(),
                   "-initrd", initramfs.c_str(), "-append", append.c_str(), "-display", "none", "-vga", "std",
                   "-serial", serial_option.c_str(), "-monitor", monitor_option.c_str(), "-no-reboot",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto give_up = Clock::now() + 20s;
        serial_ = connect_unix(serial, give_up);
        monitor_ = connect_unix(monitor, give_up);
        if (monitor_ >= 0) read_until(monitor_, monitor_buffer_, "(qemu) ", 20s);
    }
    ~LinuxConsole() override {
        if (serial_ >= 0) {
            send_serial("off\n");
            close(serial_);
        }
        if (monitor_ >= 0) close(monitor_);
        end_group(pid_);
    }

    // Booted, with the guest's init listening: the time it took, or none.
    std::optional<double> boot() {
        const auto started = Clock::now();
        if (serial_ < 0 || monitor_ < 0) return std::nullopt;
        if (!read_until(serial_, serial_buffer_, "guest ready\n", 60s)) return std::nullopt;
        return std::chrono::duration<double>(Clock::now() - started).count();
    }
    void start_program() { send_serial("start\n"); }

    void type(const std::string& keys) override {
        for (char c : keys) {
            const std::string key = key_name(c);
            if (key.empty()) continue;
            monitor_command("sendkey " + key + " 20");
            std::this_thread::sleep_for(40ms);  // the key's release before the next press
        }
    }

    std::optional<Look> look() override {
        send_serial("cells\n");
        if (!read_until(serial_, serial_buffer_, "<<<\n", 10s)) return std::nullopt;
        const auto text = read_until(serial_, serial_buffer_, ">>>\n", 10s);
        if (!text) return std::nullopt;
        const std::string cells = base64_decode(*text);
        const std::string path = (dir_ / "screen.ppm").string();
        std::filesystem::remove(path);
        if (!monitor_command("screendump " + path)) return std::nullopt;
        auto image = read_ppm(path);
        if (!image || cells.size() < 4) return std::nullopt;
        const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(cells[i]); };
        if (byte(0) != kRows || byte(1) != kColumns || cells.size() != 4 + 2u * kRows * kColumns) return std::nullopt;
        Look look;
        look.cursor_column = byte(2) + 1;
        look.cursor_row = byte(3) + 1;
        std::vector<std::uint8_t> attributes;
        for (int i = 0; i < kRows * kColumns; ++i) {
            const std::uint8_t glyph = byte(4 + 2 * static_cast<std::size_t>(i));
            look.glyphs.push_back(glyph == 0 ? U' ' : terminal::cp437_to_unicode(glyph));
            attributes.push_back(byte(5 + 2 * static_cast<std::size_t>(i)));
        }
        look.attributes = std::move(attributes);
        look.blink_bit_shows_bright = !console_.framebuffer;
        // The console fills the whole picture: 9 by 16 cells in VGA text mode, 8 by 16 on the
        // framebuffer.
        look.grid.cell_width = static_cast<double>(image->width) / kColumns;
        look.grid.cell_height = static_cast<double>(image->height) / kRows;
        look.image = std::move(*image);
        // The console draws its cursor into the picture, blinking: over a blank it shows as
        // pixels unlike the blank, in the looks that catch it on.
        const std::size_t at = static_cast<std::size_t>((look.cursor_row - 1) * kColumns + look.cursor_column - 1);
        if (at < look.glyphs.size() && look.glyphs[at] == U' ') {
            const Rgb blank = kPcPalette[static_cast<std::size_t>((*look.attributes)[at] >> 4 & 7)];
            bool drawn = false;
            for (int y = look.grid.y(look.cursor_row, 0); y < look.grid.y(look.cursor_row, 1) && !drawn; ++y) {
                for (int x = look.grid.x(look.cursor_column, 0); x < look.grid.x(look.cursor_column, 1) && !drawn; ++x)
                    drawn = distance(look.image.at(x, y), blank) > 48;
            }
            look.cursor_visible = drawn;
        }
        return look;
    }

    // The console's own default: light gray on black, its attribute 7.
    Rgb default_foreground() const override { return kPcPalette[7]; }
    Rgb default_background() const override { return kPcPalette[0]; }
    bool blink_attribute_blinks() const override { return !console_.framebuffer; }
    std::string prompt() const override { return "# "; }

    // The terminal's answers to the probe's queries, as the probe wrote them down.
    std::optional<std::string> probe() {
        send_serial("probe\n");
        if (!read_until(serial_, serial_buffer_, "<<<\n", 30s)) return std::nullopt;
        return read_until(serial_, serial_buffer_, ">>>\n", 30s);
    }

private:
    void send_serial(const std::string& line) {
        if (serial_ >= 0) (void)!write(serial_, line.data(), line.size());
    }
    bool monitor_command(const std::string& line) {
        if (monitor_ < 0) return false;
        const std::string bytes = line + "\n";
        if (write(monitor_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return false;
        return read_until(monitor_, monitor_buffer_, "(qemu) ", 10s).has_value();
    }

    std::filesystem::path dir_;
    Console console_;
    pid_t pid_ = -1;
    int serial_ = -1, monitor_ = -1;
    std::string serial_buffer_, monitor_buffer_;
};

void PrintTo(const Console& c, std::ostream* out) { *out << c.name; }

class LinuxConsoleTest : public ::testing::TestWithParam<Console> {};

// Why the case cannot run here, or nothing.
std::optional<std::string> missing(const Console& c) {
    if (auto why = not_selected(c.name, "linux-console")) return why;
    for (const char* tool : {"qemu-system-x86_64", "busybox", "cpio", "gzip"}) {
        if (!installed(tool)) return tool + std::string(" is not installed (make test-terminals installs it)");
    }
    if (kernel_image().empty()) return std::string("no kernel image to boot (make test-terminals installs Debian's)");
    if (std::string(REALTERM_STATIC_PROBE).empty() || dynamically_linked(TMG_BINARY))
        return std::string("the program is not linked statically in this build (a sanitizer build)");
    return std::nullopt;
}

// The guest's initramfs in the run's folder `dir`: its path, or nothing when it could not be built.
std::optional<std::string> build_initramfs(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    const std::string initramfs = (dir / "initramfs.cpio.gz").string();
    const std::string build = "sh '" + std::string(REALTERM_SOURCE_DIR) + "/linux_console/make-initramfs.sh' '" +
                              initramfs + "' '" + TMG_BINARY + "' '" + REALTERM_STATIC_PROBE + "'";
    if (std::system(build.c_str()) != 0) return std::nullopt;
    return initramfs;
}

// The answers kept for the replay tests are what the console really answers.
TEST_P(LinuxConsoleTest, AnswersTheQueriesAsRecorded) {
    const Console& c = GetParam();
    if (const auto why = missing(c)) GTEST_SKIP() << *why;
    const std::string recorded_path = std::string(REALTERM_SOURCE_DIR) + "/answers/linux-console.txt";
    std::ifstream recorded_file(recorded_path);
    ASSERT_TRUE(recorded_file) << recorded_path;
    const auto dir = std::filesystem::path(REALTERM_WORK_DIR) / (std::string(c.name) + "-answers");
    const auto initramfs = build_initramfs(dir);
    ASSERT_TRUE(initramfs) << "the initramfs could not be built";
    LinuxConsole console(c, dir, *initramfs);
    ASSERT_TRUE(console.boot()) << "the guest never came up (" << (dir / "qemu.log").string() << ")";
    const auto measured = console.probe();
    ASSERT_TRUE(measured) << "the probe's answers never came back";
    std::istringstream measured_text(*measured);
    EXPECT_EQ(answers_difference(answers_by_query(recorded_file), answers_by_query(measured_text)), "")
        << "the console answers otherwise than " << recorded_path << " says";
}

TEST_P(LinuxConsoleTest, ShowsEveryScreenAsThePcWould) {
    const Console& c = GetParam();
    if (const auto why = missing(c)) GTEST_SKIP() << *why;

    const auto started = Clock::now();
    const Reference reference = reference_walk();
    ASSERT_EQ(reference.failure, "");
    const auto dir = std::filesystem::path(REALTERM_WORK_DIR) / c.name;
    const auto initramfs = build_initramfs(dir);
    ASSERT_TRUE(initramfs) << "the initramfs could not be built";

    LinuxConsole console(c, dir, *initramfs);
    const auto booted = console.boot();
    ASSERT_TRUE(booted) << "the guest never came up (" << (dir / "qemu.log").string() << ")";
    std::cout << c.name << ": booted in " << *booted << " s\n";
    console.start_program();
    // The console's palette is the PC's and its font has no antialiasing: every color exact, but
    // for the VGA's 6-bit color levels (0xAA is set as 42 of 63, which the picture shows as 0xA8).
    expect_every_stop_right(c.name, console, reference, Tolerance{3, 3}, dir);
    std::cout << c.name << ": the whole case took " << std::chrono::duration<double>(Clock::now() - started).count()
              << " s\n";
}

INSTANTIATE_TEST_SUITE_P(Consoles, LinuxConsoleTest,
                         ::testing::Values(Console{"linux-vgacon", "", false},
                                           // VESA mode 0x300: 640 by 400, 80 by 25 cells of the 8 by 16 font.
                                           Console{"linux-fbcon", "vga=0x300", true}),
                         [](const ::testing::TestParamInfo<Console>& info) {
                             return info.param.framebuffer ? std::string("Fbcon") : std::string("Vgacon");
                         });

}  // namespace
