// A paced run: the machine's frames at its own rate in real time, paced by
// the window's clock (host/run/frame_pacer.h, through the module) and kept
// to the sound's queue; pause, step and fast forward.
import { prepareVideoWorker, recordStep, recording, stopVideo } from './captures.js';
import { byId, say, setState } from './dom.js';
import { setInspecting } from './inspector.js';
import { showProgramKeys } from './keys.js';
import { present, presentAgain } from './picture.js';
import { sound } from './sound.js';
import { KIND_FRAME, KIND_PROGRAM_ENDED, page } from './state.js';

// Most frames run for one animation frame (a slow machine falls behind instead of freezing).
const MAX_FRAMES_PER_TICK = 8;
// F8 held: frames run for this long each animation frame, without sound.
const FAST_SLICE_MS = 14;
// The share of the sound queue's error, in frames, that moves the clock each frame.
const SOUND_CORRECTION = 0.25;

// A run of `program` the page has started in the module.
export function newRun(program) {
  return {
    program,
    ended: false,
    paused: false,
    fast: false,
    replaying: false,     // a link replays to its moment: no keys are taken
    held: new Set(),      // the PC's keys held down
    tick: 0,              // the animation frame asked for
    dueAt: null,          // when the next frame is due (performance.now()), or null: afresh
    clockShift: 0,        // seconds the clock is moved by to keep the sound's queue at its lead
    lostFrames: 0,        // frames real time asked for that the page could not run
    busyMs: 0,
    fps: page.machine.framesPerSecond(),
    pc: '',               // the PC, when it is not the default
    text: program === 'intro' ? page.ownText : null,
  };
}

// A paced run of `program` from power-on, with `keys` (a key script) pressed
// on the way, as a click on the program starts it.
export function startProgram(program, keys = '') {
  const machine = page.machine;
  if (!machine) return;
  stopRun();
  say('');
  if (!sound.open()) say('No Web Audio in this browser: the show runs without sound.');
  const machineChoice = byId('machine');
  if (machine.start(program, keys, machineChoice.value) !== 0) {
    say(machine.message());
    return;
  }
  const run = newRun(program);
  page.run = run;
  run.pc = machineChoice.value === page.defaultMachine ? '' : machineChoice.value;
  prepareVideoWorker(run.fps);
  byId('chooser').hidden = true;
  if (document.activeElement) document.activeElement.blur();
  showProgramKeys(program);
  updateControls();
  setState('running');
  run.tick = requestAnimationFrame(tick);
}

export function stopRun() {
  const run = page.run;
  if (!run) return;
  stopVideo();
  setInspecting(false);
  sound.setPaused(false);
  cancelAnimationFrame(run.tick);
  page.run = null;
  page.machine.stop();
  updateControls();
}

// Back to the program choice, the run stopped.
export function showChoice() {
  stopRun();
  byId('chooser').hidden = false;
  showProgramKeys('');
  setState('choice');
  page.programButtons[page.selected].focus();
}

// The buttons as the run stands: stepping only while paused, back only with the inspector.
export function updateControls() {
  const run = page.run;
  // A link replaying to its moment takes nothing until it has paused there.
  for (const id of ['inspect', 'pause', 'fast', 'screenshot', 'video', 'moment']) {
    byId(id).disabled = !run || run.replaying;
  }
  byId('pause').querySelector('span').textContent = run && run.paused ? 'resumes' : '';
  byId('video').querySelector('span').textContent = recording() ? 'Stop the video' : 'Video';
  byId('step').hidden = !(run && run.paused);
  byId('back').hidden = !(run && run.paused && page.inspecting);
  document.body.dataset.paused = run && run.paused ? 'yes' : 'no';
  document.body.dataset.inspector = page.inspecting ? 'open' : 'closed';
  document.body.dataset.recording = recording() ? 'yes' : 'no';
}

// The animation frames go on, the clock afresh from the next frame.
function resumeTicks(run) {
  run.dueAt = null;
  page.machine.pacerResume();
  run.tick = requestAnimationFrame(tick);
}

