// Terminal input to keystrokes: plain bytes, UTF-8, and the escape sequences that xterm, VT220,
// rxvt and the Linux console send for the keys without a character of their own.
//
// The pending bytes are parsed from their start on every call; a sequence is at most a few
// dozen bytes, so this is cheap, and it keeps the result independent of how the bytes were
// split between reads.
#include "terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>

#include "terminal/cp437.h"

namespace terminal {
namespace {

constexpr std::uint8_t bel = 0x07;
constexpr std::uint8_t can = 0x18;
constexpr std::uint8_t sub = 0x1A;
constexpr std::uint8_t esc = 0x1B;
constexpr std::uint8_t del = 0x7F;

// No key sends a control sequence anywhere near this long; longer ones are garbage.
constexpr std::size_t max_sequence = 64;
// Terminals answer queries with control strings (colors, capabilities); those can be long.
constexpr std::size_t max_string = KeyDecoder::kLongestHeld;
// Room for the modifier digits of SS3 forms such as ESC O 1 ; 5 A.
constexpr std::size_t max_ss3_parameters = 8;

struct Step {
    enum class Kind : std::uint8_t {
        Key,         // `key`, made of the first `length` bytes
        Drop,        // the first `length` bytes stand for no key
        NeedMore,    // the bytes may begin a longer sequence
        SkipString,  // a control string too long to hold: drop `length` bytes and its rest
        SkipCsi,     // the same for a control sequence
    };
    Kind kind = Kind::Drop;
    std::size_t length = 0;
    Key key{};
};

Step key_step(Key key, std::size_t length) { return {Step::Kind::Key, length, key}; }
Step drop(std::size_t length) { return {Step::Kind::Drop, length, {}}; }
Step need_more() { return {Step::Kind::NeedMore, 0, {}}; }

Key with_alt(Key key) {
    key.alt = true;
    return key;
}

std::uint8_t byte_at(std::string_view bytes, std::size_t index) {
    return static_cast<std::uint8_t>(bytes[index]);
}

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// The xterm modifier parameter is one more than a bit mask: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta.
// Meta is the Alt key of keyboards that have both; higher bits (lock keys) change nothing here.
Modifiers modifiers_from_parameter(int parameter) {
    Modifiers modifiers;
    if (parameter < 2) return modifiers;
    const int mask = parameter - 1;
    modifiers.shift = (mask & 1) != 0;
    modifiers.alt = (mask & (2 | 8)) != 0;
    modifiers.ctrl = (mask & 4) != 0;
    return modifiers;
}

Key plain_byte(std::uint8_t byte, const DecoderOptions& options) {
    return Key::character(KeyDecoder::code_of_plain_byte(byte, options));
}

// The code of a byte 128-255 when the input is not UTF-8; nothing for a byte to drop.
std::optional<std::uint8_t> high_byte_code(std::uint8_t byte, const DecoderOptions& options) {
    const std::uint8_t code = options.high_bytes[static_cast<std::size_t>(byte - 0x80)];
    if (code == 0) return std::nullopt;
    return code;
}

// The control character that Ctrl gives with a key, as a terminal sends it in plain mode.
std::optional<std::uint8_t> control_code(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= '@' && c <= '_')) {
        return static_cast<std::uint8_t>(c & 0x1F);
    }
    switch (c) {
    case ' ':
    case '2': return 0;
    case '6': return 30;
    case '-':
    case '/': return 31;
    default: return std::nullopt;
    }
}

