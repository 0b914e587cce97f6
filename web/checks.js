// The modes for checking the page, loaded only when an address or a test
// asks for them: a check runs a program unpaced to a frame and writes its
// hash as the native runner's shot would give it; the benchmark measures
// the machine's speed.
import { byId, setState } from './dom.js';
import { nextSlice, runUnpaced, SLICE_MS } from './moments.js';
import { present } from './picture.js';
import { showChoice, startProgram, stopRun } from './run.js';
import { KIND_FRAME, KIND_PROGRAM_ENDED, page } from './state.js';

function rgbOf(picture) {
  const rgb = new Uint8Array(picture.width * picture.height * 3);
  for (let i = 0, o = 0; i < picture.rgba.length; i += 4, o += 3) {
    rgb[o] = picture.rgba[i];
    rgb[o + 1] = picture.rgba[i + 1];
    rgb[o + 2] = picture.rgba[i + 2];
  }
  return rgb;
}

export async function sha256Hex(bytes) {
  if (!window.crypto || !window.crypto.subtle) return 'unavailable (not a secure context)';
  const digest = new Uint8Array(await window.crypto.subtle.digest('SHA-256', bytes));
  return [...digest].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}

// "frame N WxH sha256 HEX" of a frame's own dots.
const frameLine = async (picture) =>
  `frame ${picture.number} ${picture.width}x${picture.height} sha256 ${await sha256Hex(rgbOf(picture))}`;

// The line of the newest frame, as the check mode writes it; '' before the first.
export async function shownFrameLine() {
  const picture = page.machine.picture();
  return picture ? frameLine(picture) : '';
}

// Runs `program` unpaced and silent to the end of displayed frame `stop` (or
// the program's end), shows that frame and reports it in #result.
export async function checkRun(program, keys, stop, pc = '') {
  const machine = page.machine;
  stopRun();
  byId('chooser').hidden = true;
  setState('checking');
  const report = (line) => {
    byId('result').textContent = line;
    setState('checked');
    return line;
  };
  if (machine.start(program, keys, pc) !== 0) return report(`error ${machine.message()}`);
  const { kind, number } = await runUnpaced(stop);
  if (kind === KIND_FRAME) {
    const picture = present();
    if (!picture || picture.number !== stop) return report(`error frame ${stop} was not drawn`);
    return report(await frameLine(picture));
  }
  const line = kind === KIND_PROGRAM_ENDED ? `ended ${machine.exitStatus()} at frame ${number}`
    : `powered off at frame ${number}`;
  // The DOS prompt the program left, as the next frame shows it.
  machine.runFrame();
  present();
  return report(line);
}

// The whole show as the bench of the native build runs it: Space well into the scroller.
const BENCH_KEYS = '2000:+space';
const BENCH_RUNS = 3;
const PACED_BENCH_MS = 10000;

async function unpacedBench(drawEveryFrame) {
  const machine = page.machine;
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

// The share of one core the paced show takes over PACED_BENCH_MS.
function pacedBench() {
  return new Promise((resolve) => {
    startProgram('intro');
    const began = performance.now();
    setTimeout(() => {
      const share = page.run ? page.run.busyMs / (performance.now() - began) : 0;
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

export async function bench() {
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
