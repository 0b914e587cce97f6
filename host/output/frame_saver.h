// Frames written as PNG files by a small pool of worker threads while the
// machine runs on. Each file is the one write_png() makes of the frame, with
// the same content; only the moment it is written differs. The frame is not
// copied: save() packs its dots straight into the bytes a PNG holds (a few
// dozen microseconds, sixteen dots at a time); the workers compare them with
// the frame before, compress them, and write a frame that looks as the one
// before as the same file without compressing it again. Memory stays bounded: at most a few frames
// wait, and save() waits while they do.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/vga/vga.h"

namespace host {

class FrameSaver {
 public:
  // `threads` workers compress and write; with 0 save() writes the file itself.
  explicit FrameSaver(int threads);
  // Waits for every frame handed over (finish()).
  ~FrameSaver();
  FrameSaver(const FrameSaver&) = delete;
  FrameSaver& operator=(const FrameSaver&) = delete;

  // Packs the frame's displayed dots for the file at `path` and queues them
  // for a worker; waits while the queue is full. Once a write has failed the
  // saving ends there, as a synchronous writer's would: frames still waiting
  // are dropped, and save() returns false without saving.
  bool save(std::string path, const pc::Frame& frame);
  // The first failed write's message, returned by one call only.
  std::optional<std::string> first_error();
  // Waits until every frame queued so far is written or has failed.
  void finish();

  // How many frames may wait or be written at once before save() waits.
  std::size_t capacity() const { return capacity_; }

 private:
  // A frame's dots as a PNG holds them (none when the frame has no picture)
  // and, once compressed, the file they make. A worker compares them with
  // the frame handed over before (`previous`, let go once compared): a frame
  // that looks the same is written as that one's file (`original`, the first
  // of the run of frames that look alike), whose paths wait in `repeats`
  // until it is made. Used again once nothing looks at it, buffers and all,
  // so that a frame costs no fresh pages (and no other thread's TLB flushes).
  struct Packed {
    int width = 0, height = 0;
    bool has_picture = false;
    std::vector<std::uint8_t> rgb;
    std::shared_ptr<Packed> previous;
    bool compared = false;             // `original` is known
    std::shared_ptr<Packed> original;  // null: this frame's own file
    std::vector<std::uint8_t> png;     // the file's bytes are the first png_size
    std::size_t png_size = 0;
    bool made = false;    // compressed, or failed
    bool failed = false;  // compressing or writing it failed
    std::vector<std::string> repeats;
  };
  // A frame to compare, compress and write.
  struct Job {
    std::string path;
    std::shared_ptr<Packed> packed;
  };
  std::shared_ptr<Packed> new_packed();
  // Whether the packed frame looks as the one before it.
  static bool looks_as_previous(const Packed& packed);
  void work();
  void write(const Job& job);
  // False, the failure kept, when the file cannot be written.
  bool write_file_or_fail(const std::string& path, const Packed& packed);

  const std::size_t capacity_;
  std::mutex spare_mutex_;  // the spares only: taken wherever a Packed is let go
  std::vector<std::unique_ptr<Packed>> spare_packed_;
  std::mutex mutex_;
  std::condition_variable job_ready_;  // a job was queued, or the workers should stop
  std::condition_variable job_done_;   // a job was written, or failed
  std::condition_variable compared_;   // a frame was compared with the one before
  std::deque<Job> queue_;
  std::size_t in_flight_ = 0;            // queued or being written
  std::shared_ptr<Packed> last_packed_;  // the frame handed over last
  std::optional<std::string> error_;
  bool error_reported_ = false;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace host
