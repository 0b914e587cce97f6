// The guest program's own execution context. The guest's code calls into the
// machine, and the machine reaches the end of a frame deep inside one of those
// calls; to hand that frame to a front end without unwinding, the guest runs
// on a stack of its own and the two take turns: exactly one of them runs at
// any moment, so virtual time and every output stay as deterministic as on a
// single stack. Native builds give the guest a thread of its own with a strict
// hand-over; the web build gives it a fiber.
#pragma once

#include <functional>
#include <memory>

namespace host {

class GuestContext {
 public:
  // The body runs on the guest's context from the first resume(). It must not
  // let an exception escape: the player catches what the guest throws.
  explicit GuestContext(std::function<void()> body);
  // The body must have returned: the player switches the PC off first.
  ~GuestContext();
  GuestContext(const GuestContext&) = delete;
  GuestContext& operator=(const GuestContext&) = delete;

  // From the front end's side: runs the body until it yields or returns.
  // `spin`: wait for it busily (the quickest hand-over, for a front end that
  // runs as fast as it can) rather than asleep (for one pacing to real time).
  void resume(bool spin = true);
  // From the body: back to the front end until the next resume().
  void yield();
  // Whether the body has returned.
  bool finished() const;
  // Whether the caller is running on the guest's context.
  bool on_guest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace host
