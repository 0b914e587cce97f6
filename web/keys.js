// The keys: the PC's go to the machine (KeyboardEvent.code, the key's place
// rather than its letter); the front end's own (host/run/front_end_facts.h,
// through the module: F9, Pause, F12, ...) never reach the PC and work the
// page; the program choice takes digits, arrows and Enter. On a touch
// screen the program's keys are buttons under or beside the picture.
import { saveScreenshot, toggleVideo } from './captures.js';
import { byId, say } from './dom.js';
import { setInspecting } from './inspector.js';
import { keyWaitsForReplay } from './moments.js';
import { fitPicture, toggleFullscreen } from './picture.js';
import { setFast, setPaused, showChoice, startProgram, stepBack, stepForward } from './run.js';
import { setMuted, sound } from './sound.js';
import { page } from './state.js';

// A tap on an on-screen key holds it down this long at least: the programs
// look at their key table once a frame.
const MIN_TAP_MS = 60;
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
const MODIFIER_CODES = new Set(['ShiftLeft', 'ShiftRight', 'ControlLeft', 'ControlRight',
  'AltLeft', 'AltRight', 'MetaLeft', 'MetaRight']);

// What each of the front end's keys does on the page, by the key's name in
// the module's table. `anywhere`: also in the own-text box; `run`: only
// while a run goes (not while a link replays); `repeats`: again while held;
// `held`: until let go. An action that returns false leaves the key to the PC.
const KEY_ACTIONS = {
  F2: { act: toggleControlsFocus, anywhere: true },
  F11: { act: toggleFullscreen },
  'Alt+Enter': { act: toggleFullscreen },
  F4: { act: () => setMuted(!sound.muted) },
  F9: { act: () => setInspecting(!page.inspecting), run: true },
  Pause: { act: () => setPaused(!page.run.paused), run: true },
  F7: { act: stepForward, run: true, repeats: true },
  // Without the inspector F6 is the PC's.
  F6: {
    act: () => {
      if (!page.inspecting) return false;
      stepBack();
      return true;
    },
    run: true,
    repeats: true,
  },
  F8: { act: () => setFast(true), run: true, repeats: true, held: true },
  F12: { act: saveScreenshot, run: true },
  'Ctrl+F12': { act: toggleVideo, run: true },
};

// The row of the front end's keys that `event` presses, or null.
function frontEndKey(event) {
  const ctrl = event.ctrlKey || event.metaKey;
  return page.keys.find((key) => key.code === event.code &&
    (key.modifier === 'Ctrl' ? ctrl : key.modifier === 'Alt' ? event.altKey : !ctrl && !event.altKey)) || null;
}

// The row of the key named `name` (as the table names it), for the page's words.
export const keyNamed = (name) => page.keys.find((key) => key.name === name);

// The buttons say their key and what it does, from the module's table.
export function labelButtons() {
  for (const button of document.querySelectorAll('button[data-key]')) {
    const key = keyNamed(button.dataset.key);
    if (!key) continue;
    button.querySelector('kbd').textContent = key.name;
    button.title = `${key.name} ${key.action}${button.dataset.hint ? ` (${button.dataset.hint})` : ''}`;
  }
  const list = byId('page-keys');
  list.replaceChildren();
  for (const key of page.keys) {
    const term = document.createElement('dt');
    const name = document.createElement('kbd');
    name.textContent = key.name;
    term.append(name);
    const what = document.createElement('dd');
    what.textContent = key.action;
    list.append(term, what);
  }
}

// The keys of the program as the page says them, and its on-screen keys.
export function showProgramKeys(program) {
  const known = PROGRAM_KEYS[program];
  const controls = keyNamed('F2');
  byId('keys').textContent = known ? `${known.help} · ${controls.name} ${controls.action}`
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
  box.hidden = !(page.touchKeysWanted && keys.length > 0);
  fitPicture();
}

// down() as the pointer goes down on `element`, up() when it lets go or leaves.
export function holdWhilePressed(element, down, up) {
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
  const run = page.run;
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
    if (page.machine.key(code, true)) run.held.add(code);
    return;
  }
  const heldFor = performance.now() - (touchDownAt.get(code) || 0);
  setTimeout(() => {
    if (page.run !== run || !run.held.has(code)) return;
    run.held.delete(code);
    page.machine.key(code, false);
  }, Math.max(0, MIN_TAP_MS - heldFor));
}

export function setTouchKeys(wanted) {
  page.touchKeysWanted = wanted;
  byId('touch').setAttribute('aria-pressed', wanted ? 'true' : 'false');
  showProgramKeys(page.run ? page.run.program : byId('keys').dataset.program);
}

// The browser's own keys keep their default: function keys and chords.
function browserShortcut(event) {
  if (/^F([1-9]|10)$/.test(event.code)) return true;
  return (event.ctrlKey || event.metaKey || event.altKey) && !MODIFIER_CODES.has(event.code);
}

