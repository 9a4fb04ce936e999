// The one device that lives in memory, for the tests and the fuzz targets: they drive it with
// scripted keystrokes and read back what the display was shown, the beeps and what went to
// standard output. No test framework in here, so that the fuzz targets can build on it.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/device.h"

namespace testing_support {

class MemoryDevice : public console::Device {
public:
    struct Options {
        bool input_is_terminal = true;
        bool output_is_terminal = true;
        console::Geometry geometry{};
        // Keep every frame presented; off, only the count is kept, so long scripts cost no memory.
        bool keep_frames = true;
    };
    MemoryDevice() : MemoryDevice(Options{}) {}
    explicit MemoryDevice(Options options) : options_(options) {}

    // Keystrokes are delivered in batches. The keys of one batch are all waiting at once
    // (typed ahead); the next batch is only typed once the program waits for a key.
    // In stream mode each byte is a Key::character.
    void type(std::string_view characters);            // a new batch of characters
    void type(std::initializer_list<console::Key> keys);  // a new batch of keys
    void type(const std::vector<console::Key>& keys);  // a new batch of keys
    void type_ahead(std::string_view characters);      // added to the newest batch
    // After the last batch the input ends (end of file, or the terminal hung up).

    bool input_is_terminal() const override { return options_.input_is_terminal; }
    bool output_is_terminal() const override { return options_.output_is_terminal; }
    console::Geometry geometry() const override { return options_.geometry; }
    void start() override { started = true; }
    void present(const console::ScreenState& screen) override;
    void beep() override { ++beeps; ++pending_beeps_; }
    console::KeyRead read(bool wait) override;
    void discard_typeahead() override;
    void write_output(std::string_view bytes) override { output.append(bytes); }
    void pause_briefly() override { ++pauses; }
    void finish(const console::ScreenState& screen, bool screen_used) override;

    // What happened.
    bool started = false;
    bool finished = false;
    bool finished_with_screen = false;
    std::vector<console::ScreenState> frames;  // the screen at every present
    std::vector<int> frame_beeps;              // beeps heard with each frame
    std::size_t presents = 0;                  // how many frames were presented
    int beeps = 0;
    int pauses = 0;
    int discards = 0;
    int waits = 0;                 // reads that had to wait for a new batch
    std::size_t discarded_keys = 0;
    std::string output;            // standard output
    console::ScreenState final_screen;
    // Keys still queued.
    std::size_t keys_left() const;
    // Beeps sounded since the last present, to be heard with the next.
    int pending_beeps() const { return pending_beeps_; }

private:
    Options options_;
    std::deque<std::deque<console::Key>> batches_;
    int pending_beeps_ = 0;
};

// The text of a screen row, 1-based, as the codes stand.
std::string row_text(const console::ScreenState& screen, int row);
// The text of a row with trailing blanks removed.
std::string row_trimmed(const console::ScreenState& screen, int row);

// Runs `body` and returns true when it ended the program (ProgramEnded).
template <class F>
bool ends_program(F&& body) {
    try {
        body();
    } catch (const console::ProgramEnded&) {
        return true;
    }
    return false;
}

}  // namespace testing_support
