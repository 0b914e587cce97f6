// CT-VOICE.DRV as the intro loads it and calls it, with the voice file the
// generator makes.
#include "assets/assets.h"
#include "voice_playback.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const assets::Bytes voice = assets::make_voc();
  fuzz::write_data_file("RADIO2.VOC", voice.data(), voice.size());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::write_data_file("CT-VOICE.DRV", data, size);
  fuzz::play_intro_voice();
  return 0;
}
