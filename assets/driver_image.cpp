// CT-VOICE.DRV: the voice driver's code as the real-mode build links it
// (realmode/voice_driver/), taken whole once its header is where the
// programs and the emulated PC look for it.
#include "formats/driver_image.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "assets.h"

namespace assets {

Bytes driver_image_from_code(Bytes code) {
  const auto refuse = [](const std::string& why) {
    throw std::runtime_error("voice driver code: " + why);
  };
  if (code.size() > formats::kDriverMaxImageSize) {
    refuse(std::to_string(code.size()) + " bytes, more than the intro loads");
  }
  if (code.size() < formats::kDriverHeaderSize) refuse("shorter than its header");
  // A short jump over the header to the code behind it.
  if (code[0] != 0xEB || code[1] != formats::kDriverHeaderSize - formats::kDriverJumpSize) {
    refuse("does not begin with a short jump over the header");
  }
  if (!std::equal(std::begin(formats::kDriverSignature), std::end(formats::kDriverSignature),
                  code.begin() + formats::kDriverSignatureOffset)) {
    refuse("no signature");
  }
  if (code[formats::kDriverMajorOffset] != formats::kDriverMajor ||
      code[formats::kDriverMinorOffset] != formats::kDriverMinor) {
    refuse("another version");
  }
  // The description with its terminating NUL.
  if (!std::equal(std::begin(formats::kDriverDescription), std::end(formats::kDriverDescription),
                  code.begin() + formats::kDriverDescriptionOffset)) {
    refuse("no description");
  }
  return code;
}

Bytes make_driver_image(const std::string& code_path) {
  std::ifstream in(code_path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the voice driver code " + code_path);
  return driver_image_from_code(
      Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

}  // namespace assets
