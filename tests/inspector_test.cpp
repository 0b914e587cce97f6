// The beam inspector: its record of a frame checked against the port-write
// trace of the same run (the scroller's frame 1200), the registers,
// interrupts and waiting time on a small fixture, the ring's bounds, the
// session a front end browses the ring with, and the --inspect option.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>

#include "host/inspector/beam_record.h"
#include "host/inspector/inspector_json.h"
#include "host/inspector/inspector_panel.h"
#include "host/inspector/inspector_session.h"
#include "host_run_support.h"
#include "intro/scroller.h"
#include "intro/sequence.h"
#include "platform/core/pic.h"
#include "platform/keyboard/keyboard_controller.h"
#include "test_pc.h"

namespace {

using namespace host_run_support;
using namespace host::inspector;
using nlohmann::json;

constexpr std::uint64_t kScrollerFrame = 1200;  // in the scroller, with no keys pressed

// One port write as the trace has it, decoded the way the inspector lists it:
// the three bytes to 3C9h become one write of the entry.
struct TracedWrite {
  int line = 0;
  int dot = 0;
  std::string port;
  std::string register_prefix;
  std::vector<int> value;  // the register's byte, or the entry's red, green, blue
};

std::vector<TracedWrite> traced_writes_of_frame(const std::string& trace, std::uint64_t frame) {
  std::vector<TracedWrite> writes;
  std::istringstream lines(trace);
  std::string text;
  int dac_index = 0, dac_step = 0;
  std::vector<int> dac_bytes;
  while (std::getline(lines, text)) {
    unsigned long long number = 0;
    int line = 0, dot = 0;
    char kind[8] = {}, port[8] = {};
    unsigned value = 0;
    if (std::sscanf(text.c_str(), "%llu %d %d %7s %7s %x", &number, &line, &dot, kind, port,
                    &value) != 6 ||
        number != frame) {
      continue;
    }
    const std::string p = port;
    char name[32];
    if (p == "3c8") {
      writes.push_back({line, dot, p, "DAC write index", {int(value)}});
      dac_index = int(value);
      dac_step = 0;
      dac_bytes.clear();
    } else if (p == "3c9") {
      dac_bytes.push_back(int(value));
      if (++dac_step == 3) {
        std::snprintf(name, sizeof name, "DAC entry %d", dac_index++);
        writes.push_back({line, dot, p, name, dac_bytes});
        dac_step = 0;
        dac_bytes.clear();
      }
    } else if (p == "3d4" && std::string(kind) == "outw") {
      std::snprintf(name, sizeof name, "CRTC %02Xh", value & 0xFF);
      writes.push_back({line, dot, p, name, {int(value >> 8)}});
    } else if (p == "3c4") {
      writes.push_back({line, dot, p, "Sequencer index", {int(value)}});
    } else if (p == "3c5") {
      writes.push_back({line, dot, p, "Sequencer", {int(value)}});
    } else {
      writes.push_back({line, dot, p, "", {}});
    }
  }
  return writes;
}

// A register's value, or a DAC entry's red, green and blue.
std::vector<int> json_value(const json& value) {
  if (value.is_array()) return value.get<std::vector<int>>();
  return {value.get<int>()};
}

// The scroller's frame, run once for the tests below: the record as JSON and
// PNG, the trace of the same run and the frame's own picture.
class ScrollerFrame : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Each test process its own folder: ctest runs the tests of the suite side by side.
    const fs::path folder =
        fs::path(testing::TempDir()) / ("inspector_test_scroller_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string frame = std::to_string(kScrollerFrame);
    std::string errors;
    const int status = run_command_line(
        {"--headless", "--data", DEMO_DIR, "--frames", std::to_string(kScrollerFrame + 2),
         "--trace", (folder / "trace.txt").string(), "--inspect",
         frame + ":" + (folder / "frame.json").string(), "--inspect",
         frame + ":" + (folder / "frame.png").string(), "--shot",
         frame + ":" + (folder / "shot.png").string()},
        intro::IntroProgram, &errors);
    EXPECT_EQ(status, host::kFrameLimitStatus) << errors;
    trace_ = new std::string(read_file(folder / "trace.txt"));
    json_ = new json(json::parse(read_file(folder / "frame.json"), nullptr, false));
    png_ = new pc::Frame(read_png(folder / "frame.png"));
    shot_ = new pc::Frame(read_png(folder / "shot.png"));
    fs::remove_all(folder);
  }
  static void TearDownTestSuite() {
    delete trace_;
    delete json_;
    delete png_;
    delete shot_;
  }
  void SetUp() override { ASSERT_TRUE(json_->is_object()) << "the JSON does not parse"; }
  const json& record() const { return *json_; }

