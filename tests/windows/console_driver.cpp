// A Windows test tool that runs the program in its own console and reads that console back:
// it types keys into the console's input as key events, waits until a row of the screen
// buffer shows a text, writes every cell of the window to a file, and tells how the
// console's modes, code pages, cursor and palette stood before the program and after it.
//
//   console_driver SCRIPT RESULT PROGRAM
//
// SCRIPT holds one step a line, fields split by tabs:
//   keys  TOKENS           type the keys (see type_token)
//   wait  ROW  TEXT        wait until row ROW (1-based) shows TEXT (UTF-8)
//   expect NAME COLUMNS ROWS CURSOR-ROW CURSOR-COLUMN VISIBLE SHAPE (line or half: the
//                          cursor's height), then per row a "text" line
//                          (UTF-8) and a "look" line: wait until the window shows that
//                          screen as a person sees it (see look_of), then dump it as NAME
//   dump  NAME             write the window's cells to RESULT under NAME
//   blinks ROW COLUMN      wait until the cell has shown its glyph and a blank, each in turn
//   state                  write how the console stands now ("state during")
//   resize COLUMNS ROWS    make the window (and the buffer's width) that size
//   close | crash          end the program as a closed console, or by a crash in it
//   end                    wait for the program to end
//   end-with TOKEN         type the key until the program ends (a key typed while it
//                          pauses before its wait is thrown away)
// RESULT gets the dumps, "state before" / "state after" lines and "exit N", or "error ...".
// Exit status 0, 1 when a step failed, 3 when the tool found no console to run in.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

HANDLE input = INVALID_HANDLE_VALUE;
HANDLE output = INVALID_HANDLE_VALUE;
std::ofstream result;

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

struct Window {
    SMALL_RECT rect{};
    std::vector<CHAR_INFO> cells;
    int rows = 0, columns = 0;
    COORD cursor{};
    CONSOLE_CURSOR_INFO cursor_info{};
};

Window read_window() {
    Window w;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ::GetConsoleScreenBufferInfo(output, &info);
    w.rect = info.srWindow;
    w.columns = info.srWindow.Right - info.srWindow.Left + 1;
    w.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    w.cells.resize(static_cast<std::size_t>(w.rows * w.columns));
    SMALL_RECT region = info.srWindow;
    ::ReadConsoleOutputW(output, w.cells.data(), COORD{static_cast<SHORT>(w.columns), static_cast<SHORT>(w.rows)},
                         COORD{0, 0}, &region);
    w.cursor = COORD{static_cast<SHORT>(info.dwCursorPosition.X - info.srWindow.Left),
                     static_cast<SHORT>(info.dwCursorPosition.Y - info.srWindow.Top)};
    ::GetConsoleCursorInfo(output, &w.cursor_info);
    return w;
}

std::wstring row_text(const Window& w, int row) {
    std::wstring text;
    for (int c = 0; c < w.columns; ++c) text += static_cast<wchar_t>(w.cells[static_cast<std::size_t>((row - 1) * w.columns + c)].Char.UnicodeChar);
    return text;
}

// A key event pressed and released.
void press(WORD virtual_key, wchar_t character, DWORD control = 0) {
    INPUT_RECORD records[2]{};
    for (int i = 0; i < 2; ++i) {
        records[i].EventType = KEY_EVENT;
        KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
        k.bKeyDown = i == 0;
        k.wRepeatCount = 1;
        k.wVirtualKeyCode = virtual_key;
        k.wVirtualScanCode = static_cast<WORD>(::MapVirtualKeyW(virtual_key, 0));
        k.uChar.UnicodeChar = character;
        k.dwControlKeyState = control;
    }
    DWORD written = 0;
    ::WriteConsoleInputW(input, records, 2, &written);
}

