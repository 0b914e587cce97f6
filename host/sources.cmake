# The front ends' sources by room, relative to host/: the one list that
# host/CMakeLists.txt (the native programs) and web/CMakeLists.txt (the
# page's module) both build from.

# The player, the key scripts, the front ends' own keys, the machine's state
# as JSON, the beam inspector's record and panel, the picture's scaling to
# 4:3 and the pacing to the host clock: every front end, the page's too.
set(HOST_SHARED_SOURCES
  run/keys.cpp run/player.cpp run/programs.cpp run/frame_pacer.cpp run/front_end_facts.cpp
  output/dump.cpp output/sharp_scale.cpp
  inspector/beam_record.cpp inspector/inspector_panel.cpp inspector/inspector_session.cpp)

# The native programs' own: the command line, the headless runner, the
# guest's context, and the files a run writes.
set(HOST_NATIVE_SOURCES
  run/options.cpp run/own_text.cpp run/runner.cpp run/runtime_report.cpp
  run/modules.cpp run/install_places.cpp run/settings.cpp
  run/guest_context_boost.cpp
  output/audio_resampler.cpp output/frame_saver.cpp output/output_paths.cpp
  output/png_writer.cpp output/sinks.cpp output/video_writer.cpp
  output/wav_writer.cpp
  inspector/inspect_outputs.cpp inspector/inspector_json.cpp)

# A program's command line, with the window behind run_in_window() as a module.
set(HOST_FRONT_END_SOURCES run/command_line.cpp run/window_loader.cpp)

# The modules loaded when a run asks for them (host/run/modules.h): the SDL2
# window, and the video writer with FFmpeg.
set(HOST_WINDOW_MODULE_SOURCES
    sdl/window.cpp sdl/picture_presenter.cpp sdl/note_overlay.cpp sdl/video_toggle.cpp
    sdl/keys_to_pc.cpp sdl/pace_stats.cpp sdl/sdl_audio.cpp sdl/inspector_view.cpp)
# The window's parts that need no SDL, in the program beside the rest of the
# host, where the module finds them and the tests reach them (in a build
# without SDL too).
set(HOST_WINDOW_PLAIN_SOURCES sdl/rows_on_screen.cpp)
set(HOST_VIDEO_MODULE_SOURCES output/video_encoder.cpp)

# The page's module: the guest as an emscripten fiber, the functions web/binding.js calls.
set(HOST_WEB_SOURCES web/guest_context_emscripten.cpp web/web_main.cpp)