  static std::string* trace_;
  static json* json_;
  static pc::Frame* png_;
  static pc::Frame* shot_;
};
std::string* ScrollerFrame::trace_ = nullptr;
json* ScrollerFrame::json_ = nullptr;
pc::Frame* ScrollerFrame::png_ = nullptr;
pc::Frame* ScrollerFrame::shot_ = nullptr;

TEST_F(ScrollerFrame, JsonListsEveryTracedWriteOfTheFrameAtItsLineAndDot) {
  EXPECT_EQ(record().at("frame").get<std::uint64_t>(), kScrollerFrame);
  EXPECT_TRUE(record().at("complete").get<bool>());
  ASSERT_EQ(record().at("lines").size(), 449u);
  const std::vector<TracedWrite> traced = traced_writes_of_frame(*trace_, kScrollerFrame);
  ASSERT_GT(traced.size(), 3u * 179);
  std::size_t next = 0;
  for (const json& line : record().at("lines")) {
    for (const json& write : line.at("writes")) {
      ASSERT_LT(next, traced.size()) << "more writes than the trace has";
      const TracedWrite& expected = traced[next++];
      const std::string where = "line " + std::to_string(expected.line) + " dot " +
                                std::to_string(expected.dot) + " port " + expected.port;
      EXPECT_EQ(line.at("line").get<int>(), expected.line) << where;
      EXPECT_EQ(write.at("dot").get<int>(), expected.dot) << where;
      EXPECT_EQ(write.at("port").get<std::string>(), expected.port) << where;
      EXPECT_EQ(write.at("register").get<std::string>().rfind(expected.register_prefix, 0), 0u)
          << where << ": " << write.at("register").get<std::string>();
      if (!expected.value.empty()) {
        EXPECT_EQ(json_value(write.at("new")), expected.value) << where;
      }
    }
  }
  EXPECT_EQ(next, traced.size()) << "writes of the trace missing from the record";
}

// What a person reads off the inspector: each pair of scan lines j (lines
// 2j-2 and 2j-1) gets the body's red on its first line and the background's
// blue on its second, then the Offset for the next pair.
TEST_F(ScrollerFrame, EachPairOfLinesShowsItsTwoDacWritesAndTheOffsetStep) {
  const json& lines = record().at("lines");
  for (int pair = 1; pair <= 178; ++pair) {
    const json& first = lines.at(std::size_t(2 * pair - 2));
    const json& second = lines.at(std::size_t(2 * pair - 1));
    const int shade = intro::Shade(std::uint16_t(pair));
    SCOPED_TRACE("pair " + std::to_string(pair));
    ASSERT_EQ(first.at("writes").size(), 2u);
    EXPECT_EQ(first.at("writes").at(1).at("register").get<std::string>(), "DAC entry 151");
    EXPECT_EQ(json_value(first.at("writes").at(1).at("new")), (std::vector<int>{shade, 0, 0}));
    ASSERT_EQ(second.at("writes").size(), 3u);
    EXPECT_EQ(second.at("writes").at(1).at("register").get<std::string>(), "DAC entry 0");
    EXPECT_EQ(json_value(second.at("writes").at(1).at("new")), (std::vector<int>{0, 0, shade}));
    const json& offset = second.at("writes").at(2);
    EXPECT_EQ(offset.at("register").get<std::string>(), "CRTC 13h Offset");
    EXPECT_EQ(offset.at("group").get<std::string>(), "start_offset");
    EXPECT_EQ(offset.at("new").get<int>(), intro::RowStepTable[pair + 1]);
    // The registers at the start of the next line carry the step, and the
    // line's waiting and working time make up the line.
    EXPECT_EQ(lines.at(std::size_t(2 * pair)).at("registers").at("offset").get<int>(),
              offset.at("new").get<int>());
    EXPECT_EQ(lines.at(std::size_t(2 * pair)).at("registers").at("dac").at("151").at(0).get<int>(),
              shade);
    EXPECT_GT(first.at("status_reads").get<int>(), 0);
    EXPECT_NEAR(first.at("waiting_ns").get<int>() + first.at("working_ns").get<int>(),
                record().at("line_ns").get<int>(), 20);
  }
}