// One key by name, or "'c" for the character c, or "#HEX" for a character by its UTF-16 code.
bool type_token(const std::string& token) {
    struct Named { const char* name; WORD vk; wchar_t character; DWORD control; };
    static const Named kNamed[] = {
        {"Enter", VK_RETURN, L'\r', 0}, {"Esc", VK_ESCAPE, 0x1B, 0}, {"BS", VK_BACK, 8, 0},
        {"Tab", VK_TAB, L'\t', 0}, {"S-Tab", VK_TAB, L'\t', SHIFT_PRESSED},
        {"Left", VK_LEFT, 0, ENHANCED_KEY}, {"Right", VK_RIGHT, 0, ENHANCED_KEY},
        {"Up", VK_UP, 0, ENHANCED_KEY}, {"Down", VK_DOWN, 0, ENHANCED_KEY},
        {"Home", VK_HOME, 0, ENHANCED_KEY}, {"End", VK_END, 0, ENHANCED_KEY},
        {"Ins", VK_INSERT, 0, ENHANCED_KEY}, {"Del", VK_DELETE, 0, ENHANCED_KEY},
        {"C-Left", VK_LEFT, 0, ENHANCED_KEY | LEFT_CTRL_PRESSED},
        {"C-Right", VK_RIGHT, 0, ENHANCED_KEY | LEFT_CTRL_PRESSED},
        {"C-T", 'T', 0x14, LEFT_CTRL_PRESSED}, {"C-C", 'C', 0x03, LEFT_CTRL_PRESSED},
        {"Break", VK_CANCEL, 0, LEFT_CTRL_PRESSED | ENHANCED_KEY},
    };
    for (const Named& n : kNamed) {
        if (token == n.name) {
            press(n.vk, n.character, n.control);
            return true;
        }
    }
    if (token.size() >= 2 && token[0] == '\'') {
        for (const wchar_t c : wide(token.substr(1))) {
            const SHORT scan = ::VkKeyScanW(c);
            const WORD vk = scan == -1 ? 0 : static_cast<WORD>(scan & 0xFF);
            const DWORD control = (scan != -1 && (scan & 0x100)) ? SHIFT_PRESSED : 0;
            press(vk, c, control);
        }
        return true;
    }
    if (token.size() >= 2 && token[0] == '#') {
        press(0, static_cast<wchar_t>(std::stoul(token.substr(1), nullptr, 16)));
        return true;
    }
    return false;
}

std::string console_state() {
    DWORD in_mode = 0, out_mode = 0;
    ::GetConsoleMode(input, &in_mode);
    ::GetConsoleMode(output, &out_mode);
    CONSOLE_SCREEN_BUFFER_INFOEX info{};
    info.cbSize = sizeof info;
    ::GetConsoleScreenBufferInfoEx(output, &info);
    CONSOLE_CURSOR_INFO cursor{};
    ::GetConsoleCursorInfo(output, &cursor);
    char line[512];
    int n = std::snprintf(line, sizeof line, "input-mode %lx output-mode %lx cp %u output-cp %u cursor %lu %d attributes %x window %dx%d palette",
                          static_cast<unsigned long>(in_mode), static_cast<unsigned long>(out_mode), ::GetConsoleCP(),
                          ::GetConsoleOutputCP(), static_cast<unsigned long>(cursor.dwSize), cursor.bVisible ? 1 : 0,
                          info.wAttributes, info.srWindow.Right - info.srWindow.Left + 1,
                          info.srWindow.Bottom - info.srWindow.Top + 1);
    for (int i = 0; i < 16 && n > 0 && n < static_cast<int>(sizeof line) - 8; ++i)
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " %06lx", static_cast<unsigned long>(info.ColorTable[i]));
    return line;
}

// How a person sees a cell, three characters: its foreground and background in hex, and "."
// A blank shows no foreground ("-"); a full block is a blank in its color. In an expected
// look, "b" for the third marks a blinking cell, which may show either phase.
std::string look_of(wchar_t character, WORD attributes) {
    static const char kHex[] = "0123456789abcdef";
    int foreground = attributes & 0x0F, background = (attributes >> 4) & 0x0F;
    std::string look(3, '.');
    if (character == L' ' || character == 0) foreground = -1;
    if (character == 0x2588) {
        background = foreground;
        foreground = -1;
    }
    look[0] = foreground < 0 ? '-' : kHex[foreground];
    look[1] = kHex[background];
    return look;
}

void dump(const std::string& name) {
    const Window w = read_window();
    result << "dump " << name << " " << w.columns << " " << w.rows << " cursor " << w.cursor.Y + 1 << " "
           << w.cursor.X + 1 << " " << (w.cursor_info.bVisible ? 1 : 0) << " " << w.cursor_info.dwSize << "\n";
    for (int r = 1; r <= w.rows; ++r) {
        result << "text " << utf8(row_text(w, r)) << "\n";
        result << "look ";
        for (int c = 0; c < w.columns; ++c) {
            const CHAR_INFO& cell = w.cells[static_cast<std::size_t>((r - 1) * w.columns + c)];
            result << look_of(cell.Char.UnicodeChar, cell.Attributes);
        }
        result << "\n";
    }
    result.flush();
}

