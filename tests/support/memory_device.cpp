// The in-memory device (see memory_device.h).
#include "support/memory_device.h"

namespace testing_support {

using console::Key;
using console::KeyRead;
using console::ReadStatus;

void MemoryDevice::type(std::string_view characters) {
    batches_.emplace_back();
    type_ahead(characters);
}

void MemoryDevice::type(std::initializer_list<Key> keys) { batches_.emplace_back(keys.begin(), keys.end()); }

void MemoryDevice::type(const std::vector<Key>& keys) { batches_.emplace_back(keys.begin(), keys.end()); }

void MemoryDevice::type_ahead(std::string_view characters) {
    // back() on an empty deque is undefined, so typing ahead before anything was typed opens the
    // first batch.
    if (batches_.empty()) batches_.emplace_back();
    for (char c : characters) batches_.back().push_back(Key::character(static_cast<std::uint8_t>(c)));
}

void MemoryDevice::present(const console::ScreenState& screen) {
    ++presents;
    if (options_.keep_frames) {
        frames.push_back(screen);
        frame_beeps.push_back(pending_beeps_);
    }
    pending_beeps_ = 0;
}

KeyRead MemoryDevice::read(bool wait) {
    // Only a waiting read steps past a used-up batch. After type("a") and type("b"), read(true)
    // gives a, read(false) gives Nothing, and read(true) gives b with waits at 1. Once the last
    // batch is dropped here, a waiting read reports Ended.
    if (!batches_.empty() && batches_.front().empty() && wait) {
        batches_.pop_front();
        ++waits;
    }
    if (batches_.empty()) return KeyRead{wait ? ReadStatus::Ended : ReadStatus::Nothing, {}};
    auto& batch = batches_.front();
    if (batch.empty()) return KeyRead{ReadStatus::Nothing, {}};
    KeyRead got{ReadStatus::Got, batch.front()};
    batch.pop_front();
    return got;
}

void MemoryDevice::discard_typeahead() {
    ++discards;
    // Only the keys of the current batch count as typed ahead. The emptied batch stays in front,
    // so later batches arrive only when a read waits.
    if (!batches_.empty()) {
        discarded_keys += batches_.front().size();
        batches_.front().clear();
    }
}

void MemoryDevice::finish(const console::ScreenState& screen, bool screen_used) {
    finished = true;
    finished_with_screen = screen_used;
    final_screen = screen;
}

std::size_t MemoryDevice::keys_left() const {
    std::size_t n = 0;
    for (const auto& batch : batches_) n += batch.size();
    return n;
}

std::string row_text(const console::ScreenState& screen, int row) {
    std::string text;
    // Columns count from 1 and run to the screen's full width, so a row always has columns()
    // characters, trailing blanks included.
    for (int column = 1; column <= screen.columns().value(); ++column)
        text.push_back(static_cast<char>(screen.at(console::Row{row}, console::Column{column}).code));
    return text;
}

std::string row_trimmed(const console::ScreenState& screen, int row) {
    // A row of nothing but spaces becomes an empty string.
    std::string text = row_text(screen, row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace testing_support
