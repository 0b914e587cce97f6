// A person's own text for the scroller: DEMO.TXT made from plain text as the
// generator makes the show's, what a text cannot be, and --text / --text-out
// on the intro's command line.
#include "formats/demo_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assets.h"
#include "host_run_support.h"
#include "intro/sequence.h"

namespace {

namespace fs = std::filesystem;
using host_run_support::read_file;

// Turns plain text into DEMO.TXT bytes and checks them at three levels: against the show's own
// file, line by line for centring, padding and problems, and as dots in the intro's screenshots.
// The font is read once and kept for the whole run, and convert hands it to the generator. The
// last test builds step on step in one scratch folder: the picture made with --text is the measure
// for the one made from the written file, which is then replaced by an unpadded one.
const std::vector<std::uint8_t>& show_font() {
  static const std::string bytes = read_file(fs::path(DEMO_DIR) / "HOLLOW.MCF");
  static const std::vector<std::uint8_t> font(bytes.begin(), bytes.end());
  return font;
}

// Pads by default, so a test that compares exact bytes with an unpadded file has to ask for
// DemoPadding::none.
formats::DemoText convert(const std::string& text,
                          formats::DemoPadding padding = formats::DemoPadding::cross_cylinder) {
  return formats::make_demo_text(text, show_font(), padding);
}

// The DOS text's lines, split at CR LF.
std::vector<std::string> lines_of(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> lines;
  const std::string text(bytes.begin(), bytes.end());
  // Each line must be closed, the last one too: "A\r\nB\r\n" gives A and B and no empty third
  // line. A missing line end is reported without stopping the test, and the lines found so far are
  // returned.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line without CR LF at " << start;
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text. Turning "\n" into "\r\n" would otherwise find the
  // same "\n" again without end. An empty from would never finish either.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(DemoText, TheShowsOwnTextComesOutAsTheGeneratorsDemoTxtHoweverItIsSaved) {
  const std::string source = read_file(fs::path(assets::default_text_dir()) / "demo_txt.txt");
  const std::string demo_txt = read_file(fs::path(DEMO_DIR) / "DEMO.TXT");
  ASSERT_FALSE(source.empty());
  // The last form cuts off the final line end and puts it back, so that no tab follows it and
  // starts one more line: "a\nb\n" becomes the byte order mark and "\ta  \n\tb\n".
  const std::string saved_as[] = {
      source,
      replace_all(source, "\n", "\r\n"),
      replace_all(source, "\n", "\r"),
      // Blanks round each line; the line ends as the source's.
      "\xEF\xBB\xBF\t" + replace_all(source.substr(0, source.size() - 1), "\n", "  \n\t") + "\n",
  };
  for (const std::string& text : saved_as) {
    const formats::DemoText made = convert(text, formats::DemoPadding::none);
    EXPECT_TRUE(made.problems.empty()) << formats::demo_text_problems(made);
    EXPECT_EQ(std::string(made.bytes.begin(), made.bytes.end()), demo_txt);
  }
}

TEST(DemoText, LinesAreCentredAndClosedAndShortTextsGetLinesToCrossTheCylinder) {
  // The glyphs are read here as well, so that the test measures the lines itself instead of
  // relying on the generator's sums.
  formats::McfGlyphs glyphs;
  ASSERT_TRUE(formats::read_mcf_glyphs(show_font(), glyphs));
  const formats::DemoText made = convert("Hello\nfrom a\n\nVISITOR\n");
  ASSERT_TRUE(made.problems.empty()) << formats::demo_text_problems(made);
  EXPECT_EQ(made.source_lines, 4);
  EXPECT_EQ(made.added_lines, 20);
  EXPECT_NE(formats::demo_text_note(made).find("20 empty lines"), std::string::npos);
  const std::vector<std::string> lines = lines_of(made.bytes);
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[2], "");
  // Index 2 is the source's own empty line and 4 to 23 are the added ones; only 0, 1 and 3 hold
  // text.
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (i != 3) {
      EXPECT_EQ(lines[i], "") << i;
    }
  }
  for (const std::string& line : {lines[0], lines[1], lines[3]}) {
    // 23 characters, leading spaces included, and the closing byte.
    ASSERT_LE(line.size(), 24u);
    EXPECT_EQ(static_cast<std::uint8_t>(line.back()), formats::kDemoLineEnd) << line;
    const std::size_t spaces = line.find_first_not_of(' ');
    int width = 0;
    // Leaves out the leading spaces and the closing byte: a line of 12 bytes with 4 spaces is
    // measured over 7 characters.
    for (char c : line.substr(spaces, line.size() - spaces - 1)) {
      width += glyphs[static_cast<unsigned char>(c)].drawn_width();
    }
    // As far from the left edge as from the right, to a space's width.
    const int left = int(spaces) * glyphs[' '].drawn_width();
    // The screen is 320 dots wide. One more space shifts the two margins apart by two space
    // widths, so the best count leaves them at most one apart. If a space were 16 wide and the
    // text 200, 4 spaces would give 64 and 56, but 3 would give 48 and 72.
    EXPECT_LE(std::abs(left - (320 - left - width)), glyphs[' '].drawn_width()) << line;
  }
  // Lower case is drawn in the capitals' glyphs but stays as written.
  EXPECT_NE(lines[0].find("Hello"), std::string::npos);

  // The padding aims at 20 empty lines at the end, counts those the text already has, and stops at
  // 99 lines in all; short_of_top is what that limit keeps back.
  struct Case {
    int lines, empty_at_end, added, short_of_top;
  };
  // 79 lines just fit with their 20, while 85 have room for 14 and stay 6 short. 25 empty lines at
  // the end need no more, and 5 need 15.
  const Case cases[] = {{1, 0, 20, 0},  {79, 0, 20, 0}, {85, 0, 14, 6},
                        {30, 25, 0, 0}, {10, 5, 15, 0}, {99, 0, 0, 20}};
  for (const Case& c : cases) {
    std::string text;
    for (int i = 0; i < c.lines - c.empty_at_end; ++i) text += "LINE " + std::to_string(i) + "\n";
    for (int i = 0; i < c.empty_at_end; ++i) text += "\n";
    const formats::DemoText padded = convert(text);
    ASSERT_TRUE(padded.problems.empty()) << c.lines;
    EXPECT_EQ(padded.added_lines, c.added) << c.lines << " " << c.empty_at_end;
    EXPECT_EQ(padded.lines_short_of_top, c.short_of_top) << c.lines;
    EXPECT_EQ(lines_of(padded.bytes).size(), std::size_t(c.lines + c.added));
  }
}