// A key reported as its character and modifiers (xterm's modifyOtherKeys, the CSI u of kitty
// and fixterms, the keypad in application mode) becomes what the key gives in plain mode, so
// that the rest of the program sees one form whatever the terminal's settings.
std::optional<Key> character_key(char32_t c, Modifiers modifiers) {
    Key key;
    switch (c) {
    case 13: key = Key::character(modifiers.ctrl ? 10 : 13); break;
    case 9: key = Key{KeyName::Character, 9, modifiers.shift, modifiers.ctrl, false}; break;
    case 27: key = Key{KeyName::Character, 27, false, modifiers.ctrl, false}; break;
    case 8:
    case del:
        // Reported this way, either code is the Backspace key (terminals differ in which they
        // use); the Ctrl bit tells Ctrl+Backspace, and Ctrl+H comes as the letter.
        key = Key::character(modifiers.ctrl ? 127 : 8);
        break;
    default:
        if (modifiers.ctrl) {
            const auto code = control_code(c);
            if (!code) return std::nullopt;
            key = Key::character(*code);
        } else if (c < 0x80) {
            // Some terminals report Shift with the unshifted letter.
            if (modifiers.shift && c >= 'a' && c <= 'z') c -= 'a' - 'A';
            key = Key::character(static_cast<std::uint8_t>(c));
        } else {
            const auto code = typed_glyph_code(c);
            if (!code) return std::nullopt;
            key = Key::character(*code);
        }
    }
    key.alt = modifiers.alt;
    return key;
}

// The one table of key variants: every form a terminal may send for a key, normalised.
enum class Form : std::uint8_t {
    Csi,           // ESC [ final, possibly with 1;m parameters
    Ss3,           // ESC O final
    LinuxConsole,  // ESC [ [ final
    Tilde,         // ESC [ number ~ (and rxvt's $ ^ @ endings)
};

struct Variant {
    Form form;
    int id;            // the final byte, or for Tilde the number
    KeyName name;      // Character: the key is `character`, read as if typed with the modifiers
    char32_t character;
    bool shift;
    bool ctrl;
};

constexpr Variant named(Form form, int id, KeyName name, bool shift = false, bool ctrl = false) {
    return {form, id, name, 0, shift, ctrl};
}
constexpr Variant typed(Form form, int id, char32_t character, bool shift = false) {
    return {form, id, KeyName::Character, character, shift, false};
}

using enum Form;
using enum KeyName;

constexpr std::array variants{
    // Cursor keys: CSI in normal cursor mode, SS3 in application mode.
    named(Csi, 'A', Up), named(Csi, 'B', Down), named(Csi, 'C', Right), named(Csi, 'D', Left),
    named(Ss3, 'A', Up), named(Ss3, 'B', Down), named(Ss3, 'C', Right), named(Ss3, 'D', Left),
    named(Csi, 'H', Home), named(Csi, 'F', End), named(Ss3, 'H', Home), named(Ss3, 'F', End),
    // rxvt: Shift with the cursor keys as CSI a-d, Ctrl as SS3 a-d.
    named(Csi, 'a', Up, true), named(Csi, 'b', Down, true),
    named(Csi, 'c', Right, true), named(Csi, 'd', Left, true),
    named(Ss3, 'a', Up, false, true), named(Ss3, 'b', Down, false, true),
    named(Ss3, 'c', Right, false, true), named(Ss3, 'd', Left, false, true),
    // F1-F4: SS3 alone, CSI 1;m with modifiers (xterm), Linux console ESC [ [ A-E for F1-F5.
    named(Ss3, 'P', F1), named(Ss3, 'Q', F2), named(Ss3, 'R', F3), named(Ss3, 'S', F4),
    named(Csi, 'P', F1), named(Csi, 'Q', F2), named(Csi, 'R', F3), named(Csi, 'S', F4),
    named(LinuxConsole, 'A', F1), named(LinuxConsole, 'B', F2), named(LinuxConsole, 'C', F3),
    named(LinuxConsole, 'D', F4), named(LinuxConsole, 'E', F5),
    typed(Csi, 'Z', 9, true),  // Shift+Tab
    // The keypad in application mode.
    typed(Ss3, 'M', 13), typed(Ss3, 'I', 9), typed(Ss3, 'X', '='),
    typed(Ss3, 'j', '*'), typed(Ss3, 'k', '+'), typed(Ss3, 'l', ','), typed(Ss3, 'm', '-'),
    typed(Ss3, 'n', '.'), typed(Ss3, 'o', '/'),
    typed(Ss3, 'p', '0'), typed(Ss3, 'q', '1'), typed(Ss3, 'r', '2'), typed(Ss3, 's', '3'),
    typed(Ss3, 't', '4'), typed(Ss3, 'u', '5'), typed(Ss3, 'v', '6'), typed(Ss3, 'w', '7'),
    typed(Ss3, 'x', '8'), typed(Ss3, 'y', '9'),
    // The editing keys; 1 and 4 are VT220's Find and Select, where xterm puts Home and End,
    // 7 and 8 are rxvt's Home and End.
    named(Tilde, 1, Home), named(Tilde, 2, Insert), named(Tilde, 3, Delete), named(Tilde, 4, End),
    named(Tilde, 5, PageUp), named(Tilde, 6, PageDown), named(Tilde, 7, Home), named(Tilde, 8, End),
    named(Tilde, 11, F1), named(Tilde, 12, F2), named(Tilde, 13, F3), named(Tilde, 14, F4),
    named(Tilde, 15, F5), named(Tilde, 17, F6), named(Tilde, 18, F7), named(Tilde, 19, F8),
    named(Tilde, 20, F9), named(Tilde, 21, F10), named(Tilde, 23, F11), named(Tilde, 24, F12),
    // VT220's F13-F20, which rxvt sends for Shift with F3-F10 (its Shift+F1 and Shift+F2 are
    // 23 and 24, which xterm uses for F11 and F12; xterm wins).
    named(Tilde, 25, F3, true), named(Tilde, 26, F4, true), named(Tilde, 28, F5, true),
    named(Tilde, 29, F6, true), named(Tilde, 31, F7, true), named(Tilde, 32, F8, true),
    named(Tilde, 33, F9, true), named(Tilde, 34, F10, true),
};

