// The rows of the front ends' keys and of the exit statuses. The window's
// keys are handled in host/sdl/window.cpp and the page's in web/page.js;
// these rows say what both do, and a test of the docs keeps the tables in
// docs/ equal to them.
#include "host/run/front_end_facts.h"

#include <csignal>

#include "host/run/run_options.h"

namespace host {

namespace {

constexpr FrontEndKey kFrontEndKeys[] = {
    {"F11", "F11", "", "toggles full screen", true, true},
    {"Alt+Enter", "Enter", "Alt", "toggles full screen", true, true},
    {"F12", "F12", "", "saves the picture on the screen, 4:3, as a PNG", true, true},
    {"Ctrl+F12", "F12", "Ctrl", "starts and stops a video of the run with its sound", true, true},
    {"Pause", "Pause", "", "pauses and resumes", true, true},
    // For the keyboards without Pause (most laptops'); the page leaves F5 to
    // the browser, which reloads the page with it.
    {"F5", "F5", "", "pauses and resumes", true, false},
    {"F7", "F7", "",
     "steps one frame and pauses; with the beam inspector open, forward through its kept frames",
     true, true},
    {"F6", "F6", "", "with the beam inspector open: pauses and steps back one kept frame", true,
     true},
    {"F8", "F8", "", "held, runs as fast as it can without sound", true, true},
    {"F4", "F4", "", "mutes and unmutes the sound", true, true},
    {"F9", "F9", "", "opens and closes the beam inspector beside the picture", true, true},
    {"F2", "F2", "", "moves between the picture and the page's controls", false, true},
};

// The emulated PC's failure shares the row of a missing display.
static_assert(kPcFailedStatus == kNoDisplayStatus);

constexpr ExitStatus kExitStatuses[] = {
    {0,
     "the program ended with exit code 0, the window was closed while the program ran, or "
     "--help, --version or --text-out did what they do"},
    {kNoDisplayStatus, "there is no display for the window, or the emulated PC failed"},
    {kUsageStatus,
     "a bad option, key script or text, an output that cannot be written, or two outputs on "
     "one file (all checked before the PC is switched on)"},
    {kOutputFailedStatus,
     "an output is missing or incomplete (a write failed, the WAV reached its limit, a --shot "
     "or --inspect frame was never reached), unless the program's own exit code says it failed"},
    {kFrameLimitStatus, "--frames switched the PC off while the program still ran"},
    {stopped_by_signal_status(SIGHUP), "SIGHUP ended the run"},
    {stopped_by_signal_status(SIGINT), "Ctrl+C (SIGINT) ended the run"},
    {stopped_by_signal_status(SIGTERM), "SIGTERM ended the run"},
};

}  // namespace

std::span<const FrontEndKey> front_end_keys() { return kFrontEndKeys; }

std::span<const ExitStatus> exit_statuses() { return kExitStatuses; }

}  // namespace host
