#include "host/output/frame_saver.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "host/output/output_paths.h"
#include "host/output/png_writer.h"
#include "host/output/worker_memory.h"

namespace host {

FrameSaver::FrameSaver(int threads) : capacity_(std::size_t(std::max(threads, 0)) * 2) {
  if (threads > 0) keep_freed_memory();
  for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

FrameSaver::~FrameSaver() {
  finish();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  job_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

std::shared_ptr<FrameSaver::Packed> FrameSaver::new_packed() {
  std::unique_ptr<Packed> packed;
  {
    std::lock_guard<std::mutex> lock(spare_mutex_);
    if (!spare_packed_.empty()) {
      packed = std::move(spare_packed_.back());
      spare_packed_.pop_back();
    }
  }
  if (!packed) packed = std::make_unique<Packed>();
  return std::shared_ptr<Packed>(packed.release(), [this](Packed* done) {
    // The frames it points to are let go once it is a spare, outside the lock.
    const std::shared_ptr<Packed> previous = std::move(done->previous);
    const std::shared_ptr<Packed> original = std::move(done->original);
    done->compared = done->made = done->failed = false;
    done->repeats.clear();
    std::lock_guard<std::mutex> lock(spare_mutex_);
    spare_packed_.emplace_back(done);
  });
}

bool FrameSaver::looks_as_previous(const Packed& packed) {
  const Packed* previous = packed.previous.get();
  return previous && previous->has_picture && packed.has_picture &&
         previous->width == packed.width && previous->height == packed.height &&
         previous->rgb == packed.rgb;
}

bool FrameSaver::save(std::string path, const pc::Frame& frame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_) return false;
  }
  // Only the displayed dots: rows are `width` apart from the buffer's start.
  std::shared_ptr<Packed> packed = new_packed();
  packed->width = frame.width;
  packed->height = frame.height;
  const std::size_t dots =
      std::size_t(std::max(frame.width, 0)) * std::size_t(std::max(frame.height, 0));
  packed->has_picture = dots > 0 && frame.pixels.size() >= dots;
  if (packed->has_picture) {
    packed->rgb.resize(dots * 3);
    pack_rgb(frame.pixels.data(), dots, packed->rgb.data());
  }
  // The comparison with the frame before is the worker's: the machine's
  // thread only packs.
  packed->previous = std::exchange(last_packed_, packed);
  Job job{std::move(path), std::move(packed)};
  if (workers_.empty()) {
    write(job);
    return true;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  job_done_.wait(lock, [this] { return in_flight_ < capacity_; });
  ++in_flight_;
  queue_.push_back(std::move(job));
  lock.unlock();
  job_ready_.notify_one();
  return true;
}

std::optional<std::string> FrameSaver::first_error() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!error_ || error_reported_) return std::nullopt;
  error_reported_ = true;
  return error_;
}

void FrameSaver::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  job_done_.wait(lock, [this] { return in_flight_ == 0; });
}

bool FrameSaver::write_file_or_fail(const std::string& path, const Packed& packed) {
  std::string error;
  const std::string_view bytes(reinterpret_cast<const char*>(packed.png.data()), packed.png_size);
  if (write_whole_file(path, bytes, error)) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!error_) error_ = std::move(error);
  return false;
}

void FrameSaver::write(const Job& job) {
  Packed& packed = *job.packed;
  // The frame before is packed (its worker may still compare it): its bytes
  // do not change until it is let go.
  const bool same = looks_as_previous(packed);
  std::shared_ptr<Packed> previous, original;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    previous = std::move(packed.previous);
    if (same) {
      // Its worker took it from the queue before this one: it says soon
      // whose file it is.
      compared_.wait(lock, [&] { return previous->compared; });
      original = previous->original ? previous->original : previous;
      packed.original = original;
    }
    packed.compared = true;
  }
  compared_.notify_all();
  if (same) {
    {
      // The file of the run's first frame, written again: at once if it is
      // made, else by the worker that makes it.
      std::lock_guard<std::mutex> lock(mutex_);
      if (!original->made) {
        original->repeats.push_back(job.path);
        return;
      }
      if (original->failed) return;  // the saving ended with it
    }
    write_file_or_fail(job.path, *original);
    return;
  }
  std::string error;
  bool made = packed.has_picture;
  if (!made) {
    error = job.path + ": no picture to save";
  } else if (!encode_png(packed.rgb.data(), packed.width, packed.height, packed.png,
                         packed.png_size, error)) {
    error = job.path + ": " + error;
    made = false;
  }
  std::vector<std::string> repeats;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    packed.made = true;
    packed.failed = !made;
    repeats = std::move(packed.repeats);
    if (!made && !error_) error_ = std::move(error);
  }
  if (!made || !write_file_or_fail(job.path, packed)) return;
  // The frames after it that look the same, in order, up to a failed write.
  for (const std::string& path : repeats) {
    if (!write_file_or_fail(path, packed)) return;
  }
}

void FrameSaver::work() {
  for (;;) {
    Job job;
    std::shared_ptr<Packed> dropped_previous;  // let go outside the lock
    bool skip = false;  // a write failed: the frames queued after it are dropped
    {
      std::unique_lock<std::mutex> lock(mutex_);
      job_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left to write
      job = std::move(queue_.front());
      queue_.pop_front();
      skip = error_.has_value();
      if (skip) {
        // Dropped: a frame after it that looks the same is dropped too.
        job.packed->compared = true;
        dropped_previous = std::move(job.packed->previous);
      }
    }
    if (skip) {
      compared_.notify_all();
    } else {
      write(job);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --in_flight_;
    }
    job_done_.notify_all();
  }
}

}  // namespace host
