// The guest's context as a thread of its own. The turn is one atomic word:
// whoever does not hold it waits, spinning for a while and then sleeping on
// the word.
#include <atomic>
#include <cassert>
#include <chrono>
#include <thread>

#include "guest_context.h"

namespace host {

namespace {

enum Turn : int { kHostTurn, kGuestTurn, kFinished };

// Waits until `turn` holds something other than `value`: spinning for up to
// `spin`, then asleep on the word. The front end waits for a frame that is
// usually microseconds away and spins long; the guest waits for a front end
// that may be pacing to real time and soon sleeps.
int wait_while(const std::atomic<int>& turn, int value, std::chrono::nanoseconds spin) {
  const auto give_up = std::chrono::steady_clock::now() + spin;
  for (int round = 0;; ++round) {
    const int now = turn.load(std::memory_order_acquire);
    if (now != value) return now;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (round % 64 == 63 && std::chrono::steady_clock::now() >= give_up) break;
  }
  for (;;) {
    turn.wait(value, std::memory_order_acquire);
    const int now = turn.load(std::memory_order_acquire);
    if (now != value) return now;
  }
}

constexpr std::chrono::microseconds kFrontEndSpin{2000};
constexpr std::chrono::microseconds kGuestSpin{20};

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

void GuestContext::resume(bool spin) {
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
  wait_while(s.turn, kGuestTurn, spin ? kFrontEndSpin : std::chrono::microseconds(0));
}

void GuestContext::yield() {
  State& s = *state_;
  s.turn.store(kHostTurn, std::memory_order_release);
  s.turn.notify_one();
  wait_while(s.turn, kHostTurn, kGuestSpin);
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
