// A frame's record as JSON; the schema is described in docs/inspector-json.md.
#pragma once

#include <string>

#include "host/inspector/beam_record.h"

namespace host::inspector {

std::string frame_record_json(const FrameRecord& record);

}  // namespace host::inspector
