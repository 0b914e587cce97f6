// The page around the emulated PC: the program choice, the picture, the
// keys (and on-screen keys for touch), the sound with its volume, pause,
// step and fast forward, screenshots and videos, a link to the moment
// shown, the beam inspector beside the picture (F9), the visitor's own data
// files and own text for the scroller, and the address's runs (address.js).
// This module loads the machine (machine.js/machine.wasm, host/web/web_main.cpp;
// the single-file page kestravo.html carries them in window.kestravoEmbedded)
// and wires the page's controls; the others each do one part of the page.
import { base64Bytes, readAddress, textFromUrl } from './address.js';
import { bindMachine } from './binding.js';
import { saveScreenshot, toggleVideo } from './captures.js';
import { byId, say, setState, store, stored } from './dom.js';
import { setInspecting, watchPointer } from './inspector.js';
import { holdWhilePressed, labelButtons, setMenuOpen, setTouchKeys, watchKeys } from './keys.js';
import { linkToMoment, replayToMoment } from './moments.js';
import { keepDemoText, useOwnText, watchOwnFiles } from './own_files.js';
import { fitPicture, sideways, toggleFullscreen } from './picture.js';
import { setFast, setPaused, showChoice, startProgram, stepBack, stepForward, watchVisibility } from './run.js';
import { setMuted, sound, updateSoundControls } from './sound.js';
import { DATA_DIRECTORY, FILTERS, page } from './state.js';

// The last frame an address's check or moment may run to: a million
// frames, about four hours at 70.086 a second, which an unpaced check
// reaches in minutes; a larger number would start a run that never reports.
const LAST_ADDRESS_FRAME = 1000000;

// The modes for checking, in a module of their own: loaded when asked.
const checks = () => import('./checks.js');

const address = readAddress();
page.address = address;
page.embedded = window.kestravoEmbedded || null;
const filterProblem = address.has('filter') && !FILTERS.includes(address.get('filter'))
  ? `filter=${address.get('filter')} is not one of ${FILTERS.join(', ')}: the picture is sharp.` : '';
page.filter = FILTERS.includes(address.get('filter')) ? address.get('filter')
  : (FILTERS.includes(stored('kestravo-filter')) ? stored('kestravo-filter') : 'sharp');

const touchScreen = (window.matchMedia && window.matchMedia('(pointer: coarse)').matches) ||
  (navigator.maxTouchPoints || 0) > 0;
page.touchKeysWanted = address.get('touch') === '1' || (address.get('touch') !== '0' && touchScreen);
// Buttons a thumb high (style.css).
document.documentElement.classList.toggle('touch', touchScreen);

// One button per program of the module's, before the chooser's hint.
function makeProgramButtons() {
  const chooser = byId('chooser');
  const hint = chooser.querySelector('.hint');
  page.programButtons = page.programs.map((name, i) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.dataset.program = name;
    const key = document.createElement('kbd');
    key.textContent = String(i + 1);
    button.append(key, ` ${name}`);
    button.addEventListener('click', () => startProgram(name));
    button.addEventListener('focus', () => { page.selected = i; });
    chooser.insertBefore(button, hint);
    return button;
  });
}

// The PCs of the module's table, the default chosen.
function makeMachineChoice() {
  for (const { name, summary } of page.machine.machines()) {
    const option = document.createElement('option');
    option.value = name;
    option.textContent = `${name}: ${summary}`;
    option.selected = name === page.defaultMachine;
    byId('machine').append(option);
  }
}

const machineProblem = (pc) => (pc !== null && ![...byId('machine').options].some((option) => option.value === pc)
  ? `There is no machine "${pc}" here: the choice under the programs lists them.` : '');

