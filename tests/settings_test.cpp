// The config file read before the command line, the capture folders, and
// the places a program finds its data and modules from its own folder.
#include "host/run/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/run/install_places.h"
#include "host_run_support.h"

namespace {

using namespace host_run_support;

// The parent folders are made first because an ofstream does not create them. Binary mode keeps
// the line endings as the tests spell them, so the "\r\n" case reaches the parser unchanged. The
// temporary stream is destroyed at the end of its statement, so the text is written out before the
// caller goes on to read the file.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The options of `arguments` over the config file holding `config`.
struct Configured {
  // Stays false when parse_options already refuses the arguments; otherwise it is the result of
  // apply_config_file.
  bool ok = false;
  host::RunOptions options;
  std::string error;
};
// Runs the two steps on one RunOptions: first the command line, then the file. The file comes
// second, yet must not undo what the arguments set, so apply_config_file is given the arguments
// again.
Configured configure(const std::string& config, std::vector<std::string> arguments = {}) {
  const fs::path file = scratch_directory() / "kestravo.conf";
  write_text(file, config);
  arguments.insert(arguments.begin(), {"hosttest", "--config", file.string()});
  // The pointers lead into the strings of `arguments`, so they are collected only after the insert
  // above, which may move those strings.
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  Configured result;
  if (!host::parse_options(int(argv.size()), argv.data(), result.options, result.error)) {
    return result;
  }
  result.ok = host::apply_config_file(int(argv.size()), argv.data(), result.options, result.error);
  // The message names the file by its path: keep what follows it.
  if (result.error.starts_with(file.string())) result.error.erase(0, file.string().size());
  return result;
}

TEST(Settings, EachSettingActsAsItsOption) {
  // The text mixes the forms a line may take: a comment, an empty line, spaces around the key and
  // value, no spaces around the equals sign, and a carriage return before the newline.
  const Configured configured = configure(
      "# the window as I like it\n"
      "\n"
      "filter = smooth\n"
      "  scale=3  \n"
      "fullscreen = yes\r\n"
      "volume = 40\n"
      "machine = 286-isa8\n"
      "captures = /srv/shots\n");
  ASSERT_TRUE(configured.ok) << configured.error;
  EXPECT_EQ(configured.options.filter, "smooth");
  EXPECT_EQ(configured.options.scale, 3);
  EXPECT_TRUE(configured.options.fullscreen);
  EXPECT_EQ(configured.options.volume_percent, 40);
  EXPECT_EQ(configured.options.machine, "286-isa8");
  EXPECT_EQ(configured.options.captures, "/srv/shots");
}

TEST(Settings, TheCommandLineWinsOverTheFile) {
  // Volume is given in both places with different values, filter and fullscreen only in the file,
  // and frames only as an argument.
  const Configured configured = configure("volume = 40\nfilter = smooth\nfullscreen = yes\n",
                                          {"--volume", "75", "--frames", "5"});
  ASSERT_TRUE(configured.ok) << configured.error;
  EXPECT_EQ(configured.options.volume_percent, 75);
  EXPECT_EQ(configured.options.filter, "smooth");  // not on the command line: the file's
  EXPECT_TRUE(configured.options.fullscreen);
  EXPECT_EQ(configured.options.frame_limit, 5u);
}

TEST(Settings, ABadLineIsOneMessageWithItsNumber) {
  struct Case {
    const char* config;
    const char* error;
  };
  const Case cases[] = {
      {"filter = blurry\n", ":1: filter expects sharp, integer or smooth (got 'blurry')"},
      {"volume = 40\n\n# fine so far\nfitler = sharp\n",
       ":4: unknown setting 'fitler' (the settings are filter, scale, fullscreen, volume, "
       "machine, captures)"},
      {"scale 3\n", ":1: expects key = value (got 'scale 3')"},
      {"fullscreen = maybe\n", ":1: fullscreen expects yes or no (got 'maybe')"},
      {"scale = 9\n", ":1: scale expects a number from 1 to 8 (got '9')"},
      // Only the settings: what a run writes is never taken from the file.
      {"frames = 10\n",
       ":1: unknown setting 'frames' (the settings are filter, scale, "
       "fullscreen, volume, machine, captures)"},
  };
  for (const Case& c : cases) {
    const Configured configured = configure(c.config);
    EXPECT_FALSE(configured.ok) << c.config;
    // The whole text is compared, so a second message or a trailing newline would fail too.
    EXPECT_EQ(configured.error, c.error) << c.config;
  }
}

// The program's main reads the user's file from $XDG_CONFIG_HOME: a bad
// line there is status 2 and one line; --no-config reads none; a file
// --config names must be there, and be a file.
TEST(Settings, TheUsersFileIsReadUnlessNoConfig) {
  const fs::path home = scratch_directory();
  write_text(home / "kestravo" / "kestravo.conf", "volume = 40\nscale = many\n");
  const char* before = std::getenv("XDG_CONFIG_HOME");
  // Copied because the setenv below may invalidate the pointer getenv returned. From then on
  // `before` only tells whether the variable was set.
  const std::string previous = before ? before : "";
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  std::string errors;
  // With one frame allowed, an accepted file would end in kFrameLimitStatus, so the status alone
  // shows that the run was refused.
  EXPECT_EQ(run_command_line({"--headless", "--frames", "1"}, SpinForever, &errors),
            host::kUsageStatus);
  EXPECT_EQ(errors, "hosttest: " + (home / "kestravo" / "kestravo.conf").string() +
                        ":2: scale expects a number from 1 to 8 (got 'many')\n");
  // The bad file is still in place, so reaching the frame limit shows that it was not read.
  EXPECT_EQ(run_command_line({"--no-config", "--headless", "--frames", "1"}, SpinForever, &errors),
            host::kFrameLimitStatus)
      << errors;
  EXPECT_EQ(run_command_line({"--config", (home / "none.conf").string(), "--headless"}, SpinForever,
                             &errors),
            host::kUsageStatus);
  EXPECT_NE(errors.find("cannot read the config file"), std::string::npos) << errors;
  // On Linux a folder can be opened for reading and fails only at the first read, so a successful
  // open does not prove there is a file.
  EXPECT_EQ(run_command_line({"--config", home.string(), "--headless"}, SpinForever, &errors),
            host::kUsageStatus);  // a folder
  EXPECT_NE(errors.find("cannot read the config file"), std::string::npos) << errors;
  // An unset variable is unset again rather than left empty. The checks above are EXPECTs, so a
  // failed one still gets here.
  if (before) {
    setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

TEST(Settings, CapturesGoWhereTheUserKeepsPicturesAndVideosWhenInstalled) {
  const fs::path home = scratch_directory();
  const char* saved[] = {std::getenv("HOME"), std::getenv("XDG_CONFIG_HOME")};
  const std::string previous[] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : ""};
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  // Only the pictures folder is named, so the videos path has to come from the fallback under
  // HOME.
  write_text(home / "config" / "user-dirs.dirs",
             "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  host::RunOptions options;
  const host::CaptureFolders installed = host::capture_folders(options, true);
  EXPECT_EQ(installed.pictures, (home / "Bilder" / "KESTRAVO").string());
  EXPECT_EQ(installed.videos, (home / "Videos" / "KESTRAVO").string());  // not in the file
  // From a release folder: the current folder, in full.
  EXPECT_EQ(host::capture_folders(options, false).pictures, fs::current_path().string());
  // A folder the user chose wins even when installed: it is made absolute from the current folder,
  // and no KESTRAVO folder is added.
  options.captures = "shots";
  EXPECT_EQ(host::capture_folders(options, true).videos, (fs::current_path() / "shots").string());
  const char* names[] = {"HOME", "XDG_CONFIG_HOME"};
  for (int i = 0; i < 2; ++i) {
    if (saved[i]) {
      setenv(names[i], previous[i].c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

TEST(InstallPlaces, APrefixWithShareKestravoIsInstalledAnyOtherFolderARelease) {
  const fs::path prefix = scratch_directory();
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share" / "kestravo");
  const host::InstallPlaces installed = host::install_places_for(prefix / "bin");
  EXPECT_TRUE(installed.installed);
  EXPECT_EQ(installed.data, prefix / "share" / "kestravo");
  EXPECT_EQ(installed.modules, prefix / host::kInstalledModuleFolder);
  // It has to be relative: joining an absolute path with `/` would drop the prefix, and the check
  // above would still pass.
  EXPECT_TRUE(std::string(host::kInstalledModuleFolder).starts_with("lib/"));
  // The parent of this folder is bin, which has no share/kestravo; the one two levels up must not
  // count.
  const host::InstallPlaces release = host::install_places_for(prefix / "bin" / "demo");
  EXPECT_FALSE(release.installed);
  EXPECT_EQ(release.data, prefix / "bin" / "demo");
  EXPECT_EQ(release.modules, prefix / "bin" / "demo");
}

}  // namespace