TEST_F(ScrollerFrame, PngIsThePictureAt4To3WithTheStripMarkingTheWrites) {
  const int picture_width = 1280, picture_height = 960;
  ASSERT_EQ(png_->width, picture_width + kPanelWidth);
  ASSERT_EQ(png_->height, picture_height);
  ASSERT_EQ(shot_->width, 640);
  // The picture, scaled: away from the marker at the selected write.
  for (int y = 100; y < picture_height; y += 37) {
    for (int x = 60; x < picture_width - 60; x += 41) {
      ASSERT_EQ(dot(*png_, x, y), dot(*shot_, x * 640 / picture_width, y * 400 / picture_height))
          << x << "," << y;
    }
  }
  // In the strip each write is a mark of its group's colour at its dot.
  FrameRecord shape;
  shape.lines_per_frame = 449;
  shape.lines.resize(449);
  const PanelLayout layout = panel_layout(kPanelWidth, picture_height, shape);
  const json& lines = record().at("lines");
  for (int line = 20; line < 340; line += 2) {
    for (const json& write : lines.at(std::size_t(line + 1)).at("writes")) {
      const int x =
          picture_width + layout.strip_x + write.at("dot").get<int>() * layout.strip_width / 800;
      const int y = layout.strip_y + (line + 1) * layout.row_height;
      const Group group =
          write.at("group").get<std::string>() == "dac" ? Group::dac : Group::start_offset;
      EXPECT_EQ(dot(*png_, x, y), group_colour(group)) << "line " << line + 1;
    }
  }
}

// --- the recorder on a small fixture -------------------------------------------------

class Recorder : public testing::Test {
 protected:
  Recorder() : recorder(test.machine) {
    test.machine.vga().set_frame_begin_listener(
        [this](std::uint64_t frame) { recorder.frame_begins(frame); });
  }
  ~Recorder() override { test.machine.vga().set_frame_begin_listener(nullptr); }

  // The first access in the record on `line` named `name`, or null.
  const Access* find(const FrameRecord& record, const std::string& name) {
    for (const Access& access : record.accesses) {
      if (access_name(access, record) == name) return &access;
    }
    return nullptr;
  }

  TestPc test;
  BeamRecorder recorder;
};

