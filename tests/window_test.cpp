// The window front end under SDL's dummy drivers: its frame limit, the
// screenshot key, closing, pause and step, a signal, and the DOS screen after
// the program. A person at the window is a thread that presses a key and then
// waits for what the key does (a frame run, a file on the disk), never for a
// while, so the tests pass however slow the host is.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include "host/run/keys.h"
#include "host_run_support.h"

namespace {

using namespace host_run_support;

// --- the window ------------------------------------------------------------------------

void WaitRetraces(int frames) {
  for (int i = 0; i < frames; ++i) {
    while (pc::in_byte(0x3DA) & 0x08) {
    }
    while (!(pc::in_byte(0x3DA) & 0x08)) {
    }
  }
}

void push_key(SDL_Scancode scancode, bool down) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.type = event.type;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = scancode;
  SDL_PushEvent(&event);
}

void tap_key(SDL_Scancode scancode) {
  push_key(scancode, true);
  push_key(scancode, false);
}

void tap_ctrl_f12() {
  SDL_Event event{};
  event.key.keysym.scancode = SDL_SCANCODE_F12;
  event.key.keysym.mod = KMOD_LCTRL;
  for (const bool down : {true, false}) {
    event.type = event.key.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&event);
  }
}

void close_the_window() {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

// What a person at the window does, played from inside the guest's run.
void PressF12ThenCloseTheWindow() {
  WaitRetraces(2);
  tap_key(SDL_SCANCODE_F12);
  WaitRetraces(2);
  close_the_window();
  SpinForever();
}

// The window's surface at a dot, as the guest saw it after a screenshot
// (0x00RRGGBB; the main thread waits while the guest runs).
std::atomic<std::uint32_t> g_note_border = 0, g_note_inside = 0;

// The run's window (SDL's window ids count from 1).
SDL_Window* the_window() {
  SDL_Window* window = nullptr;
  for (std::uint32_t id = 1; id < 1000 && !window; ++id) window = SDL_GetWindowFromID(id);
  return window;
}

std::uint32_t window_dot(int x, int y) {
  SDL_Window* window = the_window();
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!surface || x >= surface->w || y >= surface->h) return 0xFFFFFFFF;
  std::uint32_t pixel = 0;
  std::memcpy(&pixel,
              static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch +
                  x * surface->format->BytesPerPixel,
              surface->format->BytesPerPixel);
  std::uint8_t r = 0, g = 0, b = 0;
  SDL_GetRGB(pixel, surface->format, &r, &g, &b);
  return std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b;
}

// F12, and a look at the window a few frames later: the note's box at the
// picture's top left corner (the window is 640x480 on the dummy display).
void LookAtTheNoteAfterAScreenshot() {
  WaitRetraces(2);
  tap_key(SDL_SCANCODE_F12);
  WaitRetraces(3);
  g_note_border = window_dot(8, 8);
  g_note_inside = window_dot(10, 10);
  close_the_window();
  SpinForever();
}

// Set by the guest: the window is open from before the program starts.
std::atomic<bool> g_window_open = false;
// The guest's count of the retraces it has seen: one a frame run.
std::atomic<std::uint64_t> g_retraces = 0;

void EndAtOnce() {
  g_window_open = true;
  pc::dos_terminate(5);
}

void CountRetracesForever() {
  g_window_open = true;
  for (;;) {
    WaitRetraces(1);
    ++g_retraces;
  }
}

// The window closes by a signal as by its close button, with the signal's status.
void SignalTheRunAfterTwoFrames() {
  g_window_open = true;
  WaitRetraces(2);
  std::raise(SIGTERM);
  SpinForever();
}

// Waits until `done` says so; false when it never did (the test fails
// rather than hangs).
bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::vector<std::string> pngs_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The frame number in a screenshot's name, NAME-FRAME.png.
int frame_of(const std::string& name) { return std::stoi(name.substr(name.find('-') + 1)); }

