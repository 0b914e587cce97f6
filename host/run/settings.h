// The user's settings: the config file a program reads before its command
// line, and the folders the window's captures go to.
//
// The config file is $XDG_CONFIG_HOME/kestravo/kestravo.conf (by default
// ~/.config/kestravo/kestravo.conf), or the one --config names. One
// setting a line, `key = value`; blank lines and lines starting with '#'
// are skipped. The keys are the runner options of the same name, without
// their dashes: filter, scale, fullscreen (yes or no), volume, machine and
// captures. Nothing writes it: the user does.
#pragma once

#include <string>

#include "host/run/run_options.h"

namespace host {

// $XDG_CONFIG_HOME/kestravo/kestravo.conf, or ~/.config/... without it;
// empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string default_config_path();

// Applies the settings of the config file `path` to `options`. A missing
// file is no error unless `required` (a file --config names). On a bad line
// returns false with "PATH:LINE: what is wrong" in `error`.
bool read_config_file(const std::string& path, bool required, RunOptions& options,
                      std::string& error);

// `options` parsed from the command line become the config file's settings
// (the default file, or --config's; none with --no-config) with the same
// command line over them. False with the message in `error`.
bool apply_config_file(int argc, char** argv, RunOptions& options, std::string& error);

// Where the window's screenshots (`pictures`) and videos go, as absolute
// folders: the --captures folder for both when given; else, for a program
// that is installed, the KESTRAVO folder in the user's pictures and videos
// folders (XDG_PICTURES_DIR and XDG_VIDEOS_DIR of user-dirs.dirs, by default
// ~/Pictures and ~/Videos); else (a release folder) the current folder.
struct CaptureFolders {
  std::string pictures;
  std::string videos;
};
CaptureFolders capture_folders(const RunOptions& options, bool installed);

}  // namespace host