TEST(DemoText, SaysWhatATextCannotBeLineByLine) {
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "A\n";
  struct Case {
    std::string text;
    std::string says;
  };
  const Case cases[] = {
      {"OK\nPRICE 5\xE2\x82\xAC\n", "line 2: the font has no '\xE2\x82\xAC' (U+20AC)"},
      {"A\tB\n", "line 1: the font has no (U+0009)"},
      {"WWWWWWWWWWWWWWWWWWWW\n",
       "line 1 is 480 pixels wide, 192 more than the 288 a line may fill"},
      {std::string(24, 'I'), "line 1 has 24 characters, 1 more than the 23 a line holds"},
      {"caf\xE9\n", "line 1 is not UTF-8 text (byte E9h): save the text as UTF-8"},
      {hundred, "the text has 100 lines, 1 more than the 99 the scroller shows"},
      {"", "the text has no lines"},
  };
  for (const Case& c : cases) {
    const formats::DemoText made = convert(c.text);
    EXPECT_EQ(formats::demo_text_problems(made), c.says);
    // A text with any of these problems yields no bytes at all, not the part that would have been
    // good.
    EXPECT_TRUE(made.bytes.empty());
  }
  // Every line's problem at once, and a font the intro could not read.
  EXPECT_EQ(formats::demo_text_problems(convert("A\tB\nOK\nWWWWWWWWWWWWWWWWWWWW")),
            "line 1: the font has no (U+0009); line 3 is 480 pixels wide, 192 more than the 288 "
            "a line may fill");
  // One byte short is enough for the font to be refused; the text "A" has no problem of its own.
  const std::vector<std::uint8_t> cut(show_font().begin(), show_font().end() - 1);
  EXPECT_NE(formats::demo_text_problems(
                formats::make_demo_text("A", cut, formats::DemoPadding::cross_cylinder))
                .find("HOLLOW.MCF is not a font"),
            std::string::npos);
}

// The cylinder's middle band of the frame: whether any of the font's red lies there.
bool text_in_the_middle(const pc::Frame& frame) {
  // The frame must have at least 280 rows. Red is the third byte from the right, so 0x410000
  // counts as text and 0x400000 does not.
  for (int y = 120; y < 280; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      if ((host_run_support::dot(frame, x, y) >> 16 & 0xFF) > 0x40) return true;
    }
  }
  return false;
}