// SDL's dummy drivers: a window and an audio device that nobody sees or hears.
class HostWindow : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    g_window_open = false;
    g_retraces = 0;
  }
  void TearDown() override {
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("KESTRAVO_WINDOW_STATS");
  }

  // Runs the window in `directory` with a person at it, who acts once the
  // program has started and then closes the window, unless `person` says it
  // has ended the run itself.
  int run_with_person(const fs::path& directory, std::vector<std::string> arguments,
                      void (*entry)(), const std::function<bool()>& person, std::string& errors) {
    const fs::path previous = fs::current_path();
    fs::current_path(directory);
    std::thread at_the_window([&person] {
      if (wait_until([] { return g_window_open.load(); }) && person()) close_the_window();
    });
    const int status = run_command_line(std::move(arguments), entry, &errors);
    at_the_window.join();
    fs::current_path(previous);
    return status;
  }
};

TEST_F(HostWindow, FrameLimitEndsTheRun) {
  EXPECT_EQ(run_command_line({"--frames", "3"}, SpinForever, nullptr), host::kFrameLimitStatus);
}

TEST_F(HostWindow, NoDisplayPointsToHeadless) {
  setenv("SDL_VIDEODRIVER", "no-such-display", 1);
  std::string errors;
  EXPECT_EQ(run_command_line({}, SpinForever, &errors), 1);
  EXPECT_NE(errors.find("--headless"), std::string::npos) << errors;
}

// Without any display the run says so in one line of its own: the
// libraries' own messages (Wayland's about XDG_RUNTIME_DIR) are not shown.
TEST_F(HostWindow, NoDisplayAtAllIsSaidInOneLine) {
  struct Saved {
    std::string name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) {
    const char* value = std::getenv(name);
    saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    unsetenv(name);
  }
  std::string errors;
  EXPECT_EQ(run_command_line({"--frames", "3"}, SpinForever, &errors), 1);
  EXPECT_EQ(errors,
            "hosttest: cannot open a window: no display; run with --headless to do "
            "without one\n");
  for (const Saved& variable : saved) {
    if (variable.value) setenv(variable.name.c_str(), variable.value->c_str(), 1);
  }
}

TEST_F(HostWindow, AScaleLargerThanTheScreenIsCutToWhatItHolds) {
  std::string errors;
  EXPECT_EQ(run_command_line({"--frames", "3", "--scale", "8"}, SpinForever, &errors),
            host::kFrameLimitStatus);
  EXPECT_NE(errors.find("hosttest: --scale 8 makes a window larger than the screen"),
            std::string::npos)
      << errors;
}

TEST_F(HostWindow, StatisticsOnlyWhenAskedForWithOne) {
  const struct {
    const char* setting;
    bool said;
  } cases[] = {{"0", false}, {"yes", false}, {"1", true}};
  for (const auto& c : cases) {
    setenv("KESTRAVO_WINDOW_STATS", c.setting, 1);
    std::string errors;
    EXPECT_EQ(run_command_line({"--frames", "5"}, SpinForever, &errors), host::kFrameLimitStatus);
    EXPECT_EQ(errors.find("frames at the pace") != std::string::npos, c.said)
        << c.setting << ": " << errors;
  }
}

// The periods written to KESTRAVO_WINDOW_FRAME_TIMES are the ones the
// statistics' line counts: as many as its rate over its time, adding up to
// its time.
TEST_F(HostWindow, TheFrameTimesFileHoldsThePeriodsTheStatisticsCount) {
  const fs::path times = scratch_directory() / "times.txt";
  setenv("KESTRAVO_WINDOW_STATS", "1", 1);
  setenv("KESTRAVO_WINDOW_FRAME_TIMES", times.c_str(), 1);
  std::string errors;
  EXPECT_EQ(run_command_line({"--frames", "12"}, SpinForever, &errors), host::kFrameLimitStatus);
  unsetenv("KESTRAVO_WINDOW_FRAME_TIMES");
  long long frames = 0, unshown = -1;
  double seconds = 0, rate = 0;
  const std::size_t line = errors.find("hosttest: ");
  ASSERT_NE(line, std::string::npos) << errors;
  ASSERT_EQ(std::sscanf(errors.c_str() + line,
                        "hosttest: %lld frames at the pace in %lf s: %lf frames/s; %lld not shown",
                        &frames, &seconds, &rate, &unshown),
            4)
      << errors;
  EXPECT_GT(frames, 0);
  std::istringstream text(read_file(times));
  std::vector<double> periods;
  for (double period = 0; text >> period;) periods.push_back(period);
  ASSERT_FALSE(periods.empty()) << errors;
  EXPECT_LT(periods.size(), std::size_t(frames));
  // The line gives the time to a millisecond.
  EXPECT_NEAR(double(periods.size()), rate * seconds, rate * 0.0005 + 0.001) << errors;
  double total_ms = 0;
  for (const double period : periods) {
    EXPECT_GT(period, 0);
    total_ms += period;
  }
  EXPECT_NEAR(total_ms, seconds * 1000, 1.0) << errors;
}

