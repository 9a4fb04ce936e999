// Where the keys come from: the terminal's keyboard (raw bytes decoded into keystrokes, with
// the Esc wait) or a redirected standard input (one byte is one key). Both wait on standard
// input and the wake pipe, and say when a signal needs the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <unistd.h>

#include "console/keyboard.h"
#include "terminal/key_reader.h"
#include "terminal/signals.h"
#include "terminal/tty_io.h"

namespace terminal {

// What a read came to. The key itself goes to the caller's Key: written once where it is
// decided, it is not taken apart and put together again at every layer on its way.
enum class InputStatus : std::uint8_t {
    Got,      // the key was written
    Nothing,  // none waiting (only when not asked to wait)
    Ended,    // the input is gone, or the interrupt key ended the run while keys are dropped
    Signal,   // a signal came; the caller acts on it and asks again
};

class InputEnd {
public:
    virtual ~InputEnd() = default;
    // The next key, into `key`; with `wait` false only one that is already there.
    virtual InputStatus read(bool wait, console::Key& key) = 0;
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
    InputStatus read(bool wait, console::Key& key) override {
        if (reader_.idle() && !signals::pending()) [[likely]] return wait ? wait_idle(key) : look_idle(key);
        return read_within(wait, nullptr, key);
    }
    // As read(true), but Nothing once `until` has come with no key.
    InputStatus read_until(KeyReader::TimePoint until, console::Key& key);
    // Bytes typed before the keys were read here (while the terminal was asked what it is),
    // as if they had just come.
    void feed_typed(std::string_view bytes);
    void discard_typeahead() override;
    // While hidden, every key is read and dropped, except the interrupt key, which ends the run.
    void set_screen_hidden(bool hidden) override { screen_hidden_ = hidden; }

private:
    InputStatus read_within(bool wait, const KeyReader::TimePoint* until, console::Key& key);
    // The same with nothing held and no signal come, for nearly every key: a look that does
    // not wait, a wait without a limit, and what they do with input that is there.
    InputStatus look_idle(console::Key& key) {
        const Wake woke = wait_for_input(STDIN_FILENO, 0);
        if (woke == Wake::Timeout) [[likely]] {
            quiet_since_ = KeyReader::Clock::now();
            return InputStatus::Nothing;
        }
        if (woke == Wake::Signal) return InputStatus::Signal;
        return found_idle(key);
    }
    InputStatus found_idle(console::Key& key);
    InputStatus wait_idle(console::Key& key);
    InputStatus take_idle(bool wait, KeyReader::TimePoint before, KeyReader::TimePoint after, console::Key& key);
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

    InputStatus read(bool wait, console::Key& key) override {
        if (position_ < size_) {
            key = console::Key::character(static_cast<std::uint8_t>(buffer_[position_++]));
            return InputStatus::Got;
        }
        return read_more(wait, key);
    }
    void discard_typeahead() override {}  // a file's bytes are not typed ahead
    void set_screen_hidden(bool) override {}  // they are not typed by someone looking at it

private:
    InputStatus read_more(bool wait, console::Key& key);
    // False at the end of the input; `signal` when a signal needs the caller first.
    bool fill(bool wait, bool& signal);
    char buffer_[kReadSize];
    std::size_t size_ = 0;
    std::size_t position_ = 0;
    bool ended_ = false;
};

}  // namespace terminal
