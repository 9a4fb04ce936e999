// Turns the bytes a terminal sends into keystrokes. A push parser with no I/O: feed it bytes,
// ask for keys, and tell it when the time for the rest of a sequence is up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/keyboard.h"

namespace terminal {

// The keystrokes this floor produces, as the console below it defines them.
using console::Key;
using console::KeyName;

struct DecoderOptions {
    // The byte the terminal's erase setting names: it is Backspace (code 8); the other of
    // 8 and 127 is Ctrl+Backspace (code 127).
    std::uint8_t erase_byte = 127;
    // UTF-8 input mapped back to code page 437; when false, bytes 128-255 are read through
    // `high_bytes`.
    bool utf8 = true;
    // Without UTF-8: the code of each byte 128-255 (the byte less 128 is the index), 0 for a
    // byte that stands for nothing of the code page and is dropped. By default each byte is
    // its own code, as a terminal of the code page sends it.
    std::array<std::uint8_t, 128> high_bytes = [] {
        std::array<std::uint8_t, 128> codes{};
        for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<std::uint8_t>(128 + i);
        return codes;
    }();
};

// The bytes of the UTF-8 character that `lead` begins, 2 to 4; 0 for a byte that begins none
// (ASCII, a continuation byte, or a lead of an overlong form or past U+10FFFF).
constexpr std::size_t utf8_length(std::uint8_t lead) {
    if (lead < 0xC2 || lead > 0xF4) return 0;
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

enum class DecodeStatus : std::uint8_t {
    Key,       // `key` is the next keystroke
    NeedMore,  // the bytes so far begin a sequence; feed more, or ask again with time up
    Empty,     // nothing left
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::Empty;
    Key key{};
};

class KeyDecoder {
public:
    // The longest unfinished sequence held while its end may still come: a control string
    // (a terminal's answer to a query). Anything longer is thrown away as it arrives, so the
    // bytes held never pass this plus what was fed since the last key was taken.
    static constexpr std::size_t kLongestHeld = 4096;

    explicit KeyDecoder(DecoderOptions options = {});

    // Backspace is whichever of 8 and 127 the terminal's erase setting names; the other one is
    // what terminals send for Ctrl+Backspace.
    static std::uint8_t code_of_plain_byte(std::uint8_t byte, const DecoderOptions& options) {
        if (byte == options.erase_byte) return 8;
        if (byte == 8 && options.erase_byte == 0x7F) return 127;
        return byte;
    }

    // Later bytes are read with these (a terminal found to send its code page's bytes).
    void set_options(DecoderOptions options) { options_ = options; }
    void feed(std::string_view bytes);
    // The next keystroke. Unknown or malformed sequences are dropped whole on the way.
    // With `time_is_up`, an unfinished sequence is decided as it stands: a lone Esc is the Esc
    // key, Esc and a character is Alt with that character.
    DecodeResult next(bool time_is_up);
    // Bytes are held that may be the start of a sequence.
    bool has_pending() const { return !pending_.empty() || skipping_ != Skipping::Nothing; }
    void clear() {
        pending_.clear();
        start_ = 0;
        skipping_ = Skipping::Nothing;
    }
    // How many bytes are held; it stays small whatever arrives.
    std::size_t pending_size() const { return pending_.size() - start_; }

private:
    // A sequence that outgrew the buffer is thrown away as it arrives, up to its end, so that
    // neither memory nor its tail can leak into the keys.
    enum class Skipping : std::uint8_t { Nothing, String, Csi };

    void consume(std::size_t count);

    DecoderOptions options_;
    std::string pending_;
    // Bytes of `pending_` already decoded; once all of them are, `pending_` is emptied.
    std::size_t start_ = 0;
    Skipping skipping_ = Skipping::Nothing;
};

}  // namespace terminal