std::optional<Key> variant_key(Form form, int id, Modifiers modifiers) {
    const auto* found = std::find_if(variants.begin(), variants.end(),
        [&](const Variant& v) { return v.form == form && v.id == id; });
    if (found == variants.end()) return std::nullopt;
    modifiers.shift = modifiers.shift || found->shift;
    modifiers.ctrl = modifiers.ctrl || found->ctrl;
    if (found->name == KeyName::Character) return character_key(found->character, modifiers);
    return Key::named(found->name, modifiers.shift, modifiers.ctrl, modifiers.alt);
}

Step variant_step(Form form, int id, Modifiers modifiers, std::size_t length) {
    const auto key = variant_key(form, id, modifiers);
    return key ? key_step(*key, length) : drop(length);
}

// The parameters of a control sequence: numbers separated by ';', each with ':' parts.
class Parameters {
public:
    explicit Parameters(std::string_view text) {
        for (auto& parameter : values_) parameter.fill(-1);
        if (text.empty()) return;
        count_ = 1;
        std::size_t part = 0;
        for (const char c : text) {
            if (c >= '0' && c <= '9') {
                if (part >= max_parts) continue;  // kitty's text parts: not needed
                int& value = values_[count_ - 1][part];
                value = std::min(std::max(value, 0) * 10 + (c - '0'), 99999);
            } else if (c == ':') {
                ++part;
            } else if (c == ';') {
                if (count_ == max_count) {
                    valid_ = false;
                    return;
                }
                ++count_;
                part = 0;
            } else {
                valid_ = false;  // a private marker out of place
                return;
            }
        }
    }

    bool valid() const { return valid_; }
    std::size_t count() const { return count_; }
    // -1 when left out.
    int value(std::size_t index, std::size_t part = 0) const {
        return index < count_ && part < max_parts ? values_[index][part] : -1;
    }
    // The modifier parameter at `index`; false when it reports the release of a key, which
    // terminals send only on request and which is no keystroke.
    bool modifiers(std::size_t index, Modifiers& out) const {
        out = modifiers_from_parameter(value(index));
        return value(index, 1) != 3;
    }

private:
    static constexpr std::size_t max_count = 4;
    static constexpr std::size_t max_parts = 3;
    std::array<std::array<int, max_parts>, max_count> values_{};
    std::size_t count_ = 0;
    bool valid_ = true;
};

