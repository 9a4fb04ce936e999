// The start-up queries and the reading of their answers.
//
// Replies and keys share one input. A reply is told from keys by its exact introducer (ESC P 1
// + r, ESC [ ?, ESC ] 4 ; and the like), which no key sends; everything else is handed on to
// the key decoder byte for byte. The few bytes that may still become an introducer are held
// while the wait lasts, so a reply cut by a read anywhere is still seen whole.
#include "terminal/probe.h"

#include <algorithm>

namespace terminal {
namespace {

constexpr char esc = '\x1b';
constexpr char bel = '\x07';
constexpr char can = '\x18';
constexpr char sub = '\x1a';

// --- the queries ---------------------------------------------------------------------------

// XTGETTCAP, one capability a query: xterm stops at the first name it does not know.
constexpr std::string_view kAskRgbCapability = "\x1bP+q524742\x1b\\";  // "RGB" in hex
constexpr std::string_view kAskTcCapability = "\x1bP+q5463\x1b\\";     // "Tc" in hex
// SGR 38;2 with the probe color, then DECRQSS of SGR: the answer shows the color as the
// terminal keeps it. SGR 0 afterwards, so nothing of it stays.
constexpr std::string_view kSetProbeColor = "\x1b[38;2;1;2;3m";
constexpr std::string_view kAskGraphicRendition = "\x1bP$qm\x1b\\";
constexpr std::string_view kResetGraphicRendition = "\x1b[0m";
constexpr std::string_view kAskVersion = "\x1b[>0q";                    // XTVERSION
constexpr std::string_view kAskSynchronizedOutput = "\x1b[?2026$p";     // DECRQM of mode 2026
constexpr std::string_view kAskCursorStyle = "\x1bP$q q\x1b\\";         // DECRQSS of DECSCUSR
constexpr std::string_view kAskSecondaryAttributes = "\x1b[>c";         // DA2
constexpr std::string_view kAskPrimaryAttributes = "\x1b[c";            // DA1

static_assert(kProbeColor == Rgb{1, 2, 3}, "kSetProbeColor spells the probe color");

// --- recognising a reply -------------------------------------------------------------------

enum class Form : std::uint8_t { String, OscString, Sequence };

struct Introducer {
    std::string_view bytes;
    Form form;
};

// Every reply this program asks for begins with one of these. No key sends one whole: Alt
// with P, [ or ] gives only its first two bytes, which the key decoder reads as the same
// introducers anyway.
constexpr Introducer kIntroducers[] = {
    {"\x1bP1+r", Form::String},  // XTGETTCAP, known
    {"\x1bP0+r", Form::String},  // XTGETTCAP, unknown
    {"\x1bP1$r", Form::String},  // DECRPSS, valid request
    {"\x1bP0$r", Form::String},  // DECRPSS, invalid request
    {"\x1bP>|", Form::String},   // XTVERSION
    {"\x1b]4;", Form::OscString},  // OSC 4 palette entry
    {"\x1b[?", Form::Sequence},  // DA1, DECRPM
    {"\x1b[=", Form::Sequence},  // DA1 as CTerm answers it
    {"\x1b[>", Form::Sequence},  // DA2
};

enum class Verdict : std::uint8_t {
    NotReply,    // the ESC begins no reply: it is a key's
    MayBegin,    // the bytes so far are the start of an introducer
    Unfinished,  // a reply whose end has not come yet
    Complete,    // a reply of `length` bytes
    Abandoned,   // the reply ends at `length` unfinished (an ESC in a control sequence, CAN or SUB): drop it
    Malformed,   // a byte at `length` breaks the form: drop the reply up to its end
};

struct Match {
    Verdict verdict = Verdict::NotReply;
    std::size_t length = 0;
    Form form = Form::String;
};

bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte >= 0x7f;
}

// The reply that begins at the ESC that `bytes` starts with.
Match match_reply(std::string_view bytes) {
    const Introducer* found = nullptr;
    for (const Introducer& introducer : kIntroducers) {
        if (bytes.size() < introducer.bytes.size()) {
            if (introducer.bytes.starts_with(bytes)) return {Verdict::MayBegin, 0, introducer.form};
        } else if (bytes.starts_with(introducer.bytes)) {
            found = &introducer;
            break;
        }
    }
    if (found == nullptr) return {};
    const Form form = found->form;
    for (std::size_t i = found->bytes.size(); i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == esc) {
            if (form == Form::Sequence) return {Verdict::Abandoned, i, form};
            if (i + 1 == bytes.size()) return {Verdict::Unfinished, 0, form};
            if (bytes[i + 1] == '\\') return {Verdict::Complete, i + 2, form};
            if (form == Form::OscString) {
                // rxvt-unicode ends its palette answers with a bare ESC, the next answer's ESC
                // right after it. Any other ESC ends the answer too, and begins what follows.
                return {Verdict::Complete, bytes[i + 1] == esc ? i + 1 : i, form};
            }
            // Escape sequences inside a reply are junk that must not reach the keys.
            return {Verdict::Malformed, i, form};
        }
        if (form == Form::OscString && c == bel) return {Verdict::Complete, i + 1, form};
        // CAN and SUB cancel a sequence; they go with it.
        if (c == can || c == sub) return {Verdict::Abandoned, i + 1, form};
        if (is_control(c)) return {Verdict::Malformed, i, form};
        if (form == Form::Sequence && c >= 0x40) return {Verdict::Complete, i + 1, form};
        if (i + 1 > ReplyReader::kMaxReply) return {Verdict::Malformed, i, form};
    }
    return {Verdict::Unfinished, 0, form};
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

}  // namespace

