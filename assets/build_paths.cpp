// Where the build found the generator's inputs; the build passes the paths
// in as ASSETS_FONT_FILE, ASSETS_TEXT_DIR and ASSETS_DRIVER_CODE.
#include "assets.h"

namespace assets {

std::string default_font_path() { return ASSETS_FONT_FILE; }
std::string default_text_dir() { return ASSETS_TEXT_DIR; }
std::string default_driver_code_path() { return ASSETS_DRIVER_CODE; }

}  // namespace assets
