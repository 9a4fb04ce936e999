// Helpers shared by the fuzz targets: reading the fuzzer's bytes as choices, turning them into
// scripts of keystrokes, checking the console's screen, and stopping loudly when a property fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace fuzzing {

// A broken property is a finding: say which, and crash so that the fuzzer keeps the input.
[[noreturn]] inline void broken(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "property broken: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

inline void require(bool holds, const char* what, const std::string& detail = {}) {
    if (!holds) broken(what, detail);
}

// The fuzzer's bytes read from the front; past the end every read gives 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    bool flag() { return (byte() & 1) != 0; }
    std::string_view bytes(std::size_t count) {
        const std::size_t n = count < size_ - pos_ ? count : size_ - pos_;
        const std::string_view taken(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return taken;
    }
    std::string_view rest() { return bytes(size_ - pos_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// The console's geometry from the low two bits of a byte.
inline console::Geometry geometry_choice(std::uint8_t choice) {
    static constexpr console::Geometry kGeometries[] = {{console::Row{25}, console::Column{80}},
                                                        {console::Row{25}, console::Column{40}},
                                                        {console::Row{43}, console::Column{80}},
                                                        {console::Row{50}, console::Column{80}}};
    return kGeometries[choice & 3];
}

// Keystrokes in batches, read from the fuzzer's bytes. A batch is typed at once (typed ahead);
// the next one only when the program waits. From a terminal every kind of key can come; from a
// byte stream only characters, one per byte.
//
// Each record starts with a byte whose low three bits say what follows:
//   0-3  a character, its code in the next byte
//   4    a character with modifiers: code, then Shift/Ctrl/Alt in the low bits of a byte
//   5    a key without a character: its name, then the modifiers
//   6    the end of a batch
//   7    a run of text: its length (up to 31), then the characters
inline std::vector<std::vector<console::Key>> key_batches(Input& in, bool from_terminal) {
    using console::Key;
    using console::KeyName;
    std::vector<std::vector<Key>> batches(1);
    auto modifiers = [](Key key, std::uint8_t bits) {
        key.shift = (bits & 1) != 0;
        key.ctrl = (bits & 2) != 0;
        key.alt = (bits & 4) != 0;
        return key;
    };
    while (!in.empty()) {
        const std::uint8_t record = in.byte();
        switch (record & 7) {
            case 4:
                if (from_terminal) {
                    const std::uint8_t code = in.byte();
                    batches.back().push_back(modifiers(Key::character(code), in.byte()));
                } else {
                    batches.back().push_back(Key::character(in.byte()));
                }
                break;
            case 5:
                if (from_terminal) {
                    constexpr int kNamedKeys = static_cast<int>(KeyName::PrintScreen);
                    const auto name = static_cast<KeyName>(1 + in.byte() % kNamedKeys);
                    batches.back().push_back(modifiers(Key::named(name), in.byte()));
                } else {
                    batches.back().push_back(Key::character(in.byte()));
                }
                break;
            case 6:
                batches.emplace_back();
                break;
            case 7:
                for (char c : in.bytes(in.byte() % 32)) batches.back().push_back(Key::character(static_cast<std::uint8_t>(c)));
                break;
            default:
                batches.back().push_back(Key::character(in.byte()));
                break;
        }
    }
    return batches;
}

// The console's screen keeps to its own rules whatever was done to it.
inline void check_screen(const console::ScreenState& s, console::Geometry geometry) {
    require(s.columns() == geometry.columns && s.rows() == geometry.rows, "the screen keeps its geometry");
    require(s.cells().size() == static_cast<std::size_t>(s.columns().value()) * static_cast<std::size_t>(s.rows().value()),
            "the cells fill the screen");
    require(s.window_bottom() == s.rows() - 1, "the print window ends above the last row");
    const int cursor_row = s.cursor().row.value(), cursor_column = s.cursor().column.value();
    require(cursor_row >= 1 && cursor_row <= s.rows().value(), "the cursor row is on the screen",
            std::to_string(cursor_row));
    require(cursor_column >= 1 && cursor_column <= s.columns().value() + 1, "the cursor column is on the screen or just past it",
            std::to_string(cursor_column));
    require(s.foreground() <= 31 && s.background() <= 15, "the colors are in range");
    const int attribute = (s.background() % 8) * 16 + (s.foreground() % 16) + (s.foreground() >= 16 ? 128 : 0);
    require(s.attribute() == attribute, "the attribute follows the colors");
    require(s.stream_column().value() >= 1, "the stream column counts from 1");
}

}  // namespace fuzzing
