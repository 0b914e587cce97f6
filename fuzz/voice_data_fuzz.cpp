// RADIO2.VOC as the intro loads it and plays it through the voice driver,
// with the driver image the generator makes.
#include "assets/assets.h"
#include "voice_playback.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const assets::Bytes driver = assets::make_driver_image(assets::default_driver_code_path());
  fuzz::write_data_file("CT-VOICE.DRV", driver.data(), driver.size());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::write_data_file("RADIO2.VOC", data, size);
  fuzz::play_intro_voice();
  return 0;
}
