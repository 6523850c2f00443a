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

// The setup dialog's pictures: window icon (32x32), logo (302x63), the main panel's background
// (430x460) and the other three panels' (372x277), and the widget sprites, one frame a row for the
// five widget states: tab 65x18, button 73x21, check box 13x13, radio button 12x12, slider 249x21.
// Then the dialog's built-in layout (XML text, CRLF line ends).
extern const unsigned char tvz_setup_default_icon[];
extern const size_t tvz_setup_default_icon_size;
extern const unsigned char tvz_setup_default_logo[];
extern const size_t tvz_setup_default_logo_size;
extern const unsigned char tvz_setup_default_main_background[];
extern const size_t tvz_setup_default_main_background_size;
extern const unsigned char tvz_setup_default_general_background[];
extern const size_t tvz_setup_default_general_background_size;
extern const unsigned char tvz_setup_default_video_background[];
extern const size_t tvz_setup_default_video_background_size;
extern const unsigned char tvz_setup_default_audio_background[];
extern const size_t tvz_setup_default_audio_background_size;
extern const unsigned char tvz_setup_default_tab_widget[];
extern const size_t tvz_setup_default_tab_widget_size;
extern const unsigned char tvz_setup_default_button_widget[];
extern const size_t tvz_setup_default_button_widget_size;
extern const unsigned char tvz_setup_default_checkbox_widget[];
extern const size_t tvz_setup_default_checkbox_widget_size;
extern const unsigned char tvz_setup_default_radio_widget[];
extern const size_t tvz_setup_default_radio_widget_size;
extern const unsigned char tvz_setup_default_hslider_widget[];
extern const size_t tvz_setup_default_hslider_widget_size;
extern const unsigned char tvz_defaultSetup_xml[];
extern const size_t tvz_defaultSetup_xml_size;

// The message box's icons "@tvz/image/IconInfo", "IconWarning", "IconQuestion" and "IconError"
// (40x40).
extern const unsigned char icon_info[];
extern const size_t icon_info_size;
extern const unsigned char icon_warning[];
extern const size_t icon_warning_size;
extern const unsigned char icon_question[];
extern const size_t icon_question_size;
extern const unsigned char icon_error[];
extern const size_t icon_error_size;

} // namespace Tolvanex
