// The start-up queries and the reading of their answers.
//
// Replies and keys share one input. A reply is told from keys by its exact introducer (ESC P 1
// + r, ESC [ ?, ESC ] 4 ; and the like, or their 8-bit forms), which no key sends; everything
// else is handed on for the keys byte for byte, with the time it was read. The few bytes that
// may still become an introducer are held while answers are owed, so a reply cut by a read or
// a pause anywhere is still seen whole. A cursor position report looks like F3 with
// modifiers: it is a reply only while one is owed.
#include "terminal/probe.h"

#include <algorithm>

#include "terminal/escape_sequences.h"
#include "terminal/key_decoder.h"

namespace terminal {

// What a reply is, as its introducer tells; the control strings (DCS ... ST and OSC) first.
enum class ReplyShape : std::uint8_t {
    Capability,    // XTGETTCAP's answer
    Setting,       // DECRPSS of a valid request
    Refused,       // DECRPSS of an invalid request: nothing in it
    Version,       // XTVERSION's answer
    Palette,       // OSC 4
    Sequence,      // CSI with a private marker: DA1, DA2, DECRPM
    CursorReport,
};

namespace {

constexpr char esc = '\x1b';
constexpr char bel = '\x07';
constexpr char can = '\x18';
constexpr char sub = '\x1a';
// The 8-bit forms of CSI, DCS, OSC and ST, which a terminal set to send 8-bit controls uses.
constexpr unsigned char c1_dcs = 0x90;
constexpr unsigned char c1_csi = 0x9b;
constexpr unsigned char c1_st = 0x9c;
constexpr unsigned char c1_osc = 0x9d;

unsigned char byte_of(char c) { return static_cast<unsigned char>(c); }

// --- the queries ---------------------------------------------------------------------------

// XTGETTCAP, one capability a query: xterm stops at the first name it does not know.
constexpr std::string_view kAskRgbCapability = "\x1bP+q524742\x1b\\";  // "RGB" in hex
constexpr std::string_view kAskTcCapability = "\x1bP+q5463\x1b\\";     // "Tc" in hex
// SGR 38;2 with the probe color, then DECRQSS of SGR: the answer shows the color as the
// terminal keeps it. SGR 0 afterwards, so nothing of it stays.
constexpr std::string_view kSetProbeColor = "\x1b[38;2;1;2;3m";
constexpr std::string_view kAskGraphicRendition = "\x1bP$qm\x1b\\";
constexpr std::string_view kAskVersion = "\x1b[>0q";                    // XTVERSION
constexpr std::string_view kAskSynchronizedOutput = "\x1b[?2026$p";     // DECRQM of mode 2026
constexpr std::string_view kAskCursorStyle = "\x1bP$q q\x1b\\";         // DECRQSS of DECSCUSR
constexpr std::string_view kAskSecondaryAttributes = "\x1b[>c";         // DA2
constexpr std::string_view kAskPrimaryAttributes = "\x1b[c";            // DA1
// The test glyph, U+00E9 in UTF-8, written at the line's start, then a cursor position
// report (CPR): its column is one more than the columns the glyph took.
constexpr std::string_view kLineStart = "\r";
constexpr std::string_view kTestGlyph = "\xc3\xa9";
constexpr std::string_view kAskCursorPosition = "\x1b[6n";
// Back to the line's start and erase it (EL): what a terminal printed of a query it did not
// know goes in the same write that showed it. Not ED: PuTTY keeps an erased screen in its
// scrollback.
constexpr std::string_view kEraseQueryLine = "\r\x1b[K";

static_assert(kProbeColor == Rgb{1, 2, 3}, "kSetProbeColor spells the probe color");

// --- recognising a reply -------------------------------------------------------------------

bool is_control_string(ReplyShape shape) { return shape <= ReplyShape::Palette; }

struct Introducer {
    std::string_view bytes;
    ReplyShape shape;
};

// Every reply this program asks for, but the cursor report, begins with one of these (in the
// 7-bit spelling). No key sends one whole: Alt with P, [ or ] gives only its first two bytes.
constexpr Introducer kIntroducers[] = {
    {"\x1bP1+r", ReplyShape::Capability},  // XTGETTCAP, known
    {"\x1bP0+r", ReplyShape::Capability},  // XTGETTCAP, unknown
    {"\x1bP1$r", ReplyShape::Setting},
    {"\x1bP0$r", ReplyShape::Refused},
    {"\x1bP>|", ReplyShape::Version},
    {"\x1b]4;", ReplyShape::Palette},
    {"\x1b[?", ReplyShape::Sequence},     // DA1, DECRPM
    {"\x1b[=", ReplyShape::Sequence},     // DA1 as CTerm answers it
    {"\x1b[>", ReplyShape::Sequence},     // DA2
};

// No cursor report is longer: two numbers of five digits.
constexpr std::size_t kLongestCursorReport = 16;

enum class Verdict : std::uint8_t {
    NotReply,    // the first byte begins no reply: it is a key's
    MayBegin,    // the bytes so far may begin a reply
    Unfinished,  // a reply whose end has not come yet
    Complete,    // a reply of `length` bytes
    Broken,      // the byte at `length` cannot belong to the reply: drop what came before it
    Cancelled,   // CAN, SUB or a stray ST ending at `length` cancelled the reply: drop it with them
    Overlong,    // past kMaxReply at `length`: drop it, and its rest as it comes
};

struct Match {
    Verdict verdict = Verdict::NotReply;
    std::size_t length = 0;
    ReplyShape shape = ReplyShape::Sequence;
};

// What may be read as a reply at this moment.
struct Expecting {
    bool owed = false;           // bytes that may begin a reply are held
    bool cursor_report = false;  // CSI row ; column R is a reply, not F3
};

// The bytes with an 8-bit introducer (CSI, DCS, OSC) spelt in 7 bits; `shift` is 1 for them.
std::string seven_bit(std::string_view bytes, std::size_t& shift) {
    shift = 0;
    char second = 0;
    switch (byte_of(bytes.front())) {
    case c1_csi: second = '['; break;
    case c1_dcs: second = 'P'; break;
    case c1_osc: second = ']'; break;
    default: return std::string(bytes);
    }
    shift = 1;
    std::string seven{esc, second};
    seven += bytes.substr(1);
    return seven;
}

// How one byte fits in a reply under way.
enum class Fit : std::uint8_t {
    Belongs,
    Ends,        // the reply ends with it (and, for ESC \, the byte after it)
    EndsBefore,  // the reply ended just before it: an OSC string ended by another ESC
    Cancels,     // CAN or SUB (or ST in a control sequence): the reply is dropped with it
    Breaks,      // it cannot belong: the reply is given up before it
    Unknown,     // an ESC last of all: what follows it tells
};

Fit fit_in_sequence(unsigned char c) {
    if (c >= 0x20 && c <= 0x3f) return Fit::Belongs;  // parameters and intermediates
    if (c >= 0x40 && c <= 0x7e) return Fit::Ends;
    if (c == can || c == sub) return Fit::Cancels;
    return Fit::Breaks;
}

Fit fit_escape_in_string(ReplyShape shape, std::string_view rest, std::size_t& length) {
    if (rest.size() == 1) return Fit::Unknown;
    if (rest[1] == '\\') {
        length = 2;
        return Fit::Ends;
    }
    if (shape != ReplyShape::Palette) return Fit::Breaks;
    // rxvt-unicode ends its palette answers with a bare ESC, the next answer's ESC right
    // after it. Any other ESC ends the answer too, and begins what follows.
    return rest[1] == esc ? Fit::Ends : Fit::EndsBefore;
}

// The byte at the front of `rest` in a control string; `length` is what an end takes.
Fit fit_in_string(ReplyShape shape, std::string_view rest, std::size_t& length) {
    const unsigned char c = byte_of(rest.front());
    length = 1;
    if (c == esc) return fit_escape_in_string(shape, rest, length);
    if (c == c1_st) return Fit::Ends;
    if (c == bel) return shape == ReplyShape::Palette ? Fit::Ends : Fit::Breaks;
    if (c == can || c == sub) return Fit::Cancels;
    // Text, also beyond ASCII (a name in UTF-8); the other C0 and C1 controls break it.
    if ((c >= 0x20 && c <= 0x7e) || c >= 0xa0) return Fit::Belongs;
    return Fit::Breaks;
}

Fit fit_in(ReplyShape shape, std::string_view rest, std::size_t& length) {
    length = 1;
    if (is_control_string(shape)) return fit_in_string(shape, rest, length);
    // An ST of either form in a control sequence ends it broken; it goes with it, as no key
    // sends it. Any other ESC begins something new.
    if (byte_of(rest.front()) == c1_st) return Fit::Cancels;
    if (rest.front() != esc) return fit_in_sequence(byte_of(rest.front()));
    if (rest.size() == 1) return Fit::Unknown;
    if (rest[1] != '\\') return Fit::Breaks;
    length = 2;
    return Fit::Cancels;
}

// The rest of a reply whose introducer, `start` bytes, is known.
Match match_body(std::string_view bytes, std::size_t start, ReplyShape shape) {
    for (std::size_t i = start; i < bytes.size(); ++i) {
        if (i >= ReplyReader::kMaxReply) return {Verdict::Overlong, i, shape};
        std::size_t length = 1;
        switch (fit_in(shape, bytes.substr(i), length)) {
        case Fit::Belongs: continue;
        case Fit::Ends: return {Verdict::Complete, i + length, shape};
        case Fit::EndsBefore: return {Verdict::Complete, i, shape};
        case Fit::Cancels: return {Verdict::Cancelled, i + length, shape};
        case Fit::Breaks: return {Verdict::Broken, i, shape};
        case Fit::Unknown: return {Verdict::Unfinished, 0, shape};
        }
    }
    return {Verdict::Unfinished, 0, shape};
}

// CSI row ; column R, in the 7-bit spelling.
Match match_cursor_report(std::string_view bytes) {
    if (bytes.size() < 2 || bytes[1] != '[') return {};
    for (std::size_t i = 2; i < bytes.size() && i < kLongestCursorReport; ++i) {
        const char c = bytes[i];
        if ((c >= '0' && c <= '9') || c == ';') continue;
        if (c != 'R') return {};
        const std::string_view numbers = bytes.substr(2, i - 2);
        const std::size_t semicolon = numbers.find(';');
        const bool two = semicolon != std::string_view::npos && semicolon > 0 && semicolon + 1 < numbers.size() &&
                         numbers.find(';', semicolon + 1) == std::string_view::npos;
        return two ? Match{Verdict::Complete, i + 1, ReplyShape::CursorReport} : Match{};
    }
    return bytes.size() < kLongestCursorReport ? Match{Verdict::MayBegin, 0, ReplyShape::CursorReport} : Match{};
}

// The reply that begins at the front of `bytes`, in the 7-bit spelling.
Match match_seven_bit(std::string_view bytes, const Expecting& expecting) {
    bool may_begin = false;
    for (const Introducer& introducer : kIntroducers) {
        if (bytes.size() < introducer.bytes.size()) {
            may_begin = may_begin || introducer.bytes.starts_with(bytes);
        } else if (bytes.starts_with(introducer.bytes)) {
            return match_body(bytes, introducer.bytes.size(), introducer.shape);
        }
    }
    if (expecting.cursor_report) {
        const Match report = match_cursor_report(bytes);
        if (report.verdict != Verdict::NotReply) return report;
    }
    return may_begin ? Match{Verdict::MayBegin, 0, ReplyShape::Sequence} : Match{};
}

// The reply that begins at the front of `bytes`, whose lengths count `bytes` as they came.
Match match_reply(std::string_view bytes, const Expecting& expecting) {
    std::size_t shift = 0;
    const std::string seven = seven_bit(bytes, shift);
    Match match = match_seven_bit(seven, expecting);
    if (match.length >= shift) match.length -= shift;
    return match;
}

// A whole reply spelt in 7 bits: the 8-bit introducer and the 8-bit ST as ESC and a byte.
std::string seven_bit_reply(std::string_view reply) {
    std::size_t shift = 0;
    std::string seven = seven_bit(reply, shift);
    if (!seven.empty() && byte_of(seven.back()) == c1_st) {
        seven.pop_back();
        seven += "\x1b\\";
    }
    return seven;
}

// --- reading a reply's contents ------------------------------------------------------------

// A decimal number of at most five digits; longer is no answer any terminal gives.
std::optional<int> number(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Parameters such as "64;1;2"; an empty parameter is 0, as in any control sequence.
std::optional<std::vector<int>> parameters(std::string_view text) {
    std::vector<int> values;
    for (std::string_view part : split(text, ';')) {
        if (part.empty()) {
            values.push_back(0);
            continue;
        }
        const auto value = number(part);
        if (!value) return std::nullopt;
        values.push_back(*value);
    }
    return values;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex-coded text, as XTGETTCAP spells names.
std::optional<std::string> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        text += static_cast<char>(high * 16 + low);
    }
    return text;
}

// One channel of an X11 color as rgb:r/g/b spells it, 1 to 4 hex digits, scaled to 8 bits.
std::optional<std::uint8_t> channel(std::string_view hex) {
    if (hex.empty() || hex.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : hex) {
        const int digit = hex_digit(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    const unsigned top = (1u << (4 * hex.size())) - 1;
    return static_cast<std::uint8_t>((value * 255 + top / 2) / top);
}

// The 24-bit foreground in an SGR answer, in any of the spellings terminals use:
// 38;2;r;g;b, 38:2:r:g:b, 38:2::r:g:b and 38:2:id:r:g:b.
struct ForegroundReport {
    std::optional<Rgb> direct;
    bool indexed = false;  // 38;5;n or 38:5:n
};

ForegroundReport foreground_in(std::string_view sgr) {
    ForegroundReport report;
    const auto rgb = [](std::string_view r, std::string_view g, std::string_view b) -> std::optional<Rgb> {
        const auto red = number(r), green = number(g), blue = number(b);
        if (!red || !green || !blue || *red > 255 || *green > 255 || *blue > 255) return std::nullopt;
        return Rgb{static_cast<std::uint8_t>(*red), static_cast<std::uint8_t>(*green), static_cast<std::uint8_t>(*blue)};
    };
    const auto groups = split(sgr, ';');
    for (std::size_t k = 0; k < groups.size(); ++k) {
        if (groups[k].find(':') != std::string_view::npos) {
            const auto parts = split(groups[k], ':');
            if (parts[0] != "38" || parts.size() < 2) continue;
            if (parts[1] == "5") report.indexed = true;
            if (parts[1] == "2" && (parts.size() == 5 || parts.size() == 6)) {
                const std::size_t n = parts.size();
                report.direct = rgb(parts[n - 3], parts[n - 2], parts[n - 1]);
            }
        } else if (groups[k] == "38" && k + 1 < groups.size()) {
            if (groups[k + 1] == "5") {
                report.indexed = true;
                k += 2;
            } else if (groups[k + 1] == "2" && k + 4 < groups.size()) {
                report.direct = rgb(groups[k + 2], groups[k + 3], groups[k + 4]);
                k += 4;
            }
        }
    }
    return report;
}


// --- taking a reply's contents -------------------------------------------------------------

void take_capability(std::string_view body, ProbeAnswers& answers) {
    const bool known = body[0] == '1';
    bool ours = !known && body.size() == 3;  // an unknown name may come back without the name
    for (std::string_view entry : split(body.substr(3), ';')) {
        const auto name = from_hex(entry.substr(0, entry.find('=')));
        if (name && (*name == "RGB" || *name == "Tc")) ours = true;
    }
    if (!ours) return;
    if (known) {
        answers.claims_direct_color = true;
    } else if (!answers.claims_direct_color) {
        answers.claims_direct_color = false;
    }
}

void take_setting(std::string_view setting, ProbeAnswers& answers) {
    if (setting.ends_with(" q")) {
        const auto style = number(setting.substr(0, setting.size() - 2));
        if (style && *style <= 6) answers.cursor_style = *style;
    } else if (setting.ends_with("m")) {
        const ForegroundReport report = foreground_in(setting.substr(0, setting.size() - 1));
        answers.keeps_direct_color = report.direct == kProbeColor;
        answers.rounds_to_256 = report.indexed;
    }
}

// What DCS ... ST holds between its introducer's ESC P and the ST.
std::string_view string_body(std::string_view reply) { return reply.substr(2, reply.size() - 4); }

// OSC 4 ; n ; rgb:r/g/b, ended by ST, BEL or a bare ESC.
void take_palette_reply(std::string_view reply, ProbeAnswers& answers) {
    std::string_view body = reply.substr(4);
    if (body.ends_with("\x1b\\")) {
        body.remove_suffix(2);
    } else if (body.ends_with('\a') || body.ends_with(esc)) {
        body.remove_suffix(1);
    }
    const std::size_t semicolon = body.find(';');
    const auto entry = number(body.substr(0, semicolon));
    if (!entry || *entry > 15 || semicolon == std::string_view::npos) return;
    const std::string_view color = body.substr(semicolon + 1);
    if (!color.starts_with("rgb:")) return;
    const auto channels = split(color.substr(4), '/');
    if (channels.size() != 3) return;
    const auto red = channel(channels[0]), green = channel(channels[1]), blue = channel(channels[2]);
    if (red && green && blue) answers.palette[static_cast<std::size_t>(*entry)] = Rgb{*red, *green, *blue};
}

void take_device_attributes(char marker, const std::vector<int>& values, ProbeAnswers& answers) {
    if (marker == '?') {
        answers.device_attributes = true;
        answers.device_attributes_parameters = values;
    } else if (marker == '=') {
        constexpr int cterm[] = {67, 84, 101, 114, 109};
        answers.device_attributes = true;
        answers.cterm = values.size() >= 5 && std::equal(std::begin(cterm), std::end(cterm), values.begin());
    } else if (marker == '>' && !values.empty()) {
        answers.secondary_kind = values[0];
        if (values.size() >= 2) answers.secondary_version = values[1];
    }
}

// CSI marker parameters [intermediate] final: DA1, DA2, DECRPM.
void take_sequence_reply(std::string_view reply, ProbeAnswers& answers) {
    const char marker = reply[2];
    const char final_byte = reply.back();
    std::string_view middle = reply.substr(3, reply.size() - 4);
    const bool request_mode = marker == '?' && final_byte == 'y' && middle.ends_with('$');
    if (request_mode) middle.remove_suffix(1);
    const auto values = parameters(middle);
    if (!values) return;
    if (request_mode) {
        if (values->size() == 2 && (*values)[0] == 2026 && (*values)[1] <= 4) answers.synchronized_output = (*values)[1];
        return;
    }
    if (final_byte == 'c') take_device_attributes(marker, *values, answers);
}

// CSI row ; column R after the test glyph at the line's first column.
void take_cursor_report(std::string_view reply, ProbeAnswers& answers) {
    const auto values = parameters(reply.substr(2, reply.size() - 3));
    if (values && values->size() == 2 && (*values)[1] >= 1) answers.test_glyph_columns = (*values)[1] - 1;
}

}  // namespace

std::string probe_queries(const ProbePlan& plan) {
    std::string bytes;
    if (!plan.ask) return bytes;
    // Where only device attributes are asked, every terminal of the VT100's kind knows the
    // query and nothing can show.
    const bool may_show = plan.extended || plan.palette || plan.glyph_width;
    if (may_show) bytes += kLineStart;
    if (plan.glyph_width) {
        bytes += kTestGlyph;
        bytes += kAskCursorPosition;
    }
    if (plan.extended) {
        bytes += kAskRgbCapability;
        bytes += kAskTcCapability;
        bytes += kSetProbeColor;
        bytes += kAskGraphicRendition;
        bytes += kResetAttributes;
        bytes += kAskVersion;
        bytes += kAskSynchronizedOutput;
        bytes += kAskCursorStyle;
    }
    if (plan.palette) {
        // OSC 4 ; n ; ? ST, one entry a query: not every terminal answers a list.
        for (int entry = 0; entry < 16; ++entry) bytes += "\x1b]4;" + std::to_string(entry) + ";?\x1b\\";
    }
    if (plan.extended) bytes += kAskSecondaryAttributes;
    bytes += kAskPrimaryAttributes;
    if (may_show) bytes += kEraseQueryLine;
    return bytes;
}

void ReplyReader::expect(const ProbePlan& plan, TimePoint asked) {
    owed_ = plan.ask;
    cursor_report_owed_ = plan.ask && plan.glyph_width;
    owed_until_ = asked + kAnswersOwedFor;
}

void ReplyReader::expire(TimePoint now) {
    if (owed_ && now >= owed_until_) {
        owed_ = false;
        cursor_report_owed_ = false;
    }
}

void ReplyReader::keep_owed() {
    // A terminal that is answering, however slowly, is waited for: at 300 baud the answers
    // to every query take many seconds.
    if (owed_) owed_until_ = std::max(owed_until_, last_read_ + kReplySilence);
}

void ReplyReader::feed(std::string_view bytes, TimePoint at) {
    if (bytes.empty()) return;
    expire(at);
    last_read_ = at;
    pending_ += bytes;
    stamps_.insert(stamps_.end(), bytes.size(), Stamp{at, std::nullopt});
    scan(false);
}

void ReplyReader::quiet(TimePoint at) {
    expire(at);
    if (pending_.empty()) {
        if (skipping_ && at >= last_read_ + kReplySilence) skipping_ = false;
        return;
    }
    stamps_.back().quiet = at;
    const auto wake = wake_at();
    scan(wake && at >= *wake);
}

void ReplyReader::absorb(std::string_view bytes, TimePoint at) {
    feed(bytes, at);
    keys_.clear();
}

const std::vector<ReplyReader::Piece>& ReplyReader::take_keys() {
    taken_.swap(keys_);
    keys_.clear();
    return taken_;
}

bool ReplyReader::take_completed() {
    const bool completed = completed_;
    completed_ = false;
    return completed;
}

std::optional<ReplyReader::TimePoint> ReplyReader::wake_at() const {
    if (!holding()) return std::nullopt;
    return last_read_ + (prefix_held_ ? kPrefixHold : kReplySilence);
}

void ReplyReader::pass(std::size_t index) {
    const Stamp& stamp = stamps_[index];
    if (keys_.empty() || keys_.back().at != stamp.at || keys_.back().quiet) keys_.push_back({{}, stamp.at, {}});
    keys_.back().bytes += pending_[index];
    keys_.back().quiet = stamp.quiet;
}

void ReplyReader::drop(std::size_t from, std::size_t count) {
    // The pauses seen after dropped bytes still count for the keys before them.
    std::optional<TimePoint> quiet;
    for (std::size_t i = from; i < from + count; ++i) {
        if (stamps_[i].quiet) quiet = stamps_[i].quiet;
    }
    if (quiet) keys_.push_back({{}, *quiet, quiet});
}

bool ReplyReader::may_introduce(unsigned char c) {
    if (utf8_ && continuations_ > 0 && c >= 0x80 && c <= 0xbf) {
        --continuations_;  // inside a character: no 8-bit control
        return false;
    }
    continuations_ = 0;
    if (utf8_ && utf8_length(c) > 0) {
        continuations_ = utf8_length(c) - 1;
        return false;
    }
    return c == byte_of(esc) || c == c1_csi || c == c1_dcs || c == c1_osc;
}

std::size_t ReplyReader::skip(std::size_t at, bool give_up) {
    const std::string_view rest = std::string_view(pending_).substr(at);
    std::size_t length = 1;
    switch (fit_in(skipping_shape_, rest, length)) {
    case Fit::Belongs: drop(at, 1); return 1;
    case Fit::Ends:
    case Fit::Cancels: skipping_ = false; drop(at, length); return length;
    case Fit::EndsBefore:
    case Fit::Breaks: skipping_ = false; return 0;
    case Fit::Unknown: break;
    }
    if (!give_up) return 0;
    skipping_ = false;
    drop(at, rest.size());
    return rest.size();
}

std::size_t ReplyReader::decide(std::size_t at, bool give_up) {
    const Expecting expecting{owed_ && !give_up, cursor_report_owed_};
    const std::string_view here = std::string_view(pending_).substr(at);
    const Match match = match_reply(here, expecting);
    // Bytes held at the front may begin a reply since answers were owed: they keep their
    // hold, however the time for the answers ran out meanwhile.
    const bool held_before = at == 0 && prefix_held_;
    prefix_held_ = false;
    switch (match.verdict) {
    case Verdict::NotReply: break;
    case Verdict::MayBegin:
        if (give_up || !(expecting.owed || held_before)) break;
        prefix_held_ = true;
        return 0;
    case Verdict::Unfinished:
        keep_owed();
        if (!give_up) return 0;
        drop(at, here.size());
        return here.size();
    case Verdict::Complete:
        keep_owed();
        take_reply(seven_bit_reply(here.substr(0, match.length)), match.shape);
        [[fallthrough]];
    case Verdict::Broken:
    case Verdict::Cancelled: drop(at, match.length); return match.length;
    case Verdict::Overlong:
        skipping_ = true;
        skipping_shape_ = match.shape;
        drop(at, match.length);
        return match.length;
    }
    pass(at);
    return 1;
}

void ReplyReader::scan(bool give_up) {
    std::size_t taken = 0;
    while (taken < pending_.size()) {
        if (skipping_) {
            const std::size_t skipped = skip(taken, give_up);
            taken += skipped;
            if (skipping_ && skipped == 0) break;  // an ESC last: perhaps the first half of ST
            continue;
        }
        if (!may_introduce(byte_of(pending_[taken]))) {
            pass(taken++);
            continue;
        }
        const std::size_t decided = decide(taken, give_up);
        if (decided == 0) break;
        taken += decided;
    }
    pending_.erase(0, taken);
    stamps_.erase(stamps_.begin(), stamps_.begin() + static_cast<std::ptrdiff_t>(taken));
}

void ReplyReader::take_reply(std::string_view reply, ReplyShape shape) {
    const bool answered_before = answers_.device_attributes;
    switch (shape) {
    case ReplyShape::Capability: take_capability(string_body(reply), answers_); return;
    case ReplyShape::Setting: take_setting(string_body(reply).substr(3), answers_); return;
    case ReplyShape::Refused: return;
    case ReplyShape::Version: answers_.version = std::string(string_body(reply).substr(2, 64)); return;
    case ReplyShape::Palette: take_palette_reply(reply, answers_); return;
    case ReplyShape::CursorReport:
        take_cursor_report(reply, answers_);
        cursor_report_owed_ = false;
        return;
    case ReplyShape::Sequence: take_sequence_reply(reply, answers_); break;
    }
    if (answers_.device_attributes && !answered_before) {
        // DA1's answer comes last: nothing more is owed.
        owed_ = false;
        cursor_report_owed_ = false;
        completed_ = true;
    }
}

}  // namespace terminal