struct Expected {
    std::string name;
    int columns = 0, rows = 0, cursor_row = 0, cursor_column = 0;
    bool visible = false;
    std::string shape;
    std::vector<std::wstring> text;
    std::vector<std::string> look;
};

bool cell_matches(wchar_t got, WORD attributes, wchar_t wanted, const std::string& wanted_look) {
    const auto seen = [](wchar_t c) { return c == 0x2588 || c == 0 ? L' ' : c; };
    const std::string look = look_of(got, attributes);
    if (wanted_look[2] == 'b') {
        // Blinking: the glyph in its colors, or a blank in the background.
        if (seen(got) == L' ' && look[1] == wanted_look[1]) return true;
    }
    return seen(got) == seen(wanted) && look[0] == wanted_look[0] && look[1] == wanted_look[1];
}

bool matches(const Window& w, const Expected& e) {
    if (w.columns != e.columns || w.rows != e.rows) return false;
    if ((w.cursor_info.bVisible != 0) != e.visible) return false;
    if (e.visible && (w.cursor.Y + 1 != e.cursor_row || w.cursor.X + 1 != e.cursor_column)) return false;
    if (e.visible && (w.cursor_info.dwSize > 25 ? "half" : "line") != e.shape) return false;
    for (int r = 0; r < w.rows; ++r) {
        const std::wstring text = row_text(w, r + 1);
        if (text.size() != e.text[static_cast<std::size_t>(r)].size()) return false;
        for (int c = 0; c < w.columns; ++c) {
            const auto i = static_cast<std::size_t>(c);
            if (!cell_matches(text[i], w.cells[static_cast<std::size_t>(r * w.columns + c)].Attributes,
                              e.text[static_cast<std::size_t>(r)][i], e.look[static_cast<std::size_t>(r)].substr(3 * i, 3)))
                return false;
        }
    }
    return true;
}

bool wait_for_screen(const Expected& e, HANDLE process) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        if (matches(read_window(), e)) return true;
        if (::WaitForSingleObject(process, 10) == WAIT_OBJECT_0) return matches(read_window(), e);
    }
    return false;
}

bool wait_for(int row, const std::string& text, HANDLE process) {
    const std::wstring wanted = wide(text);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
        const Window w = read_window();
        if (row >= 1 && row <= w.rows && row_text(w, row).find(wanted) != std::wstring::npos) return true;
        if (::WaitForSingleObject(process, 10) == WAIT_OBJECT_0) return false;
    }
    return false;
}

void fail(const std::string& why) {
    result << "error " << why << "\n";
    const Window w = read_window();
    for (int r = 1; r <= w.rows; ++r) result << "seen " << utf8(row_text(w, r)) << "\n";
    result.flush();
}

// The console's control routine, started in the program as the system starts it there.
bool send_control(HANDLE process, DWORD event) {
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(::GetProcAddress(kernel, "CtrlRoutine")));
    if (!routine) return false;
    HANDLE thread = ::CreateRemoteThread(process, nullptr, 0, routine, reinterpret_cast<void*>(static_cast<ULONG_PTR>(event)), 0, nullptr);
    if (!thread) return false;
    ::CloseHandle(thread);
    return true;
}

// A thread of the program that runs at address 0: an access violation nobody handles.
bool crash(HANDLE process) {
    HANDLE thread = ::CreateRemoteThread(process, nullptr, 0, nullptr, nullptr, 0, nullptr);
    if (!thread) return false;
    ::CloseHandle(thread);
    return true;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) out.push_back(field);
    return out;
}

