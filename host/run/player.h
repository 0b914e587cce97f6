// A run of a guest program on a freshly switched-on PC, stepped by the front
// end one displayed frame at a time. The program runs on its own execution
// context; run_frame() lets it go on until the next frame's last displayed
// line (or its end) and returns that frame with the sound the card made
// meanwhile. Keys go in between frames and reach the keyboard when the next
// frame begins, as the key script's do. The player only runs frames: every
// output is a sink (host/run/sink.h) that the front end plugs in.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/run/keys.h"
#include "host/run/run_options.h"
#include "host/run/sink.h"
#include "platform/core/machine.h"
#include "platform/vga/vga.h"

namespace host {

class GuestContext;

class Player {
 public:
  // Switches the PC on: DOS is loaded and the program is entered at the
  // first run_frame(). Sinks plugged in before that see the whole run.
  Player(const RunOptions& options, const ProgramInfo& program, const pc::MachineConfig& config);
  // Switches the PC off first if it still runs, and finishes every sink.
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // A sink fed from the next step on and finished when the run ends (or
  // when it is unplugged). The player owns it; the reference stays valid
  // until then.
  template <typename SinkType>
  SinkType& plug(std::unique_ptr<SinkType> sink) {
    SinkType& plugged = *sink;
    plug_sink(std::move(sink));
    return plugged;
  }
  // Finishes the sink and takes it out. Returns false when it could not be
  // written in full (which is said, as during the run).
  bool unplug(Sink& sink);
  // Takes the sink out without finishing it, for a front end that finishes
  // it on a thread of its own (the window's video: its last frames take tens
  // of milliseconds to encode, which the picture should not wait for); null
  // when it is not plugged in. `end` is filled with what its finish() is to
  // be given. Once finished, report_problems() says what went wrong.
  struct EndNow {
    RunResult result;
    double seconds = 0;
  };
  std::unique_ptr<Sink> unplug_unfinished(Sink& sink, EndNow& end);
  // Says the problems of a sink finished elsewhere, as unplug() does; false
  // when it could not be written in full.
  bool report_problems(Sink& sink);

  // The run's options, to change before the first frame (a test's frame
  // limit, keys held from power-on).
  RunOptions& options() { return options_; }
  // Whether DOS shows its prompt again when the program has ended (the tests
  // of a program look at the screen as the program left it).
  void set_prompt_after_program(bool on) { prompt_after_program_ = on; }
  // Every frame is drawn, whatever the sinks want (the window, the page).
  void set_draw_every_frame(bool on) { draw_every_frame_ = on; }
  // A frame that would look as the last one drawn is not drawn again, unless
  // a sink needs each frame's own picture: it comes without one, and the
  // last picture stands (the window at the DOS prompt after the program,
  // where only the cursor blinks).
  void set_skip_unchanged_frames(bool on) { skip_unchanged_frames_ = on; }
  // Runs until the next displayed frame is complete, the program ends or the
  // PC is switched off, and hands the step to every sink. After the program
  // has ended, time runs on at the DOS prompt and each call returns the next
  // frame.
  PlayedFrame run_frame();

  // A key going down or up when the next frame begins (while the program runs).
  void key_down(ScanCode key) { pending_keys_.push_back({key, true}); }
  void key_up(ScanCode key) { pending_keys_.push_back({key, false}); }
  // Called when each frame begins while the program runs, after its keys:
  // tests act on the machine there.
  void set_frame_begin_action(std::function<void(std::uint64_t frame)> action) {
    frame_begin_action_ = std::move(action);
  }

  // Switches the PC off at once, the program abandoned where it is.
  void power_off(int exit_status);
  // Ends the run: the sound still due handed out, every sink finished.
  // Returns how the run ended.
  RunResult finish();

  bool program_running() const { return !guest_done_; }
  bool powered_off() const { return powered_off_; }
  const RunResult& result() const { return result_; }
  pc::Machine& machine() { return *machine_; }

 private:
  struct PendingKey {
    ScanCode key;
    bool down;
  };
  void plug_sink(std::unique_ptr<Sink> sink);
  void guest_body();
  void on_frame_begin(std::uint64_t frame);
  void on_display_end(std::uint64_t frame, const pc::Frame* drawn);
  void after_guest();
  // The step made: its sound handed out with it.
  PlayedFrame hand_out(PlayedFrame step);
  bool sink_wants_picture(std::uint64_t frame) const;
  // Says what went wrong with the sinks' outputs since the last call.
  void collect_problems();
  void report(const OutputError& error);

  RunOptions options_;
  ProgramInfo program_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<GuestContext> guest_;
  std::vector<std::unique_ptr<Sink>> sinks_;  // fed in the order they were plugged in

  bool draw_every_frame_ = false;
  bool skip_unchanged_frames_ = false;
  bool prompt_after_program_ = true;
  std::size_t next_script_key_ = 0;
  std::vector<PendingKey> pending_keys_;
  std::function<void(std::uint64_t)> frame_begin_action_;

  // The step under way.
  bool frame_done_ = false;
  PlayedFrame step_;
  std::vector<SoundBlock> sound_due_;   // the card's output not yet handed out
  std::vector<SoundBlock> step_sound_;  // the last step's, handed out with it

  bool started_ = false;     // the program has been entered
  bool guest_done_ = false;  // the program ended or was abandoned
  bool powered_off_ = false;
  std::optional<int> power_off_status_;  // asked for while the guest waits
  std::exception_ptr failure_;           // what broke the machine, for the front end
  RunResult result_;
  bool finished_ = false;
  bool outputs_failed_ = false;
};

}  // namespace host