// The show's own words from its info file: the line under the logo and
// the members with what each did, as KESTRAVO.NFO (code page 437) has them.
function showCredits() {
  let text;
  try {
    const bytes = page.machine.readFile(`${DATA_DIRECTORY}/KESTRAVO.NFO`);
    // The box-drawing and block characters matter not here: only the plain letters.
    text = Array.from(bytes, (byte) => (byte < 0x80 ? String.fromCharCode(byte) : ' ')).join('');
  } catch {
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

// What is wrong with the address's run, or '': the program, the frame,
// the machine and the text must be ones the page has.
function addressProblem() {
  const program = address.get('program');
  if (!page.programs.includes(program)) {
    return `There is no program "${program}" here: the programs are ${page.programs.join(', ')}.`;
  }
  for (const name of ['frame', 'stop']) {
    if (address.has(name) && !/^\d+$/.test(address.get(name))) {
      return `${name}=${address.get(name)} is not a frame number (0, 1, 2 and on).`;
    }
    if (address.has(name) && Number(address.get(name)) > LAST_ADDRESS_FRAME) {
      return `${name}=${address.get(name)} lies past frame ${LAST_ADDRESS_FRAME}, ` +
        'the last one an address may run to (about four hours of the show).';
    }
  }
  // The module takes the script as a C string: a NUL would end it unseen.
  if ((address.get('keys') || '').includes('\0')) {
    return 'The key script in this address holds a NUL character, which no key script has.';
  }
  const pcProblem = machineProblem(address.get('machine'));
  if (pcProblem) return pcProblem;
  if (address.has('text')) {
    let text;
    try {
      text = textFromUrl(address.get('text'));
    } catch {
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
async function runFromAddress() {
  const problem = addressProblem();
  if (problem) {
    showChoice();
    say(problem);
    // A check's caller reads its answer here.
    if (address.has('stop')) byId('result').textContent = `error ${problem}`;
    return;
  }
  const program = address.get('program');
  // A key script as typed in the address bar: a space where '+' stood is a '+'.
  const keys = (address.get('keys') || '').replace(/ /g, '+');
  const pc = address.get('machine') || '';
  if (pc) byId('machine').value = pc;
  if (address.has('stop')) {
    const { checkRun } = await checks();
    checkRun(program, keys, Number(address.get('stop')), pc);
  } else if (address.has('frame')) {
    replayToMoment(program, keys, Number(address.get('frame')), pc);
  } else {
    startProgram(program, keys);
    if (!page.run) {
      showChoice();
      say(`This address's keys cannot be played: ${page.machine.message()}`);
    } else if (!sound.context || sound.context.state !== 'running') {
      say('A click or a key turns the sound on (browsers allow sound after one).');
    }
  }
}

async function machineReady() {
  const machine = bindMachine(window.Module);
  page.machine = machine;
  page.programs = machine.programs();
  page.dataFiles = machine.listFiles(DATA_DIRECTORY);
  page.defaultMachine = machine.defaultMachine();
  page.keys = machine.frontEndKeys();
  labelButtons();
  makeProgramButtons();
  makeMachineChoice();
  keepDemoText();
  showCredits();
  fitPicture();
  say('');
  if (address.has('program')) {
    await runFromAddress();
  } else if (address.has('bench')) {
    (await checks()).bench();
  } else {
    showChoice();
    const pc = address.get('machine');
    if (machineProblem(pc)) {
      say(machineProblem(pc));
    } else if (pc) {
      byId('machine').value = pc;
    }
  }
  if (filterProblem) say(`${byId('message').textContent} ${filterProblem}`.trim());
  keepForOffline();
  // Only now is the picture its size, and the about text below it where it stays.
  showPicturesWhenSeen();
}

// Served over http(s), the page keeps its files for use without a network:
// once it has them all, the service worker keeps what the page fetched,
// from the browser's cache (sw.js), and the modules it loads only when
// asked, instead of fetching it all again.
function keepForOffline() {
  if (page.embedded || !('serviceWorker' in navigator) || !window.isSecureContext) return;
  const fetched = [window.location.href.split('#')[0], new URL('checks.js', window.location.href).href,
    ...performance.getEntriesByType('resource').map((entry) => entry.name)
      .filter((name) => new URL(name).origin === window.location.origin)];
  navigator.serviceWorker.register('sw.js').then(() => navigator.serviceWorker.ready).then((registration) => {
    const reply = new MessageChannel();
    reply.port1.onmessage = () => { document.body.dataset.offline = 'kept'; };
    registration.active.postMessage({ keep: [...new Set(fetched)] }, [reply.port2]);
  }).catch(() => {});
}

// The about text's pictures load when they come into view, not before.
function showPicturesWhenSeen() {
  const pictures = [...document.querySelectorAll('img[data-src]')];
  const showPicture = (image) => { if (!image.src) image.src = image.dataset.src; };
  if (!('IntersectionObserver' in window)) {
    pictures.forEach(showPicture);
    return;
  }
  const watcher = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      showPicture(entry.target);
      watcher.unobserve(entry.target);
    }
  });
  for (const image of pictures) watcher.observe(image);
}

// --- the page's controls -----------------------------------------------------------

function watchControls() {
  const buttonActions = {
    fullscreen: toggleFullscreen,
    inspect: () => setInspecting(!page.inspecting),
    pause: () => setPaused(!(page.run && page.run.paused)),
    back: stepBack,
    step: stepForward,
    screenshot: saveScreenshot,
    video: toggleVideo,
    moment: linkToMoment,
    mute: () => setMuted(!sound.muted),
    touch: () => setTouchKeys(!page.touchKeysWanted),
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
  byId('menu').addEventListener('click', () => setMenuOpen(!byId('controls').classList.contains('open')));
  if (sideways && sideways.addEventListener) sideways.addEventListener('change', fitPicture);
  // A run started by the address has had no gesture to open the sound: the first one does.
  for (const type of ['pointerdown', 'keydown']) {
    document.addEventListener(type, () => {
      if (page.run && !page.run.paused && sound.context && sound.context.state === 'suspended') sound.context.resume();
    }, true);
  }
  byId('filter').value = page.filter;
  byId('filter').addEventListener('change', (event) => {
    page.filter = event.target.value;
    store('kestravo-filter', page.filter);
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
  byId('touch').setAttribute('aria-pressed', page.touchKeysWanted ? 'true' : 'false');
  // At the DOS prompt after the program a tap on the picture brings back the choice.
  byId('screen').addEventListener('click', () => { if (page.run && page.run.ended) showChoice(); });
}

// --- start -------------------------------------------------------------------------

// The checks' entry points for the browser tests.
window.kestravoCheck = async (...args) => (await checks()).checkRun(...args);
window.kestravoShownFrame = async () => (await checks()).shownFrameLine();
window.kestravoState = () => JSON.parse(page.machine.stateJson());

watchControls();
watchKeys();
watchPointer();
watchVisibility();
watchOwnFiles();
setState('loading');
fitPicture();
if (typeof WebAssembly !== 'object') {
  say('This browser has no WebAssembly, so the emulated PC cannot run here.');
  setState('unsupported');
  showPicturesWhenSeen();
} else {
  say('Loading the PC…');
  window.Module = {
    onRuntimeInitialized: machineReady,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onAbort: (what) => say(`The emulated PC stopped: ${what}`),
  };
  const script = document.createElement('script');
  if (page.embedded) {
    // The single-file page: the module, its code and its data files inside it.
    window.Module.wasmBinary = base64Bytes(page.embedded.wasm);
    window.Module.getPreloadedPackage = () => base64Bytes(page.embedded.data).buffer;
    script.textContent = page.embedded.machine;
  } else {
    script.src = 'machine.js';
    script.onerror = () => say('machine.js could not be loaded.');
  }
  document.body.appendChild(script);
}