// ESC and an introducer with nothing after it once the time is up: the user typed Alt with
// that character.
Step introducer_alone(std::string_view bytes, bool time_is_up) {
    return time_is_up ? key_step(with_alt(Key::character(byte_at(bytes, 1))), 2) : need_more();
}

bool is_parameter_byte(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate_byte(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool is_final_byte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// ESC [ number ; modifiers ~, and xterm's modifyOtherKeys: 27 ; modifiers ; character ~.
Step tilde_step(const Parameters& parameters, std::size_t length) {
    Modifiers modifiers;
    const int number = parameters.value(0);
    if (number == 27) {
        if (parameters.count() != 3 || parameters.value(2) < 0) return drop(length);
        if (!parameters.modifiers(1, modifiers)) return drop(length);
        const auto key = character_key(static_cast<char32_t>(parameters.value(2)), modifiers);
        return key ? key_step(*key, length) : drop(length);
    }
    // 200 and 201 bracket pasted text, which then arrives as typed characters.
    if (parameters.count() > 2 || !parameters.modifiers(1, modifiers)) return drop(length);
    return variant_step(Tilde, number, modifiers, length);
}

// rxvt's Shift, Ctrl and Ctrl+Shift endings ($ ^ @) for the keys that end in ~.
Step rxvt_step(const Parameters& parameters, char final, std::size_t length) {
    if (parameters.count() != 1 || parameters.value(0) < 0) return drop(length);
    Modifiers modifiers;
    modifiers.shift = final != '^';
    modifiers.ctrl = final != '$';
    return variant_step(Tilde, parameters.value(0), modifiers, length);
}

// kitty and fixterms: character ; modifiers u.
Step csi_u_step(const Parameters& parameters, std::size_t length) {
    Modifiers modifiers;
    if (parameters.count() > 3 || parameters.value(0) < 0) return drop(length);
    if (!parameters.modifiers(1, modifiers)) return drop(length);
    int character = parameters.value(0);
    if (modifiers.shift && parameters.value(0, 1) >= 0) character = parameters.value(0, 1);
    const auto key = character_key(static_cast<char32_t>(character), modifiers);
    return key ? key_step(*key, length) : drop(length);
}

// Letter endings: no parameters, 1 ; modifiers (xterm), or the modifiers alone (older forms).
Step letter_step(const Parameters& parameters, char final, std::size_t length) {
    if (parameters.count() > 2) return drop(length);
    if (parameters.count() == 2) {
        if (parameters.value(0) > 1) return drop(length);
        // A cursor position report for row 1, column c looks just like F3 with modifiers c.
        // F3 wins (the reply reader takes the report where one is owed), except for 1;1,
        // which no F3 sends.
        if (final == 'R' && parameters.value(1) < 2) return drop(length);
    }
    Modifiers modifiers;
    if (!parameters.modifiers(parameters.count() == 2 ? 1 : 0, modifiers)) return drop(length);
    return variant_step(Csi, final, modifiers, length);
}

// A complete control sequence ESC [ ... final, the final byte at `final_index`.
Step interpret_csi(std::string_view bytes, std::size_t final_index) {
    const std::size_t length = final_index + 1;
    const std::string_view body = bytes.substr(2, final_index - 2);
    const char final = bytes[final_index];
    const bool parameters_only =
        std::all_of(body.begin(), body.end(), [](char c) { return is_parameter_byte(static_cast<std::uint8_t>(c)); });
    // Intermediate bytes belong to no key; a private marker (<, =, >, ?) opens the terminal's
    // reports (mouse, device attributes, modes), none of them keys.
    if (!parameters_only || (!body.empty() && body[0] >= '<')) return drop(length);
    const Parameters parameters(body);
    if (!parameters.valid()) return drop(length);
    switch (final) {
    case '~': return tilde_step(parameters, length);
    case '$':
    case '^':
    case '@': return rxvt_step(parameters, final, length);
    case 'u': return csi_u_step(parameters, length);
    default: return letter_step(parameters, final, length);
    }
}

// ESC [ [ final: the Linux console's F1-F5.
Step parse_linux_console(std::string_view bytes, bool time_is_up) {
    if (bytes.size() == 3) return time_is_up ? drop(3) : need_more();
    const std::uint8_t final = byte_at(bytes, 3);
    if (!is_final_byte(final)) return drop(3);
    return variant_step(LinuxConsole, final, {}, 4);
}

// rxvt ends Shift with a key's number by '$', which is an intermediate byte by the rules: the
// '$' at `i` ends the sequence when only digits came before it.
bool is_rxvt_dollar(std::string_view bytes, std::size_t i) {
    return bytes[i] == '$' && i > 2 &&
           std::all_of(bytes.begin() + 2, bytes.begin() + static_cast<std::ptrdiff_t>(i),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// ESC [ M and three raw bytes: a mouse report, no key.
Step parse_mouse(std::string_view bytes, bool time_is_up) {
    if (bytes.size() < 6) return time_is_up ? drop(bytes.size()) : need_more();
    return drop(6);
}

// ESC [ ...
Step parse_csi(std::string_view bytes, bool time_is_up) {
    if (bytes.size() == 2) return introducer_alone(bytes, time_is_up);
    const std::uint8_t first = byte_at(bytes, 2);
    if (first == '[') return parse_linux_console(bytes, time_is_up);
    if (first == 'M') return parse_mouse(bytes, time_is_up);
    bool intermediate_seen = false;
    for (std::size_t i = 2; i < bytes.size(); ++i) {
        if (i >= max_sequence) return {Step::Kind::SkipCsi, i, {}};
        const std::uint8_t b = byte_at(bytes, i);
        if (is_parameter_byte(b)) continue;
        if (!intermediate_seen && is_rxvt_dollar(bytes, i)) return interpret_csi(bytes, i);
        if (is_intermediate_byte(b)) {
            intermediate_seen = true;
            continue;
        }
        if (is_final_byte(b)) return interpret_csi(bytes, i);
        // Any other byte breaks the sequence off. CAN and SUB cancel it; anything else is read
        // again on its own, and right after ESC [ it means the user typed Alt+[ and then a key.
        if (b == can || b == sub) return drop(i + 1);
        if (i == 2) return key_step(with_alt(Key::character('[')), 2);
        return drop(i);
    }
    return time_is_up ? drop(bytes.size()) : need_more();
}

// ESC O ...: VT100 application mode; some terminals put modifier digits before the final byte.
Step parse_ss3(std::string_view bytes, bool time_is_up) {
    if (bytes.size() == 2) return introducer_alone(bytes, time_is_up);
    std::size_t i = 2;
    while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
        if (i - 2 >= max_ss3_parameters) return drop(i);
        ++i;
    }
    if (i == bytes.size()) return time_is_up ? drop(i) : need_more();
    const std::uint8_t final = byte_at(bytes, i);
    if (!is_final_byte(final)) {
        if (i == 2) return key_step(with_alt(Key::character('O')), 2);
        return drop(i);
    }
    const Parameters parameters(bytes.substr(2, i - 2));
    Modifiers modifiers;
    if (!parameters.valid() || parameters.count() > 2 ||
        !parameters.modifiers(parameters.count() == 2 ? 1 : 0, modifiers)) {
        return drop(i + 1);
    }
    return variant_step(Ss3, final, modifiers, i + 1);
}

// ESC ] (OSC), ESC P (DCS), ESC X (SOS), ESC ^ (PM), ESC _ (APC): a string up to ST (ESC \) or
// BEL. Terminals send these as answers to queries; none of it may ever show up as keys.
Step parse_string(std::string_view bytes, bool time_is_up) {
    if (bytes.size() == 2) return introducer_alone(bytes, time_is_up);
    for (std::size_t i = 2; i < bytes.size(); ++i) {
        if (i >= max_string) return {Step::Kind::SkipString, i, {}};
        const std::uint8_t b = byte_at(bytes, i);
        if (b == bel || b == can || b == sub) return drop(i + 1);
        if (b == esc) {
            if (i + 1 == bytes.size()) break;  // perhaps the start of ST
            // Any other ESC ends the string too and begins something new.
            return byte_at(bytes, i + 1) == '\\' ? drop(i + 2) : drop(i);
        }
    }
    return time_is_up ? drop(bytes.size()) : need_more();
}

struct Utf8 {
    enum class Kind : std::uint8_t { Complete, Incomplete, Invalid };
    Kind kind = Kind::Invalid;
    char32_t character = 0;
    std::size_t length = 1;  // for Invalid: the bad bytes; a byte that breaks a sequence is not one
};

// The range of the continuation byte after `lead`: the second byte's is narrower where the
// narrower range keeps out overlong forms, surrogates and values past U+10FFFF.
void second_byte_range(std::uint8_t lead, std::uint8_t& low, std::uint8_t& high) {
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
}

// One UTF-8 character at the start of `bytes`, which begins with a byte of 0x80 or more.
// Overlong forms, surrogates and values past U+10FFFF are invalid.
Utf8 decode_utf8(std::string_view bytes) {
    const std::uint8_t lead = byte_at(bytes, 0);
    const std::size_t length = utf8_length(lead);
    if (length == 0) return {};
    char32_t character = lead & (lead >= 0xF0 ? 0x07 : lead >= 0xE0 ? 0x0F : 0x1F);
    for (std::size_t k = 1; k < length; ++k) {
        if (k >= bytes.size()) return {Utf8::Kind::Incomplete, 0, k};
        const std::uint8_t b = byte_at(bytes, k);
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        if (k == 1) second_byte_range(lead, low, high);
        if (b < low || b > high) return {Utf8::Kind::Invalid, 0, k};
        character = (character << 6) | (b & 0x3F);
    }
    return {Utf8::Kind::Complete, character, length};
}

// A UTF-8 character at `offset`: 0 for a character alone, 1 for one after ESC (Alt).
Step parse_utf8(std::string_view bytes, std::size_t offset, bool time_is_up) {
    const Utf8 utf8 = decode_utf8(bytes.substr(offset));
    const Key escape = Key::character(esc);
    switch (utf8.kind) {
    case Utf8::Kind::Complete: {
        const auto code = typed_glyph_code(utf8.character);
        if (!code) return drop(offset + utf8.length);
        Key key = Key::character(*code);
        key.alt = offset != 0;
        return key_step(key, offset + utf8.length);
    }
    case Utf8::Kind::Incomplete:
        if (!time_is_up) return need_more();
        [[fallthrough]];
    case Utf8::Kind::Invalid:
        // After ESC, the Esc key stands; the bad bytes go on the next look.
        return offset != 0 ? key_step(escape, 1) : drop(utf8.length);
    }
    return drop(1);
}

Step parse_escape(std::string_view bytes, bool time_is_up, const DecoderOptions& options);

// ESC ESC: Alt+Esc, or Alt with a key that sends a sequence (rxvt, and xterm without the
// modifier parameters, put an ESC before the key's sequence).
Step parse_double_escape(std::string_view bytes, bool time_is_up, const DecoderOptions& options) {
    const Step alt_escape = key_step(with_alt(Key::character(esc)), 2);
    if (bytes.size() == 2) return time_is_up ? alt_escape : need_more();
    const std::uint8_t introducer = byte_at(bytes, 2);
    if (introducer != '[' && introducer != 'O') return alt_escape;
    Step inner = parse_escape(bytes.substr(1), time_is_up, options);
    switch (inner.kind) {
    case Step::Kind::NeedMore: return inner;
    case Step::Kind::Key:
        // ESC [ or ESC O that turned out to be Alt with a character: the first ESC is Alt+Esc.
        if (inner.length <= 2) return alt_escape;
        inner.key.alt = true;
        break;
    default: break;
    }
    inner.length += 1;
    return inner;
}

Step parse_escape(std::string_view bytes, bool time_is_up, const DecoderOptions& options) {
    if (bytes.size() == 1) return time_is_up ? key_step(Key::character(esc), 1) : need_more();
    const std::uint8_t second = byte_at(bytes, 1);
    switch (second) {
    case '[': return parse_csi(bytes, time_is_up);
    case 'O': return parse_ss3(bytes, time_is_up);
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_': return parse_string(bytes, time_is_up);
    case esc: return parse_double_escape(bytes, time_is_up, options);
    default: break;
    }
    if (second >= 0x80 && options.utf8) return parse_utf8(bytes, 1, time_is_up);
    if (second >= 0x80) {
        // As with bad UTF-8 after ESC: the Esc key stands, the byte goes on the next look.
        const auto code = high_byte_code(second, options);
        return code ? key_step(with_alt(Key::character(*code)), 2) : key_step(Key::character(esc), 1);
    }
    // Alt with a key: terminals send ESC before the key's byte.
    return key_step(with_alt(plain_byte(second, options)), 2);
}

Step parse(std::string_view bytes, bool time_is_up, const DecoderOptions& options) {
    const std::uint8_t first = byte_at(bytes, 0);
    if (first == esc) return parse_escape(bytes, time_is_up, options);
    if (first >= 0x80 && options.utf8) return parse_utf8(bytes, 0, time_is_up);
    if (first >= 0x80) {
        const auto code = high_byte_code(first, options);
        return code ? key_step(Key::character(*code), 1) : drop(1);
    }
    return key_step(plain_byte(first, options), 1);
}

// How many bytes of an overlong control string to throw away; `finished` once its end is seen.
std::size_t skip_string(std::string_view bytes, bool time_is_up, bool& finished) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t b = byte_at(bytes, i);
        if (b == bel || b == can || b == sub) {
            finished = true;
            return i + 1;
        }
        if (b == esc) {
            if (i + 1 == bytes.size()) return time_is_up ? bytes.size() : i;  // ST may follow
            finished = true;
            return byte_at(bytes, i + 1) == '\\' ? i + 2 : i;
        }
    }
    return bytes.size();
}

std::size_t skip_csi(std::string_view bytes, bool& finished) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t b = byte_at(bytes, i);
        if (is_parameter_byte(b) || is_intermediate_byte(b)) continue;
        finished = true;
        return is_final_byte(b) || b == can || b == sub ? i + 1 : i;
    }
    return bytes.size();
}

}  // namespace

