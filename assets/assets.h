// The data files of the KESTRAVO show, made from scratch: the palette, the
// logo, the scroller font and text, the info file, the music and the voice
// driver image (from the real-mode build's code). Each maker is a pure function that returns the
// file's bytes, so the generator and the tests see exactly the same data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/demo_text.h"

namespace assets {

using Bytes = std::vector<std::uint8_t>;

// --- STANDARD.PAL layout ----------------------------------------------------
// One palette serves the logo and the scroller. The scroller reprograms
// entry 0 (background, shaded blue per scan line) and entry 151 (the font's
// body, shaded red), so nothing else may rely on those two.
//
//     0       background black
//     1- 15   text colours (the EGA set without black)
//    16- 47   sky ramp: deep navy to white, the upper half of the chrome face
//    48- 79   gold ramp: dark brown to pale yellow, the lower half
//    80-111   violet ramp, the logo's extrusion
//   112-143   grey ramp, black to white
//   144-147   spare, black
//   148       font highlight, the lit top-left rim of each letter
//   149       font shadow, dropped below and right of each letter
//   150       spare, black
//   151       font body
//   152-183   red ramp
//   184-215   green ramp
//   216-247   teal ramp
//   248-255   spare, black
struct Ramp {
  int first;  // palette index of the darkest entry
  int count;
};

inline constexpr int kBackground = 0;
inline constexpr Ramp kTextColours{1, 15};
inline constexpr Ramp kSkyRamp{16, 32};
inline constexpr Ramp kGoldRamp{48, 32};
inline constexpr Ramp kVioletRamp{80, 32};
inline constexpr Ramp kGreyRamp{112, 32};
inline constexpr int kFontHighlight = 148;
inline constexpr int kFontShadow = 149;
inline constexpr int kFontBody = 151;
inline constexpr Ramp kRedRamp{152, 32};
inline constexpr Ramp kGreenRamp{184, 32};
inline constexpr Ramp kTealRamp{216, 32};

// 768 bytes: 256 entries of red, green, blue, 6-bit DAC values.
Bytes make_palette();

// --- KESTLOGO.SPR -----------------------------------------------------------
inline constexpr int kLogoWidth = 320;
inline constexpr int kLogoHeight = 140;

// u16 last column, u16 last row, then the pixels row by row.
Bytes make_logo(const std::string& font_path);

// --- HOLLOW.MCF -------------------------------------------------------------
inline constexpr int kGlyphHeight = 32;
inline constexpr int kGlyphCell = 32;  // the renderer always draws 32 pixels
inline constexpr int kSpaceWidth = 12;
// Code 255 (a blank in code page 437) is a blank a full cell wide. Each row
// the renderer draws of it is exactly that row, all zero, so it ends a text
// line without the spill that a narrower last glyph would show.
inline constexpr std::uint8_t kLineEndBlank = formats::kDemoLineEnd;

// 256 glyph records: u16 last column, u16 last row, pixels if present.
Bytes make_font(const std::string& font_path);

struct GlyphInfo {
  bool present = false;
  int width = 0;
  int height = 0;
  std::size_t data_offset = 0;  // of the pixel data in the file
};

// Walks the 256 records the way the intro's loader does. Throws if the
// file ends early; `end` receives the offset after the last record.
std::vector<GlyphInfo> parse_font(const Bytes& font, std::size_t* end = nullptr);

// --- DEMO.TXT and KESTRAVO.NFO ----------------------------------------------
inline constexpr int kDemoLineMax = formats::kDemoLineMax;
inline constexpr int kDemoLinesMax = formats::kDemoLinesMax;
inline constexpr int kScreenWidth = formats::kDemoRowWidth;
inline constexpr int kNfoLineMax = 80;

// UTF-8 to code page 437; throws on a character that has no code.
std::string encode_cp437(std::string_view utf8);

// The scroller text: each source line (UTF-8, one per line) centred with
// blanks for the font's glyph widths and closed by the full-cell blank
// (formats/demo_text.h); throws with every problem of the text.
Bytes make_demo_txt(std::string_view source, const Bytes& font);

// The info file: the source converted to code page 437 with CR LF ends.
Bytes make_nfo(std::string_view source);

// --- RADIO2.VOC -------------------------------------------------------------
inline constexpr int kVocTimeConstant = 131;  // 1000000 / (256 - 131) = 8000 Hz
inline constexpr int kSampleRate = 8000;

// The voice file: an endless repeat around one block of 8-bit music.
Bytes make_voc();

// The music alone, unsigned 8-bit samples, one seamless loop.
Bytes make_music();

// --- CT-VOICE.DRV -----------------------------------------------------------
// The driver's code, the flat image the real-mode build makes (CT-VOICE.BIN),
// checked against formats/driver_image.h: a short jump over the header, the
// signature, the version, the description, at most 65535 bytes. Throws
// std::runtime_error when it is not so.
Bytes driver_image_from_code(Bytes code);
Bytes make_driver_image(const std::string& code_path);

// Paths the build configured for the generator's inputs.
std::string default_font_path();
std::string default_text_dir();
std::string default_driver_code_path();

}  // namespace assets