TEST_F(HostWindow, F12SavesAScreenshotAndClosingEndsTheRunWithStatusZero) {
  const fs::path directory = scratch_directory();
  const fs::path previous = fs::current_path();
  fs::current_path(directory);
  std::string errors;
  const int status = run_command_line({}, PressF12ThenCloseTheWindow, &errors);
  fs::current_path(previous);
  EXPECT_EQ(status, 0);
  const std::vector<std::string> shots = pngs_in(directory);
  ASSERT_EQ(shots.size(), 1u) << errors;
  // F12 came in the retrace of frame 1; frame 2 is the next one shown.
  EXPECT_EQ(shots[0], "hosttest-000002.png");
  // As the screen shows the 720x400 text mode: 4:3.
  const pc::Frame shot = read_png(directory / shots[0]);
  EXPECT_EQ(shot.width, 1280);
  EXPECT_EQ(shot.height, 960);
}

// The config file's capture folder takes the screenshot (made when it is
// missing); the window, full screen and back and muted, leaves the file as
// it was.
void ChangeTheWindowThenShootThenClose() {
  WaitRetraces(2);
  for (const SDL_Scancode key : {SDL_SCANCODE_F11, SDL_SCANCODE_F4, SDL_SCANCODE_F11}) {
    tap_key(key);
  }
  WaitRetraces(2);
  PressF12ThenCloseTheWindow();
}

TEST_F(HostWindow, TheConfigFilesCaptureFolderTakesTheShotAndTheFileStaysAsItWas) {
  const fs::path directory = scratch_directory();
  const fs::path config = directory / "config" / "kestravo" / "kestravo.conf";
  fs::create_directories(config.parent_path());
  const std::string settings = "captures = " + (directory / "shots").string() +
                               "\nvolume = 30\nfilter = integer\nfullscreen = no\n";
  std::ofstream(config) << settings;
  const auto written = fs::last_write_time(config);
  setenv("XDG_CONFIG_HOME", (directory / "config").c_str(), 1);
  const fs::path previous = fs::current_path();
  fs::current_path(directory);
  std::string errors;
  const int status = run_command_line({}, ChangeTheWindowThenShootThenClose, &errors);
  fs::current_path(previous);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(status, 0) << errors;
  EXPECT_EQ(pngs_in(directory / "shots").size(), 1u) << errors;
  EXPECT_TRUE(pngs_in(directory).empty());
  EXPECT_NE(errors.find("screenshot saved as " + (directory / "shots" / "hosttest-").string()),
            std::string::npos)
      << errors;
  EXPECT_EQ(read_file(config), settings);
  EXPECT_EQ(fs::last_write_time(config), written);
  EXPECT_EQ(std::distance(fs::directory_iterator(config.parent_path()), fs::directory_iterator()),
            1);
}

TEST_F(HostWindow, AScreenshotIsSaidInANoteOverThePictureNotInIt) {
  const fs::path directory = scratch_directory();
  const fs::path previous = fs::current_path();
  fs::current_path(directory);
  std::string errors;
  const int status = run_command_line({}, LookAtTheNoteAfterAScreenshot, &errors);
  fs::current_path(previous);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g_note_border, 0x808080u);
  EXPECT_EQ(g_note_inside, 0x101010u);
  const std::vector<std::string> shots = pngs_in(directory);
  ASSERT_EQ(shots.size(), 1u) << errors;
  // The screenshot is the PC's frame: black where the note's box is (the
  // second text row, empty but for the cursor at its start).
  EXPECT_EQ(dot(read_png(directory / shots[0]), 2 * 50, 2 * 24), 0x000000u);
}

