#include "host/run/player.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "host/run/guest_context.h"
#include "host/run/messages.h"
#include "platform/bios/keyboard_bios.h"
#include "platform/core/trace.h"
#include "platform/dos/dos.h"
#include "platform/guest/realmode.h"
#include "platform/keyboard/keyboard_controller.h"
#include "platform/sound/sound_card.h"

namespace host {

pc::MachineConfig machine_config_for(const RunOptions& options, const ProgramInfo& program) {
  pc::MachineConfig config;
  config.command_line = program.name;
  if (!options.data_directory.empty()) config.data_directory = options.data_directory;
  if (options.heap_kib) config.program_memory_kib = *options.heap_kib;
  config.sound_card_present = options.sound_card;
  if (const pc::MachinePreset* preset = pc::find_machine_preset(options.machine)) {
    pc::apply_machine_preset(*preset, config);
  }
  return config;
}

Player::Player(const RunOptions& options, const ProgramInfo& program,
               const pc::MachineConfig& config)
    : options_(options), program_(program), machine_(std::make_unique<pc::Machine>(config)) {
  pc::set_current_machine(machine_.get());
  pc::Machine& machine = *machine_;
  pc::Vga& vga = machine.vga();
  machine.sound_card().set_output_listener(
      [this](const std::int16_t* samples, std::size_t count, int rate_hz) {
        if (sound_due_.empty() || sound_due_.back().rate_hz != rate_hz) {
          sound_due_.push_back({rate_hz, {}});
        }
        sound_due_.back().samples.insert(sound_due_.back().samples.end(), samples, samples + count);
      });
  vga.set_frame_begin_listener([this](std::uint64_t frame) { on_frame_begin(frame); });
  vga.set_display_end_listener(
      [this](std::uint64_t frame, const pc::Frame* drawn) { on_display_end(frame, drawn); });
  guest_ = std::make_unique<GuestContext>([this] { guest_body(); });
}

Player::~Player() {
  if (!guest_done_) power_off(0);
  finish();
  // The sinks go before the machine they watch, the last plugged in first.
  while (!sinks_.empty()) sinks_.pop_back();
  machine_->vga().set_frame_begin_listener(nullptr);
  machine_->vga().set_display_end_listener(nullptr);
  machine_->sound_card().set_output_listener(nullptr);
  machine_->trace().clear_listener();
  guest_.reset();
  pc::set_current_machine(nullptr);
}

void Player::plug_sink(std::unique_ptr<Sink> sink) {
  sinks_.push_back(std::move(sink));
  // A sink that needs the frame under way drawn (a video started in the
  // window) gets it from now on.
  const std::uint64_t frame = machine_->vga().beam().frame;
  if (sinks_.back()->wants_picture(frame)) {
    machine_->vga().set_rendering(true);
    machine_->vga().set_skip_unchanged(false);
  }
}

bool Player::unplug(Sink& sink) {
  EndNow end;
  const std::unique_ptr<Sink> taken = unplug_unfinished(sink, end);
  if (!taken) return true;
  const std::vector<SoundBlock> none;
  taken->finish({end.result, none, end.seconds});
  return report_problems(*taken);
}

std::unique_ptr<Sink> Player::unplug_unfinished(Sink& sink, EndNow& end) {
  const auto plugged =
      std::find_if(sinks_.begin(), sinks_.end(),
                   [&](const std::unique_ptr<Sink>& s) { return s.get() == &sink; });
  if (plugged == sinks_.end()) return nullptr;
  end = {result_, double(machine_->now()) / double(pc::kTicksPerSecond)};
  std::unique_ptr<Sink> taken = std::move(*plugged);
  sinks_.erase(plugged);
  return taken;
}

bool Player::report_problems(Sink& sink) {
  const std::vector<OutputError> problems = sink.take_problems();
  for (const OutputError& error : problems) report(error);
  return std::none_of(problems.begin(), problems.end(),
                      [](const OutputError& error) { return error.incomplete; });
}

void Player::report(const OutputError& error) {
  say(program_.name, error.text());
  if (error.incomplete) outputs_failed_ = true;
}

void Player::collect_problems() {
  for (const std::unique_ptr<Sink>& sink : sinks_) {
    for (const OutputError& error : sink->take_problems()) report(error);
  }
}

bool Player::sink_wants_picture(std::uint64_t frame) const {
  return std::any_of(sinks_.begin(), sinks_.end(), [frame](const std::unique_ptr<Sink>& sink) {
    return sink->wants_picture(frame);
  });
}

// --- the guest's side ----------------------------------------------------------------

void Player::guest_body() {
  try {
    program_.entry();
    result_.program_ended = true;  // a program that returns ends with code 0
  } catch (const pc::ProgramEnded& ended) {
    result_.program_ended = true;
    result_.exit_status = ended.exit_code;
  } catch (const pc::PowerOff& off) {
    result_.exit_status = off.exit_status;
  } catch (...) {
    failure_ = std::current_exception();
  }
}

void Player::on_frame_begin(std::uint64_t frame) {
  for (const std::unique_ptr<Sink>& sink : sinks_) sink->frame_begins(frame);
  collect_problems();
  if (guest_done_) return;
  if (options_.frame_limit && frame >= *options_.frame_limit) {
    throw pc::PowerOff{kFrameLimitStatus};
  }
  pc::Keyboard& keyboard = machine_->keyboard();
  for (; next_script_key_ < options_.keys.size() && options_.keys[next_script_key_].frame <= frame;
       ++next_script_key_) {
    const KeyEvent& key = options_.keys[next_script_key_];
    if (key.down) {
      keyboard.key_down(key.make_code, key.extended);
    } else {
      keyboard.key_up(key.make_code, key.extended);
    }
  }
  for (const PendingKey& pending : pending_keys_) {
    if (pending.down) {
      keyboard.key_down(pending.key.make_code, pending.key.extended);
    } else {
      keyboard.key_up(pending.key.make_code, pending.key.extended);
    }
  }
  pending_keys_.clear();
  if (frame_begin_action_) frame_begin_action_(frame);
}

void Player::on_display_end(std::uint64_t frame, const pc::Frame* drawn) {
  step_ = {PlayedFrame::Kind::frame, frame, drawn, nullptr};
  frame_done_ = true;
  // Whether the next frame is drawn is settled before it begins.
  const bool sink_wants = sink_wants_picture(frame + 1);
  machine_->vga().set_rendering(draw_every_frame_ || sink_wants);
  machine_->vga().set_skip_unchanged(skip_unchanged_frames_ && !sink_wants);
  if (!guest_ || !guest_->on_guest()) return;
  guest_->yield();
  // Switched off while the program waited for its next frame: unwound from here.
  if (power_off_status_) throw pc::PowerOff{*power_off_status_};
}

// --- the front end's side ------------------------------------------------------------

PlayedFrame Player::run_frame() {
  if (powered_off_) return {PlayedFrame::Kind::powered_off, machine_->vga().beam().frame};
  frame_done_ = false;
  pc::Machine& machine = *machine_;
  if (!guest_done_) {
    if (!started_) {
      started_ = true;
      // Keys held since power-on: their codes reach the BIOS while DOS loads
      // the program (a millisecond a byte on the keyboard's line).
      if (!options_.held_keys.empty()) {
        for (const ScanCode& key : options_.held_keys) {
          machine.keyboard().key_down(key.make_code, key.extended);
        }
        const pc::Ticks line_time = pc::Keyboard::kByteTransferNs;
        machine.halt_until(machine.now() +
                           line_time * pc::Ticks(2 * options_.held_keys.size() + 1));
      }
      // Frame 0 began at power-on: its keys and typed-ahead text come before the program.
      on_frame_begin(0);
      // It began drawn, before any sink was plugged in; when none wants it,
      // the rest of it is not drawn.
      if (!draw_every_frame_ && !sink_wants_picture(0)) machine.vga().stop_drawing_this_frame();
      if (!options_.typeahead.empty()) machine.keyboard_bios().type_ahead(options_.typeahead);
      machine.vga().set_rendering(draw_every_frame_ || sink_wants_picture(0) ||
                                  sink_wants_picture(1));
    }
    guest_->resume();
    if (guest_->finished()) {
      after_guest();
      // No frame, but the sound of the step still goes to the recording.
      return hand_out({result_.program_ended ? PlayedFrame::Kind::program_ended
                                             : PlayedFrame::Kind::powered_off,
                       machine.vga().beam().frame, nullptr, nullptr});
    }
  } else {
    // After the program: time runs on at the DOS prompt, one frame a call.
    const std::uint64_t next = machine.vga().beam().frame + 1;
    if (options_.frame_limit && next >= *options_.frame_limit) {
      powered_off_ = true;
      return {PlayedFrame::Kind::powered_off, next};
    }
    while (!frame_done_) {
      machine.advance(std::max<pc::Ticks>(1, machine.vga().next_deadline() - machine.now()));
    }
  }
  return hand_out(step_);
}

PlayedFrame Player::hand_out(PlayedFrame step) {
  step_sound_.swap(sound_due_);
  sound_due_.clear();
  step.sound = &step_sound_;
  for (const std::unique_ptr<Sink>& sink : sinks_) sink->take(step);
  collect_problems();
  return step;
}

void Player::after_guest() {
  guest_done_ = true;
  guest_.reset();
  if (failure_) std::rethrow_exception(failure_);
  result_.frames = machine_->vga().beam().frame;
  if (result_.program_ended) {
    if (prompt_after_program_) machine_->dos().show_prompt_after_run();
  } else {
    powered_off_ = true;
  }
  for (const std::unique_ptr<Sink>& sink : sinks_) sink->program_done(*machine_, result_);
  collect_problems();
}

void Player::power_off(int exit_status) {
  if (!guest_done_) {
    if (started_) {
      // The program waits at a frame's end: unwind it from there.
      power_off_status_ = exit_status;
      guest_->resume();
      after_guest();
    } else {
      guest_done_ = true;
      result_.exit_status = exit_status;
    }
  }
  powered_off_ = true;
}

RunResult Player::finish() {
  if (finished_) return result_;
  finished_ = true;
  pc::Machine& machine = *machine_;
  machine.sound_card().flush_output();
  const RunEnd end{result_, sound_due_, double(machine.now()) / double(pc::kTicksPerSecond)};
  for (const std::unique_ptr<Sink>& sink : sinks_) sink->finish(end);
  collect_problems();
  sound_due_.clear();
  // A run whose outputs are incomplete says so, unless the program's own
  // exit code already says that something failed.
  if (outputs_failed_ && (result_.exit_status == 0 || result_.exit_status == kFrameLimitStatus)) {
    result_.exit_status = kOutputFailedStatus;
  }
  return result_;
}

}  // namespace host
