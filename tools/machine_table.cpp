// The table of docs/machines.md: each raster effect on each machine preset,
// the scan lines of its worst frame with a late write and whether its frames
// are the default machine's. Prints it, or with a file name writes it into
// that file between the lines "<!-- machine table -->" and
// "<!-- end of machine table -->" (scripts/machine-pictures.sh does that).
//
//   machine_table [DEMO_DIR] [FILE.md]
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "infoview/viewer.h"
#include "intro/sequence.h"
#include "platform/core/machine_presets.h"
#include "tools/doc_tables.h"
#include "tools/raster_effects.h"

namespace {

using raster_effects::Effect;

// Enough frames for every effect: the intro's scroller runs from about frame
// 610 on the slowest machine, the viewer's curtain is open after 105.
constexpr std::uint64_t kIntroFrames = 1500;
constexpr std::uint64_t kViewerFrames = 400;

// The table's markers in the doc: "<!-- machine table -->" and
// "<!-- end of machine table -->" (tools/doc_tables.h).
constexpr const char* kTableName = "machine table";

struct MachineEffects {
  raster_effects::ProgramRun intro, viewer;
  const raster_effects::EffectFrames& operator[](Effect effect) const {
    return effect <= Effect::scroller_rows ? intro[effect] : viewer[effect];
  }
};

MachineEffects measure(std::string_view machine, const std::string& data) {
  return {raster_effects::run_program({"intro", intro::IntroProgram}, machine, data, kIntroFrames),
          raster_effects::run_program({"infoview", infoview::InfoviewProgram}, machine, data,
                                      kViewerFrames)};
}

// "0 late, same frames" or "120 late; 212 lines differ, in 892 of 892 frames".
std::string cell(Effect effect, const raster_effects::EffectFrames& frames,
                 const raster_effects::EffectFrames& reference) {
  if (frames.frames.empty()) return "not reached";
  const raster_effects::Comparison comparison = raster_effects::compare(effect, frames, reference);
  std::string text = std::to_string(frames.worst_late_lines());
  text += " late; ";
  if (comparison.same()) return text.append("same frames");
  text += std::to_string(comparison.worst_lines);
  text += comparison.worst_lines == 1 ? " line differs, in " : " lines differ, in ";
  text += std::to_string(comparison.differing);
  text += " of ";
  text += std::to_string(comparison.compared);
  text += " frames";
  if (!comparison.same_count) {
    text += " (";
    text += std::to_string(frames.frames.size());
    text += " frames, the default ";
    text += std::to_string(reference.frames.size());
    text += ")";
  }
  return text;
}

std::string table(const std::string& data) {
  const MachineEffects reference = measure(pc::kDefaultMachine, data);
  std::string text = "| machine |";
  std::string rule = "|---|";
  for (int e = 0; e < raster_effects::kEffectCount; ++e) {
    text.append(" ").append(raster_effects::effect_name(Effect(e))).append(" |");
    rule += "---|";
  }
  text.append("\n").append(rule).append("\n");
  for (const pc::MachinePreset& preset : pc::machine_presets()) {
    const MachineEffects run =
        preset.name == pc::kDefaultMachine ? reference : measure(preset.name, data);
    text.append("| `").append(preset.name).append("` |");
    for (int e = 0; e < raster_effects::kEffectCount; ++e) {
      text.append(" ").append(cell(Effect(e), run[Effect(e)], reference[Effect(e)])).append(" |");
    }
    text += "\n";
  }
  return text;
}

// The file with the table between its markers replaced.
bool write_into(const std::string& path, const std::string& table_text) {
  std::ifstream in(path);
  std::stringstream whole;
  whole << in.rdbuf();
  const std::optional<std::string> updated =
      in ? doc_tables::with_table(whole.str(), kTableName, table_text) : std::nullopt;
  if (!updated) {
    std::fprintf(stderr, "machine_table: %s has no lines <!-- %s --> and <!-- end of %s -->\n",
                 path.c_str(), kTableName, kTableName);
    return false;
  }
  std::ofstream out(path, std::ios::trunc);
  out << *updated;
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string data = argc > 1 ? argv[1] : DEMO_DIR;
  const std::string text = table(data);
  if (argc > 2) return write_into(argv[2], text) ? 0 : 1;
  std::fputs(text.c_str(), stdout);
  return 0;
}
