# Asyncify's instrumentation, narrowed where it costs: a fiber swap happens
# only at the end of a displayed frame (pc::Vga::on_time, from the machine's
# timed events, calling the player's listener), so only the functions that
# can be on the stack then need it. Asyncify finds those by itself, but it
# has to count every indirect call as one that might swap: the port devices'
# read_port/write_port, reached through a virtual call on every port access,
# would be instrumented although they only change registers and catch the
# picture up. The functions listed here never run a timed event, an
# interrupt or guest code, so they are never on the stack at a swap.
#
# Should one of them come to (it ran the machine's events, say), the swap
# from under it breaks: a build with -sASSERTIONS=1 reports it
# (asyncify-asserts). A name that no longer matches only costs speed (a
# linker warning names it). Measured in bench (index.html?bench=1): the
# machine about 10-25% faster unpaced with the list than without.
set(ASYNCIFY_REMOVE
  "pc::Vga::read_port*"
  "pc::Vga::write_port*"
  "pc::Vga::timing_may_have_changed*"
  "pc::Machine::note_unknown_port*"
  "pc::Trace::*"
  "pc::PortDevice::write_port_word*")
list(TRANSFORM ASYNCIFY_REMOVE PREPEND "'")
list(TRANSFORM ASYNCIFY_REMOVE APPEND "'")
list(JOIN ASYNCIFY_REMOVE "," ASYNCIFY_REMOVE)
set(ASYNCIFY_FLAGS "-sASYNCIFY_REMOVE=[${ASYNCIFY_REMOVE}]")
