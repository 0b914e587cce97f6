// The parts of a program that need large libraries are modules of their own,
// loaded when a run asks for them: the window (SDL, and through it the
// display server's and the sound server's libraries) and the video writer
// (FFmpeg's codecs). --version, --help and a plain headless run load
// neither, and start in a few milliseconds instead of tens. A module finds
// the player, the sinks and the machine in the program that loads it: the
// programs export their symbols.
#pragma once

#include <string>
#include <thread>

namespace host {

// Function `symbol` of module `file` ("libkestravo_video.so"), loaded the
// first time from the program's module folder (host/run/install_places.h).
// Null with the reason in `error` when the module or the function is not there.
void* module_function(const char* file, const char* symbol, std::string& error);

// Loads module `file` on a thread of its own, for a run that may ask for it
// later and should not wait for it then (the window's Ctrl+F12 video: the
// video module's libraries take tens of milliseconds to load). A failure is
// left for module_function() to report. The caller joins the thread.
std::thread load_module_in_background(const char* file);

// The modules' files.
inline constexpr const char* kWindowModule = "libkestravo_window.so";
inline constexpr const char* kVideoModule = "libkestravo_video.so";

}  // namespace host
