// Where the keys come from: the terminal's keyboard (raw bytes decoded into keystrokes, with
// the Esc wait) or a redirected standard input (one byte is one key). Both wait on standard
// input and the wake pipe, and say when a signal needs the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <unistd.h>

#include "console/keyboard.h"
#include "terminal/key_reader.h"
#include "terminal/posix/signals.h"
#include "terminal/posix/tty_io.h"

namespace terminal {

// What a read came to. The key itself goes to the caller's Key.
enum class InputStatus : std::uint8_t {
    Got,       // the key was written
    Nothing,   // none waiting (only when not asked to wait)
    Ended,     // the input is gone, or the interrupt key ended the run while keys are dropped
    Signal,    // a signal came; the caller acts on it and asks again
    Answered,  // the terminal's answers came in late, all of them: the caller may follow them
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

// Keys typed at the terminal, and the terminal's answers, which come the same way: the waiting
// for bytes here, the deciding in the key reader.
class KeyboardInput final : public InputEnd {
public:
    using TimePoint = KeyReader::TimePoint;
    // Bytes are read in pieces of this size, and fed to the key reader only when it has no
    // key left to give: together with the decoder's own bound this bounds what is held.
    static constexpr std::size_t kReadSize = 512;

    KeyboardInput(DecoderOptions options, std::chrono::milliseconds escape_delay, int fd = STDIN_FILENO);
    InputStatus read(bool wait, console::Key& key) override { return take_key(wait, std::nullopt, key); }
    // As read(true), but Nothing once `until` has come with no key.
    InputStatus read_until(TimePoint until, console::Key& key) { return take_key(true, until, key); }
    // The wait for the answers to the queries just sent (told to replies()): reads until they
    // have come, `until` has, or an end signal; keys typed meanwhile are kept for `read`.
    // Other signals are left for the caller's next read.
    void wait_for_answers(TimePoint until);
    // Later bytes are read as `options` say.
    void set_options(DecoderOptions options) { reader_.set_options(options); }
    ReplyReader& replies() { return reader_.replies(); }
    void discard_typeahead() override;
    // While hidden, every key is read and dropped, except the interrupt key, which ends the run.
    void set_screen_hidden(bool hidden) override { screen_hidden_ = hidden; }

private:
    enum class Found : std::uint8_t { Bytes, Empty, Again, Ended };
    // Reads one piece of what is waiting, without waiting for it.
    Found read_waiting();
    // A look at the input for a reader that gave `answer`, no key: what is waiting is read
    // (the answer then no longer stands), or with nothing there the bytes held that wait on
    // the time are decided by it, and `answer` is the reader's new one.
    Found look(KeyReader::Answer& answer);
    // With no key decided by `answer`: the wait for more input, until the held bytes' time,
    // `until`, or for ever. A status for the caller to return (Nothing: the time is up, or
    // there is no wait), or none where more may be read now.
    std::optional<InputStatus> wait_for_more(const KeyReader::Answer& answer, bool wait, std::optional<TimePoint> until);
    InputStatus take_key(bool wait, std::optional<TimePoint> until, console::Key& key);
    // A decided key as the caller gets it: Got, Ended for the interrupt key while the screen
    // is hidden, Nothing for a key dropped.
    InputStatus deliver(const console::Key& decided, console::Key& key) const;

    KeyReader reader_;
    int fd_;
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
