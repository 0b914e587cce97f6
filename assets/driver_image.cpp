// CT-VOICE.DRV: the signature, the version and a description, nothing else.
#include <algorithm>

#include "assets.h"
#include "driver_image_format.h"

namespace assets {

Bytes make_driver_image() {
  Bytes image(kDriverImageSize, 0);
  std::copy(std::begin(kDriverSignature), std::end(kDriverSignature),
            image.begin() + kDriverSignatureOffset);
  image[kDriverMajorOffset] = kDriverMajor;
  image[kDriverMinorOffset] = kDriverMinor;
  // The description with its terminating NUL; the rest is already zero.
  std::copy(std::begin(kDriverDescription), std::end(kDriverDescription),
            image.begin() + kDriverDescriptionOffset);
  return image;
}

}  // namespace assets