TEST(DemoText, TheIntroShowsAShortTextOnTheCylinderWithTextAndWritesItWithTextOut) {
  const fs::path folder = host_run_support::scratch_directory();
  const fs::path text = folder / "greetings.txt";
  { std::ofstream(text, std::ios::binary) << "HELLO\nFROM A\nVISITOR\n"; }
  // The run's own folder goes where temporary files go, and is gone after it.
  const fs::path temporary = folder / "tmp";
  fs::create_directories(temporary);
  const char* old_tmpdir = std::getenv("TMPDIR");
  // Copied before setenv, which may make the pointer from getenv invalid. Later the pointer is
  // only tested for null, to tell an unset variable from an empty one.
  const std::string kept = old_tmpdir ? old_tmpdir : "";
  setenv("TMPDIR", temporary.c_str(), 1);
  // GoogleTest allows one capture of the standard output at a time, so each run ends its own
  // before it returns. The output is dropped; errors may be null where a check has no use for
  // them.
  const auto run = [&](std::vector<std::string> arguments, std::string* errors) {
    testing::internal::CaptureStdout();
    const int status =
        host_run_support::run_command_line(std::move(arguments), intro::IntroProgram, errors);
    testing::internal::GetCapturedStdout();
    return status;
  };
  std::string errors;
  const fs::path shot = folder / "shot.png";
  // The limit is 1001 so that frame 1000 is still drawn for the shot. These runs with --frames are
  // expected to end with status 124, the refused ones below with 2.
  EXPECT_EQ(run({"--headless", "--data", DEMO_DIR, "--text", text.string(), "--frames", "1001",
                 "--shot", "1000:" + shot.string()},
                &errors),
            124);
  EXPECT_NE(errors.find("greetings.txt: 20 empty lines added"), std::string::npos) << errors;
  EXPECT_TRUE(text_in_the_middle(host_run_support::read_png(shot)));
  EXPECT_TRUE(fs::is_empty(temporary));

  // --text-out writes the file and switches nothing on; the same file in a
  // data folder of its own shows the same frame.
  const fs::path data = folder / "data";
  fs::create_directories(data);
  // The copy brings the show's DEMO.TXT along, so it has to come before --text-out, which then
  // writes over it.
  for (const fs::directory_entry& entry : fs::directory_iterator(DEMO_DIR)) {
    if (entry.is_regular_file()) fs::copy_file(entry.path(), data / entry.path().filename());
  }
  EXPECT_EQ(
      run({"--data", DEMO_DIR, "--text", text.string(), "--text-out", (data / "DEMO.TXT").string()},
          nullptr),
      0);
  // The lambda keeps made alive, so that both iterators come from one vector; two calls of convert
  // would give ends of different ones.
  EXPECT_EQ(read_file(data / "DEMO.TXT"), [&] {
    const formats::DemoText made = convert("HELLO\nFROM A\nVISITOR\n");
    return std::string(made.bytes.begin(), made.bytes.end());
  }());
  const fs::path again = folder / "again.png";
  EXPECT_EQ(run({"--headless", "--data", data.string(), "--frames", "1001", "--shot",
                 "1000:" + again.string()},
                nullptr),
            124);
  // The files are compared byte for byte, so the PNG writing must give the same bytes for the same
  // picture.
  EXPECT_EQ(read_file(again), read_file(shot));

  // Without the empty lines the three lines never rise from the bottom edge.
  const formats::DemoText bare = convert("HELLO\nFROM A\nVISITOR\n", formats::DemoPadding::none);
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before the next run reads it.
  std::ofstream(data / "DEMO.TXT", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bare.bytes.data()), std::streamsize(bare.bytes.size()));
  EXPECT_EQ(run({"--headless", "--data", data.string(), "--frames", "1001", "--shot",
                 "1000:" + again.string()},
                nullptr),
            124);
  // The counterpart of the first shot's check: it shows that the red found there came from the
  // text and not from the background.
  EXPECT_FALSE(text_in_the_middle(host_run_support::read_png(again)));

  // What --text cannot take is said before the PC is switched on.
  std::ofstream(text, std::ios::binary | std::ios::trunc) << "WWWWWWWWWWWWWWWWWWWW\n";
  // No --frames is given here, so the test counts on the refusal to end the run.
  EXPECT_EQ(run({"--headless", "--text", text.string(), "--data", DEMO_DIR}, &errors), 2);
  EXPECT_NE(errors.find("line 1 is 480 pixels wide"), std::string::npos) << errors;
  EXPECT_EQ(run({"--headless", "--text-out", "x.txt"}, &errors), 2);
  // The checks above are all EXPECTs. A failing ASSERT would return before this point and leave
  // TMPDIR set to the scratch folder for later tests.
  if (old_tmpdir) {
    setenv("TMPDIR", kept.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace
