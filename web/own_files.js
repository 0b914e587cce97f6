// The visitor's own text for the scroller and own data files: DEMO.TXT made
// by the module from plain text (formats/demo_text.h, as --text makes it),
// or the show's files replaced by files dropped on the page.
import { byId, say } from './dom.js';
import { showChoice, startProgram, stopRun } from './run.js';
import { DATA_DIRECTORY, page } from './state.js';

const MAX_DROPPED_BYTES = 1 << 20;
const ownTextDialog = byId('own-text-dialog');
const ownTextBox = byId('own-text');
let demoTextFile = null;  // the DEMO.TXT without the visitor's text: the show's, or one dropped
const replaced = new Set();

// The show's DEMO.TXT, for going back to it.
export function keepDemoText() {
  demoTextFile = page.machine.readFile(`${DATA_DIRECTORY}/DEMO.TXT`);
}

// DEMO.TXT made from `text` and put in place of the file: { note } with
// what was added, or { problem }.
export function useOwnText(text) {
  const bytes = page.machine.makeDemoText(text);
  if (!bytes) return { problem: page.machine.message() };
  const note = page.machine.message();
  // A program that has its files open is not handed new ones under it.
  stopRun();
  page.machine.writeFile(`${DATA_DIRECTORY}/DEMO.TXT`, bytes);
  page.ownText = text;
  document.body.dataset.ownText = 'yes';
  return { note };
}

function dropOwnText() {
  if (page.ownText === null) return;
  stopRun();
  page.machine.writeFile(`${DATA_DIRECTORY}/DEMO.TXT`, demoTextFile);
  page.ownText = null;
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
  byId('chooser').hidden = true;
  startProgram('intro');
  say(made.note ? `Your text is in the scroller: ${made.note}.` : 'Your text is in the scroller.');
}

async function acceptFiles(files) {
  if (!page.machine || files.length === 0) return;
  const dataFiles = page.dataFiles;
  // A text of the visitor's own (a .txt that is not DEMO.TXT) goes into the text box.
  const text = files.find((file) => /\.txt$/i.test(file.name) && !dataFiles.includes(file.name.toUpperCase()));
  if (text) {
    if (text.size > MAX_DROPPED_BYTES) {
      say(`Refused: ${text.name} is larger than 1 MiB.`);
      return;
    }
    openOwnTextBox(await text.text(), `${text.name} is in the box: run the show with it.`);
    return;
  }
  for (const file of files) {
    if (!dataFiles.includes(file.name.toUpperCase())) {
      say(`Refused: ${file.name} is not one of the show's files (${dataFiles.join(', ')}). Nothing was replaced.`);
      return;
    }
    if (file.size > MAX_DROPPED_BYTES) {
      say(`Refused: ${file.name} is larger than 1 MiB. Nothing was replaced.`);
      return;
    }
  }
  const contents = await Promise.all(files.map((file) => file.arrayBuffer()));
  // A program that has its files open is not handed new ones under it.
  if (page.run) showChoice();
  let notes = '';
  files.forEach((file, i) => {
    const name = file.name.toUpperCase();
    const bytes = new Uint8Array(contents[i]);
    if (name === 'DEMO.TXT') {
      // The program's own format, taken as it is.
      page.ownText = null;
      delete document.body.dataset.ownText;
      demoTextFile = bytes;
      if (!bytes.includes(13)) {
        notes += ' Your DEMO.TXT has no CR in it: the intro ends a line at CR only (as DOS reads text), ' +
          'so it takes it as one line. For a text as people write it, use Your own text.';
      }
    }
    page.machine.writeFile(`${DATA_DIRECTORY}/${name}`, bytes);
    replaced.add(name);
  });
  say(`Your ${[...replaced].join(', ')} in use: choose a program to run the show with it. ` +
    `Reload the page for the original files.${notes}`);
  document.body.dataset.replaced = [...replaced].join(',');
}

export function watchOwnFiles() {
  byId('own-text-open').addEventListener('click', () => openOwnTextBox(page.ownText === null ? undefined : page.ownText));
  byId('own-text-run').addEventListener('click', runOwnText);
  byId('own-text-reset').addEventListener('click', () => {
    dropOwnText();
    byId('own-text-message').textContent = 'The scroller shows the show\'s own text again.';
  });
  ownTextDialog.addEventListener('close', () => {
    if (page.run) byId('picture').focus();
    else if (!byId('chooser').hidden) page.programButtons[page.selected].focus();
  });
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
}
