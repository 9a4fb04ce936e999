// Where the keys come from: the terminal's keyboard (raw bytes decoded into keystrokes, with
// the Esc wait) or a redirected standard input (one byte is one key). Both wait on standard
// input and the wake pipe, and say when a signal needs the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "console/keyboard.h"
#include "terminal/key_reader.h"

namespace terminal {

struct InputRead {
    enum class Status : std::uint8_t {
        Got,      // `key`
        Nothing,  // none waiting (only when not asked to wait)
        Ended,    // the input is gone, or the interrupt key ended the run while keys are dropped
        Signal,   // a signal came; the caller acts on it and asks again
    };
    Status status = Status::Nothing;
    console::Key key{};
};

class InputEnd {
public:
    virtual ~InputEnd() = default;
    // The next key; with `wait` false only one that is already there.
    virtual InputRead read(bool wait) = 0;
    // Throws away every key typed and not yet read.
    virtual void discard_typeahead() = 0;
    // The screen cannot be seen (the terminal is too small for it): keys typed now are not
    // meant for it.
    virtual void set_screen_hidden(bool hidden) = 0;
};

// Keys typed at the terminal.
class KeyboardInput final : public InputEnd {
public:
    // Bytes are read in pieces of this size, and fed to the key reader only when it has no
    // key left to give: together with the decoder's own bound this bounds what is held.
    static constexpr std::size_t kReadSize = 512;

    KeyboardInput(DecoderOptions options, std::chrono::milliseconds escape_delay);
    InputRead read(bool wait) override;
    // As read(true), but Nothing once `until` has come with no key.
    InputRead read_until(KeyReader::TimePoint until);
    // Bytes typed before the keys were read here (while the terminal was asked what it is),
    // as if they had just come.
    void feed_typed(std::string_view bytes);
    void discard_typeahead() override;
    // While hidden, every key is read and dropped, except the interrupt key, which ends the run.
    void set_screen_hidden(bool hidden) override { screen_hidden_ = hidden; }

private:
    InputRead read_within(bool wait, const KeyReader::TimePoint* until);
    // What the caller gets of a key: nothing when it is dropped.
    std::optional<InputRead> hand_out(const console::Key& key) const;
    KeyReader reader_;
    // The last time standard input was seen empty: bytes found waiting later came no sooner.
    KeyReader::TimePoint quiet_since_;
    bool screen_hidden_ = false;
};

// Bytes of a file or pipe, read in pieces. A key file is taken one key at a time, millions of
// them: a byte already read is handed out inline, without a call of its own.
class StreamInput final : public InputEnd {
public:
    static constexpr std::size_t kReadSize = 4096;

    InputRead read(bool wait) override {
        if (position_ < size_) return InputRead{InputRead::Status::Got, console::Key::character(static_cast<std::uint8_t>(buffer_[position_++]))};
        return read_more(wait);
    }
    void discard_typeahead() override {}  // a file's bytes are not typed ahead
    void set_screen_hidden(bool) override {}  // they are not typed by someone looking at it

private:
    InputRead read_more(bool wait);
    // False at the end of the input; `signal` when a signal needs the caller first.
    bool fill(bool wait, bool& signal);
    char buffer_[kReadSize];
    std::size_t size_ = 0;
    std::size_t position_ = 0;
    bool ended_ = false;
};

}  // namespace terminal
