// Asking the terminal what it is, and reading its answers out of the input. No I/O here: the
// queries are bytes to write, and the reader is fed what arrives and the time it arrived.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/pc_palette.h"

namespace terminal {

// Which queries to send. Every terminal gets Primary Device Attributes, last, as the sentinel.
struct ProbePlan {
    bool ask = true;       // false: send nothing, wait for nothing
    bool extended = true;  // the DCS, DECRQM and XTVERSION queries, not only device attributes
    bool palette = false;  // OSC 4 for the 16 palette entries
};

// The 24-bit color set before DECRQSS asks for the graphic rendition. It lies on none of the
// 256-color cube's or gray ramp's entries, so a terminal that rounds it to one of those
// shows it in its answer.
inline constexpr Rgb kProbeColor{1, 2, 3};

// The bytes of the queries, for one write.
std::string probe_queries(const ProbePlan& plan);

// What the terminal answered. What it did not answer (or answered only in a malformed way)
// stays empty.
struct ProbeAnswers {
    // Primary Device Attributes: the answer every terminal gives, the end of the wait.
    bool device_attributes = false;
    std::vector<int> device_attributes_parameters;  // of CSI ? ... c
    // DA1 in CTerm's form, CSI = 67;84;101;114;109;... c ("CTerm" in ASCII): a BBS terminal.
    bool cterm = false;
    // Secondary Device Attributes, CSI > Pp ; Pv ; Pc c: the terminal's kind and version.
    std::optional<int> secondary_kind;
    std::optional<int> secondary_version;
    // XTGETTCAP of RGB or Tc: true when the terminal claims either, false when it knows
    // neither.
    std::optional<bool> claims_direct_color;
    // DECRQSS of SGR after a 24-bit color: true when the color came back as it was given,
    // false when it came back rounded or not at all.
    std::optional<bool> keeps_direct_color;
    // The same answer showed a 256-color entry in place of the 24-bit color.
    bool rounds_to_256 = false;
    // XTVERSION: the terminal's name and version, printable ASCII.
    std::optional<std::string> version;
    // DECRQM of mode 2026 (synchronized output): the DECRPM state, 0 (unknown mode) to 4.
    std::optional<int> synchronized_output;
    // DECRQSS of DECSCUSR: the cursor style in use, 0 to 6.
    std::optional<int> cursor_style;
    // OSC 4: the palette's first 16 entries.
    std::array<std::optional<Rgb>, 16> palette{};
    // The columns the cursor advanced over a UTF-8 test glyph (from a cursor position report):
    // 1 on a terminal of UTF-8, more where it shows each byte.
    std::optional<int> test_glyph_columns;

    friend bool operator==(const ProbeAnswers&, const ProbeAnswers&) = default;
};

// Reads the answers to the queries out of the terminal's input, during the wait that follows
// them. Keys typed meanwhile come out unchanged and in order for the key decoder; a reply is
// recognised only by its exact form, wherever reads cut it; anything that starts like a reply
// and then breaks its form is dropped whole, so that none of it is ever taken for keys.
class ReplyReader {
public:
    using Clock = std::chrono::steady_clock;

    // The wait started at `start` and lasts until DA1's answer or `start + limit`.
    ReplyReader(Clock::time_point start, Clock::duration limit);

    void feed(std::string_view bytes, Clock::time_point now);

    // The wait is over: DA1 answered, or the time is up.
    bool done(Clock::time_point now) const;
    // Until when to wait for more bytes (the poll timeout).
    Clock::time_point deadline() const { return deadline_; }

    // The bytes that are not replies, in the order they came. During the wait, bytes that may
    // still turn out to begin a reply are held; once the wait is over they are given too.
    std::string take_keys(Clock::time_point now);

    // True while the rest of a reply that was under way when the wait ended is still to come:
    // keep feeding the input through here until then, so that the tail of a late reply is not
    // typed as keys. Give up on it (and pass everything on) after `limit` without a byte.
    bool in_reply(Clock::time_point now) const;

    const ProbeAnswers& answers() const { return answers_; }
    // How many bytes are held undecided; it stays small whatever arrives.
    std::size_t held() const { return pending_.size(); }

    // At most this many bytes of one reply are looked at; a longer one is dropped as it comes.
    static constexpr std::size_t kMaxReply = 512;

private:
    void scan();
    std::size_t skip(std::string_view bytes);
    void take_reply(std::string_view reply);

    Clock::time_point deadline_;
    Clock::duration limit_;
    Clock::time_point last_byte_;
    bool wait_over_ = false;  // the end of the wait has been seen by `take_keys`
    std::string pending_;     // bytes not yet decided
    std::string keys_;        // bytes decided to be keys, not yet taken
    // An overlong or broken reply being dropped up to its end: its kind of terminator.
    enum class Skipping : std::uint8_t { Nothing, String, OscString, Sequence };
    Skipping skipping_ = Skipping::Nothing;
    ProbeAnswers answers_;
};

}  // namespace terminal
