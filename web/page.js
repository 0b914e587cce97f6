// The page around the emulated PC: the program choice, the picture on the
// canvas (sharp, integer or smooth to 4:3), the keys (and on-screen keys for
// touch), the sound through Web Audio with its volume, pacing at the
// machine's frame rate, pause, step and fast forward, screenshots and videos,
// a link to the moment shown, the beam inspector beside the picture (F9),
// the visitor's own data files and own text for the scroller, and modes for
// checking and sharing (each parameter in the query or in the fragment after
// '#', where long key scripts and texts go, since a server never sees it):
//   ?program=NAME                      starts the program as a click on it does
//   ?program=NAME&keys=SCRIPT&stop=N   runs unpaced to frame N and reports its hash
//   ?program=NAME&keys=SCRIPT&frame=N  replays to frame N and pauses there (a link to a moment)
//   any of them with &machine=NAME: on another PC than the default (docs/machines.md),
//   and with &text=BASE64URL: the intro's scroller with that UTF-8 text (as --text)
//   ?bench=1                           measures the machine's speed
//   ?filter=sharp|integer|smooth, ?touch=1 (the on-screen keys without a touch screen)
// The machine itself is machine.js/machine.wasm (host/web/web_main.cpp); the
// single-file page (kestravo.html) carries them in window.kestravoEmbedded.
// Everything is inside one function: machine.js has globals of its own (run, FS).
(() => {
  'use strict';

  // The programs and the data files come from the module (its program table
  // and the files the build packed into its DATA_DIRECTORY).
  let PROGRAMS = [];
  let DATA_FILES = [];
  const DATA_DIRECTORY = '/demo';
  const MAX_DROPPED_BYTES = 1 << 20;
  // The picture's shape whatever the frame's dots: 640x400 and 720x400 alike fill 4:3.
  const PICTURE_WIDTH = 640;
  const PICTURE_HEIGHT = 480;
  // Behind real time by more than this many frames, pacing starts afresh instead of racing;
  // while a video records, a stall of the page of up to a second is caught up instead.
  const MAX_LAG_FRAMES = 7;
  const MAX_LAG_FRAMES_RECORDING = 70;
  // Most frames run for one animation frame (a slow machine falls behind instead of freezing).
  const MAX_FRAMES_PER_TICK = 8;
  // F8 held: frames run for this long each animation frame, without sound.
  const FAST_SLICE_MS = 14;
  // A tap on an on-screen key holds it down this long at least: the programs
  // look at their key table once a frame.
  const MIN_TAP_MS = 60;
  // Screenshots and videos as the window makes them: 4:3 at 1280x960.
  const CAPTURE_WIDTH = 1280;
  const CAPTURE_HEIGHT = 960;
  const FILTERS = ['sharp', 'integer', 'smooth'];
  // The page's mute key, as the window's; the page's own keys never reach the PC.
  const MUTE_KEY = 'F4';
  // From the picture to the page's controls and back: a key the programs never
  // read and the window does not take (its keys are F4-F12 and Pause).
  const CONTROLS_KEY = 'F2';
  // The keys each program reads: the help line and the on-screen keys.
  const PROGRAM_KEYS = {
    intro: {
      help: 'Right Shift ends the intro at once · Escape or Space end the scroller',
      keys: [['ShiftRight', 'Right Shift'], ['Escape', 'Esc'], ['Space', 'Space']],
    },
    infoview: {
      help: 'Up and Down scroll the text · Escape or Space close the viewer',
      keys: [['ArrowUp', '↑ Up'], ['ArrowDown', '↓ Down'], ['Escape', 'Esc']],
    },
    testcard: { help: 'The test card reads no keys: it ends by itself after 8 seconds', keys: [] },
  };
  // Sound queued ahead of the audio clock, and the share of its error that moves the pacing.
  const SOUND_LEAD_SECONDS = 0.08;
  const SOUND_CORRECTION = 0.25;
  const KIND_FRAME = 0;
  const KIND_PROGRAM_ENDED = 1;
  // How long one slice of an unpaced run keeps the page busy before letting it breathe.
  const SLICE_MS = 40;

  const byId = (id) => document.getElementById(id);
  const canvas = byId('picture');
  const canvas2d = canvas.getContext('2d');
  const panel = byId('inspector');
  const panel2d = panel.getContext('2d');
  const chooser = byId('chooser');
  const machineChoice = byId('machine');  // the PC the program runs on
  let defaultMachine = '';
  let programButtons = [];

  const recordingCanvas = document.createElement('canvas');
  recordingCanvas.width = CAPTURE_WIDTH;
  recordingCanvas.height = CAPTURE_HEIGHT;
  const frameCanvas = document.createElement('canvas');  // the frame's own dots
  const frame2d = frameCanvas.getContext('2d');
  // The address's parameters: the query's, and the fragment's over them.
  const params = new URLSearchParams(window.location.search);
  for (const [key, value] of new URLSearchParams(window.location.hash.slice(1))) params.set(key, value);
  const embedded = window.kestravoEmbedded || null;
  const stored = (key) => { try { return window.localStorage.getItem(key); } catch (error) { return null; } };
  const store = (key, value) => { try { window.localStorage.setItem(key, value); } catch (error) { /* private mode */ } };
  const filterProblem = params.has('filter') && !FILTERS.includes(params.get('filter'))
    ? `filter=${params.get('filter')} is not one of ${FILTERS.join(', ')}: the picture is sharp.` : '';
  let filter = FILTERS.includes(params.get('filter')) ? params.get('filter')
    : (FILTERS.includes(stored('kestravo-filter')) ? stored('kestravo-filter') : 'sharp');

  function say(text) { byId('message').textContent = text; }
  function setState(state) {
    document.body.dataset.state = state;
    fitChooser();
  }

  // The program choice lies over the picture; on a screen too small for it
  // the screen grows to hold it whole.
  function fitChooser() {
    const screenBox = byId('screen');
    screenBox.style.minHeight = '';
    if (!chooser.hidden && chooser.scrollHeight > screenBox.clientHeight) {
      screenBox.style.minHeight = `${chooser.scrollHeight}px`;
    }
  }

  // --- the machine's functions -------------------------------------------------------

  let machine = null;

  function bindMachine() {
    const m = window.Module;
    machine = {
      start: (program, keys, pc) => m.ccall('web_start', 'number', ['string', 'string', 'string'],
        [program, keys, pc || '']),
      // These switch to the guest's fiber and back, so they are called directly.
      stop: () => m._web_stop(),
      runFrame: () => m._web_run_frame(),
      kind: () => m._web_frame_kind(),
      frameNumber: () => m._web_frame_number(),
      exitStatus: () => m._web_exit_status(),
      framesPerSecond: () => m._web_frames_per_second(),
      setDrawEveryFrame: (on) => m._web_set_draw_every_frame(on ? 1 : 0),
      key: (code, down) => m.ccall('web_key', 'number', ['string', 'number'], [code, down ? 1 : 0]),
      keyScript: () => m.UTF8ToString(m._web_key_script()),
      keysLeftOut: () => m._web_keys_left_out(),
      message: () => m.UTF8ToString(m._web_message()),
      // DEMO.TXT from a visitor's text, or null (the problems in message()).
      makeDemoText(text) {
        if (m.ccall('web_make_demo_text', 'number', ['string'], [text]) !== 0) return null;
        const at = m._web_demo_text_bytes();
        return new Uint8Array(m.HEAPU8.buffer, at, m._web_demo_text_length()).slice();
      },
      stateJson: () => m.UTF8ToString(m._web_state_json()),
      picture() {
        const at = m._web_picture_rgba();
        if (!at) return null;
        const width = m._web_picture_width();
        const height = m._web_picture_height();
        return { width, height, number: m._web_picture_number(),
          rgba: new Uint8ClampedArray(m.HEAPU8.buffer, at, width * height * 4) };
      },
      // The beam inspector (host/inspector, the window's F9 panel).
      inspectorOpen: (on) => m._web_inspector_open(on ? 1 : 0),
      inspectorPanelWidth: (height) => m._web_inspector_panel_width(height),
      inspectorStep: (direction) => m._web_inspector_step(direction) !== 0,
      inspectorPoint: (onPanel, x, y, width, height) =>
        m._web_inspector_point(onPanel ? 1 : 0, x, y, width, height) !== 0,
      // Draws the panel into `target` (its size as it is); returns the marks
      // over the picture and the selected line with its accesses.
      inspectorRender(target) {
        const at = m._web_inspector_render(target.canvas.width, target.canvas.height);
        if (!at) return null;
        const { width, height } = target.canvas;
        target.putImageData(new ImageData(new Uint8ClampedArray(m.HEAPU8.buffer, at, width * height * 4),
          width, height), 0, 0);
        const marks = [];
        const marksAt = m._web_inspector_marks() >> 2;
        for (let i = 0; i < m._web_inspector_mark_count(); ++i) {
          marks.push([...m.HEAP32.subarray(marksAt + 5 * i, marksAt + 5 * i + 5)]);
        }
        return { marks, line: m._web_inspector_selected_line(), text: m.UTF8ToString(m._web_inspector_line_text()) };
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
    };
  }

  // --- the picture -------------------------------------------------------------------

  let inspecting = false;  // the beam inspector's panel is open beside the picture

  // The picture's place in device pixels, as host/output/sharp_scale.cpp
  // has it for the window: integer takes the largest whole multiple of
  // 640x480 that fits (the largest 4:3 when not even one does); sharp and
  // smooth fill the largest 4:3.
  function pictureArea(roomWidth, roomHeight) {
    if (filter === 'integer') {
      const whole = Math.floor(Math.min(roomWidth / PICTURE_WIDTH, roomHeight / PICTURE_HEIGHT));
      if (whole >= 1) return { width: whole * PICTURE_WIDTH, height: whole * PICTURE_HEIGHT };
    }
    if (roomWidth * 3 >= roomHeight * 4) return { width: Math.floor(roomHeight * 4 / 3), height: roomHeight };
    return { width: roomWidth, height: Math.floor(roomWidth * 3 / 4) };
  }

  // Sharp's whole multiples of the dots: the largest that fit, at least 1.
  function sharpFactors(width, height, areaWidth, areaHeight) {
    return { x: Math.max(1, Math.floor(areaWidth / width)), y: Math.max(1, Math.floor(areaHeight / height)) };
  }

  let area = { width: PICTURE_WIDTH, height: PICTURE_HEIGHT };  // in device pixels

  // A phone held sideways (style.css has the same query): the picture takes
  // the whole height, the keys and the controls lie over it.
  const sideways = window.matchMedia ? window.matchMedia('(orientation: landscape) and (max-height: 540px)') : null;
  const isSideways = () => Boolean(sideways && sideways.matches);

  // The picture as large as the filter lets it be in the room above the
  // page's controls (beside the inspector's panel when it is open); full
  // width on a narrow screen, full height on a phone held sideways. The
  // panel is drawn in the screen's own pixels.
  function fitPicture() {
    const full = document.fullscreenElement === byId('stage');
    const overlaid = isSideways();
    const narrow = window.innerWidth < 700;
    const roomWidth = full || narrow || overlaid ? document.documentElement.clientWidth
      : document.documentElement.clientWidth - 16;
    const keysHeight = overlaid ? 0 : byId('touch-keys').offsetHeight;
    // On a narrow screen held upright the controls follow below the picture.
    const controlsHeight = narrow ? 0 : byId('controls').offsetHeight + 16;
    const roomHeight = overlaid ? window.innerHeight
      : full ? window.innerHeight - keysHeight
        : window.innerHeight - byId('title').offsetHeight - keysHeight - controlsHeight;
    const ratio = window.devicePixelRatio || 1;
    const deviceWidth = Math.floor(roomWidth * ratio);
    let deviceHeight = Math.max(Math.floor(Math.max(roomHeight, 60) * ratio), 1);
    const panelWidth = (height) => (inspecting ? machine.inspectorPanelWidth(Math.round(height)) : 0);
    if (inspecting) {
      // The panel widens with the picture's height: the tallest picture that leaves it room.
      while (deviceHeight > 1 && Math.floor(deviceHeight * 4 / 3) + panelWidth(deviceHeight) > deviceWidth) {
        deviceHeight = Math.floor(deviceHeight * 0.98);
      }
    }
    area = pictureArea(Math.max(deviceWidth - panelWidth(deviceHeight), 1), deviceHeight);
    canvas.style.width = `${area.width / ratio}px`;
    canvas.style.height = `${area.height / ratio}px`;
    canvas.style.imageRendering = filter === 'integer' ? 'pixelated' : 'auto';
    document.body.dataset.filter = filter;
    if (inspecting) {
      panel.height = area.height;
      panel.width = panelWidth(panel.height);
      panel.style.width = `${panel.width / ratio}px`;
      panel.style.height = `${panel.height / ratio}px`;
    }
    if (machine && run) presentAgain();
    fitChooser();
  }

  // The frame on the canvas: its own dots for integer (the browser repeats
  // them) and smooth (the browser filters them); for sharp enlarged here by
  // whole multiples, nearest dot, and the browser filters the rest.
  let marksScale = { x: 1, y: 1 };
  function drawPicture(picture) {
    const factors = filter === 'sharp' ? sharpFactors(picture.width, picture.height, area.width, area.height)
      : { x: 1, y: 1 };
    const width = picture.width * factors.x;
    const height = picture.height * factors.y;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const image = new ImageData(picture.rgba, picture.width, picture.height);
    if (factors.x === 1 && factors.y === 1) {
      canvas2d.putImageData(image, 0, 0);
    } else {
      if (frameCanvas.width !== picture.width || frameCanvas.height !== picture.height) {
        frameCanvas.width = picture.width;
        frameCanvas.height = picture.height;
      }
      frame2d.putImageData(image, 0, 0);
      canvas2d.imageSmoothingEnabled = false;
      canvas2d.drawImage(frameCanvas, 0, 0, width, height);
    }
    marksScale = factors;
    if (capture.recorder) drawForVideo(picture, image);
  }

  function present() {
    const picture = machine.picture();
    if (!picture) return null;
    document.body.dataset.frame = String(picture.number);
    if (inspecting) {
      presentInspector();
    } else {
      drawPicture(picture);
    }
    return picture;
  }

  // The panel for the frame shown, and the picture (the newest, or the kept
  // one of a frame walked back to) with the marks of the selected line.
  function presentInspector() {
    const drawn = machine.inspectorRender(panel2d);
    if (!drawn) return;
    panel.dataset.line = String(drawn.line);
    panel.dataset.accesses = drawn.text;
    const picture = machine.inspectorPicture() || machine.picture();
    if (!picture) return;
    drawPicture(picture);
    for (const [x, y, w, h, rgb] of drawn.marks) {
      canvas2d.fillStyle = `#${rgb.toString(16).padStart(6, '0')}`;
      canvas2d.fillRect(x * marksScale.x, y * marksScale.y, w * marksScale.x, h * marksScale.y);
    }
  }

  // The page's frame shown again: paused, nothing else draws it.
  function presentAgain() {
    if (inspecting) {
      presentInspector();
    } else {
      const picture = machine.picture();
      if (picture) drawPicture(picture);
    }
  }

  // The stage goes full screen: the picture with the touch keys and the status lines.
  function toggleFullscreen() {
    const stage = byId('stage');
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().catch(() => say('The browser refused full screen here.'));
    }
  }

  // --- the sound ---------------------------------------------------------------------

  // The card's samples as buffers played back to back at the card's own rates
  // (the browser resamples them to its output), through one gain for the
  // volume and mute, and from there to a video's sound while one records.
  const sound = {
    context: null,
    gain: null,
    nextTime: 0,
    queuedSamples: 0,
    volume: Math.max(0, Math.min(100, Number(stored('kestravo-volume') ?? 100))),
    muted: stored('kestravo-muted') === 'yes',

    // Only after a click or key: browsers open sound on a user gesture.
    open() {
      if (this.context) {
        if (this.context.state === 'suspended') this.context.resume();
        return true;
      }
      const AudioContextType = window.AudioContext || window.webkitAudioContext;
      if (!AudioContextType) return false;
      try {
        this.context = new AudioContextType();
      } catch (error) {
        return false;
      }
      this.gain = this.context.createGain();
      this.gain.connect(this.context.destination);
      this.applyVolume();
      document.body.dataset.sound = 'web-audio';
      return true;
    },

    applyVolume() {
      if (this.gain) this.gain.gain.value = this.muted ? 0 : this.volume / 100;
      document.body.dataset.muted = this.muted ? 'yes' : 'no';
      document.body.dataset.volume = String(this.volume);
    },

    setVolume(volume) {
      this.volume = Math.max(0, Math.min(100, Math.round(volume)));
      store('kestravo-volume', String(this.volume));
      this.applyVolume();
    },

    setMuted(muted) {
      this.muted = muted;
      store('kestravo-muted', muted ? 'yes' : 'no');
      this.applyVolume();
    },

    push(blocks) {
      const context = this.context;
      if (!context || context.state !== 'running') return;
      if (this.nextTime < context.currentTime + 0.005) this.nextTime = context.currentTime + SOUND_LEAD_SECONDS;
      for (const block of blocks) {
        if (block.samples.length === 0) continue;
        let buffer;
        try {
          buffer = context.createBuffer(1, block.samples.length, block.rate);
        } catch (error) {
          continue;  // a rate the browser cannot take: that stretch stays silent
        }
        const channel = buffer.getChannelData(0);
        for (let i = 0; i < channel.length; ++i) channel[i] = block.samples[i] / 32768;
        const source = context.createBufferSource();
        source.buffer = buffer;
        source.connect(this.gain);
        source.start(this.nextTime);
        this.nextTime += buffer.duration;
        this.queuedSamples += block.samples.length;
      }
      document.body.dataset.samplesQueued = String(this.queuedSamples);
    },

    // How far, in frames, the queue lies above its lead (below it: negative);
    // null when nothing plays.
    queueErrorFrames(framesPerSecond) {
      const context = this.context;
      if (!context || context.state !== 'running' || this.nextTime <= context.currentTime) return null;
      return (this.nextTime - context.currentTime - SOUND_LEAD_SECONDS) * framesPerSecond;
    },

    setPaused(paused) {
      if (!this.context) return;
      if (paused) this.context.suspend(); else this.context.resume();
    },

    // The sound as it leaves the gain, for a video; null without Web Audio.
    recordingStream() {
      if (!this.context || !this.context.createMediaStreamDestination) return null;
      const destination = this.context.createMediaStreamDestination();
      this.gain.connect(destination);
      return { stream: destination.stream, stop: () => this.gain.disconnect(destination) };
    },
  };

  function updateSoundControls() {
    byId('mute').querySelector('span').textContent = sound.muted ? 'Sound on' : 'Mute';
    byId('volume').value = String(sound.volume);
  }

  // --- a paced run -------------------------------------------------------------------

  let run = null;  // { program, ended, paused, fast, budget, last, held, tick, busyMs, fps }

  function newRun(program) {
    return { program, ended: false, paused: false, fast: false, budget: 0, last: null, held: new Set(),
      tick: 0, busyMs: 0, fps: machine.framesPerSecond(), replaying: false,
      text: program === 'intro' ? ownText : null };
  }

  // The keys of the program as the page says them, and its on-screen keys.
  function showProgramKeys(program) {
    const known = PROGRAM_KEYS[program];
    byId('keys').textContent = known ? `${known.help} · ${CONTROLS_KEY} to the page's controls and back`
      : byId('keys').dataset.choice;
    byId('keys').dataset.program = program || '';
    const box = byId('touch-keys');
    box.replaceChildren();
    // Two groups, for the picture's two sides when the phone lies on its side.
    const sides = [document.createElement('div'), document.createElement('div')];
    const keys = known ? known.keys : [];
    keys.forEach(([code, label], i) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.dataset.code = code;
      button.textContent = label;
      holdWhilePressed(button, () => onScreenKey(code, true), () => onScreenKey(code, false));
      sides[i < Math.ceil(keys.length / 2) ? 0 : 1].append(button);
    });
    for (const side of sides) side.className = 'side';
    box.append(...sides);
    box.hidden = !(touchKeysWanted && keys.length > 0);
    fitPicture();
  }

  // A paced run of `program` from power-on, with `keys` (a key script) pressed
  // on the way, as a click on the program starts it.
  function startProgram(program, keys = '') {
    if (!machine) return;
    stopRun();
    say('');
    if (!sound.open()) say('No Web Audio in this browser: the show runs without sound.');
    if (machine.start(program, keys, machineChoice.value) !== 0) {
      say(machine.message());
      return;
    }
    run = newRun(program);
    run.pc = machineChoice.value === defaultMachine ? '' : machineChoice.value;
    prepareVideoWorker(run.fps);
    chooser.hidden = true;
    if (document.activeElement) document.activeElement.blur();
    showProgramKeys(program);
    updateControls();
    setState('running');
    run.tick = requestAnimationFrame(tick);
  }

  function stopRun() {
    if (!run) return;
    stopVideo();
    setInspecting(false);
    sound.setPaused(false);
    cancelAnimationFrame(run.tick);
    run = null;
    machine.stop();
    updateControls();
  }

  // --- pause, step and the beam inspector ---------------------------------------------

  // The buttons as the run stands: stepping only while paused, back only with the inspector.
  function updateControls() {
    // A link replaying to its moment takes nothing until it has paused there.
    for (const id of ['inspect', 'pause', 'fast', 'screenshot', 'video', 'moment']) {
      byId(id).disabled = !run || run.replaying;
    }
    byId('pause').querySelector('span').textContent = run && run.paused ? 'resumes' : '';
    byId('video').querySelector('span').textContent = recording() ? 'Stop the video' : 'Video';
    byId('step').hidden = !(run && run.paused);
    byId('back').hidden = !(run && run.paused && inspecting);
    document.body.dataset.paused = run && run.paused ? 'yes' : 'no';
    document.body.dataset.inspector = inspecting ? 'open' : 'closed';
    document.body.dataset.recording = recording() ? 'yes' : 'no';
  }

  // Paused, the machine stands and the picture stays; the sound waits with it.
  function setPaused(paused) {
    if (!run || run.paused === paused) return;
    run.paused = paused;
    // A run replayed to a moment has had no gesture to open the sound yet.
    if (!paused) sound.open();
    sound.setPaused(paused);
    if (paused) {
      cancelAnimationFrame(run.tick);
    } else if (!document.hidden) {
      run.last = null;
      run.tick = requestAnimationFrame(tick);
    }
    updateControls();
  }

  // F8 held: as fast as the page can, without sound; let go, paced again from the frame shown.
  function setFast(fast) {
    if (!run || run.fast === fast) return;
    run.fast = fast;
    run.last = null;
    document.body.dataset.fast = fast ? 'yes' : 'no';
  }

  // The panel beside the picture; the machine records its frames only while it is open.
  function setInspecting(open) {
    if (open === inspecting || (open && !run)) return;
    inspecting = open;
    machine.inspectorOpen(open);
    panel.hidden = !open;
    fitPicture();
    if (run) presentAgain();
    updateControls();
  }

  // One frame on, paused: forward through the kept frames first, then a new one.
  function stepForward() {
    if (!run) return;
    setPaused(true);
    if (inspecting && machine.inspectorStep(1)) {
      presentInspector();
    } else if (stepFrame()) {
      present();
    }
  }

  function stepBack() {
    if (!run || !inspecting) return;
    setPaused(true);
    if (machine.inspectorStep(-1)) presentInspector();
  }

  // --- screenshots, videos and a link to the moment -----------------------------------

  // NAME-FRAME.EXTENSION, as the window names its captures.
  function captureName(extension) {
    const picture = machine.picture();
    return `${run ? run.program : 'kestravo'}-${String(picture ? picture.number : 0).padStart(6, '0')}.${extension}`;
  }

  function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    document.body.dataset.saved = name;
  }

  // The taps of one axis as host/output/sharp_scale.cpp makes them: each
  // output dot between two source dots of the enlarged picture, the second's
  // weight in 256ths.
  function smoothTaps(size, factor, outSize) {
    const enlarged = size * factor;
    const taps = [];
    for (let i = 0; i < outSize; ++i) {
      const at = Math.floor(((2 * i + 1) * enlarged * 256) / (2 * outSize)) - 128;
      let left = at < 0 ? 0 : Math.floor(at / 256);
      let weight = at < 0 ? 0 : at % 256;
      if (left >= enlarged - 1) {
        left = enlarged - 1;
        weight = 0;
      }
      const first = Math.floor(left / factor);
      const second = Math.floor((left + (weight ? 1 : 0)) / factor);
      taps.push([first, second, first === second ? 0 : weight]);
    }
    return taps;
  }

  // The frame as a 4:3 picture of CAPTURE_WIDTH x CAPTURE_HEIGHT, sharp:
  // whole multiples of the dots, then bilinear to fill, RGBA.
  function picture43(picture) {
    const factors = sharpFactors(picture.width, picture.height, CAPTURE_WIDTH, CAPTURE_HEIGHT);
    const columns = smoothTaps(picture.width, factors.x, CAPTURE_WIDTH);
    const rows = smoothTaps(picture.height, factors.y, CAPTURE_HEIGHT);
    const out = new Uint8ClampedArray(CAPTURE_WIDTH * CAPTURE_HEIGHT * 4);
    const from = picture.rgba;
    const across = (row) => {
      const line = new Float32Array(CAPTURE_WIDTH * 3);
      for (let x = 0; x < CAPTURE_WIDTH; ++x) {
        const [a, b, w] = columns[x];
        const at = (row * picture.width + a) * 4;
        const bt = (row * picture.width + b) * 4;
        for (let c = 0; c < 3; ++c) line[x * 3 + c] = (from[at + c] * (256 - w) + from[bt + c] * w) / 256;
      }
      return line;
    };
    const cache = new Map();
    const scaled = (row) => {
      if (!cache.has(row)) {
        if (cache.size > 2) cache.delete(cache.keys().next().value);
        cache.set(row, across(row));
      }
      return cache.get(row);
    };
    for (let y = 0; y < CAPTURE_HEIGHT; ++y) {
      const [a, b, w] = rows[y];
      const upper = scaled(a);
      const lower = scaled(b);
      for (let x = 0; x < CAPTURE_WIDTH; ++x) {
        const o = (y * CAPTURE_WIDTH + x) * 4;
        for (let c = 0; c < 3; ++c) out[o + c] = (upper[x * 3 + c] * (256 - w) + lower[x * 3 + c] * w) / 256;
        out[o + 3] = 255;
      }
    }
    return out;
  }

  // F12: the frame on the screen as a 4:3 PNG, as the window saves it.
  function saveScreenshot() {
    if (!run) return;
    const picture = (inspecting && machine.inspectorPicture()) || machine.picture();
    if (!picture) return;
    const shot = document.createElement('canvas');
    shot.width = CAPTURE_WIDTH;
    shot.height = CAPTURE_HEIGHT;
    shot.getContext('2d').putImageData(new ImageData(picture43(picture), CAPTURE_WIDTH, CAPTURE_HEIGHT), 0, 0);
    const name = captureName('png');
    shot.toBlob((blob) => {
      download(blob, name);
      say(`Screenshot saved as ${name}.`);
    }, 'image/png');
  }

  // Ctrl+F12: a video of the run with its sound, WebM, 4:3 at 1280x960
  // whatever the page's size. Where the browser has WebCodecs every frame of
  // the machine is encoded at its own time (its number over the mode's rate)
  // with the card's sound as the machine made it, whatever the page's
  // volume, in a worker of its own (videoWorker) so that the pacing never
  // waits for the encoders; elsewhere MediaRecorder films the picture and
  // the page's sound.
  const capture = { recorder: null, worker: null, starting: false, chunks: [], sound: null, name: '' };
  const recording = () => Boolean(capture.recorder || capture.worker);

  // `source` sharp on `target`'s whole size: enlarged by whole multiples
  // (`factors`), nearest dot, on `whole`, then filtered to fill. Canvases or
  // OffscreenCanvases: the video's worker draws with it too.
  function drawSharp(target, source, factors, whole) {
    if (whole.width !== source.width * factors.x || whole.height !== source.height * factors.y) {
      whole.width = source.width * factors.x;
      whole.height = source.height * factors.y;
    }
    const whole2d = whole.getContext('2d');
    whole2d.imageSmoothingEnabled = false;
    whole2d.drawImage(source, 0, 0, whole.width, whole.height);
    const target2d = target.getContext('2d');
    target2d.imageSmoothingEnabled = true;
    target2d.drawImage(whole, 0, 0, target.width, target.height);
  }

  function drawForVideo(picture, image) {
    if (frameCanvas.width !== picture.width || frameCanvas.height !== picture.height) {
      frameCanvas.width = picture.width;
      frameCanvas.height = picture.height;
    }
    frame2d.putImageData(image, 0, 0);
    drawSharp(recordingCanvas, frameCanvas, sharpFactors(picture.width, picture.height, CAPTURE_WIDTH, CAPTURE_HEIGHT),
      capture.whole || (capture.whole = document.createElement('canvas')));
  }

  const AUDIO_RATE = 48000;
  // Real-time encoding keeps up with the show on a modest machine, so a long
  // recording does not pile up frames waiting for the encoder.
  const videoConfig = (fps) => ({ codec: 'vp8', width: CAPTURE_WIDTH, height: CAPTURE_HEIGHT, bitrate: 8000000,
    framerate: fps, latencyMode: 'realtime' });
  const audioConfig = { codec: 'opus', sampleRate: AUDIO_RATE, numberOfChannels: 1, bitrate: 128000 };

  // The video's worker: its source is this function's (with drawSharp's).
  // Messages: { start: { fps, width, height, video, audio } }, then a
  // { frame: { rgba, width, height, factors, sound } } for every frame of
  // the machine, then { stop: true }, answered with { file, frames } or { failed }.
  function videoWorker() {
    const KEY_FRAME_EVERY = 140;  // two seconds of the show
    let session = null;
    const dots = new OffscreenCanvas(1, 1);
    const whole = new OffscreenCanvas(1, 1);

    const chunkRecord = (chunk) => {
      const data = new Uint8Array(chunk.byteLength);
      chunk.copyTo(data);
      return { time: chunk.timestamp, key: chunk.type === 'key', data };
    };

    function start({ fps, width, height, video, audio }) {
      session = { fps, width, height, rate: audio.sampleRate, frames: 0, video: [], audio: [], opusHead: null, audioSamples: 0,
        soundSeconds: 0, failed: '', target: new OffscreenCanvas(width, height) };
      const failed = (error) => { session.failed = error.message; };
      session.videoEncoder = new VideoEncoder({ output: (chunk) => session.video.push(chunkRecord(chunk)), error: failed });
      session.videoEncoder.configure(video);
      session.audioEncoder = new AudioEncoder({
        output: (chunk, meta) => {
          const description = meta && meta.decoderConfig && meta.decoderConfig.description;
          if (description && !session.opusHead) {
            session.opusHead = ArrayBuffer.isView(description)
              ? new Uint8Array(description.buffer, description.byteOffset, description.byteLength).slice()
              : new Uint8Array(description).slice();
          }
          session.audio.push(chunkRecord(chunk));
        },
        error: failed,
      });
      session.audioEncoder.configure(audio);
    }

    // One frame of the machine, with the sound made in it, resampled to the
    // encoder's rate by straight lines between the samples.
    function frame({ rgba, width, height, factors, sound }) {
      if (session.failed) return;
      if (dots.width !== width || dots.height !== height) {
        dots.width = width;
        dots.height = height;
      }
      dots.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
      drawSharp(session.target, dots, factors, whole);
      const picture = new VideoFrame(session.target, {
        timestamp: Math.round(session.frames * 1e6 / session.fps), duration: Math.round(1e6 / session.fps) });
      session.videoEncoder.encode(picture, { keyFrame: session.frames % KEY_FRAME_EVERY === 0 });
      picture.close();
      ++session.frames;
      for (const block of sound) {
        const samplesIn = new Int16Array(block.samples);
        const length = samplesIn.length;
        if (length === 0) continue;
        session.soundSeconds += length / block.rate;
        const total = Math.round(session.soundSeconds * session.rate);
        const count = total - session.audioSamples;
        if (count <= 0) continue;
        const samples = new Float32Array(count);
        for (let i = 0; i < count; ++i) {
          const at = Math.max(0, Math.min(length - 1, (i + 0.5) * length / count - 0.5));
          const below = Math.floor(at);
          const above = Math.min(length - 1, below + 1);
          samples[i] = (samplesIn[below] * (1 - (at - below)) + samplesIn[above] * (at - below)) / 32768;
        }
        const data = new AudioData({ format: 'f32-planar', sampleRate: session.rate, numberOfFrames: count,
          numberOfChannels: 1, timestamp: Math.round(session.audioSamples * 1e6 / session.rate), data: samples });
        session.audioEncoder.encode(data);
        data.close();
        session.audioSamples = total;
      }
    }

    // --- WebM, as the encoders' chunks go into it ---

    function concatBytes(parts) {
      const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
      let at = 0;
      for (const part of parts) {
        out.set(part, at);
        at += part.length;
      }
      return out;
    }
    // Big-endian bytes of a whole number, as few as it takes (an element's ID keeps its marker bits).
    function bigEndian(value) {
      const bytes = [];
      do {
        bytes.unshift(value % 256);
        value = Math.floor(value / 256);
      } while (value > 0);
      return Uint8Array.from(bytes);
    }
    // An element's size as an EBML variable-length number.
    function ebmlSize(size) {
      let length = 1;
      while (size >= 2 ** (7 * length) - 1) ++length;
      const bytes = new Uint8Array(length);
      for (let i = length - 1, rest = size; i >= 0; --i, rest = Math.floor(rest / 256)) bytes[i] = rest % 256;
      bytes[0] |= 1 << (8 - length);
      return bytes;
    }
    const ebml = (id, ...parts) => {
      const body = concatBytes(parts);
      return concatBytes([bigEndian(id), ebmlSize(body.length), body]);
    };
    const ebmlFloat = (value) => {
      const bytes = new Uint8Array(8);
      new DataView(bytes.buffer).setFloat64(0, value);
      return bytes;
    };
    const ebmlText = (value) => new TextEncoder().encode(value);

    // The Opus identification header, where the encoder gives none: one
    // channel, the usual 312 samples of encoder delay.
    function opusHead() {
      const head = new Uint8Array(19);
      head.set(ebmlText('OpusHead'));
      const view = new DataView(head.buffer);
      head[8] = 1;
      head[9] = 1;
      view.setUint16(10, 312, true);
      view.setUint32(12, session.rate, true);
      return head;
    }

    // The file: the header, the segment's info with its duration, the two
    // tracks and clusters of blocks in time order (a new one at a key frame
    // a second or more on), times in milliseconds.
    function webmFile() {
      const header = ebml(0x1A45DFA3, ebml(0x4286, bigEndian(1)), ebml(0x42F7, bigEndian(1)),
        ebml(0x42F2, bigEndian(4)), ebml(0x42F3, bigEndian(8)), ebml(0x4282, ebmlText('webm')),
        ebml(0x4287, bigEndian(4)), ebml(0x4285, bigEndian(2)));
      const info = ebml(0x1549A966, ebml(0x2AD7B1, bigEndian(1000000)),
        ebml(0x4489, ebmlFloat(session.frames * 1000 / session.fps)),
        ebml(0x4D80, ebmlText('KESTRAVO page')), ebml(0x5741, ebmlText('KESTRAVO page')));
      const tracks = [ebml(0xAE, ebml(0xD7, bigEndian(1)), ebml(0x73C5, bigEndian(1)), ebml(0x83, bigEndian(1)),
        ebml(0x86, ebmlText('V_VP8')), ebml(0x23E383, bigEndian(Math.round(1e9 / session.fps))),
        ebml(0xE0, ebml(0xB0, bigEndian(session.width)), ebml(0xBA, bigEndian(session.height))))];
      if (session.audio.length > 0) {
        tracks.push(ebml(0xAE, ebml(0xD7, bigEndian(2)), ebml(0x73C5, bigEndian(2)), ebml(0x83, bigEndian(2)),
          ebml(0x86, ebmlText('A_OPUS')), ebml(0x63A2, session.opusHead || opusHead()),
          ebml(0x56BB, bigEndian(80000000)),
          ebml(0xE1, ebml(0xB5, ebmlFloat(session.rate)), ebml(0x9F, bigEndian(1)))));
      }
      const blocks = [...session.video.map((chunk) => ({ track: 1, ...chunk })),
        ...session.audio.map((chunk) => ({ track: 2, ...chunk, key: true }))]
        .sort((a, b) => a.time - b.time || a.track - b.track);
      const clusters = [];
      let cluster = null;
      const closeCluster = () => { if (cluster) clusters.push(ebml(0x1F43B675, ...cluster.parts)); };
      for (const block of blocks) {
        const ms = Math.round(block.time / 1000);
        if (!cluster || ms - cluster.start > 30000 || (block.track === 1 && block.key && ms - cluster.start >= 1000)) {
          closeCluster();
          cluster = { start: ms, parts: [ebml(0xE7, bigEndian(ms))] };
        }
        const head = new Uint8Array(4);
        head[0] = 0x80 | block.track;
        new DataView(head.buffer).setInt16(1, ms - cluster.start);
        head[3] = block.key ? 0x80 : 0;
        cluster.parts.push(ebml(0xA3, head, block.data));
      }
      closeCluster();
      const body = [info, ebml(0x1654AE6B, ...tracks), ...clusters];
      const size = body.reduce((sum, part) => sum + part.length, 0);
      return new Blob([header, bigEndian(0x18538067), ebmlSize(size), ...body], { type: 'video/webm' });
    }

    self.onmessage = async ({ data }) => {
      try {
        if (data.start) {
          start(data.start);
        } else if (data.frame) {
          frame(data.frame);
        } else if (data.stop) {
          await Promise.all([session.videoEncoder.flush(), session.audioEncoder.flush()]);
          session.videoEncoder.close();
          session.audioEncoder.close();
          if (session.failed) throw new Error(session.failed);
          self.postMessage({ file: webmFile(), frames: session.frames });
        }
      } catch (error) {
        self.postMessage({ failed: error.message });
      }
    };
  }

  // A worker for the next video, made while a run starts rather than when
  // Ctrl+F12 asks (its making holds the page up for a few frames' time); it
  // stays null where the browser lacks WebCodecs or its codecs.
  let readyVideoWorker = null;
  async function prepareVideoWorker(fps) {
    if (readyVideoWorker || !window.VideoEncoder || !window.AudioEncoder || !window.OffscreenCanvas || !window.Worker) {
      return;
    }
    try {
      const [video, audio] = await Promise.all([VideoEncoder.isConfigSupported(videoConfig(fps)),
        AudioEncoder.isConfigSupported(audioConfig)]);
      if (!video.supported || !audio.supported || readyVideoWorker) return;
      const source = `'use strict';\n${drawSharp.toString()}\n(${videoWorker.toString()})();\n`;
      const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
      readyVideoWorker = new Worker(url);
      URL.revokeObjectURL(url);
    } catch (error) {
      readyVideoWorker = null;
    }
  }

  // The prepared worker, started for a video at `fps`; null without one.
  async function openVideoWorker(fps) {
    await prepareVideoWorker(fps);
    const worker = readyVideoWorker;
    readyVideoWorker = null;
    if (worker) {
      worker.postMessage({ start: { fps, width: CAPTURE_WIDTH, height: CAPTURE_HEIGHT, video: videoConfig(fps),
        audio: audioConfig } });
    }
    return worker;
  }

  // The frame just run and its sound, to the video's worker.
  function recordStep(picture, blocks) {
    if (capture.firstFrame === null) capture.firstFrame = picture.number;
    capture.lastFrame = picture.number;
    const rgba = picture.rgba.slice().buffer;
    const sound = blocks.map((block) => ({ rate: block.rate, samples: block.samples.slice().buffer }));
    capture.worker.postMessage({ frame: { rgba, width: picture.width, height: picture.height,
      factors: sharpFactors(picture.width, picture.height, CAPTURE_WIDTH, CAPTURE_HEIGHT), sound } },
    [rgba, ...sound.map((block) => block.samples)]);
  }

  async function toggleVideo() {
    if (recording()) {
      stopVideo();
      return;
    }
    if (!run || capture.starting) return;
    capture.starting = true;
    const worker = await openVideoWorker(run.fps);
    capture.starting = false;
    if (!run) {
      if (worker) worker.terminate();
      return;
    }
    capture.name = captureName('webm');
    if (worker) {
      capture.worker = worker;
      capture.fps = run.fps;
      capture.firstFrame = null;
      // How far the sound's queue lies from its lead, in frames: the pacing
      // runs ahead or holds back by as much to keep the sound going.
      capture.queueAtStart = sound.queueErrorFrames(run.fps) || 0;
      document.body.dataset.videoPath = 'webcodecs';
      say('Recording a video of every frame with its sound (Ctrl+F12 or the button stops it)…');
      updateControls();
      return;
    }
    startMediaRecorder();
  }

  function startMediaRecorder() {
    if (!window.MediaRecorder || !recordingCanvas.captureStream) {
      say('This browser cannot record a video of the page.');
      return;
    }
    const stream = recordingCanvas.captureStream(Math.round(run.fps));
    capture.sound = sound.recordingStream();
    if (capture.sound) for (const track of capture.sound.stream.getAudioTracks()) stream.addTrack(track);
    const type = ['video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus', 'video/webm']
      .find((candidate) => MediaRecorder.isTypeSupported(candidate));
    try {
      capture.recorder = new MediaRecorder(stream, type ? { mimeType: type } : {});
    } catch (error) {
      say(`No video: ${error.message}`);
      return;
    }
    capture.chunks = [];
    capture.recorder.ondataavailable = (event) => { if (event.data.size > 0) capture.chunks.push(event.data); };
    const name = capture.name;
    capture.recorder.onstop = () => {
      download(new Blob(capture.chunks, { type: 'video/webm' }), name);
      say(`Video saved as ${name}.`);
    };
    const picture = machine.picture();
    if (picture) drawForVideo(picture, new ImageData(picture.rgba, picture.width, picture.height));
    capture.recorder.start(1000);
    document.body.dataset.videoPath = 'media-recorder';
    say('Recording a video (Ctrl+F12 or the button stops it)…');
    updateControls();
  }

  function stopVideo() {
    if (capture.worker) {
      const worker = capture.worker;
      const name = capture.name;
      const fps = capture.fps;
      const range = `${capture.firstFrame}-${capture.lastFrame}`;
      const queue = `${capture.queueAtStart} ${(run && sound.queueErrorFrames(run.fps)) || 0}`;
      capture.worker = null;
      updateControls();
      say('Writing the video…');
      worker.onmessage = ({ data }) => {
        worker.terminate();
        if (data.failed) {
          say(`The video could not be made: ${data.failed}`);
          return;
        }
        document.body.dataset.videoFrames = String(data.frames);
        document.body.dataset.videoFrameRange = range;
        document.body.dataset.videoSoundQueue = queue;
        download(data.file, name);
        say(`Video saved as ${name}: ${data.frames} frames, ${(data.frames / fps).toFixed(2)} s.`);
      };
      worker.postMessage({ stop: true });
      return;
    }
    if (!capture.recorder) return;
    const recorder = capture.recorder;
    capture.recorder = null;
    if (capture.sound) capture.sound.stop();
    capture.sound = null;
    if (recorder.state !== 'inactive') recorder.stop();
    updateControls();
  }

  // A key script in an address as typed: ':' ',' '+' stay as they are.
  function scriptForUrl(script) {
    return encodeURIComponent(script).replace(/%3A/gi, ':').replace(/%2C/gi, ',').replace(/%2B/gi, '+');
  }

  // Text as base64url of its UTF-8 bytes, and back.
  function textForUrl(text) {
    const bytes = new TextEncoder().encode(text);
    let binary = '';
    for (const byte of bytes) binary += String.fromCharCode(byte);
    return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }
  function textFromUrl(encoded) {
    return new TextDecoder('utf-8', { fatal: true }).decode(base64Bytes(encoded.replace(/-/g, '+').replace(/_/g, '/')));
  }

  // The page's own address to put in a link: the served page's, also from
  // the single file opened from the disk when its maker was told it.
  function pageAddress() {
    if (window.location.protocol === 'file:' && embedded && embedded.pageUrl) return new URL(embedded.pageUrl);
    return new URL(window.location.href);
  }

  // The program, the keys pressed since power-on and the frame shown: a
  // fresh run with them reaches the same picture (the machine is
  // deterministic). The program, frame and machine go in the query, the key
  // script and the visitor's text in the fragment, which no server sees, so
  // that any length fits. Copied if the browser lets the page, shown to copy
  // anyway, with the key script for the native --keys beside it.
  function linkToMoment() {
    if (!run) return;
    const picture = machine.picture();
    if (!picture) return;
    const url = pageAddress();
    const script = machine.keyScript();
    url.search = `?program=${encodeURIComponent(run.program)}&frame=${picture.number}` +
      (run.pc ? `&machine=${encodeURIComponent(run.pc)}` : '');
    url.hash = `keys=${scriptForUrl(script)}` + (run.text !== null ? `&text=${textForUrl(run.text)}` : '');
    const link = byId('link');
    link.value = url.href;
    byId('key-script').value = `${run.program} --keys '${script}' --shot ${picture.number}:moment.png ` +
      `--frames ${picture.number + 1}` + (run.pc ? ` --machine ${run.pc}` : '') +
      (run.text !== null ? ' --text YOUR-TEXT.txt' : '');
    byId('link-box').hidden = false;
    document.body.dataset.link = url.href;
    const leftOut = machine.keysLeftOut();
    const note = (leftOut ? ` (${leftOut} presses of grey keys such as Insert are not in it)` : '') +
      (url.protocol === 'file:' ? '. It is a file on this computer: it opens here only; ' +
        'to send the moment, send the key script under it' : '');
    const copied = navigator.clipboard && window.isSecureContext
      ? navigator.clipboard.writeText(url.href) : Promise.reject(new Error('no clipboard'));
    copied.then(() => say(`The link to frame ${picture.number} is copied${note}.`),
      () => {
        link.select();
        say(`The link to frame ${picture.number} is here, to copy${note}.`);
      });
  }

  // --- on-screen keys ----------------------------------------------------------------

  const touchScreen = (window.matchMedia && window.matchMedia('(pointer: coarse)').matches) ||
    (navigator.maxTouchPoints || 0) > 0;
  let touchKeysWanted = params.get('touch') === '1' || (params.get('touch') !== '0' && touchScreen);
  // Buttons a thumb high (style.css).
  document.documentElement.classList.toggle('touch', touchScreen);

  // down() as the pointer goes down on `element`, up() when it lets go or leaves.
  function holdWhilePressed(element, down, up) {
    let pressed = false;
    element.addEventListener('pointerdown', (event) => {
      event.preventDefault();
      if (element.setPointerCapture) element.setPointerCapture(event.pointerId);
      pressed = true;
      down();
    });
    const release = () => {
      if (!pressed) return;
      pressed = false;
      up();
    };
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) element.addEventListener(type, release);
    element.addEventListener('contextmenu', (event) => event.preventDefault());
  }

  const touchDownAt = new Map();  // code -> when it went down
  function onScreenKey(code, down) {
    if (run && run.replaying) {
      if (down) keyWaitsForReplay();
      return;
    }
    if (!run || run.ended) {
      if (!down && run && run.ended) showChoice();
      return;
    }
    if (down) {
      touchDownAt.set(code, performance.now());
      if (machine.key(code, true)) run.held.add(code);
      return;
    }
    const heldFor = performance.now() - (touchDownAt.get(code) || 0);
    const current = run;
    setTimeout(() => {
      if (run !== current || !current.held.has(code)) return;
      current.held.delete(code);
      machine.key(code, false);
    }, Math.max(0, MIN_TAP_MS - heldFor));
  }

  function setTouchKeys(wanted) {
    touchKeysWanted = wanted;
    byId('touch').setAttribute('aria-pressed', wanted ? 'true' : 'false');
    showProgramKeys(run ? run.program : byId('keys').dataset.program);
  }

  // The page's own keys while a program runs, never the PC's: F9 the inspector,
  // Pause, F7 a step, F6 a step back with the inspector open, F8 held fast,
  // F12 a screenshot, Ctrl+F12 a video. Returns whether `event` is one.
  function runKey(event) {
    if (event.code === 'F9') {
      if (!event.repeat) setInspecting(!inspecting);
    } else if (event.code === 'Pause') {
      if (!event.repeat) setPaused(!run.paused);
    } else if (event.code === 'F7') {
      stepForward();
    } else if (event.code === 'F6' && inspecting) {
      stepBack();
    } else if (event.code === 'F8') {
      setFast(true);
    } else if (event.code === 'F12' && (event.ctrlKey || event.metaKey)) {
      if (!event.repeat) toggleVideo();
    } else if (event.code === 'F12') {
      if (!event.repeat) saveScreenshot();
    } else {
      return false;
    }
    event.preventDefault();
    return true;
  }

  function setMuted(muted) {
    sound.setMuted(muted);
    updateSoundControls();
  }

  // The pointer over a scan line of the picture or of the panel's strip selects it.
  function pointerMoved(event, onPanel) {
    if (!inspecting) return;
    const rect = event.currentTarget.getBoundingClientRect();
    const x = event.clientX - rect.left;
    const y = event.clientY - rect.top;
    // The picture in the screen's pixels as shown; the panel in its own, as drawn.
    const scaleX = onPanel ? panel.width / rect.width : window.devicePixelRatio || 1;
    const scaleY = onPanel ? panel.height / rect.height : window.devicePixelRatio || 1;
    if (machine.inspectorPoint(onPanel, Math.floor(x * scaleX), Math.floor(y * scaleY),
      Math.round(rect.width * scaleX), Math.round(rect.height * scaleY))) {
      presentInspector();
    }
  }
  canvas.addEventListener('mousemove', (event) => pointerMoved(event, false));
  panel.addEventListener('mousemove', (event) => pointerMoved(event, true));

  function showChoice() {
    stopRun();
    chooser.hidden = false;
    showProgramKeys('');
    setState('choice');
    programButtons[selected].focus();
  }

  // One frame of the machine, its sound queued and the pacing kept to the audio clock.
  function stepFrame() {
    machine.runFrame();
    const kind = machine.kind();
    if (kind === KIND_PROGRAM_ENDED) {
      run.ended = true;
      for (const code of run.held) machine.key(code, false);
      run.held.clear();
      byId('keys').textContent = byId('keys').dataset.ended;
      stopVideo();
      setState('ended');
      return true;
    }
    if (kind !== KIND_FRAME) {
      showChoice();
      return false;
    }
    const blocks = machine.soundBlocks();
    const picture = capture.worker ? machine.picture() : null;
    if (picture) recordStep(picture, blocks);
    if (run.fast) return true;
    sound.push(blocks);
    const error = sound.queueErrorFrames(run.fps);
    if (error !== null) run.budget -= Math.max(-0.5, Math.min(0.5, error * SOUND_CORRECTION));
    return true;
  }

  // Runs the frames that real time asks for since the last animation frame,
  // then shows the newest: the machine keeps its own 70 Hz whatever the display's rate.
  function tick(now) {
    if (!run) return;
    const current = run;
    current.tick = requestAnimationFrame(tick);
    const began = performance.now();
    if (current.last === null) {
      current.budget = 1;
    } else {
      current.budget += (now - current.last) * current.fps / 1000;
    }
    current.last = now;
    if (current.budget > (recording() ? MAX_LAG_FRAMES_RECORDING : MAX_LAG_FRAMES)) {
      // The frames real time asked for and the page could not run: said, not raced.
      current.lostFrames = (current.lostFrames || 0) + Math.floor(current.budget) - 1;
      document.body.dataset.framesLost = String(current.lostFrames);
      current.budget = 1;
    }
    let frames = 0;
    if (current.fast) {
      while (performance.now() - began < FAST_SLICE_MS && run === current && !current.ended) {
        ++frames;
        if (!stepFrame()) return;
      }
      current.budget = 0;
    }
    while (current.budget >= 1 && frames < MAX_FRAMES_PER_TICK && run === current) {
      current.budget -= 1;
      ++frames;
      if (!stepFrame()) return;
    }
    if (frames > 0) present();
    current.busyMs += performance.now() - began;
  }

  // A hidden tab stops the machine; back in view it goes on from where it was.
  document.addEventListener('visibilitychange', () => {
    if (!run || run.paused) return;
    if (document.hidden) {
      cancelAnimationFrame(run.tick);
      sound.setPaused(true);
    } else {
      run.last = null;
      sound.setPaused(false);
      run.tick = requestAnimationFrame(tick);
    }
  });

  // --- the keys ----------------------------------------------------------------------

  const MODIFIER_CODES = new Set(['ShiftLeft', 'ShiftRight', 'ControlLeft', 'ControlRight',
    'AltLeft', 'AltRight', 'MetaLeft', 'MetaRight']);

  // The browser's own keys keep their default: function keys and chords.
  function browserShortcut(event) {
    if (/^F([1-9]|10)$/.test(event.code)) return true;
    return (event.ctrlKey || event.metaKey || event.altKey) && !MODIFIER_CODES.has(event.code);
  }

  function pageKey(event) {
    return event.code === 'F11' || (event.code === 'Enter' && event.altKey);
  }

  let selected = 0;

  function chooserKey(event) {
    const digit = /^(Digit|Numpad)([1-9])$/.exec(event.code);
    if (digit && Number(digit[2]) <= PROGRAMS.length) {
      startProgram(PROGRAMS[Number(digit[2]) - 1]);
    } else if (event.code === 'ArrowDown' || event.code === 'ArrowRight') {
      selected = (selected + 1) % PROGRAMS.length;
      programButtons[selected].focus();
    } else if (event.code === 'ArrowUp' || event.code === 'ArrowLeft') {
      selected = (selected + PROGRAMS.length - 1) % PROGRAMS.length;
      programButtons[selected].focus();
    } else if (event.code === 'Enter' || event.code === 'Space' || event.code === 'NumpadEnter') {
      startProgram(PROGRAMS[selected]);
    } else {
      return;
    }
    event.preventDefault();
  }

  // Focus on one of the page's own controls (not the picture, the page or the
  // program choice): keys work the controls there and never reach the PC.
  function focusOnControls() {
    const active = document.activeElement;
    return Boolean(active) && active !== document.body && active !== canvas && !chooser.contains(active);
  }

  // F2: from the picture to the first control that can be used, and back.
  function toggleControlsFocus() {
    if (focusOnControls()) {
      setMenuOpen(false);
      if (!run && !chooser.hidden) {
        programButtons[selected].focus();
      } else {
        canvas.focus();
      }
      say(run ? 'Back in the picture: the keys go to the PC.' : '');
      return;
    }
    setMenuOpen(true);
    const first = [...byId('control-panel').querySelectorAll('button, input, select')]
      .find((element) => !element.disabled && element.offsetParent !== null);
    if (first) first.focus();
    say(`In the page's controls: Tab moves, Enter or Space presses, ${CONTROLS_KEY} goes back to the picture.`);
  }

  // Keys pressed while a link replays would change the run it replays.
  let keysIgnored = 0;
  function keyWaitsForReplay() {
    ++keysIgnored;
    document.body.dataset.keysIgnored = String(keysIgnored);
    say(`Replaying to frame ${run.replayFrame}: keys are taken once it has paused there.`);
  }

  document.addEventListener('keydown', (event) => {
    if (!machine || document.body.dataset.state === 'checking') return;
    if (event.code === CONTROLS_KEY && !(event.ctrlKey || event.altKey || event.metaKey)) {
      event.preventDefault();
      if (!event.repeat) toggleControlsFocus();
      return;
    }
    // The text box's own keys, typing among them.
    if (byId('own-text-dialog').open) return;
    if (pageKey(event)) {
      event.preventDefault();
      if (!event.repeat) toggleFullscreen();
      return;
    }
    if (event.code === MUTE_KEY && !(event.ctrlKey || event.altKey || event.metaKey)) {
      event.preventDefault();
      if (!event.repeat) setMuted(!sound.muted);
      return;
    }
    // The controls keep their keys: Tab, Enter, Space and the arrows work them.
    if (focusOnControls()) return;
    if (!run) {
      // The machine choice keeps its own keys.
      if (event.target === machineChoice) return;
      if (!chooser.hidden && !browserShortcut(event)) chooserKey(event);
      return;
    }
    if (run.replaying) {
      if (browserShortcut(event) || MODIFIER_CODES.has(event.code)) return;
      event.preventDefault();
      if (!event.repeat) keyWaitsForReplay();
      return;
    }
    if (runKey(event)) return;
    if (run.ended) {
      // The DOS prompt stays until a key; then the program choice.
      if (event.repeat || MODIFIER_CODES.has(event.code)) return;
      if (!browserShortcut(event)) event.preventDefault();
      showChoice();
      return;
    }
    // The emulated keyboard repeats held keys itself.
    const mapped = event.repeat ? run.held.has(event.code) : machine.key(event.code, true) !== 0;
    if (!mapped) return;  // a key the PC does not have goes nowhere
    run.held.add(event.code);
    if (!browserShortcut(event)) event.preventDefault();
  });

  document.addEventListener('keyup', (event) => {
    if (run && event.code === 'F8') {
      setFast(false);
      event.preventDefault();
      return;
    }
    if (!run || !run.held.has(event.code)) return;
    run.held.delete(event.code);
    machine.key(event.code, false);
    if (!browserShortcut(event)) event.preventDefault();
  });

  // Keys let go while the page has no focus would stay down.
  window.addEventListener('blur', () => {
    if (!run) return;
    setFast(false);
    for (const code of run.held) machine.key(code, false);
    run.held.clear();
  });

  // --- the visitor's own text and data files ----------------------------------------

  let ownText = null;       // the text in the scroller, or null for the DEMO.TXT below
  let demoTextFile = null;  // the DEMO.TXT without it: the show's, or one dropped
  const ownTextDialog = byId('own-text-dialog');
  const ownTextBox = byId('own-text');

  // DEMO.TXT made from `text` (the converter --text uses) and put in place
  // of the file: { note } with what was added, or { problem }.
  function useOwnText(text) {
    const bytes = machine.makeDemoText(text);
    if (!bytes) return { problem: machine.message() };
    const note = machine.message();
    // A program that has its files open is not handed new ones under it.
    stopRun();
    window.Module.FS.writeFile(`${DATA_DIRECTORY}/DEMO.TXT`, bytes);
    ownText = text;
    document.body.dataset.ownText = 'yes';
    return { note };
  }

  function dropOwnText() {
    if (ownText === null) return;
    stopRun();
    window.Module.FS.writeFile(`${DATA_DIRECTORY}/DEMO.TXT`, demoTextFile);
    ownText = null;
    delete document.body.dataset.ownText;
  }

  function openOwnTextBox(text, message = '') {
    if (text !== undefined) ownTextBox.value = text;
    byId('own-text-message').textContent = message;
    if (!ownTextDialog.open) ownTextDialog.showModal();
    ownTextBox.focus();
  }

  function runOwnText() {
    const made = useOwnText(ownTextBox.value);
    if (made.problem) {
      byId('own-text-message').textContent = `The scroller cannot show this text: ${made.problem}.`;
      return;
    }
    ownTextDialog.close();
    chooser.hidden = true;
    startProgram('intro');
    say(made.note ? `Your text is in the scroller: ${made.note}.` : 'Your text is in the scroller.');
  }

  byId('own-text-open').addEventListener('click', () => openOwnTextBox(ownText === null ? undefined : ownText));
  byId('own-text-run').addEventListener('click', runOwnText);
  byId('own-text-reset').addEventListener('click', () => {
    dropOwnText();
    byId('own-text-message').textContent = 'The scroller shows the show\'s own text again.';
  });
  ownTextDialog.addEventListener('close', () => {
    if (run) canvas.focus();
    else if (!chooser.hidden) programButtons[selected].focus();
  });

  const replaced = new Set();

  async function acceptFiles(files) {
    if (!machine || files.length === 0) return;
    // A text of the visitor's own (a .txt that is not DEMO.TXT) goes into the text box.
    const text = files.find((file) => /\.txt$/i.test(file.name) && !DATA_FILES.includes(file.name.toUpperCase()));
    if (text) {
      if (text.size > MAX_DROPPED_BYTES) {
        say(`Refused: ${text.name} is larger than 1 MiB.`);
        return;
      }
      openOwnTextBox(await text.text(), `${text.name} is in the box: run the show with it.`);
      return;
    }
    for (const file of files) {
      const name = file.name.toUpperCase();
      if (!DATA_FILES.includes(name)) {
        say(`Refused: ${file.name} is not one of the show's files (${DATA_FILES.join(', ')}). Nothing was replaced.`);
        return;
      }
      if (file.size > MAX_DROPPED_BYTES) {
        say(`Refused: ${file.name} is larger than 1 MiB. Nothing was replaced.`);
        return;
      }
    }
    const contents = await Promise.all(files.map((file) => file.arrayBuffer()));
    // A program that has its files open is not handed new ones under it.
    if (run) showChoice();
    let notes = '';
    files.forEach((file, i) => {
      const name = file.name.toUpperCase();
      const bytes = new Uint8Array(contents[i]);
      if (name === 'DEMO.TXT') {
        // The program's own format, taken as it is.
        ownText = null;
        delete document.body.dataset.ownText;
        demoTextFile = bytes;
        if (!bytes.includes(13)) {
          notes += ' Your DEMO.TXT has no CR in it: the intro ends a line at CR only (as DOS reads text), ' +
            'so it takes it as one line. For a text as people write it, use Your own text.';
        }
      }
      window.Module.FS.writeFile(`${DATA_DIRECTORY}/${name}`, bytes);
      replaced.add(name);
    });
    say(`Your ${[...replaced].join(', ')} in use: choose a program to run the show with it. ` +
      `Reload the page for the original files.${notes}`);
    document.body.dataset.replaced = [...replaced].join(',');
  }

  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    acceptFiles(event.dataTransfer ? [...event.dataTransfer.files] : []);
  });
  byId('files').addEventListener('change', (event) => {
    acceptFiles([...event.target.files]);
    event.target.value = '';
  });

  // --- checking by URL ---------------------------------------------------------------

  function rgbOf(picture) {
    const rgb = new Uint8Array(picture.width * picture.height * 3);
    for (let i = 0, o = 0; i < picture.rgba.length; i += 4, o += 3) {
      rgb[o] = picture.rgba[i];
      rgb[o + 1] = picture.rgba[i + 1];
      rgb[o + 2] = picture.rgba[i + 2];
    }
    return rgb;
  }

  async function sha256Hex(bytes) {
    if (!window.crypto || !window.crypto.subtle) return 'unavailable (not a secure context)';
    const digest = new Uint8Array(await window.crypto.subtle.digest('SHA-256', bytes));
    return [...digest].map((byte) => byte.toString(16).padStart(2, '0')).join('');
  }

  const nextSlice = () => new Promise((resolve) => setTimeout(resolve, 0));

  // Runs `program` unpaced and silent to the end of displayed frame `stop` (or
  // the program's end), shows that frame and reports it in #result. Timers, not
  // animation frames, move it on, so that it also completes under a virtual-time budget.
  async function checkRun(program, keys, stop, pc = '') {
    stopRun();
    chooser.hidden = true;
    setState('checking');
    const report = (line) => {
      byId('result').textContent = line;
      setState('checked');
      return line;
    };
    if (machine.start(program, keys, pc) !== 0) return report(`error ${machine.message()}`);
    let last = -1;
    machine.setDrawEveryFrame(stop <= 1);
    for (;;) {
      const sliceEnd = performance.now() + SLICE_MS;
      while (performance.now() < sliceEnd) {
        // Whether frame f + 1 is drawn is settled as frame f ends.
        if (last + 2 >= stop) machine.setDrawEveryFrame(true);
        machine.runFrame();
        const kind = machine.kind();
        const number = machine.frameNumber();
        if (kind === KIND_FRAME && number >= stop) {
          const picture = present();
          if (!picture || picture.number !== stop) return report(`error frame ${stop} was not drawn`);
          const hex = await sha256Hex(rgbOf(picture));
          return report(`frame ${stop} ${picture.width}x${picture.height} sha256 ${hex}`);
        }
        if (kind !== KIND_FRAME) {
          const line = kind === KIND_PROGRAM_ENDED ? `ended ${machine.exitStatus()} at frame ${number}`
            : `powered off at frame ${number}`;
          // The DOS prompt the program left, as the next frame shows it.
          machine.setDrawEveryFrame(true);
          machine.runFrame();
          present();
          return report(line);
        }
        last = number;
      }
      await nextSlice();
    }
  }
  // A link to a moment: `program` with `keys` replayed from power-on,
  // unpaced and silent, to displayed frame `frame`, then paused there as a
  // paced run; resuming goes on with the sound from there.
  async function replayToMoment(program, keys, frame, pc = '') {
    stopRun();
    chooser.hidden = true;
    setState('replaying');
    say(`Replaying ${program} to frame ${frame}: keys are taken once it has paused there…`);
    if (machine.start(program, keys, pc) !== 0) {
      showChoice();
      say(`This link does not hold a moment the page can replay: ${machine.message()}`);
      return;
    }
    run = newRun(program);
    run.pc = pc;
    run.paused = true;
    prepareVideoWorker(run.fps);
    run.replaying = true;
    run.replayFrame = frame;
    const current = run;
    showProgramKeys(program);
    updateControls();
    let last = -1;
    machine.setDrawEveryFrame(frame <= 1);
    for (;;) {
      const sliceEnd = performance.now() + SLICE_MS;
      while (performance.now() < sliceEnd) {
        if (last + 2 >= frame) machine.setDrawEveryFrame(true);
        machine.runFrame();
        const kind = machine.kind();
        const number = machine.frameNumber();
        if (kind === KIND_FRAME && number >= frame) {
          machine.setDrawEveryFrame(true);
          run.replaying = false;
          present();
          setState('running');
          updateControls();
          say(`Paused at frame ${frame}, as the link has it: Pause or the Pause button goes on, with sound.`);
          return;
        }
        if (kind !== KIND_FRAME) {
          machine.setDrawEveryFrame(true);
          run.replaying = false;
          run.ended = kind === KIND_PROGRAM_ENDED;
          say(`The program ended at frame ${number}, before frame ${frame} of the link.`);
          if (!run.ended) return showChoice();
          machine.runFrame();
          present();
          byId('keys').textContent = byId('keys').dataset.ended;
          setState('ended');
          return;
        }
        last = number;
      }
      await nextSlice();
      if (run !== current) return;  // the visitor chose another program meanwhile
    }
  }

  window.kestravoCheck = checkRun;
  // The hash of the frame on the canvas, as the check mode writes it.
  window.kestravoShownFrame = async () => {
    const picture = machine.picture();
    return picture ? `frame ${picture.number} ${picture.width}x${picture.height} sha256 ${await sha256Hex(rgbOf(picture))}` : '';
  };
  window.kestravoState = () => JSON.parse(machine.stateJson());

  // --- the benchmark -----------------------------------------------------------------

  // The whole show as the bench of the native build runs it: Space well into the scroller.
  const BENCH_KEYS = '2000:+space';
  const BENCH_RUNS = 3;
  const PACED_BENCH_MS = 10000;

  async function unpacedBench(drawEveryFrame) {
    stopRun();
    machine.start('intro', BENCH_KEYS, '');
    machine.setDrawEveryFrame(drawEveryFrame);
    let frames = 0;
    let busyMs = 0;
    for (;;) {
      const began = performance.now();
      let kind = KIND_FRAME;
      while (performance.now() - began < SLICE_MS) {
        machine.runFrame();
        kind = machine.kind();
        if (kind !== KIND_FRAME) break;
        ++frames;
      }
      busyMs += performance.now() - began;
      if (kind !== KIND_FRAME) break;
      await nextSlice();
    }
    const fps = frames / (busyMs / 1000);
    const realTime = machine.framesPerSecond();
    machine.stop();
    return { frames, fps, times: fps / realTime };
  }

  function pacedBench() {
    return new Promise((resolve) => {
      startProgram('intro');
      const began = performance.now();
      setTimeout(() => {
        const share = run ? run.busyMs / (performance.now() - began) : 0;
        showChoice();
        resolve(share);
      }, PACED_BENCH_MS);
    });
  }

  // The best of a few runs: other work on the machine only ever slows a run down.
  async function bestUnpacedBench(drawEveryFrame) {
    let best = null;
    for (let i = 0; i < BENCH_RUNS; ++i) {
      const result = await unpacedBench(drawEveryFrame);
      if (!best || result.fps > best.fps) best = result;
    }
    return best;
  }

  async function bench() {
    setState('checking');
    byId('result').textContent = 'measuring…';
    const drawn = await bestUnpacedBench(true);
    const undrawn = await bestUnpacedBench(false);
    const share = await pacedBench();
    const line = `bench ${drawn.frames} frames, best of ${BENCH_RUNS}: drawn ${drawn.fps.toFixed(0)} fps ` +
      `(${drawn.times.toFixed(1)}x real time), undrawn ${undrawn.fps.toFixed(0)} fps ` +
      `(${undrawn.times.toFixed(1)}x); paced show ${(share * 100).toFixed(1)}% of one core`;
    byId('result').textContent = line;
    setState('checked');
  }

  // --- start -------------------------------------------------------------------------

  // One button per program of the module's, before the chooser's hint.
  function makeProgramButtons() {
    const m = window.Module;
    PROGRAMS = [];
    for (let i = 0; i < m._web_program_count(); i++) {
      PROGRAMS.push(m.UTF8ToString(m._web_program_name(i)));
    }
    DATA_FILES = m.FS.readdir(DATA_DIRECTORY).filter((name) => name !== '.' && name !== '..');
    const hint = chooser.querySelector('.hint');
    programButtons = PROGRAMS.map((name, i) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.dataset.program = name;
      const key = document.createElement('kbd');
      key.textContent = String(i + 1);
      button.append(key, ` ${name}`);
      button.addEventListener('click', () => startProgram(name));
      button.addEventListener('focus', () => { selected = i; });
      chooser.insertBefore(button, hint);
      return button;
    });
  }

  // The PCs of the module's table, the default chosen.
  function makeMachineChoice() {
    const m = window.Module;
    defaultMachine = m.UTF8ToString(m._web_default_machine());
    for (let i = 0; i < m._web_machine_count(); i++) {
      const name = m.UTF8ToString(m._web_machine_name(i));
      const option = document.createElement('option');
      option.value = name;
      option.textContent = `${name}: ${m.UTF8ToString(m._web_machine_summary(i))}`;
      option.selected = name === defaultMachine;
      machineChoice.append(option);
    }
  }
  const buttonActions = {
    fullscreen: toggleFullscreen,
    inspect: () => setInspecting(!inspecting),
    pause: () => setPaused(!(run && run.paused)),
    back: stepBack,
    step: stepForward,
    screenshot: saveScreenshot,
    video: toggleVideo,
    moment: linkToMoment,
    mute: () => setMuted(!sound.muted),
    touch: () => setTouchKeys(!touchKeysWanted),
  };
  for (const [id, action] of Object.entries(buttonActions)) {
    byId(id).addEventListener('click', (event) => {
      action();
      // After a click the keys go on to the PC; a control worked from the
      // keyboard (a click of detail 0) keeps the focus.
      if (event.detail > 0) event.currentTarget.blur();
    });
  }
  window.addEventListener('resize', fitPicture);
  document.addEventListener('fullscreenchange', fitPicture);

  // The show's own words from its info file: the line under the logo and
  // the members with what each did, as KESTRAVO.NFO (code page 437) has them.
  function showCredits() {
    let text = '';
    try {
      const bytes = window.Module.FS.readFile(`${DATA_DIRECTORY}/KESTRAVO.NFO`);
      // The box-drawing and block characters matter not here: only the plain letters.
      text = Array.from(bytes, (byte) => (byte < 0x80 ? String.fromCharCode(byte) : ' ')).join('');
    } catch (error) {
      return;
    }
    const lines = text.split(/\r?\n/);
    const motto = lines.map((line) => line.trim()).find((line) => /^[a-z][a-z ,']+[a-z]$/.test(line));
    const members = [];
    let inMembers = false;
    for (const line of lines) {
      if (/THE MEMBERS/.test(line)) {
        inMembers = true;
        continue;
      }
      if (!inMembers) continue;
      const member = /^\s+(\S.*?)\s+\.{3,}\s+(.+?)\s*$/.exec(line);
      if (member) {
        members.push([member[1], member[2]]);
      } else if (members.length > 0 && line.trim() !== '') {
        break;
      }
    }
    byId('motto').textContent = motto ? `“${motto}”` : '';
    const list = byId('credits');
    list.replaceChildren();
    for (const [name, did] of members) {
      const item = document.createElement('li');
      const who = document.createElement('strong');
      who.textContent = name;
      item.append(who, `: ${did}`);
      list.append(item);
    }
  }

  // The last frame an address's check or moment may run to: a million
  // frames, about four hours at 70.086 a second, which an unpaced check
  // reaches in minutes; a larger number would start a run that never reports.
  const LAST_ADDRESS_FRAME = 1000000;

  // What is wrong with the address's run, or '': the program, the frame,
  // the machine and the text must be ones the page has.
  function addressProblem() {
    const program = params.get('program');
    if (!PROGRAMS.includes(program)) {
      return `There is no program "${program}" here: the programs are ${PROGRAMS.join(', ')}.`;
    }
    for (const name of ['frame', 'stop']) {
      if (params.has(name) && !/^\d+$/.test(params.get(name))) {
        return `${name}=${params.get(name)} is not a frame number (0, 1, 2 and on).`;
      }
      if (params.has(name) && Number(params.get(name)) > LAST_ADDRESS_FRAME) {
        return `${name}=${params.get(name)} lies past frame ${LAST_ADDRESS_FRAME}, ` +
          'the last one an address may run to (about four hours of the show).';
      }
    }
    // The module takes the script as a C string: a NUL would end it unseen.
    if ((params.get('keys') || '').includes('\0')) {
      return 'The key script in this address holds a NUL character, which no key script has.';
    }
    const pc = params.get('machine');
    if (pc !== null && ![...machineChoice.options].some((option) => option.value === pc)) {
      return `There is no machine "${pc}" here: the choice under the programs lists them.`;
    }
    if (params.has('text')) {
      let text = null;
      try {
        text = textFromUrl(params.get('text'));
      } catch (error) {
        return 'The text in this address is spoilt (it is base64url of UTF-8 text).';
      }
      const made = useOwnText(text);
      if (made.problem) return `The scroller cannot show the text in this address: ${made.problem}.`;
    }
    return '';
  }

  // The address's run: a check (stop), a moment (frame), or the program
  // started as a click starts it; anything it cannot be gives one message and
  // the program choice.
  function runFromAddress() {
    const problem = addressProblem();
    if (problem) {
      showChoice();
      say(problem);
      // A check's caller reads its answer here.
      if (params.has('stop')) byId('result').textContent = `error ${problem}`;
      return;
    }
    const program = params.get('program');
    // A key script as typed in the address bar: a space where '+' stood is a '+'.
    const keys = (params.get('keys') || '').replace(/ /g, '+');
    const pc = params.get('machine') || '';
    if (pc) machineChoice.value = pc;
    if (params.has('stop')) {
      checkRun(program, keys, Number(params.get('stop')), pc);
    } else if (params.has('frame')) {
      replayToMoment(program, keys, Number(params.get('frame')), pc);
    } else {
      startProgram(program, keys);
      if (!run) {
        showChoice();
        say(`This address's keys cannot be played: ${machine.message()}`);
      } else if (!sound.context || sound.context.state !== 'running') {
        say('A click or a key turns the sound on (browsers allow sound after one).');
      }
    }
  }

  function machineReady() {
    bindMachine();
    makeProgramButtons();
    makeMachineChoice();
    demoTextFile = window.Module.FS.readFile(`${DATA_DIRECTORY}/DEMO.TXT`);
    showCredits();
    fitPicture();
    say('');
    if (params.has('program')) {
      runFromAddress();
    } else if (params.has('bench')) {
      bench();
    } else {
      showChoice();
      const pc = params.get('machine');
      if (pc !== null && ![...machineChoice.options].some((option) => option.value === pc)) {
        say(`There is no machine "${pc}" here: the choice under the programs lists them.`);
      } else if (pc) {
        machineChoice.value = pc;
      }
    }
    if (filterProblem) say(`${byId('message').textContent} ${filterProblem}`.trim());
    keepForOffline();
  }

  function base64Bytes(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // --- offline, the pictures, the menu ------------------------------------------------

  // Served over http(s), the page keeps its files for use without a network:
  // once it has them all, the service worker keeps what the page fetched,
  // from the browser's cache (sw.js), instead of fetching it all again.
  function keepForOffline() {
    if (embedded || !('serviceWorker' in navigator) || !window.isSecureContext) return;
    const fetched = [window.location.href.split('#')[0], ...performance.getEntriesByType('resource')
      .map((entry) => entry.name).filter((name) => new URL(name).origin === window.location.origin)];
    navigator.serviceWorker.register('sw.js').then(() => navigator.serviceWorker.ready).then((registration) => {
      const reply = new MessageChannel();
      reply.port1.onmessage = () => { document.body.dataset.offline = 'kept'; };
      registration.active.postMessage({ keep: fetched }, [reply.port2]);
    }).catch(() => {});
  }

  // The about text's pictures load when they come into view, not before.
  const pictures = [...document.querySelectorAll('img[data-src]')];
  const showPicture = (image) => { if (!image.src) image.src = image.dataset.src; };
  if ('IntersectionObserver' in window) {
    const watcher = new IntersectionObserver((entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        showPicture(entry.target);
        watcher.unobserve(entry.target);
      }
    });
    for (const image of pictures) watcher.observe(image);
  } else {
    pictures.forEach(showPicture);
  }

  // On a phone held sideways the controls fold into one button over the picture.
  function setMenuOpen(open) {
    byId('controls').classList.toggle('open', open);
    byId('menu').setAttribute('aria-expanded', open ? 'true' : 'false');
  }
  byId('menu').addEventListener('click', () => setMenuOpen(!byId('controls').classList.contains('open')));
  if (sideways && sideways.addEventListener) sideways.addEventListener('change', fitPicture);

  // A run started by the address has had no gesture to open the sound: the first one does.
  for (const type of ['pointerdown', 'keydown']) {
    document.addEventListener(type, () => {
      if (run && !run.paused && sound.context && sound.context.state === 'suspended') sound.context.resume();
    }, true);
  }

  // --- the page's controls -----------------------------------------------------------

  byId('filter').value = filter;
  byId('filter').addEventListener('change', (event) => {
    filter = event.target.value;
    store('kestravo-filter', filter);
    fitPicture();
    event.target.blur();
  });
  byId('volume').addEventListener('input', (event) => {
    sound.setVolume(Number(event.target.value));
    if (sound.muted) setMuted(false);
  });
  byId('volume').addEventListener('change', (event) => event.target.blur());
  updateSoundControls();
  sound.applyVolume();
  holdWhilePressed(byId('fast'), () => setFast(true), () => setFast(false));
  byId('touch').setAttribute('aria-pressed', touchKeysWanted ? 'true' : 'false');
  // At the DOS prompt after the program a tap on the picture brings back the choice.
  byId('screen').addEventListener('click', () => { if (run && run.ended) showChoice(); });

  // --- start -------------------------------------------------------------------------

  setState('loading');
  fitPicture();
  if (window.location.protocol === 'file:' && !embedded) {
    // The module and its data come by fetch, which a page from the disk may not do.
    byId('keys').textContent = '';
    say('This page needs a web server: its program and data files cannot be loaded from the disk. ' +
      'Run scripts/run-web.sh (or python3 -m http.server in this folder) and open ' +
      'http://127.0.0.1:8000/, or open kestravo.html, the single-file page, which works from the disk.');
    setState('needs-server');
  } else if (typeof WebAssembly !== 'object') {
    say('This browser has no WebAssembly, so the emulated PC cannot run here.');
    setState('unsupported');
  } else {
    say('Loading the PC…');
    window.Module = {
      onRuntimeInitialized: machineReady,
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      onAbort: (what) => say(`The emulated PC stopped: ${what}`),
    };
    const script = document.createElement('script');
    if (embedded) {
      // The single-file page: the module, its code and its data files inside it.
      window.Module.wasmBinary = base64Bytes(embedded.wasm);
      window.Module.getPreloadedPackage = () => base64Bytes(embedded.data).buffer;
      script.textContent = embedded.machine;
    } else {
      script.src = 'machine.js';
      script.onerror = () => say('machine.js could not be loaded.');
    }
    document.body.appendChild(script);
  }
})();
