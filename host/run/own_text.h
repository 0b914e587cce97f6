// --text FILE: the show with a person's own plain text in the scroller. The
// text is made into DEMO.TXT as the generator makes the show's own
// (formats/demo_text.h), in the glyphs of the data folder's HOLLOW.MCF, and
// the run gets a folder of its own: the data folder's files, linked, with
// that DEMO.TXT in place of the folder's.
#pragma once

#include <filesystem>
#include <string>

#include "host/run/run_options.h"

namespace host {

class OwnTextFolder {
 public:
  OwnTextFolder() = default;
  ~OwnTextFolder();  // removes the folder (the links, not what they point to)
  OwnTextFolder(const OwnTextFolder&) = delete;
  OwnTextFolder& operator=(const OwnTextFolder&) = delete;

  // Makes DEMO.TXT from options.text_path. With options.text_out_path it is
  // written there; otherwise the folder is made and options.data_directory
  // names it. Returns "" or what went wrong; `note` says what the
  // conversion added (empty lines), or is empty.
  std::string prepare(RunOptions& options, std::string& note);

 private:
  std::filesystem::path folder_;
};

}  // namespace host