TEST_F(Recorder, ListsRegistersWithTheirValuesAndNotesInterruptsAndWaiting) {
  pc::Machine& m = test.machine;
  pc::Vga& vga = m.vga();
  const std::uint64_t frame = vga.beam().frame + 1;
  recorder.want_frame(frame);
  test.run_to_next_frame_at(10);
  const std::uint8_t overflow = vga.crtc(0x07);
  const std::array<std::uint8_t, 3> dac5 = vga.dac(5);
  pc::out_byte(0x3D4, 0x07);
  pc::out_byte(0x3D5, overflow ^ 0x10);                              // only line compare bit 8
  pc::out_word(0x3C4, std::uint16_t(vga.sequencer(1) << 8 | 0x01));  // the same value
  pc::in_byte(0x3DA);  // the attribute flip-flop to index
  pc::out_byte(0x3C0, 0x30);
  pc::out_byte(0x3C0, 0x0C);
  pc::out_byte(0x3C8, 5);
  pc::out_byte(0x3C9, 1);
  pc::out_byte(0x3C9, 2);
  pc::out_byte(0x3C9, 3);
  pc::out_word(0x3D4, std::uint16_t((vga.crtc(0x11) | 0x80) << 8 | 0x11));  // protect 00h-07h
  pc::out_word(0x3D4, 0x1200);                                              // ignored by the card
  pc::out_byte(0x3D4, 0x09);
  pc::in_byte(0x3D5);
  // A key: its interrupt comes a byte's time later, while the guest polls.
  m.keyboard().key_down(0x1E);
  const pc::Ticks polled_until = m.now() + 2 * pc::Keyboard::kByteTransferNs;
  while (m.now() < polled_until) pc::in_byte(0x3DA);
  const int halt_line = vga.beam().line + 1;
  while (vga.beam().line < halt_line) pc::in_byte(0x3DA);
  m.halt_until(m.now() + 3 * 31'778);
  test.run_to_next_frame_at(0);

  const FrameRecord* record = recorder.find(frame);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->complete);

  struct Expected {
    const char* name;
    Group group;
    std::uint32_t old_value, new_value;
  };
  const Expected cases[] = {
      {"CRTC index", Group::other_vga, 0, 0x07},
      {"CRTC 07h Line compare bit 8", Group::line_compare, overflow, overflow ^ 0x10u},
      {"Sequencer 01h Clocking mode", Group::sequencer_graphics, vga.sequencer(1),
       vga.sequencer(1)},
      {"Attribute 10h Mode control", Group::attribute, 0x0C, 0x0C},
      {"DAC entry 5", Group::dac, std::uint32_t(dac5[0] << 16 | dac5[1] << 8 | dac5[2]), 0x010203},
      {"CRTC 00h Horizontal total", Group::other_vga, vga.crtc(0), vga.crtc(0)},
      {"CRTC 09h Maximum scan line (read)", Group::other_vga, vga.crtc(9), vga.crtc(9)},
  };
  for (const Expected& c : cases) {
    const Access* access = find(*record, c.name);
    ASSERT_NE(access, nullptr) << c.name;
    EXPECT_EQ(access->line, 10) << c.name;
    EXPECT_EQ(access_group(*access), c.group) << c.name;
    if (std::string(c.name) != "CRTC index") {
      EXPECT_EQ(access->old_value, c.old_value) << c.name;
    }
    EXPECT_EQ(access->new_value, c.new_value) << c.name;
  }
  // The card's own state is what the registers at a later line say.
  const RegisterState later = record->state_at_line(11);
  EXPECT_EQ(later.crtc[0x07], overflow ^ 0x10);
  EXPECT_EQ(later.dac[5], 0x010203u);
  EXPECT_EQ(later.attribute[0x10], 0x0C);

  // The keyboard's interrupt at the line and dot it was served, its handler's accesses after it.
  const Access* irq = find(*record, "IRQ 1 keyboard");
  ASSERT_NE(irq, nullptr);
  EXPECT_GT(irq->line, 10 + 25);  // a millisecond is 31 lines
  const Access* data = find(*record, "Keyboard data (read)");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->new_value, 0x1Eu);
  EXPECT_GE(data->line, irq->line);

  // Polling fills a line with waiting; halting with halted time.
  const LineStats& polled = record->lines[std::size_t(irq->line - 5)];
  EXPECT_GT(polled.status_reads, 50u);
  EXPECT_NEAR(double(polled.waiting_ns), double(record->line_ns), 600);
  const LineStats& halted = record->lines[std::size_t(halt_line + 1)];
  EXPECT_NEAR(double(halted.halted_ns), double(record->line_ns), 10);
  EXPECT_EQ(halted.waiting_ns, 0);

  // The JSON says the same: here the line compare bit on line 10.
  const json parsed = json::parse(frame_record_json(*record), nullptr, false);
  ASSERT_TRUE(parsed.is_object());
  bool listed = false;
  for (const json& write : parsed.at("lines").at(10).at("writes")) {
    listed |= write.at("register").get<std::string>() == "CRTC 07h Line compare bit 8" &&
              write.at("group").get<std::string>() == "line_compare" &&
              write.at("new").get<int>() == (overflow ^ 0x10);
  }
  EXPECT_TRUE(listed);
  EXPECT_EQ(
      parsed.at("lines").at(std::size_t(irq->line)).at("interrupts").at(0).at("irq").get<int>(), 1);
}

