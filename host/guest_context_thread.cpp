// The guest's context as a thread of its own. The turn is one atomic word:
// whoever does not hold it waits, spinning briefly (a frame's hand-over is
// usually answered within microseconds) and then sleeping on the word.
#include <atomic>
#include <cassert>
#include <thread>

#include "guest_context.h"

namespace host {

namespace {

enum Turn : int { kHostTurn, kGuestTurn, kFinished };

// Waits until `turn` holds something other than `value`.
int wait_while(const std::atomic<int>& turn, int value) {
  for (int spin = 0; spin < 4000; ++spin) {
    const int now = turn.load(std::memory_order_acquire);
    if (now != value) return now;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  for (;;) {
    turn.wait(value, std::memory_order_acquire);
    const int now = turn.load(std::memory_order_acquire);
    if (now != value) return now;
  }
}

}  // namespace

struct GuestContext::State {
  std::function<void()> body;
  std::atomic<int> turn{kHostTurn};
  std::thread thread;
  std::thread::id guest_id;
};

GuestContext::GuestContext(std::function<void()> body) : state_(std::make_unique<State>()) {
  state_->body = std::move(body);
}

GuestContext::~GuestContext() {
  assert(!state_->thread.joinable() || finished());
  if (state_->thread.joinable()) state_->thread.join();
}

void GuestContext::resume() {
  State& s = *state_;
  if (s.turn.load(std::memory_order_acquire) == kFinished) return;
  s.turn.store(kGuestTurn, std::memory_order_release);
  if (!s.thread.joinable()) {
    s.thread = std::thread([&s] {
      s.guest_id = std::this_thread::get_id();
      s.body();
      s.turn.store(kFinished, std::memory_order_release);
      s.turn.notify_one();
    });
  } else {
    s.turn.notify_one();
  }
  wait_while(s.turn, kGuestTurn);
}

void GuestContext::yield() {
  State& s = *state_;
  s.turn.store(kHostTurn, std::memory_order_release);
  s.turn.notify_one();
  wait_while(s.turn, kHostTurn);
}

bool GuestContext::finished() const {
  return state_->turn.load(std::memory_order_acquire) == kFinished;
}

bool GuestContext::on_guest() const {
  // Written by the guest itself before its body runs; the host reads it only
  // after a hand-over.
  return std::this_thread::get_id() == state_->guest_id;
}

}  // namespace host
