// A link to the moment shown, and the run that replays one: the machine is
// deterministic, so the program, the keys pressed since power-on and the
// frame number bring a fresh run to the same picture.
import { pageAddress, scriptForUrl, textForUrl } from './address.js';
import { byId, say, setState } from './dom.js';
import { prepareVideoWorker } from './captures.js';
import { showProgramKeys } from './keys.js';
import { present } from './picture.js';
import { endRun, newRun, showChoice, stopRun, updateControls } from './run.js';
import { KIND_FRAME, KIND_PROGRAM_ENDED, page } from './state.js';

// How long one slice of an unpaced run keeps the page busy before letting it breathe.
export const SLICE_MS = 40;
export const nextSlice = () => new Promise((resolve) => setTimeout(resolve, 0));

// Runs the machine started unpaced to the end of displayed frame `stop`,
// the program's end or power-off, drawing only the frames near `stop`.
// Timers, not animation frames, move it on, so that it also completes under
// a virtual-time budget. Returns the last frame's { kind, number }, or null
// when `stillWanted()` turned false between two slices.
export async function runUnpaced(stop, stillWanted = () => true) {
  const machine = page.machine;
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
      if (kind !== KIND_FRAME || number >= stop) {
        machine.setDrawEveryFrame(true);
        return { kind, number };
      }
      last = number;
    }
    await nextSlice();
    if (!stillWanted()) return null;
  }
}

// Keys pressed while a link replays would change the run it replays.
let keysIgnored = 0;
export function keyWaitsForReplay() {
  ++keysIgnored;
  document.body.dataset.keysIgnored = String(keysIgnored);
  say(`Replaying to frame ${page.run.replayFrame}: keys are taken once it has paused there.`);
}

// The program, frame and machine go in the query, the key script and the
// visitor's text in the fragment, which no server sees, so that any length
// fits. Copied if the browser lets the page, shown to copy anyway, with the
// key script for the native --keys beside it.
export function linkToMoment() {
  const run = page.run;
  if (!run) return;
  const picture = page.machine.picture();
  if (!picture) return;
  const url = pageAddress(page.embedded);
  const script = page.machine.keyScript();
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
  const leftOut = page.machine.keysLeftOut();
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

// A link to a moment: `program` with `keys` replayed from power-on,
// unpaced and silent, to displayed frame `frame`, then paused there as a
// paced run; resuming goes on with the sound from there.
export async function replayToMoment(program, keys, frame, pc = '') {
  stopRun();
  byId('chooser').hidden = true;
  setState('replaying');
  say(`Replaying ${program} to frame ${frame}: keys are taken once it has paused there…`);
  if (page.machine.start(program, keys, pc) !== 0) {
    showChoice();
    say(`This link does not hold a moment the page can replay: ${page.machine.message()}`);
    return;
  }
  const run = newRun(program);
  page.run = run;
  run.pc = pc;
  run.paused = true;
  prepareVideoWorker(run.fps);
  run.replaying = true;
  run.replayFrame = frame;
  showProgramKeys(program);
  updateControls();
  // The visitor may choose another program meanwhile.
  const reached = await runUnpaced(frame, () => page.run === run);
  if (!reached) return;
  run.replaying = false;
  if (reached.kind === KIND_FRAME) {
    present();
    setState('running');
    updateControls();
    say(`Paused at frame ${frame}, as the link has it: Pause or the Pause button goes on, with sound.`);
    return;
  }
  say(`The program ended at frame ${reached.number}, before frame ${frame} of the link.`);
  if (reached.kind !== KIND_PROGRAM_ENDED) {
    showChoice();
    return;
  }
  // The DOS prompt the program left, as the next frame shows it.
  page.machine.runFrame();
  present();
  endRun(run);
}
