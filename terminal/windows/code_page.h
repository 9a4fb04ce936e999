// The bytes 128-255 of a Windows code page as code page 437 codes: where the wide characters of
// the C library are not Unicode (mingw's), the code page itself says what each byte is. The
// locale's character set (terminal/locale.h) is the console's code page here.
#pragma once

#include <array>
#include <cstdint>

namespace terminal::windows {

// The code of each byte 128-255 of `code_page` (the byte less 128 is the index), 0 for a byte to
// drop: one the code page does not define, one whose character code page 437 lacks, and one
// whose glyph sits among the codes below 128 (a picture of a control code, which would act as
// that control key).
std::array<std::uint8_t, 128> high_bytes_of_code_page(unsigned code_page);

}  // namespace terminal::windows
