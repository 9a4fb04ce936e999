// A Windows code page's high bytes in code page 437 (Windows only: the code pages are the
// system's).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "terminal/cp437.h"
#include "terminal/locale.h"
#include "terminal/windows/code_page.h"

namespace {

using terminal::windows::high_bytes_of_code_page;

TEST(HighBytesOfCodePage, CodePage437IsEveryByteAsItself) {
    const auto codes = high_bytes_of_code_page(437);
    for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], 128 + i) << i;
}

TEST(HighBytesOfCodePage, Latin1TakesTheLettersTheCodePageHasAndDropsTheRest) {
    const auto codes = high_bytes_of_code_page(1252);
    struct Case { std::uint8_t byte; std::uint8_t code; };
    const Case cases[] = {
        {0xE9, 130},  // é
        {0xC4, 142},  // Ä
        {0xF1, 164},  // ñ
        {0xA3, 156},  // £
        {0xB6, 0},    // ¶ is the picture of code 20, Ctrl+T
        {0xA7, 0},    // § is the picture of code 21
        {0x80, 0},    // € is not in code page 437
        {0xC3, 0},    // Ã neither
    };
    for (const Case& c : cases) EXPECT_EQ(codes[c.byte - 128u], c.code) << int(c.byte);
}

TEST(HighBytesOfCodePage, AByteTheCodePageLeavesUndefinedIsDropped) {
    // 0x81 is undefined in code page 1252.
    EXPECT_EQ(high_bytes_of_code_page(1252)[0x81 - 128], 0);
}

TEST(HighBytesOfCodePage, UTF8HasNoCharacterInALoneHighByte) {
    const auto codes = high_bytes_of_code_page(65001);
    for (const std::uint8_t code : codes) EXPECT_EQ(code, 0);
}

// The locale is the code page text is written in: wine's console starts in code page 437, and
// without a console the system's own code page stands.
TEST(Locale, IsTheCodePageInUseAndItsHighBytesAreThatCodePages) {
    const std::string codeset = terminal::locale_codeset();
    ASSERT_EQ(codeset.rfind("CP", 0) == 0 || codeset == "UTF-8", true) << codeset;
    if (codeset == "UTF-8") return;
    const unsigned code_page = static_cast<unsigned>(std::stoul(codeset.substr(2)));
    EXPECT_EQ(terminal::high_bytes_of_locale(), high_bytes_of_code_page(code_page));
    // Whatever it is, a Latin letter of it is not dropped, as it was where wide characters
    // were taken for Unicode.
    const auto codes = terminal::high_bytes_of_locale();
    EXPECT_NE(std::count(codes.begin(), codes.end(), std::uint8_t{0}), 128) << codeset;
}

}  // namespace