KeyDecoder::KeyDecoder(DecoderOptions options) : options_(options) {}

void KeyDecoder::feed(std::string_view bytes) { pending_.append(bytes); }

void KeyDecoder::consume(std::size_t count) {
    start_ += count;
    if (start_ >= pending_.size()) {
        pending_.clear();
        start_ = 0;
    } else if (start_ >= 4096) {
        // A long paste is decoded from the front; move the rest down now and then, not per key.
        pending_.erase(0, start_);
        start_ = 0;
    }
}

DecodeResult KeyDecoder::next(bool time_is_up) {
    for (;;) {
        const std::string_view rest = std::string_view(pending_).substr(start_);
        if (skipping_ != Skipping::Nothing) {
            bool finished = false;
            consume(skipping_ == Skipping::String ? skip_string(rest, time_is_up, finished)
                                                  : skip_csi(rest, finished));
            if (finished) {
                skipping_ = Skipping::Nothing;
                continue;
            }
            if (!time_is_up) return {DecodeStatus::NeedMore, {}};
            // The end of it never came; what follows the pause is new input.
            clear();
            return {};
        }
        if (rest.empty()) return {};
        const Step step = parse(rest, time_is_up, options_);
        switch (step.kind) {
        case Step::Kind::Key: consume(step.length); return {DecodeStatus::Key, step.key};
        case Step::Kind::Drop: consume(step.length); break;
        case Step::Kind::NeedMore: return {DecodeStatus::NeedMore, {}};
        case Step::Kind::SkipString:
            consume(step.length);
            skipping_ = Skipping::String;
            break;
        case Step::Kind::SkipCsi:
            consume(step.length);
            skipping_ = Skipping::Csi;
            break;
        }
    }
}

}  // namespace terminal