TEST_F(HostWindow, ASignalClosesTheWindowWithEveryFileFinished) {
  const fs::path wav = scratch_directory() / "sound.wav";
  std::string errors;
  EXPECT_EQ(run_command_line({"--wav", wav.string()}, SignalTheRunAfterTwoFrames, &errors),
            128 + SIGTERM);
  EXPECT_NE(errors.find("hosttest: stopped by SIGTERM"), std::string::npos) << errors;
  const std::string bytes = read_file(wav);
  ASSERT_GE(bytes.size(), 44u);
  const auto le32 = [&bytes](std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  EXPECT_EQ(le32(40), bytes.size() - 44);
  EXPECT_GT(bytes.size(), 44u);  // the frames run until the signal
}

TEST_F(HostWindow, AfterTheProgramTheDosScreenStaysUntilAKey) {
  const fs::path directory = scratch_directory();
  std::string errors;
  // At the DOS prompt a window key (F12) does its work and the window stays;
  // another key closes it.
  const int status = run_with_person(
      directory, {}, EndAtOnce,
      [&directory] {
        tap_key(SDL_SCANCODE_F12);
        if (!wait_until([&directory] { return pngs_in(directory).size() == 1; })) return true;
        tap_key(SDL_SCANCODE_SPACE);
        return false;
      },
      errors);
  EXPECT_EQ(status, 5);
  EXPECT_EQ(pngs_in(directory).size(), 1u) << errors;
}

TEST_F(HostWindow, FrameLimitEndsTheRunAlsoAtTheDosPromptAfterTheProgram) {
  // No key comes: the limit alone ends the run, with the program's exit code.
  EXPECT_EQ(run_command_line({"--frames", "5"}, EndAtOnce, nullptr), 5);
}

TEST_F(HostWindow, PausedTheF7KeyStepsOneFrameAtATime) {
  // Pause, and F5 for the keyboards without one.
  for (const SDL_Scancode pause : {SDL_SCANCODE_PAUSE, SDL_SCANCODE_F5}) {
    SCOPED_TRACE(SDL_GetScancodeName(pause));
    const fs::path directory = scratch_directory() / SDL_GetScancodeName(pause);
    fs::create_directories(directory);
    g_window_open = false;
    g_retraces = 0;
    // Paused, a screenshot, then a screenshot after each single step: each
    // key once what the one before did is done.
    const auto person = [&directory, pause] {
      const auto screenshot = [&directory](std::size_t count) {
        tap_key(SDL_SCANCODE_F12);
        return wait_until([&] { return pngs_in(directory).size() == count; });
      };
      const auto step = [] {
        const std::uint64_t before = g_retraces;
        tap_key(SDL_SCANCODE_F7);
        return wait_until([before] { return g_retraces == before + 1; });
      };
      tap_key(pause);
      if (screenshot(1) && step() && screenshot(2) && step()) screenshot(3);
      return true;
    };
    std::string errors;
    EXPECT_EQ(run_with_person(directory, {}, CountRetracesForever, person, errors), 0);
    const std::vector<std::string> shots = pngs_in(directory);
    ASSERT_EQ(shots.size(), 3u) << errors;
    EXPECT_EQ(frame_of(shots[1]), frame_of(shots[0]) + 1);
    EXPECT_EQ(frame_of(shots[2]), frame_of(shots[0]) + 2);

    // The note over the paused picture is the window's: the screenshot is the
    // PC's frame, as a headless run shows it at 4:3.
    const int frame = frame_of(shots[1]);
    const fs::path headless = directory / "headless.png";
    run_command_line({"--headless", "--frames", std::to_string(frame + 1), "--aspect", "--shot",
                      std::to_string(frame) + ":" + headless.string()},
                     CountRetracesForever, nullptr);
    EXPECT_EQ(read_png(directory / shots[1]).pixels, read_png(headless).pixels);
  }
}

TEST(HostKeys, HostKeysAreTheirSetOneCodes) {
  const struct {
    SDL_Scancode host;
    std::uint8_t make_code;
    bool extended;
  } cases[] = {{SDL_SCANCODE_ESCAPE, 0x01, false}, {SDL_SCANCODE_A, 0x1E, false},
               {SDL_SCANCODE_RSHIFT, 0x36, false}, {SDL_SCANCODE_SPACE, 0x39, false},
               {SDL_SCANCODE_KP_8, 0x48, false},   {SDL_SCANCODE_UP, 0x48, true},
               {SDL_SCANCODE_DOWN, 0x50, true},    {SDL_SCANCODE_KP_ENTER, 0x1C, true},
               {SDL_SCANCODE_RCTRL, 0x1D, true},   {SDL_SCANCODE_F10, 0x44, false}};
  for (const auto& c : cases) {
    const std::optional<host::ScanCode> code = host::scan_code_for_usb_key(int(c.host));
    ASSERT_TRUE(code) << c.host;
    EXPECT_EQ(code->make_code, c.make_code) << c.host;
    EXPECT_EQ(code->extended, c.extended) << c.host;
  }
  EXPECT_FALSE(host::scan_code_for_usb_key(SDL_SCANCODE_F12));   // the window's own
  EXPECT_FALSE(host::scan_code_for_usb_key(SDL_SCANCODE_LGUI));  // no such key on an AT
}

// Without a graphics card the window draws on its own surface and makes a
// renderer only while the inspector is open: opening and closing it, then
// a screenshot, leave a run that goes on and ends as usual.
TEST_F(HostWindow, TheInspectorOpensAndClosesOverTheWindowsOwnSurface) {
  const fs::path directory = scratch_directory();
  std::string errors;
  const auto person = [&directory] {
    for (int i = 0; i < 4; ++i) tap_key(SDL_SCANCODE_F9);
    tap_key(SDL_SCANCODE_F12);
    if (wait_until([&] { return pngs_in(directory).size() == 1; })) {
      const std::uint64_t before = g_retraces;
      wait_until([before] { return g_retraces >= before + 3; });
    }
    return true;
  };
  EXPECT_EQ(run_with_person(directory, {}, CountRetracesForever, person, errors), 0);
  EXPECT_EQ(errors.find("cannot"), std::string::npos) << errors;
  EXPECT_EQ(pngs_in(directory).size(), 1u) << errors;
}

void push_modified_key(SDL_Scancode scancode, bool down, Uint16 modifiers) {
  SDL_Event event{};
  event.type = event.key.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = scancode;
  event.key.keysym.mod = modifiers;
  SDL_PushEvent(&event);
}

// Ctrl+F12 as a person presses it: Ctrl down, F12 down and up, Ctrl up.
void press_ctrl_f12() {
  push_modified_key(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
  push_modified_key(SDL_SCANCODE_F12, true, KMOD_LCTRL);
  push_modified_key(SDL_SCANCODE_F12, false, KMOD_LCTRL);
  push_modified_key(SDL_SCANCODE_LCTRL, false, KMOD_NONE);
}

// The Ctrl of Ctrl+F12 is the window's, as F12 is: neither the run's keys
// nor the video's key file have it. Ctrl alone still reaches the PC.
TEST_F(HostWindow, TheCtrlOfCtrlF12NeverReachesThePc) {
  const fs::path directory = scratch_directory();
  const std::string keys = (directory / "run.keys").string();
  const auto person = [] {
    const auto frames_on = [](int frames) {
      const std::uint64_t before = g_retraces;
      return wait_until([before, frames] { return g_retraces >= before + frames; });
    };
    if (!wait_until([] { return g_retraces >= 2; })) return true;
    push_modified_key(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
    if (!frames_on(2)) return true;
    push_modified_key(SDL_SCANCODE_LCTRL, false, KMOD_NONE);
    if (!frames_on(2)) return true;
    press_ctrl_f12();
    if (!frames_on(10)) return true;
    press_ctrl_f12();
    return true;
  };
  std::string errors;
  ASSERT_EQ(run_with_person(directory, {"--keys-out", keys, "--record-size", "320x240"},
                            CountRetracesForever, person, errors),
            0)
      << errors;
  const std::string saved = "hosttest: video saved as ";
  const std::size_t said = errors.find(saved);
  ASSERT_NE(said, std::string::npos) << errors;
  const std::size_t from = said + saved.size();
  const std::string video = errors.substr(from, errors.find('\n', from) - from);
  // The lone Ctrl, down and up at its release, and nothing of the two Ctrl+F12.
  for (const std::string& path :
       {(directory / (video.substr(0, video.rfind('.')) + ".keys")).string(), keys}) {
    const std::string script = read_file(path);
    EXPECT_EQ(CountOf(script, ":+ctrl\n"), 1u) << path << ":\n" << script;
    EXPECT_EQ(CountOf(script, ":-ctrl\n"), 1u) << path << ":\n" << script;
  }
}

// The window's size as the guest sees it after each frame (the window's
// thread runs the guest, so this is where SDL may be asked).
std::atomic<int> g_window_width = 0, g_window_height = 0;

void RecordTheWindowsSizeForever() {
  g_window_open = true;
  for (;;) {
    WaitRetraces(1);
    int width = 0, height = 0;
    if (SDL_Window* window = the_window()) SDL_GetWindowSize(window, &width, &height);
    g_window_width = width;
    g_window_height = height;
    ++g_retraces;
  }
}

// The window on an X server of its own (Xvfb) with a screen 1900x1080, as
// a 1920-wide screen is with a desktop's frames: less than a 1280x960 window
// and the inspector's strip beside it, which SDL's dummy display never is.
class HostWindowOnX : public HostWindow {
 protected:
  void SetUp() override {
    HostWindow::SetUp();
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) bus_ = bus;
    const std::string number = std::to_string(100 + getpid() % 800);
    const std::string name = std::string(":").append(number);
    const std::string socket = std::string("/tmp/.X11-unix/X").append(number);
    server_ = fork();
    if (server_ == 0) {
      execl("/usr/bin/Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1900x1080x24", "-nolisten",
            "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (!wait_until([&socket] { return fs::exists(socket); })) GTEST_SKIP() << "no Xvfb";
    setenv("DISPLAY", name.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // This X server has no session bus beside it: SDL's look for one (the
    // input method, the screen saver) would only leave libdbus's allocations
    // behind for LeakSanitizer.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  }
  void TearDown() override {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    unsetenv("DISPLAY");
    if (bus_) {
      setenv("DBUS_SESSION_BUS_ADDRESS", bus_->c_str(), 1);
    } else {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    HostWindow::TearDown();
  }
  pid_t server_ = -1;
  std::optional<std::string> bus_;
};

// F9 opens the inspector beside the picture, widening the window as far as
// the screen holds; closing it gives the window back the size it had, so the
// picture is again a whole multiple of its dots.
TEST_F(HostWindowOnX, TheInspectorGivesTheWindowBackItsSize) {
  const fs::path directory = scratch_directory();
  int before[2] = {}, opened[2] = {}, after[2] = {};
  const auto person = [&] {
    // A size is taken once it has held for a few frames: X resizes a
    // window when its server gets to it.
    const auto settled_size = [](int size[2]) {
      int held = 0;
      std::uint64_t seen = g_retraces;
      return wait_until([&] {
        if (g_retraces == seen) return false;
        seen = g_retraces;
        const int width = g_window_width, height = g_window_height;
        held = width == size[0] && height == size[1] ? held + 1 : 0;
        size[0] = width;
        size[1] = height;
        return held >= 10;
      });
    };
    if (!settled_size(before)) return true;
    for (int time = 0; time < 2; ++time) {
      tap_key(SDL_SCANCODE_F9);
      settled_size(opened);
      EXPECT_GT(opened[0], before[0]);
      tap_key(SDL_SCANCODE_F9);
      settled_size(after);
      EXPECT_EQ(after[0], before[0]) << "after F9 twice, time " << time + 1;
      EXPECT_EQ(after[1], before[1]);
    }
    return true;
  };
  std::string errors;
  EXPECT_EQ(run_with_person(directory, {}, RecordTheWindowsSizeForever, person, errors), 0)
      << errors;
  EXPECT_EQ(before[0], 1280);
  EXPECT_EQ(before[1], 960);
}

}  // namespace

namespace {

using namespace host_run_support;

// The trace's lines of the frames up to `last_frame`.
std::vector<std::string> trace_lines_to(const fs::path& trace, std::uint64_t last_frame) {
  std::vector<std::string> lines;
  std::istringstream text(read_file(trace));
  for (std::string line; std::getline(text, line);) {
    if (std::stoull(line) <= last_frame) lines.push_back(line);
  }
  return lines;
}

// What a person typed in the window, saved by --keys-out, plays again
// headless through --keys @FILE: the keyboard's interrupts come at the same
// frame, line and dot, and the run's own script is in the file too.
// Ctrl+F12 starts a video and stops it; the video is finished beside the
// show, and the window closed at once after the stop waits for it.
TEST_F(HostWindow, AVideoStoppedJustBeforeTheWindowClosesIsFinished) {
  const fs::path directory = scratch_directory();
  const auto person = [] {
    if (!wait_until([] { return g_retraces >= 2; })) return true;
    tap_ctrl_f12();
    const std::uint64_t started = g_retraces;
    if (!wait_until([started] { return g_retraces >= started + 20; })) return true;
    tap_ctrl_f12();
    return true;
  };
  std::string errors;
  ASSERT_EQ(run_with_person(directory, {}, CountRetracesForever, person, errors), 0) << errors;
  // Run from elsewhere than an installed prefix, the capture folder is the
  // current one, named in full.
  const std::string saved = "hosttest: video saved as ";
  const std::size_t said = errors.find(saved + (directory / "hosttest-").string());
  ASSERT_NE(said, std::string::npos) << errors;
  const std::size_t from = said + saved.size();
  const std::string path = errors.substr(from, errors.find('\n', from) - from);
  EXPECT_GT(fs::file_size(path), 1000u) << path;
  const std::string keys = path.substr(0, path.rfind('.')) + ".keys";
  EXPECT_TRUE(fs::exists(keys)) << keys;
}

TEST_F(HostWindow, TheKeysPressedInTheWindowPlayAgainHeadlessAsTheyCame) {
  const fs::path directory = scratch_directory();
  const std::string keys = (directory / "typed.keys").string();
  const std::string window_trace = (directory / "window.txt").string();
  // After the script's keys, each key down and up once the one before has
  // reached the PC: two frames on, as a key goes in when the next frame begins.
  const auto person = [] {
    const auto two_frames_on = [] {
      const std::uint64_t before = g_retraces;
      return wait_until([before] { return g_retraces >= before + 2; });
    };
    if (!wait_until([] { return g_retraces >= 4; })) return true;
    for (const SDL_Scancode key : {SDL_SCANCODE_A, SDL_SCANCODE_UP, SDL_SCANCODE_SPACE}) {
      push_key(key, true);
      if (!two_frames_on()) break;
      push_key(key, false);
      if (!two_frames_on()) break;
    }
    return true;
  };
  std::string errors;
  const int status = run_with_person(directory,
                                     {"--keys", "2:+b,3:-b", "--keys-out", keys, "--trace",
                                      window_trace, "--trace-ports", "61,20"},
                                     CountRetracesForever, person, errors);
  ASSERT_EQ(status, 0) << errors;
  EXPECT_NE(errors.find("--keys @" + keys), std::string::npos) << errors;

  std::vector<host::KeyEvent> events;
  std::string error;
  const std::string script = read_file(keys);
  std::string items = script;
  std::replace(items.begin(), items.end(), '\n', ',');
  items.pop_back();  // the last line's end
  ASSERT_TRUE(host::parse_key_script(items, events, error)) << error << script;
  // The script's two and the three presses, down and up.
  ASSERT_EQ(events.size(), 8u) << script;
  EXPECT_EQ(script.substr(0, 10), "2:+b\n3:-b\n") << script;
  const std::uint64_t last_key_frame = events.back().frame;

  const std::string replay_trace = (directory / "replay.txt").string();
  std::string from_file = keys;
  from_file.insert(from_file.begin(), '@');
  EXPECT_EQ(
      run_command_line({"--headless", "--keys", from_file, "--trace", replay_trace, "--trace-ports",
                        "61,20", "--frames", std::to_string(last_key_frame + 3)},
                       CountRetracesForever, nullptr),
      host::kFrameLimitStatus);
  const std::vector<std::string> typed = trace_lines_to(window_trace, last_key_frame + 2);
  // Three port writes for each interrupt: one a byte, two for a grey key.
  std::size_t interrupts = 0;
  for (const host::KeyEvent& event : events) interrupts += event.extended ? 2 : 1;
  EXPECT_EQ(typed.size(), 3 * interrupts);
  EXPECT_EQ(trace_lines_to(replay_trace, last_key_frame + 2), typed);
}

}  // namespace