function chooserKey(event) {
  const programs = page.programs;
  const digit = /^(Digit|Numpad)([1-9])$/.exec(event.code);
  if (digit && Number(digit[2]) <= programs.length) {
    startProgram(programs[Number(digit[2]) - 1]);
  } else if (event.code === 'ArrowDown' || event.code === 'ArrowRight') {
    page.selected = (page.selected + 1) % programs.length;
    page.programButtons[page.selected].focus();
  } else if (event.code === 'ArrowUp' || event.code === 'ArrowLeft') {
    page.selected = (page.selected + programs.length - 1) % programs.length;
    page.programButtons[page.selected].focus();
  } else if (event.code === 'Enter' || event.code === 'Space' || event.code === 'NumpadEnter') {
    startProgram(programs[page.selected]);
  } else {
    return;
  }
  event.preventDefault();
}

// Focus on one of the page's own controls (not the picture, the page or the
// program choice): keys work the controls there and never reach the PC.
function focusOnControls() {
  const active = document.activeElement;
  return Boolean(active) && active !== document.body && active !== byId('picture') &&
    !byId('chooser').contains(active);
}

// On a phone held sideways the controls fold into one button over the picture.
export function setMenuOpen(open) {
  byId('controls').classList.toggle('open', open);
  byId('menu').setAttribute('aria-expanded', open ? 'true' : 'false');
}

// F2: from the picture to the first control that can be used, and back.
function toggleControlsFocus() {
  const name = keyNamed('F2').name;
  if (focusOnControls()) {
    setMenuOpen(false);
    if (!page.run && !byId('chooser').hidden) {
      page.programButtons[page.selected].focus();
    } else {
      byId('picture').focus();
    }
    say(page.run ? 'Back in the picture: the keys go to the PC.' : '');
    return;
  }
  setMenuOpen(true);
  const first = [...byId('control-panel').querySelectorAll('button, input, select')]
    .find((element) => !element.disabled && element.offsetParent !== null);
  if (first) first.focus();
  say(`In the page's controls: Tab moves, Enter or Space presses, ${name} goes back to the picture.`);
}

// What the page does with the front end's key `event` presses, or null.
function actionOf(event) {
  const key = frontEndKey(event);
  return (key && KEY_ACTIONS[key.name]) || null;
}

// The front end's key `event` presses, done; returns whether it was one
// the page took.
function pageKey(event) {
  const action = actionOf(event);
  if (!action) return false;
  if (action.run && (!page.run || page.run.replaying)) return false;
  if (event.repeat && !action.repeats) {
    event.preventDefault();
    return true;
  }
  if (action.act(event) === false) return false;
  event.preventDefault();
  return true;
}

function keyDown(event) {
  const run = page.run;
  if (!page.machine || document.body.dataset.state === 'checking') return;
  const action = actionOf(event);
  if (action && action.anywhere) {
    pageKey(event);
    return;
  }
  // The text box keeps its own keys, typing among them.
  if (byId('own-text-dialog').open) return;
  // Full screen and the sound: with a run and without one.
  if (action && !action.run && pageKey(event)) return;
  // The controls keep their keys: Tab, Enter, Space and the arrows work them.
  if (focusOnControls()) return;
  if (!run) {
    // The machine choice keeps its own keys.
    if (event.target === byId('machine')) return;
    if (!byId('chooser').hidden && !browserShortcut(event)) chooserKey(event);
    return;
  }
  if (run.replaying) {
    if (browserShortcut(event) || MODIFIER_CODES.has(event.code)) return;
    event.preventDefault();
    if (!event.repeat) keyWaitsForReplay();
    return;
  }
  if (pageKey(event)) return;
  if (run.ended) {
    // The DOS prompt stays until a key; then the program choice.
    if (event.repeat || MODIFIER_CODES.has(event.code)) return;
    if (!browserShortcut(event)) event.preventDefault();
    showChoice();
    return;
  }
  // The emulated keyboard repeats held keys itself.
  const mapped = event.repeat ? run.held.has(event.code) : page.machine.key(event.code, true) !== 0;
  if (!mapped) return;  // a key the PC does not have goes nowhere
  run.held.add(event.code);
  if (!browserShortcut(event)) event.preventDefault();
}

function keyUp(event) {
  const run = page.run;
  const action = actionOf(event);
  if (run && action && action.held) {
    setFast(false);
    event.preventDefault();
    return;
  }
  if (!run || !run.held.has(event.code)) return;
  run.held.delete(event.code);
  page.machine.key(event.code, false);
  if (!browserShortcut(event)) event.preventDefault();
}

export function watchKeys() {
  document.addEventListener('keydown', keyDown);
  document.addEventListener('keyup', keyUp);
  // Keys let go while the page has no focus would stay down.
  window.addEventListener('blur', () => {
    const run = page.run;
    if (!run) return;
    setFast(false);
    for (const code of run.held) page.machine.key(code, false);
    run.held.clear();
  });
}