TEST_F(Recorder, WatchesOnlyTheFramesWantedAndKeepsABoundedRing) {
  pc::Machine& m = test.machine;
  const std::uint64_t frame = m.vga().beam().frame + 2;
  recorder.want_frame(frame);
  test.run_to_next_frame_at(0);
  EXPECT_FALSE(m.trace().active());
  test.run_to_next_frame_at(0);
  EXPECT_TRUE(m.trace().active());
  test.run_to_next_frame_at(0);
  EXPECT_FALSE(m.trace().active()) << "the observer stays after its frame";
  ASSERT_EQ(recorder.frames().size(), 1u);
  EXPECT_EQ(recorder.frames().front().number, frame);

  recorder.set_continuous(true);
  const std::uint64_t first = m.vga().beam().frame + 1;
  test.run_to_next_frame_at(0);
  test.run_to_next_frame_at(0);
  // Walking the kept frames steps over the one not recorded between them.
  const auto number_of = [](const FrameRecord* record) {
    return record ? std::optional<std::uint64_t>(record->number) : std::nullopt;
  };
  EXPECT_EQ(number_of(recorder.kept_before(first)), frame);
  EXPECT_EQ(number_of(recorder.kept_after(frame)), first);
  EXPECT_EQ(number_of(recorder.kept_before(first + 1)), first);
  EXPECT_EQ(number_of(recorder.kept_before(frame)), std::nullopt);
  EXPECT_EQ(number_of(recorder.kept_after(first + 1)), std::nullopt);
  for (std::size_t i = 0; i < BeamRecorder::kRingFrames + 20; ++i) test.run_to_next_frame_at(0);
  const std::uint64_t now = m.vga().beam().frame;
  EXPECT_EQ(recorder.frames().size(), BeamRecorder::kRingFrames);
  EXPECT_EQ(recorder.frames().back().number, now);
  EXPECT_GT(recorder.frames().front().number, first);
}

// --- the session ---------------------------------------------------------------------

// What a front end does after a frame's display: shows its picture, here
// two dots, the first the frame's number.
void show_picture(InspectorSession& session, std::uint64_t frame) {
  pc::Frame picture;
  picture.number = frame;
  picture.width = 2;
  picture.height = 1;
  picture.pixels = {std::uint32_t(frame), 0};
  session.follow(&picture);
}

TEST_F(Recorder, SessionFollowsTheNewestFrameAndWalksBackThroughTheRing) {
  InspectorSession session(recorder);
  session.set_open(true);
  EXPECT_TRUE(recorder.continuous());
  const std::uint64_t unrecorded = test.machine.vga().beam().frame;
  session.follow(nullptr);
  EXPECT_EQ(session.shown_record(), nullptr);
  EXPECT_EQ(session.view().heading, "recording from the next frame");
  // Three frames displayed, the middle one's picture never shown.
  std::uint64_t newest = 0;
  for (int i = 0; i < 3; ++i) {
    test.run_to_next_frame_at(410);
    newest = test.machine.vga().beam().frame;
    if (i == 1) continue;
    show_picture(session, newest);
    ASSERT_NE(session.shown_record(), nullptr);
    EXPECT_EQ(session.shown_record()->number, newest);
    EXPECT_EQ(session.view().heading, "");
  }
  EXPECT_EQ(newest, unrecorded + 3);

  struct Step {
    bool back;
    bool moves;
    std::uint64_t shown;
    const char* heading;
  };
  const Step steps[] = {
      {true, true, newest - 1, "1 back, picture not kept"},
      {true, true, newest - 2, "2 back"},
      {true, false, newest - 2, "2 back"},  // the frame before was not recorded
      {false, true, newest - 1, "1 back, picture not kept"},
      {false, true, newest, ""},  // the newest frame again
      {false, false, newest, ""},
      {true, true, newest - 1, "1 back, picture not kept"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.heading);
    EXPECT_EQ(step.back ? session.step_back() : session.step_forward(), step.moves);
    ASSERT_NE(session.shown_record(), nullptr);
    EXPECT_EQ(session.shown_record()->number, step.shown);
    EXPECT_EQ(session.view().heading, step.heading);
    const pc::Frame* kept = session.kept_picture();
    if (step.shown == newest - 2) {
      ASSERT_NE(kept, nullptr);
      EXPECT_EQ(kept->number, step.shown);
      EXPECT_EQ(kept->pixels[0], std::uint32_t(step.shown));
    } else {
      EXPECT_EQ(kept, nullptr);
    }
  }
  // A new frame brings the view back to the newest; closing stops the record.
  test.run_to_next_frame_at(410);
  show_picture(session, newest + 1);
  EXPECT_FALSE(session.walked_back());
  EXPECT_EQ(session.shown_record()->number, newest + 1);
  session.set_open(false);
  EXPECT_FALSE(recorder.continuous());
  EXPECT_FALSE(session.step_back());
}