std::string probe_queries(const ProbePlan& plan) {
    std::string bytes;
    if (!plan.ask) return bytes;
    if (plan.extended) {
        bytes += kAskRgbCapability;
        bytes += kAskTcCapability;
        bytes += kSetProbeColor;
        bytes += kAskGraphicRendition;
        bytes += kResetGraphicRendition;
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
    return bytes;
}

ReplyReader::ReplyReader(Clock::time_point start, Clock::duration limit)
    : deadline_(start + limit), limit_(limit), last_byte_(start) {}

bool ReplyReader::done(Clock::time_point now) const { return answers_.device_attributes || now >= deadline_; }

bool ReplyReader::in_reply(Clock::time_point now) const {
    if (!done(now)) return false;
    const bool under_way = skipping_ != Skipping::Nothing || !pending_.empty();
    return under_way && now - last_byte_ < limit_;
}

void ReplyReader::feed(std::string_view bytes, Clock::time_point now) {
    if (bytes.empty()) return;
    last_byte_ = now;
    if (done(now)) wait_over_ = true;
    pending_ += bytes;
    scan();
}

std::string ReplyReader::take_keys(Clock::time_point now) {
    if (done(now) && !wait_over_) {
        wait_over_ = true;
        scan();
    }
    if (wait_over_ && !in_reply(now)) {
        // The rest of the reply under way never came: what came of it is dropped, and the
        // input is the key decoder's from here on.
        pending_.clear();
        skipping_ = Skipping::Nothing;
    }
    std::string keys;
    keys.swap(keys_);
    return keys;
}

// Drops the bytes of an overlong or broken reply up to its end, and returns how many it took.
// `skipping_` is Nothing again once the end was among them; while it is not, bytes it did not
// take (an ESC that may be the first half of ST) are to be held for the next feed.
std::size_t ReplyReader::skip(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == esc) {
            if (skipping_ == Skipping::Sequence) {
                // A control sequence holds no ESC: another sequence begins here.
                skipping_ = Skipping::Nothing;
                return i;
            }
            if (i + 1 == bytes.size()) return i;
            if (bytes[i + 1] == '\\') {
                skipping_ = Skipping::Nothing;
                return i + 2;
            }
            if (skipping_ == Skipping::OscString) {
                // As an ESC ends a palette answer, it ends a broken one.
                skipping_ = Skipping::Nothing;
                return bytes[i + 1] == esc ? i + 1 : i;
            }
            continue;
        }
        if (c == can || c == sub || (skipping_ == Skipping::OscString && c == bel) ||
            (skipping_ == Skipping::Sequence && c >= 0x40 && c <= 0x7e)) {
            skipping_ = Skipping::Nothing;
            return i + 1;
        }
    }
    return bytes.size();
}

