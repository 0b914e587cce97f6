// CT-VOICE.DRV: the signature, the version and a description, nothing else.
#include "formats/driver_image.h"

#include <algorithm>

#include "assets.h"

namespace assets {

Bytes make_driver_image() {
  Bytes image(formats::kDriverImageSize, 0);
  std::copy(std::begin(formats::kDriverSignature), std::end(formats::kDriverSignature),
            image.begin() + formats::kDriverSignatureOffset);
  image[formats::kDriverMajorOffset] = formats::kDriverMajor;
  image[formats::kDriverMinorOffset] = formats::kDriverMinor;
  // The description with its terminating NUL; the rest is already zero.
  std::copy(std::begin(formats::kDriverDescription), std::end(formats::kDriverDescription),
            image.begin() + formats::kDriverDescriptionOffset);
  return image;
}

}  // namespace assets
