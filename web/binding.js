// The machine's functions (host/web/web_main.cpp) as the page calls them.
// machine.js puts the module in window.Module; the calls that switch to the
// guest's fiber and back are made directly, never through ccall.
export function bindMachine(m) {
  const text = (at) => m.UTF8ToString(at);
  // `count` 0xAABBGGRR words at `at`, as an ImageData of width x height.
  const image = (at, width, height) => new ImageData(new Uint8ClampedArray(m.HEAPU8.buffer, at, width * height * 4),
    width, height);
  const ints = (at, count) => [...m.HEAP32.subarray(at >> 2, (at >> 2) + count)];
  return {
    start: (program, keys, pc) => m.ccall('web_start', 'number', ['string', 'string', 'string'],
      [program, keys, pc || '']),
    stop: () => m._web_stop(),
    runFrame: () => m._web_run_frame(),
    kind: () => m._web_frame_kind(),
    frameNumber: () => m._web_frame_number(),
    exitStatus: () => m._web_exit_status(),
    framesPerSecond: () => m._web_frames_per_second(),
    setDrawEveryFrame: (on) => m._web_set_draw_every_frame(on ? 1 : 0),
    key: (code, down) => m.ccall('web_key', 'number', ['string', 'number'], [code, down ? 1 : 0]),
    keyScript: () => text(m._web_key_script()),
    keysLeftOut: () => m._web_keys_left_out(),
    message: () => text(m._web_message()),
    // DEMO.TXT from a visitor's text, or null (the problems in message()).
    makeDemoText(own) {
      if (m.ccall('web_make_demo_text', 'number', ['string'], [own]) !== 0) return null;
      const at = m._web_demo_text_bytes();
      return new Uint8Array(m.HEAPU8.buffer, at, m._web_demo_text_length()).slice();
    },
    stateJson: () => text(m._web_state_json()),
    // The newest frame's own dots, or null before the first.
    picture() {
      const at = m._web_picture_rgba();
      if (!at) return null;
      const width = m._web_picture_width();
      const height = m._web_picture_height();
      return { width, height, number: m._web_picture_number(),
        rgba: new Uint8ClampedArray(m.HEAPU8.buffer, at, width * height * 4) };
    },

    // The picture as the window shows it (host/output/sharp_scale.h): its
    // place in a room of device pixels, the whole multiples sharp takes, and
    // the frame on the screen scaled by the filter to an ImageData.
    pictureArea(filter, width, height) {
      const at = m.ccall('web_picture_area', 'number', ['string', 'number', 'number'], [filter, width, height]);
      if (!at) return null;
      const [x, y, areaWidth, areaHeight] = ints(at, 4);
      return { x, y, width: areaWidth, height: areaHeight };
    },
    sharpFactors(frameWidth, frameHeight, width, height) {
      const [x, y] = ints(m._web_sharp_factors(frameWidth, frameHeight, width, height), 2);
      return { x, y };
    },
    scaledPicture(filter, width, height) {
      const at = m.ccall('web_scaled_picture', 'number', ['string', 'number', 'number'], [filter, width, height]);
      return at ? image(at, width, height) : null;
    },

    // The window's clock (host/run/frame_pacer.h): the seconds until the
    // next frame is due, after one ran at `nowSeconds`.
    pacerFrameDone: (nowSeconds, fps) => m._web_pacer_frame_done(nowSeconds, fps),
    pacerResume: () => m._web_pacer_resume(),
    pacerSetFastForward: (on) => m._web_pacer_set_fast_forward(on ? 1 : 0),
    pacerResyncSeconds: () => m._web_pacer_resync_seconds(),

    // The beam inspector (host/inspector, the window's F9 panel).
    inspectorOpen: (on) => m._web_inspector_open(on ? 1 : 0),
    inspectorPanelWidth: (height) => m._web_inspector_panel_width(height),
    inspectorStep: (direction) => m._web_inspector_step(direction) !== 0,
    inspectorPoint: (onPanel, x, y, width, height) =>
      m._web_inspector_point(onPanel ? 1 : 0, x, y, width, height) !== 0,
    // Draws the panel into `target` (its size as it is); returns the marks
    // over the picture (in the frame's dots) and the selected line with its accesses.
    inspectorRender(target) {
      const { width, height } = target.canvas;
      const at = m._web_inspector_render(width, height);
      if (!at) return null;
      target.putImageData(image(at, width, height), 0, 0);
      const marks = [];
      const marksAt = m._web_inspector_marks();
      for (let i = 0; i < m._web_inspector_mark_count(); ++i) marks.push(ints(marksAt + 20 * i, 5));
      return { marks, line: m._web_inspector_selected_line(), text: text(m._web_inspector_line_text()) };
    },
    // The kept picture of a frame walked back to; null while the newest is shown.
    inspectorPicture() {
      const at = m._web_inspector_picture_rgba();
      if (!at) return null;
      const width = m._web_inspector_picture_width();
      const height = m._web_inspector_picture_height();
      return { width, height, rgba: new Uint8ClampedArray(m.HEAPU8.buffer, at, width * height * 4) };
    },

    soundBlocks() {
      const blocks = [];
      for (let i = 0; i < m._web_sound_blocks(); ++i) {
        const length = m._web_sound_length(i);
        const at = m._web_sound_samples(i) >> 1;
        blocks.push({ rate: m._web_sound_rate(i), samples: m.HEAP16.subarray(at, at + length) });
      }
      return blocks;
    },

    // The module's tables: the programs, the PCs (and the default) and the
    // front ends' own keys that the page has (host/run/front_end_facts.h).
    programs: () => Array.from({ length: m._web_program_count() }, (_, i) => text(m._web_program_name(i))),
    machines: () => Array.from({ length: m._web_machine_count() }, (_, i) => ({
      name: text(m._web_machine_name(i)), summary: text(m._web_machine_summary(i)) })),
    defaultMachine: () => text(m._web_default_machine()),
    frontEndKeys: () => Array.from({ length: m._web_front_end_key_count() }, (_, i) => ({
      name: text(m._web_front_end_key_name(i)),
      code: text(m._web_front_end_key_code(i)),
      modifier: text(m._web_front_end_key_modifier(i)),
      action: text(m._web_front_end_key_action(i)),
      inPage: m._web_front_end_key_in_page(i) !== 0,
    })).filter((key) => key.inPage),
    readFile: (path) => m.FS.readFile(path),
    writeFile: (path, bytes) => m.FS.writeFile(path, bytes),
    listFiles: (folder) => m.FS.readdir(folder).filter((name) => name !== '.' && name !== '..'),
  };
}