TEST_F(Recorder, SessionPointerSelectsTheLineAndTheAccessNearestToIt) {
  InspectorSession session(recorder);
  session.set_open(true);
  test.run_to_next_frame_at(10);
  pc::out_byte(0x3C8, 1);
  test.machine.advance(10'000);
  pc::out_byte(0x3C8, 2);
  test.run_to_next_frame_at(410);
  const std::uint64_t frame = test.machine.vga().beam().frame - 1;
  show_picture(session, frame);
  const FrameRecord* record = session.shown_record();
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->number, frame);
  const std::vector<std::size_t> on_line = record->accesses_on(10);
  ASSERT_EQ(on_line.size(), 2u);
  const Access& second = record->accesses[on_line[1]];

  // The picture at its displayed size: one pixel a dot and a line.
  const int width = record->displayed_dots, height = record->displayed_lines;
  EXPECT_TRUE(session.point_at_picture(0, 10, width, height));
  EXPECT_EQ(session.view().selected_line, 10);
  EXPECT_EQ(session.view().selected_access, int(on_line[0]));
  EXPECT_FALSE(session.point_at_picture(1, 10, width, height)) << "the same selection";
  EXPECT_TRUE(session.point_at_picture(std::min<int>(second.dot, width - 1), 10, width, height));
  EXPECT_EQ(session.view().selected_access, int(on_line[1]));
  EXPECT_FALSE(session.point_at_picture(width, 10, width, height)) << "beside the picture";
  EXPECT_EQ(session.selected_line_text(), std::to_string(record->accesses[on_line[0]].dot) +
                                              " DAC write index\n" + std::to_string(second.dot) +
                                              " DAC write index\n");

  // On the panel: the strip's row of a line selects it; the text column keeps it.
  const PanelLayout panel = panel_layout(kPanelWidth, 960, *record);
  const int row_20 = panel.strip_y + 20 * panel.row_height;
  EXPECT_FALSE(session.point_at_panel(panel.text_x, row_20, kPanelWidth, 960));
  EXPECT_TRUE(session.point_at_panel(panel.strip_x, row_20, kPanelWidth, 960));
  EXPECT_EQ(session.view().selected_line, 20);
  EXPECT_EQ(session.view().selected_access, -1);
}

// --- the option ----------------------------------------------------------------------

