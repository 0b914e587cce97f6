// The video writer's checks, and its opening through the video module.
#include "host/output/video_writer.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "host/output/output_paths.h"
#include "host/output/worker_memory.h"
#include "host/run/modules.h"

namespace host {

namespace {

constexpr int kMaxSide = 4096;

// The file's extension in lower case: the container it asks for.
std::string extension_of(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

std::string video_size_problem(int width, int height) {
  if (width % 2 != 0 || height % 2 != 0 || width < 16 || height < 16 || width > kMaxSide ||
      height > kMaxSide) {
    return "the video size must be even and from 16 to " + std::to_string(kMaxSide) +
           " each way, not " + std::to_string(width) + "x" + std::to_string(height);
  }
  return {};
}

bool check_video_path(const std::string& path, int width, int height, std::string& error,
                      bool lossless) {
  const std::string extension = extension_of(path);
  if (extension != ".mp4" && extension != ".mkv" && extension != ".webm") {
    error = "the video file's name must end in .mp4, .mkv or .webm: " + path;
    return false;
  }
  if (lossless && extension != ".mkv") {
    error = "a lossless video's name must end in .mkv: " + path;
    return false;
  }
  if (const std::string problem = video_size_problem(width, height); !problem.empty()) {
    error = problem;
    return false;
  }
  if (const std::string problem = file_path_problem(path); !problem.empty()) {
    error = problem;
    return false;
  }
  if (extension == ".mp4" && is_special_file(path)) {
    error = path +
            ": an MP4 file is written back at its start when finished, which a FIFO, "
            "pipe or device cannot take; .mkv and .webm can";
    return false;
  }
  return true;
}

std::unique_ptr<VideoWriter> VideoWriter::open(const VideoSettings& settings, std::string& error) {
  if (!check_video_path(settings.path, settings.width, settings.height, error, settings.lossless))
    return nullptr;
  if (settings.fps_num <= 0 || settings.fps_den <= 0 || settings.sample_rate_hz < 0 ||
      settings.sample_rate_hz > 384000) {
    error = "impossible frame or sample rate for the video";
    return nullptr;
  }
  using Open = VideoWriter* (*)(const VideoSettings*, std::string*);
  const auto open =
      reinterpret_cast<Open>(module_function(kVideoModule, "kestravo_open_video", error));
  if (open == nullptr) return nullptr;
  keep_freed_memory();
  return std::unique_ptr<VideoWriter>(open(&settings, &error));
}

}  // namespace host