BOOL WINAPI ignore_control(DWORD) { return TRUE; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    result.open(argv[2], std::ios::binary);
    std::ifstream script(argv[1], std::ios::binary);
    input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    output = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ::SetConsoleCtrlHandler(ignore_control, TRUE);
    DWORD mode = 0;
    if (!::GetConsoleMode(input, &mode)) {
        // Started without a console of its own (wine's console window could not be made).
        result << "error no console\n";
        return 3;
    }
    result << "state before " << console_state() << "\n";

    std::wstring command = L"\"" + std::wstring(argv[3]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
        fail("cannot start the program");
        return 1;
    }
    std::string line;
    bool ok = true;
    while (ok && std::getline(script, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto f = fields(line);
        if (f.empty()) continue;
        if (f[0] == "keys") {
            std::istringstream tokens(f.size() > 1 ? f[1] : "");
            std::string token;
            while (tokens >> token) {
                if (!type_token(token)) {
                    fail("unknown key " + token);
                    ok = false;
                }
            }
        } else if (f[0] == "wait" && f.size() == 3) {
            if (!wait_for(std::stoi(f[1]), f[2], child.hProcess)) {
                fail("row " + f[1] + " never showed \"" + f[2] + "\"");
                ok = false;
            }
        } else if (f[0] == "expect" && f.size() == 8) {
            Expected e;
            e.name = f[1];
            e.columns = std::stoi(f[2]);
            e.rows = std::stoi(f[3]);
            e.cursor_row = std::stoi(f[4]);
            e.cursor_column = std::stoi(f[5]);
            e.visible = f[6] == "1";
            e.shape = f[7];
            for (int r = 0; r < e.rows && std::getline(script, line); ++r) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                e.text.push_back(wide(line.substr(std::min<std::size_t>(5, line.size()))));
                std::getline(script, line);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                e.look.push_back(line.substr(std::min<std::size_t>(5, line.size())));
            }
            const bool same = wait_for_screen(e, child.hProcess);
            result << "matched " << e.name << " " << (same ? 1 : 0) << "\n";
            dump(e.name);
        } else if (f[0] == "state") {
            result << "state during " << console_state() << "\n";
        } else if (f[0] == "blinks" && f.size() == 3) {
            const int row = std::stoi(f[1]), column = std::stoi(f[2]);
            bool glyph = false, blank = false;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (!(glyph && blank) && std::chrono::steady_clock::now() < until) {
                const Window w = read_window();
                const wchar_t c = w.cells[static_cast<std::size_t>((row - 1) * w.columns + column - 1)].Char.UnicodeChar;
                (c == L' ' ? blank : glyph) = true;
                ::Sleep(10);
            }
            result << "blinked " << (glyph && blank ? 1 : 0) << "\n";
            dump(f[1]);
        } else if (f[0] == "resize" && f.size() == 3) {
            const SHORT columns = static_cast<SHORT>(std::stoi(f[1])), rows = static_cast<SHORT>(std::stoi(f[2]));
            CONSOLE_SCREEN_BUFFER_INFO info{};
            ::GetConsoleScreenBufferInfo(output, &info);
            // The buffer keeps its height (its scrollback) and takes the window's width.
            const SMALL_RECT window{0, info.srWindow.Top, static_cast<SHORT>(columns - 1), static_cast<SHORT>(info.srWindow.Top + rows - 1)};
            ::SetConsoleWindowInfo(output, TRUE, &window);
            ::SetConsoleScreenBufferSize(output, COORD{columns, info.dwSize.Y});
            ::SetConsoleWindowInfo(output, TRUE, &window);
        } else if (f[0] == "close") {
            if (!send_control(child.hProcess, CTRL_CLOSE_EVENT)) {
                fail("cannot send the close");
                ok = false;
            }
        } else if (f[0] == "crash") {
            if (!crash(child.hProcess)) {
                fail("cannot crash the program");
                ok = false;
            }
        } else if (f[0] == "end-with" && f.size() == 2) {
            bool ended = false;
            for (int i = 0; i < 50 && !ended; ++i) {
                type_token(f[1]);
                ended = ::WaitForSingleObject(child.hProcess, 200) == WAIT_OBJECT_0;
            }
            if (!ended) {
                fail("the program did not end");
                ok = false;
            }
        } else if (f[0] == "end") {
            if (::WaitForSingleObject(child.hProcess, 15000) != WAIT_OBJECT_0) {
                fail("the program did not end");
                ok = false;
            }
        } else {
            fail("unknown step " + f[0]);
            ok = false;
        }
    }
    if (!ok) {
        ::TerminateProcess(child.hProcess, 99);
        ::WaitForSingleObject(child.hProcess, 5000);
    }
    DWORD code = 0;
    ::GetExitCodeProcess(child.hProcess, &code);
    result << "state after " << console_state() << "\n";
    result << "exit " << std::hex << code << "\n";
    result.flush();
    return ok ? 0 : 1;
}
