// A guest program run to its end on a test PC, with actions at chosen frames.
#pragma once

#include <functional>
#include <map>

#include "platform/keyboard/keyboard_controller.h"
#include "test_pc.h"

struct GuestRun {
  explicit GuestRun(const pc::MachineConfig& config = with_release_folder()) : pc(config) {
    pc.machine.vga().set_frame_begin_listener([this](std::uint64_t frame) {
      if (frame >= frame_limit) throw pc::PowerOff{124};
      const auto due = actions.equal_range(frame);
      for (auto it = due.first; it != due.second; ++it) it->second(pc.machine);
    });
  }

  static pc::MachineConfig with_release_folder() {
    pc::MachineConfig config;
    config.data_directory = DEMO_DIR;
    return config;
  }

  // Runs `action` when the display of `frame` begins.
  void at_frame(std::uint64_t frame, std::function<void(pc::Machine&)> action) {
    actions.emplace(frame, std::move(action));
  }
  void press(std::uint64_t frame, std::uint8_t code, bool extended = false) {
    at_frame(frame, [=](pc::Machine& m) { m.keyboard().key_down(code, extended); });
  }
  void release(std::uint64_t frame, std::uint8_t code, bool extended = false) {
    at_frame(frame, [=](pc::Machine& m) { m.keyboard().key_up(code, extended); });
  }

  // The program's exit code, or -1 when the frame limit switched the PC off.
  int run(void (*program)()) {
    try {
      program();
    } catch (const pc::ProgramEnded& ended) {
      exit_code = ended.exit_code;
    } catch (const pc::PowerOff&) {
      exit_code = -1;
    }
    end_frame = pc.machine.vga().beam().frame;
    return exit_code;
  }

  // Row `row` of text page 0 as characters (code page 437 bytes).
  std::string text_row(int row, int page_offset = 0) {
    std::string text;
    for (int column = 0; column < 80; ++column) {
      text += char(pc.machine.vga().plane(0)[page_offset + (row * 80 + column) * 2]);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  TestPc pc;
  std::multimap<std::uint64_t, std::function<void(pc::Machine&)>> actions;
  std::uint64_t frame_limit = 20000;
  std::uint64_t end_frame = 0;
  int exit_code = -2;
};