void ReplyReader::scan() {
    const std::string_view rest(pending_);
    std::size_t taken = 0;
    while (taken < rest.size()) {
        const std::string_view here = rest.substr(taken);
        if (skipping_ != Skipping::Nothing) {
            taken += skip(here);
            if (skipping_ != Skipping::Nothing && taken < rest.size()) break;  // ESC at the end
            continue;
        }
        if (here.front() != esc) {
            keys_ += here.front();
            ++taken;
            continue;
        }
        const Match match = match_reply(here);
        if (match.verdict == Verdict::MayBegin && wait_over_) {
            // Too late for a reply to begin here: the bytes are keys (or the start of a late
            // reply, which the key decoder drops whole).
            keys_ += here;
            taken = rest.size();
            break;
        }
        if (match.verdict == Verdict::MayBegin || match.verdict == Verdict::Unfinished) break;
        switch (match.verdict) {
        case Verdict::NotReply:
            keys_ += esc;
            ++taken;
            break;
        case Verdict::Complete:
            take_reply(here.substr(0, match.length));
            taken += match.length;
            if (answers_.device_attributes) wait_over_ = true;
            break;
        case Verdict::Abandoned:
            taken += match.length;
            break;
        default:  // Malformed
            skipping_ = match.form == Form::Sequence    ? Skipping::Sequence
                        : match.form == Form::OscString ? Skipping::OscString
                                                        : Skipping::String;
            taken += match.length;
            break;
        }
    }
    pending_.erase(0, taken);
}

void ReplyReader::take_reply(std::string_view reply) {
    if (reply[1] == 'P') {
        std::string_view body = reply.substr(2, reply.size() - 4);
        const std::string_view kind = body.substr(0, 3);
        if (kind == "1+r" || kind == "0+r") {
            const bool known = kind[0] == '1';
            bool ours = !known && body.size() == 3;  // an unknown name may come back without the name
            for (std::string_view entry : split(body.substr(3), ';')) {
                const auto name = from_hex(entry.substr(0, entry.find('=')));
                if (name && (*name == "RGB" || *name == "Tc")) ours = true;
            }
            if (!ours) return;
            if (known) {
                answers_.claims_direct_color = true;
            } else if (!answers_.claims_direct_color) {
                answers_.claims_direct_color = false;
            }
        } else if (kind == "1$r") {
            const std::string_view setting = body.substr(3);
            if (setting.ends_with(" q")) {
                const auto style = number(setting.substr(0, setting.size() - 2));
                if (style && *style <= 6) answers_.cursor_style = *style;
            } else if (setting.ends_with("m")) {
                const ForegroundReport report = foreground_in(setting.substr(0, setting.size() - 1));
                answers_.keeps_direct_color = report.direct == kProbeColor;
                answers_.rounds_to_256 = report.indexed;
            }
        } else if (body.starts_with(">|")) {
            answers_.version = std::string(body.substr(2, 64));
        }
        return;
    }
    if (reply[1] == ']') {
        std::string_view body = reply.substr(4);
        if (body.ends_with("\x1b\\")) {
            body.remove_suffix(2);
        } else if (body.ends_with('\a') || body.ends_with(esc)) {
            body.remove_suffix(1);
        }
        const std::size_t semicolon = body.find(';');
        const auto entry = number(body.substr(0, semicolon));
        if (!entry || *entry > 15 || semicolon == std::string_view::npos) return;
        std::string_view spec = body.substr(semicolon + 1);
        if (!spec.starts_with("rgb:")) return;
        const auto channels = split(spec.substr(4), '/');
        if (channels.size() != 3) return;
        const auto red = channel(channels[0]), green = channel(channels[1]), blue = channel(channels[2]);
        if (red && green && blue) answers_.palette[static_cast<std::size_t>(*entry)] = Rgb{*red, *green, *blue};
        return;
    }
    // CSI marker parameters [intermediate] final
    const char marker = reply[2];
    const char final_byte = reply.back();
    std::string_view middle = reply.substr(3, reply.size() - 4);
    const bool request_mode = marker == '?' && final_byte == 'y' && middle.ends_with('$');
    if (request_mode) middle.remove_suffix(1);
    const auto values = parameters(middle);
    if (!values) return;
    if (request_mode) {
        if (values->size() == 2 && (*values)[0] == 2026 && (*values)[1] <= 4) answers_.synchronized_output = (*values)[1];
        return;
    }
    if (final_byte != 'c') return;
    if (marker == '?') {
        answers_.device_attributes = true;
        answers_.device_attributes_parameters = *values;
    } else if (marker == '=') {
        constexpr int cterm[] = {67, 84, 101, 114, 109};
        answers_.device_attributes = true;
        answers_.cterm = values->size() >= 5 && std::equal(std::begin(cterm), std::end(cterm), values->begin());
    } else if (marker == '>' && !values->empty()) {
        answers_.secondary_kind = (*values)[0];
        if (values->size() >= 2) answers_.secondary_version = (*values)[1];
    }
}

}  // namespace terminal
