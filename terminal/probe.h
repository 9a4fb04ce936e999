// Asking the terminal what it is, and reading its answers out of the input. No I/O here: the
// queries are bytes to write, and the reader is fed what arrives and the time it was read.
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
    // A test glyph and a cursor position report: how many columns the terminal gives one
    // UTF-8 character tells a UTF-8 terminal from one of single bytes.
    bool glyph_width = false;
};

// The 24-bit color set before DECRQSS asks for the graphic rendition. It lies on none of the
// 256-color cube's or gray ramp's entries, so a terminal that rounds it to one of those
// shows it in its answer.
inline constexpr Rgb kProbeColor{1, 2, 3};

// The bytes of the queries, for one write. Whatever a terminal that does not know a query
// prints of it lands on the cursor's line, which the same bytes erase at their end.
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

// Reads the answers out of the terminal's input, for the whole run: a reply is taken whole
// whenever it comes, however reads and pauses cut it, in 7-bit or 8-bit form; every other byte
// comes out unchanged, in order and with the time it was read, for the keys. Bytes that may
// still turn out to begin a reply are held while answers are owed; a reply that breaks its
// form is dropped up to the byte that breaks it, which is read again as what it is.
// What a reply is, as its introducer tells; known only where replies are read.
enum class ReplyShape : std::uint8_t;

class ReplyReader {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // Bytes that are no reply, read at `at`. `quiet`, when set, is a time after them (and
    // before whatever was read next) at which the input was found empty. A piece may be only
    // that: no bytes, a quiet time seen after bytes that were dropped.
    struct Piece {
        std::string bytes;
        TimePoint at{};
        std::optional<TimePoint> quiet;
    };

    // The answers owed stop being waited for this long after the queries, or after the last
    // reply byte if that is later: a slow link answers late, a terminal that answers nothing
    // never does.
    static constexpr std::chrono::milliseconds kAnswersOwedFor{5000};
    // While answers are owed, bytes that may begin a reply wait this long for the byte that
    // tells: a reply's first part may come well before its rest, and at 300 baud a byte
    // comes every 30 ms.
    static constexpr std::chrono::milliseconds kPrefixHold{250};
    // A reply under way that is silent this long is given up.
    static constexpr std::chrono::milliseconds kReplySilence{1000};
    // At most this many bytes of one reply are looked at; the rest of a longer one is
    // dropped as it comes.
    static constexpr std::size_t kMaxReply = 512;

    // `utf8`: the keys come as UTF-8, so that bytes 0x80-0xBF inside a character are no
    // 8-bit controls.
    explicit ReplyReader(bool utf8 = true) : utf8_(utf8) {}
    void set_utf8(bool utf8) { utf8_ = utf8; }

    // The queries of `plan` went out at `asked`: their answers are owed until DA1's answer
    // comes (it is the last), or kAnswersOwedFor.
    void expect(const ProbePlan& plan, TimePoint asked);
    // Bytes read at `at`.
    void feed(std::string_view bytes, TimePoint at);
    // The input was found empty at `at`: what was held for want of the next byte may be
    // decided. The time comes out with the pieces only when bytes were held: with none, every
    // byte before it has been handed on already, and what it means for them is the caller's.
    void quiet(TimePoint at);
    // The bytes that are no replies, in order, since the last call; good until the next call.
    // The two lists trade places, so that reading a key allocates nothing.
    const std::vector<Piece>& take_keys();
    // Bytes read and thrown away, replies still taken from them (the end's last look).
    void absorb(std::string_view bytes, TimePoint at);

    // Answers are still owed at `now`.
    bool owed(TimePoint now) const { return owed_ && now < owed_until_; }
    // The last owed answer (DA1's) has come, once: true once after it, then false.
    bool take_completed();
    // Bytes are held; they are decided by the next byte or at wake_at().
    bool holding() const { return !pending_.empty() || skipping_; }
    std::optional<TimePoint> wake_at() const;
    const ProbeAnswers& answers() const { return answers_; }
    // How many bytes are held undecided; it stays small whatever arrives.
    std::size_t held() const { return pending_.size(); }

private:
    struct Stamp {
        TimePoint at;
        std::optional<TimePoint> quiet;
    };
    void expire(TimePoint now);
    // A reply is coming: the answers after it are owed a while longer.
    void keep_owed();
    // Decides what can be decided of pending_; with `give_up`, also what waits in vain.
    void scan(bool give_up);
    // How many bytes at `at` are decided (0: they wait for more).
    std::size_t decide(std::size_t at, bool give_up);
    std::size_t skip(std::size_t at, bool give_up);
    // The byte may begin a reply; keeps count of UTF-8 characters on the way.
    bool may_introduce(unsigned char c);
    // Byte `index` is no reply; `count` bytes from `from` are dropped.
    void pass(std::size_t index);
    void drop(std::size_t from, std::size_t count);
    void take_reply(std::string_view reply, ReplyShape shape);

    bool utf8_;
    bool owed_ = false;
    bool cursor_report_owed_ = false;
    bool completed_ = false;
    TimePoint owed_until_{};
    TimePoint last_read_{};
    bool prefix_held_ = false;    // what is held may begin a reply; else it is one under way
    std::string pending_;         // bytes not yet decided
    std::vector<Stamp> stamps_;   // one for each byte of pending_
    std::vector<Piece> keys_;     // decided to be no replies, not yet taken
    std::vector<Piece> taken_;    // what take_keys gave last
    std::size_t continuations_ = 0;  // UTF-8 continuation bytes still to come after a lead byte
    bool skipping_ = false;       // the rest of an overlong reply is dropped as it comes
    ReplyShape skipping_shape_{};
    ProbeAnswers answers_;
};

}  // namespace terminal
