// generate_assets OUTPUT_DIR [FONT_FILE TEXT_DIR [DRIVER_CODE]]
//
// Writes the show's data files into OUTPUT_DIR. The letters come from
// FONT_FILE, the texts from demo_txt.txt and kestravo_nfo.txt in TEXT_DIR,
// the voice driver from DRIVER_CODE (CT-VOICE.BIN of the real-mode build);
// all default to what the build configured.
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "assets.h"

namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const assets::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4 && argc != 5) {
    std::cerr << "usage: generate_assets OUTPUT_DIR [FONT_FILE TEXT_DIR [DRIVER_CODE]]\n";
    return 2;
  }
  try {
    const std::filesystem::path out_dir = argv[1];
    const std::string font_path = argc >= 4 ? argv[2] : assets::default_font_path();
    const std::filesystem::path text_dir = argc >= 4 ? argv[3] : assets::default_text_dir();
    const std::string driver_code = argc == 5 ? argv[4] : assets::default_driver_code_path();
    if (!std::filesystem::exists(font_path))
      throw std::runtime_error("font file " + font_path +
                               " not found (install the fonts-dejavu-core package)");
    std::filesystem::create_directories(out_dir);

    const assets::Bytes font = assets::make_font(font_path);
    write_file(out_dir / "STANDARD.PAL", assets::make_palette());
    write_file(out_dir / "KESTLOGO.SPR", assets::make_logo(font_path));
    write_file(out_dir / "HOLLOW.MCF", font);
    write_file(out_dir / "DEMO.TXT",
               assets::make_demo_txt(read_text(text_dir / "demo_txt.txt"), font));
    write_file(out_dir / "KESTRAVO.NFO",
               assets::make_nfo(read_text(text_dir / "kestravo_nfo.txt")));
    write_file(out_dir / "RADIO2.VOC", assets::make_voc());
    write_file(out_dir / "CT-VOICE.DRV", assets::make_driver_image(driver_code));
  } catch (const std::exception& e) {
    std::cerr << "generate_assets: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