// Paused, the machine stands and the picture stays; the sound waits with it.
export function setPaused(paused) {
  const run = page.run;
  if (!run || run.paused === paused) return;
  run.paused = paused;
  // A run replayed to a moment has had no gesture to open the sound yet.
  if (!paused) sound.open();
  sound.setPaused(paused);
  if (paused) {
    cancelAnimationFrame(run.tick);
  } else if (!document.hidden) {
    resumeTicks(run);
  }
  updateControls();
}

// F8 held: as fast as the page can, without sound; let go, paced again from the frame shown.
export function setFast(fast) {
  const run = page.run;
  if (!run || run.fast === fast) return;
  run.fast = fast;
  run.dueAt = null;
  page.machine.pacerSetFastForward(fast);
  document.body.dataset.fast = fast ? 'yes' : 'no';
}

// One frame on, paused: forward through the kept frames first, then a new one.
export function stepForward() {
  if (!page.run) return;
  setPaused(true);
  if (page.inspecting && page.machine.inspectorStep(1)) {
    presentAgain();
  } else if (stepFrame()) {
    present();
  }
}

export function stepBack() {
  if (!page.run || !page.inspecting) return;
  setPaused(true);
  if (page.machine.inspectorStep(-1)) presentAgain();
}

// The run has reached the program's end: the DOS prompt stays until a key.
export function endRun(run) {
  run.ended = true;
  for (const code of run.held) page.machine.key(code, false);
  run.held.clear();
  byId('keys').textContent = byId('keys').dataset.ended;
  stopVideo();
  setState('ended');
}

// One frame of the machine, its sound queued and the clock kept to the
// sound's queue. Returns whether the run goes on with it.
export function stepFrame() {
  const machine = page.machine;
  const run = page.run;
  machine.runFrame();
  const kind = machine.kind();
  if (kind === KIND_PROGRAM_ENDED) {
    endRun(run);
    return true;
  }
  if (kind !== KIND_FRAME) {
    showChoice();
    return false;
  }
  const blocks = machine.soundBlocks();
  recordStep(blocks);
  if (run.fast) return true;
  sound.push(blocks);
  // A queue above its lead moves the clock back (the frames come later), below it on.
  const error = sound.queueErrorFrames(run.fps);
  if (error !== null) run.clockShift -= Math.max(-0.5, Math.min(0.5, error * SOUND_CORRECTION)) / run.fps;
  return true;
}

// The frames the clock has made due since the last animation frame, then
// the newest shown: the machine keeps its own 70 Hz whatever the display's rate.
function tick() {
  const run = page.run;
  if (!run) return;
  run.tick = requestAnimationFrame(tick);
  const began = performance.now();
  let frames = 0;
  if (run.fast) {
    while (performance.now() - began < FAST_SLICE_MS && page.run === run && !run.ended) {
      ++frames;
      if (!stepFrame()) return;
    }
  } else {
    while (frames < MAX_FRAMES_PER_TICK && page.run === run && !run.ended &&
      (run.dueAt === null || performance.now() >= run.dueAt)) {
      countLostFrames(run);
      ++frames;
      if (!stepFrame()) return;
      const now = performance.now();
      run.dueAt = now + 1000 * page.machine.pacerFrameDone(now / 1000 + run.clockShift, run.fps);
    }
  }
  if (frames > 0) present();
  run.busyMs += performance.now() - began;
}

// Far enough behind, the clock starts afresh: the frames real time asked
// for and the page could not run are said, not raced.
function countLostFrames(run) {
  if (run.dueAt === null) return;
  const lateSeconds = (performance.now() - run.dueAt) / 1000;
  if (lateSeconds <= page.machine.pacerResyncSeconds()) return;
  run.lostFrames += Math.floor(lateSeconds * run.fps);
  document.body.dataset.framesLost = String(run.lostFrames);
}

// A hidden tab stops the machine; back in view it goes on from where it was.
export function watchVisibility() {
  document.addEventListener('visibilitychange', () => {
    const run = page.run;
    if (!run || run.paused) return;
    if (document.hidden) {
      cancelAnimationFrame(run.tick);
      sound.setPaused(true);
    } else {
      sound.setPaused(false);
      resumeTicks(run);
    }
    document.body.dataset.hidden = document.hidden ? 'yes' : 'no';
  });
}
