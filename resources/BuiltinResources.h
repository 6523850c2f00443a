// The pictures compiled into the library (resources/CMakeLists.txt): PNG bytes and their sizes.
#pragma once
#include <cstddef>

namespace Tolvanex {

// Glyph strips of the built-in fonts "@tvz/font/CourierNew10WhiteAA" (1317x15, white, anti-aliased),
// "@tvz/font/Arial12Black" (876x13, black) and "@tvz/font/SetupFont" (820x12, black).
extern const unsigned char font_couriernew_10_white_AA[];
extern const size_t font_couriernew_10_white_AA_size;
extern const unsigned char font_arial_12_black[];
extern const size_t font_arial_12_black_size;
extern const unsigned char tvz_setup_default_font[];
extern const size_t tvz_setup_default_font_size;
// The setup dialog's arrow, "@tvz/cursor/SetupCursor" (12x19, hot spot at the tip, 0, 0).
extern const unsigned char tvz_setup_default_cursor[];
extern const size_t tvz_setup_default_cursor_size;

} // namespace Tolvanex
