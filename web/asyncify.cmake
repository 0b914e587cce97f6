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
#
# The card's drawing and its registers' side are the same: the beam's walk
# that catches the picture up (the spans, a frame's beginning),
# video memory, the DAC and the indexed registers, and the reports to the
# beam inspector. They never reach a swap, but each calls something that
# may throw (a vector growing), which this build's exceptions make a call
# through JavaScript that asyncify has to count as one that might swap;
# instrumented, the walk was the page's slowest function when drawing.
set(ASYNCIFY_REMOVE
  "pc::Vga::read_port*"
  "pc::Vga::write_port*"
  "pc::Vga::timing_may_have_changed*"
  "pc::Machine::note_unknown_port*"
  "pc::Trace::*"
  "pc::PortDevice::write_port_word*"
  "pc::Vga::walk_beam_to_now*"
  "pc::Vga::begin_frame*"
  "pc::Vga::render_*"
  "pc::Vga::write_memory*"
  "non-virtual thunk to pc::Vga::write_memory*"
  "pc::Vga::load_dac*"
  "pc::Vga::write_crtc*"
  "pc::Vga::write_sequencer*"
  "pc::Vga::write_graphics*"
  "pc::Vga::write_index*"
  "pc::Vga::send_report*")
list(TRANSFORM ASYNCIFY_REMOVE PREPEND "'")
list(TRANSFORM ASYNCIFY_REMOVE APPEND "'")
list(JOIN ASYNCIFY_REMOVE "," ASYNCIFY_REMOVE)
set(ASYNCIFY_FLAGS "-sASYNCIFY_REMOVE=[${ASYNCIFY_REMOVE}]")
