// The character set the program's locale gives, as each system tells it: declared here for
// the portable parts, made by the system's own part (terminal/posix/locale.cpp, or
// terminal/windows/code_page.cpp, where it is the console's code page).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace terminal {

// The name of the locale's character set ("UTF-8", "ISO-8859-1", "IBM437", ...), as the
// system spells it; empty where it says none.
std::string locale_codeset();

// The code page 437 code of each byte 128-255 of the locale's own 8-bit character set (the
// byte less 128 is the index), 0 for a byte to drop.
std::array<std::uint8_t, 128> high_bytes_of_locale();

}  // namespace terminal
