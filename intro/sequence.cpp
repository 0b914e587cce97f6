#include "intro/sequence.h"

#include "display/keyboard.h"
#include "display/vga.h"
#include "intro/font.h"
#include "intro/logo_motion.h"
#include "intro/palette.h"
#include "intro/scroller.h"
#include "intro/sprite.h"
#include "intro/voice.h"
#include "platform/dos/runtime.h"
#include "platform/guest/realmode.h"

namespace intro {

using namespace display;

std::uint8_t Exiting;

namespace {

// "KESTRAVO rulez QUorna, coding by »Dr Quillo«" in code page 437.
constexpr char kExitMessage[] =
    "KESTRAVO rulez QUorna, coding by "
    "\xAF"
    "Dr Quillo"
    "\xAE";
static_assert(sizeof kExitMessage - 1 == 44);

// The text colours at the cursor when the program started, blink bit clear:
// the console output writes in them, as the run-time's screen output does.
std::uint8_t TextAttribute = 0x07;

// What the fatal-error path must give back: what has been taken so far.
bool KeyboardTaken;
bool SoundStarted;
bool DisplayChanged;

void ReadStartTextAttribute() {
  std::uint8_t Column, Row;
  pc::bios_get_cursor(Column, Row);
  const std::uint16_t Cell = std::uint16_t((Row * 80 + Column) * 2);
  TextAttribute = pc::read_byte(0xB800, std::uint16_t(Cell + 1)) & 0x7F;
}

// One line at the cursor, straight into the text memory, then a line end.
void WriteConsoleLine(const char* Text) {
  std::uint8_t Column, Row;
  pc::bios_get_cursor(Column, Row);
  for (const char* Character = Text; *Character; ++Character) {
    const std::uint16_t Cell = std::uint16_t((Row * 80 + Column) * 2);
    pc::write_word(0xB800, Cell, std::uint16_t(TextAttribute << 8 | std::uint8_t(*Character)));
    if (++Column == 80) {
      Column = 0;
      ++Row;
    }
  }
  pc::bios_set_cursor(0, std::uint8_t(Row + 1));
}

// Before a run-time error is reported: the keyboard goes back to the BIOS,
// the sound stops, and a changed display returns to the DOS text screen
// in the DOS colours, so that the report can be read and DOS goes on.
void GiveBackOnFatalError() {
  EnableInterrupts();  // a failure inside a raster stage comes here with them masked
  if (KeyboardTaken) RestoreKeyboardHandler();
  if (SoundStarted) StopVoicePlayback();
  if (DisplayChanged) {
    pc::bios_set_video_mode(0x03);
    SetPalette(SavedPalette);
  }
}

}  // namespace

void IntroProgram() {
  LeaveGraphicsMode();
  RunIntro();
}

void WaitVerticalRetrace() {
  pc::wait_port_bits(kInputStatus1, kVerticalRetrace, kVerticalRetrace);
  if (!Exiting && KeyTable[kScanRightShift]) ExitIntro();
  pc::wait_port_bits(kInputStatus1, kVerticalRetrace, 0);
  if (!Exiting && KeyTable[kScanRightShift]) ExitIntro();
}

void RunIntro() {
  Exiting = 0;
  KeyboardTaken = SoundStarted = DisplayChanged = false;
  ReadStartTextAttribute();
  pc::rtl::set_fatal_cleanup(GiveBackOnFatalError);

  InstallKeyboardHandler();
  KeyboardTaken = true;
  LoadVoiceDriver();
  LoadVoiceData();
  StartVoicePlayback();
  SoundStarted = true;
  GetPalette(SavedPalette);
  DisplayChanged = true;
  FadeOut();
  SetGraphicsMode();
  LoadPaletteFile("STANDARD");
  BlankScreen();
  LoadSprite("KESTLOGO", LogoSprite);
  EnterUnchainedMode();
  ClearVideoMemory();
  SetStartAddress(16000);  // row 200, below the logo: the screen shows empty memory
  DrawSprite(0, 18, LogoSprite);
  UnblankScreen();
  LogoSlide(false, 0);  // the logo drops in from above
  // Three squashes, each followed by a bounce of half the height before.
  for (std::uint8_t k = 0; k < 3; ++k) {
    LogoStretch(std::uint8_t(4 - k), std::uint8_t(60 + 40 * k));
    LogoSlide(true, std::uint8_t(k + 1));
    LogoSlide(false, std::uint8_t(k + 1));
  }
  LogoStretch(1, 180);
  LogoWipe();
  FadeOut();
  // The Map Mask is 0Fh after the wipe: each write reaches all four planes.
  // The last byte of each plane is still zero from the clear above.
  for (std::uint32_t Offset = 0; Offset < 65535; ++Offset) {
    pc::write_byte(0xA000, std::uint16_t(Offset), 0);
  }
  SetPalette(WorkingPalette);
  LoadPaletteFile("STANDARD");
  LoadFont("HOLLOW");
  RunScroller("DEMO.TXT");
  ExitIntro();
}

void ExitIntro() {
  Exiting = 1;
  // An abort from inside the scroller comes here with interrupts masked.
  EnableInterrupts();
  pc::bios_set_video_mode(0x03);
  for (int i = 0; i < 256; ++i) SetDacColor(std::uint8_t(i), 0, 0, 0);
  WriteConsoleLine(kExitMessage);
  WorkingPalette = SavedPalette;
  FadeIn();
  RestoreKeyboardHandler();
  KeyboardTaken = false;
  StopVoicePlayback();
  SoundStarted = false;
  pc::rtl::set_fatal_cleanup(nullptr);
  pc::dos_terminate(0);
}

}  // namespace intro