// Each device names the ports it decodes, and the card its register files;
// the inspector's names are theirs. A port nothing decodes goes by its number.
TEST(AccessNames, EachDeviceNamesThePortsItDecodes) {
  TestPc test;
  pc::Machine& m = test.machine;
  // The ports the PIC and the keyboard list are the ones the bus hands them:
  // none is noted as a port nobody answers.
  test.record(true);
  for (const auto& ports : {std::span<const pc::PortName>(pc::Pic::kPorts),
                            std::span<const pc::PortName>(pc::Keyboard::kPorts)}) {
    for (const pc::PortName& named : ports) {
      pc::in_byte(named.port);
      EXPECT_STREQ(pc::port_name(named.port), named.name);
    }
  }
  for (const pc::BusEvent& e : test.events) {
    EXPECT_NE(e.kind, pc::BusEvent::Kind::note) << e.what;
  }
  // The card reports a register file for each port it lists (the CRT
  // controller's at the base in use).
  std::vector<pc::VgaAccess> reports;
  m.trace().set_observer([&](const pc::BusEvent& e) {
    if (e.kind == pc::BusEvent::Kind::vga) reports.push_back(e.vga);
  });
  for (const pc::PortName& named : pc::Vga::kPorts) {
    EXPECT_STREQ(pc::port_name(named.port), named.name);
    if ((named.port & 0xFFF0) == pc::vga::kMonoBase) continue;
    reports.clear();
    pc::in_byte(named.port);
    ASSERT_EQ(reports.size(), 1u) << named.name;
    EXPECT_NE(reports[0].file, pc::VgaAccess::File::none) << named.name;
  }
  m.trace().clear_observer();
  // No timer chip, no DMA controller, no sound card ports: nothing names them.
  for (const std::uint16_t port : {0x40, 0x43, 0x0A, 0x220, 0x22C, 0x3C3}) {
    EXPECT_EQ(pc::port_name(std::uint16_t(port)), nullptr) << std::hex << port;
  }

  using Kind = Access::Kind;
  struct Case {
    Kind kind;
    Target target;
    std::uint8_t index;
    std::uint16_t port;
    const char* name;
  };
  const Case cases[] = {
      {Kind::write, Target::misc, 0, 0x3C2, "Misc output"},
      {Kind::read, Target::misc, 0, 0x3CC, "Misc output (read)"},
      {Kind::read, Target::input_status_0, 0, 0x3C2, "Input status 0 (read)"},
      {Kind::read, Target::input_status_1, 0, 0x3DA, "Input status 1 (read)"},
      {Kind::write, Target::sequencer_index, 0, 0x3C4, "Sequencer index"},
      {Kind::write, Target::sequencer, 4, 0x3C5, "Sequencer 04h Memory mode"},
      {Kind::write, Target::sequencer, 7, 0x3C5, "Sequencer 07h (none)"},
      {Kind::read, Target::crtc_index, 0, 0x3D4, "CRTC index (read)"},
      {Kind::write, Target::crtc, 0x17, 0x3D5, "CRTC 17h Mode control"},
      {Kind::write, Target::graphics_index, 0, 0x3CE, "Graphics index"},
      {Kind::write, Target::graphics, 8, 0x3CF, "Graphics 08h Bit mask"},
      {Kind::write, Target::attribute_index, 0, 0x3C0, "Attribute index"},
      {Kind::write, Target::attribute, 3, 0x3C0, "Attribute 03h Palette 3"},
      {Kind::read, Target::attribute, 0x14, 0x3C1, "Attribute 14h Colour select (read)"},
      {Kind::write, Target::pel_mask, 0, 0x3C6, "PEL mask"},
      {Kind::write, Target::dac_read_index, 0, 0x3C7, "DAC read index"},
      {Kind::read, Target::dac_read_index, 0, 0x3C7, "DAC state (read)"},
      {Kind::write, Target::dac_write_index, 0, 0x3C8, "DAC write index"},
      {Kind::read, Target::dac_data, 9, 0x3C9, "DAC data (read)"},
      {Kind::write, Target::dac_entry, 151, 0x3C9, "DAC entry 151"},
      {Kind::write, Target::none, 0, 0x20, "PIC command"},
      {Kind::read, Target::none, 0, 0x21, "PIC mask (read)"},
      {Kind::write, Target::none, 0, 0x61, "Keyboard port B"},
      {Kind::read, Target::none, 0, 0x64, "Keyboard status (read)"},
      // The other base's CRT controller port, which the card reports doing nothing.
      {Kind::write, Target::none, 0, 0x3B4, "Port 3B4h"},
      {Kind::write, Target::none, 0, 0x43, "Port 043h"},
      {Kind::interrupt, Target::none, 1, 0, "IRQ 1 keyboard"},
      {Kind::interrupt, Target::none, 7, 0, "IRQ 7 sound card"},
      {Kind::interrupt, Target::none, 3, 0, "IRQ 3"},
  };
  const FrameRecord record;
  for (const Case& c : cases) {
    Access access;
    access.kind = c.kind;
    access.target = c.target;
    access.index = c.index;
    access.port = c.port;
    EXPECT_EQ(access_name(access, record), c.name);
  }
}

TEST(InspectOption, BadValuesAndPathsAreRefusedBeforeTheRun) {
  const fs::path folder = scratch_directory();
  const std::vector<std::vector<std::string>> cases = {
      {"--headless", "--inspect", "12"},
      {"--headless", "--inspect", "x:frame.png"},
      {"--headless", "--inspect", "12:frame.bmp"},
      {"--headless", "--inspect", "12:" + (folder / "none" / "frame.json").string()},
  };
  for (const auto& arguments : cases) {
    std::string errors;
    EXPECT_EQ(run_command_line(arguments, SpinForever, &errors), host::kUsageStatus)
        << arguments.back();
    EXPECT_NE(errors.find("--inspect"), std::string::npos) << errors;
  }
}

TEST(InspectOption, AFrameNeverReachedIsReported) {
  const fs::path path = scratch_directory() / "late.json";
  std::string errors;
  EXPECT_EQ(run_command_line({"--headless", "--frames", "3", "--inspect", "50:" + path.string()},
                             SpinForever, &errors),
            host::kOutputFailedStatus);
  EXPECT_NE(errors.find("frame 50 was not reached"), std::string::npos) << errors;
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
