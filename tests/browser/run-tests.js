// The show's web page in a real browser: Debian's chromium, headless, driven
// over the DevTools protocol (puppeteer-core). The page's frames are compared
// with the native headless runner's --shot PNGs of the same run.
//
//   node run-tests.js BASE_URL DEMO_DIR WEB_DIR
//
// BASE_URL serves build/web (scripts/run-web.sh); DEMO_DIR is the native
// release folder (build/release/demo) with the programs and their files;
// WEB_DIR is build/web itself, whose pages are also opened from the disk.
// Prints one line per test and a closing "N passed, N failed"; exits 1 on a failure.
'use strict';

const childProcess = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');
const puppeteer = require('puppeteer-core');
const { decodePngRgb } = require('./png_rgb.js');
const { readWebm } = require('./webm.js');

const [baseUrl, demoArgument, webArgument] = process.argv.slice(2);
if (!baseUrl || !demoArgument || !webArgument) {
  console.error('usage: node run-tests.js BASE_URL DEMO_DIR WEB_DIR');
  process.exit(2);
}
const demoDir = path.resolve(demoArgument);
const webDir = path.resolve(webArgument);
const repoDir = path.resolve(__dirname, '..', '..');
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const chromiumArgs = ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'];
// The show's data files, from the web build's manifest (main() reads it).
let DATA_FILES = [];
// Frames of the intro: the logo at rest after its last squash, and the
// scroller with its first lines on the screen.
const LOGO_AT_REST_FRAME = 390;
const SCROLLER_FRAME = 900;
// The paced page is in the scroller from about here on.
const SCROLLER_START_FRAME = 700;

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kestravo-browser-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));
let scratchCount = 0;
const scratchPath = (name) => path.join(scratch, `${++scratchCount}-${name}`);

function assert(condition, message) {
  if (!condition) throw new Error(message);
}

function assertEqual(actual, expected, what) {
  if (actual !== expected) {
    throw new Error(`${what}: got ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
  }
}

// --- the native runner -------------------------------------------------------------

// Runs a program of the release folder headless; returns its exit status.
function runNative(program, args) {
  const result = childProcess.spawnSync(path.join(demoDir, program), ['--headless', ...args],
    { cwd: demoDir, encoding: 'utf8' });
  if (result.error) throw result.error;
  return result.status;
}

// The line the page's check mode writes for frame `frame` of the native run.
function nativeFrameLine(program, frame, { keys = '', data = '', machine = '', text = '' } = {}) {
  const shot = scratchPath('shot.png');
  const args = ['--shot', `${frame}:${shot}`, '--frames', String(frame + 1)];
  if (keys) args.push('--keys', keys);
  if (text) args.push('--text', text);
  if (data) args.push('--data', data);
  if (machine) args.push('--machine', machine);
  runNative(program, args);
  const picture = decodePngRgb(fs.readFileSync(shot));
  const hex = crypto.createHash('sha256').update(picture.rgb).digest('hex');
  return `frame ${frame} ${picture.width}x${picture.height} sha256 ${hex}`;
}

// How a native run to the program's end went: its result line as the page's
// check mode writes it, and its state dump.
function nativeEnd(program, { keys = '', data = '' } = {}) {
  const dump = scratchPath('dump.json');
  const args = ['--dump', dump, '--frames', '100000'];
  if (keys) args.push('--keys', keys);
  if (data) args.push('--data', data);
  const status = runNative(program, args);
  const state = JSON.parse(fs.readFileSync(dump, 'utf8'));
  return { line: `ended ${status} at frame ${state.frames}`, state };
}

// A copy of the release folder's data files, with some replaced.
function dataFolder(replacements) {
  const folder = scratchPath('data');
  fs.mkdirSync(folder);
  for (const name of DATA_FILES) fs.copyFileSync(path.join(demoDir, name), path.join(folder, name));
  for (const [name, bytes] of Object.entries(replacements)) fs.writeFileSync(path.join(folder, name), bytes);
  return folder;
}

// DEMO.TXT with another first line, as long as the first.
function demoTextWithNewFirstLine() {
  const text = fs.readFileSync(path.join(demoDir, 'DEMO.TXT'));
  const at = text.indexOf('KESTRAVO');
  assert(at >= 0 && at < text.indexOf('\r\n'), 'DEMO.TXT starts with KESTRAVO');
  const changed = Buffer.from(text);
  changed.write('VISITORS', at, 'latin1');
  return changed;
}

// --- the browser -------------------------------------------------------------------

let browser = null;

async function openPage(query = '', { viewport = { width: 1400, height: 1000 }, beforeLoad, url } = {}) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.errors = errors;
  if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
  await page.goto(url || new URL(`index.html${query}`, baseUrl).href);
  return page;
}

// The files the page saves (screenshots, videos) land in `downloads`.
const downloads = fs.mkdtempSync(path.join(scratch, 'downloads-'));
async function savedFile(page, name, timeout = 20000) {
  await page.waitForFunction((n) => document.body.dataset.saved === n, { timeout }, name);
  const file = path.join(downloads, name);
  for (const began = Date.now(); Date.now() - began < timeout;) {
    if (fs.existsSync(file) && fs.statSync(file).size > 0) return fs.readFileSync(file);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`${name} was not saved`);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const stateIs = (page, state, timeout = 60000) =>
  page.waitForFunction((s) => document.body.dataset.state === s, { timeout }, state);

const frameReached = (page, frame, timeout = 60000) =>
  page.waitForFunction((f) => Number(document.body.dataset.frame || -1) >= f, { timeout }, frame);

// The page's check of a run, after the page has loaded.
async function pageCheck(page, program, keys, stop) {
  await stateIs(page, 'choice');
  return page.evaluate((p, k, s) => window.kestravoCheck(p, k, s), program, keys, stop);
}

// The emulated screen's text rows (the state dump's "text").
const screenText = (page) => page.evaluate(() => window.kestravoState().text);

// Files dropped on the page as a visitor's drag and drop delivers them.
function dropFiles(page, files) {
  return page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const { name, bytes } of list) transfer.items.add(new File([new Uint8Array(bytes)], name));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, files.map(({ name, bytes }) => ({ name, bytes: [...bytes] })));
}

async function startByClick(page, program) {
  await stateIs(page, 'choice');
  await page.click(`button[data-program="${program}"]`);
  await stateIs(page, 'running');
}

// --- the tests ---------------------------------------------------------------------

const tests = [];
const test = (name, body) => tests.push({ name, body });

test('check by URL completes under a virtual-time budget: the logo at rest as natively', () => {
  const url = new URL(`index.html?program=intro&stop=${LOGO_AT_REST_FRAME}`, baseUrl).href;
  const dom = childProcess.execFileSync(chromium,
    ['--headless', ...chromiumArgs, '--virtual-time-budget=300000', '--dump-dom', url],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], timeout: 120000 });
  const result = /<p id="result">([^<]*)<\/p>/.exec(dom);
  assert(result, 'the dumped page has a #result');
  assertEqual(result[1], nativeFrameLine('intro', LOGO_AT_REST_FRAME), 'the logo frame');
});

test('frames of every program are pixel-identical to the native shots', async () => {
  const cases = [
    { program: 'intro', keys: '', stop: SCROLLER_FRAME },
    { program: 'intro', keys: '20:+rshift,22:-rshift', stop: 60 },
    { program: 'infoview', keys: '100:+down,160:-down', stop: 170 },
    { program: 'testcard', keys: '', stop: 150 },
  ];
  for (const { program, keys, stop } of cases) {
    const page = await openPage(`?program=${program}&keys=${encodeURIComponent(keys)}&stop=${stop}`);
    await stateIs(page, 'checked', 120000);
    const line = await page.$eval('#result', (element) => element.textContent);
    assertEqual(line, nativeFrameLine(program, stop, { keys }), `${program} frame ${stop}`);
    await page.close();
  }
});

test('the page offers the native machines and runs their frames as the native --machine', async () => {
  const listed = childProcess.execFileSync(path.join(demoDir, 'intro'), ['--machine', 'list'],
    { encoding: 'utf8' }).trim().split('\n').map((line) => line.split(' ')[0]);
  const page = await openPage();
  await stateIs(page, 'choice');
  const offered = await page.$$eval('#machine option', (options) => options.map((o) => o.value));
  assertEqual(JSON.stringify(offered), JSON.stringify(listed), 'the machine choice');
  assertEqual(await page.$eval('#machine', (choice) => choice.value), '486-isa', 'the chosen machine');
  await page.close();
  // The slowest card tears the scroller: its frame is not the default's.
  const slow = await openPage(`?program=intro&machine=286-isa8&stop=${SCROLLER_FRAME}`);
  await stateIs(slow, 'checked', 120000);
  const line = await slow.$eval('#result', (element) => element.textContent);
  assertEqual(line, nativeFrameLine('intro', SCROLLER_FRAME, { machine: '286-isa8' }),
    'the scroller on the 286');
  assert(line !== nativeFrameLine('intro', SCROLLER_FRAME), 'the 286 frame differs from the default');
  await slow.close();
});

test('a program that ends first is reported with its exit code and frame', async () => {
  const page = await openPage();
  const keys = '20:+rshift,22:-rshift';
  const native = nativeEnd('intro', { keys });
  assertEqual(await pageCheck(page, 'intro', keys, 100000), native.line, 'the result');
  assertEqual(JSON.stringify(await screenText(page)), JSON.stringify(native.state.text),
    'the screen with the DOS prompt');
});

// The keys on the paced page, as a visitor presses them.
const keyEndings = [
  { program: 'intro', key: 'ShiftRight', after: 100, what: 'right Shift in the logo' },
  { program: 'infoview', key: 'Escape', after: 50, what: 'Escape in the viewer' },
  { program: 'intro', key: 'Space', after: 640, what: 'Space in the scroller' },
];
for (const { program, key, after, what } of keyEndings) {
  test(`${what} ends the program, the DOS prompt shows, a key brings back the choice`, async () => {
    const page = await openPage();
    await startByClick(page, program);
    await frameReached(page, after, 60000);
    await page.keyboard.down(key);
    await stateIs(page, 'ended', 20000);
    await page.keyboard.up(key);
    const text = await screenText(page);
    const prompt = text.filter((row) => row.trim() !== '').pop();
    assertEqual(prompt.trimEnd(), 'C:\\KESTRAVO>', 'the last line on the screen');
    await page.keyboard.press('KeyA');
    await stateIs(page, 'choice', 5000);
    assertEqual(page.errors.length, 0, `page errors ${page.errors.join('; ')}`);
    await page.close();
  });
}

test('mapped keys keep their default off the page, the browser\'s own keys keep theirs', async () => {
  const page = await openPage();
  await startByClick(page, 'intro');
  const prevented = await page.evaluate(() => {
    const press = (code, options = {}) => {
      const down = new KeyboardEvent('keydown', { code, cancelable: true, bubbles: true, ...options });
      const downPrevented = !document.body.dispatchEvent(down);
      document.body.dispatchEvent(new KeyboardEvent('keyup', { code, cancelable: true, bubbles: true, ...options }));
      return downPrevented;
    };
    return {
      Space: press('Space'),
      ArrowDown: press('ArrowDown'),
      Tab: press('Tab'),
      F5: press('F5'),
      CtrlW: press('KeyW', { ctrlKey: true }),
      F9: press('F9'),
      F4: press('F4'),
      IntlRo: press('IntlRo'),
    };
  });
  // F9 and F4 are the page's (the inspector, mute), never the PC's or the browser's.
  assertEqual(JSON.stringify(prevented), JSON.stringify({
    Space: true, ArrowDown: true, Tab: true, F5: false, CtrlW: false, F9: true, F4: true, IntlRo: false,
  }), 'prevented defaults');
  assertEqual(await page.evaluate(() => window.scrollY), 0, 'the page did not scroll');
  await page.close();
});

test('a hidden tab stops the machine, and back in view it goes on without racing', async () => {
  const page = await openPage();
  await startByClick(page, 'intro');
  await frameReached(page, 20);
  const frame = () => page.evaluate(() => Number(document.body.dataset.frame));
  const other = await browser.newPage();
  await other.bringToFront();
  const hiddenAt = await frame();
  await new Promise((resolve) => setTimeout(resolve, 2000));
  assertEqual(await frame(), hiddenAt, 'the frame while hidden');
  await page.bringToFront();
  await new Promise((resolve) => setTimeout(resolve, 300));
  // Catching up the two hidden seconds would be 140 frames at once.
  const gained = (await frame()) - hiddenAt;
  assert(gained > 0 && gained < 70, `${gained} frames in the 0.3 s after coming back`);
  await other.close();
  await page.close();
});

// The filters as the window has them: sharp (the default) fills the room
// at 4:3 from whole multiples of the dots, integer keeps whole multiples of
// 640x480, smooth fills from the dots themselves. A 1080p screen's browser
// area (1920x970) gave 640x480 before: half the page empty.
test('the picture fills the room at 4:3: sharp from whole multiples, integer and smooth as asked', async () => {
  const cases = [
    { filter: '', viewport: { width: 1920, height: 970 }, dots: '720x800', rendering: 'auto', fills: true },
    { filter: 'sharp', viewport: { width: 1366, height: 657 }, dots: '720x400', rendering: 'auto', fills: true },
    { filter: 'integer', viewport: { width: 1920, height: 970 }, dots: '720x400', rendering: 'pixelated',
      shown: '640x480' },
    { filter: 'integer', viewport: { width: 1600, height: 1200 }, dots: '720x400', rendering: 'pixelated',
      shown: '1280x960' },
    { filter: 'smooth', viewport: { width: 1920, height: 970 }, dots: '720x400', rendering: 'auto', fills: true },
  ];
  for (const c of cases) {
    const what = `${c.filter || 'the default'} in ${c.viewport.width}x${c.viewport.height}`;
    const page = await openPage(c.filter ? `?filter=${c.filter}` : '', { viewport: c.viewport });
    await startByClick(page, 'infoview');
    await frameReached(page, 30);
    const box = await page.$eval('#picture', (canvas) => {
      const rect = canvas.getBoundingClientRect();
      const controls = document.getElementById('controls').getBoundingClientRect();
      return { dots: `${canvas.width}x${canvas.height}`, width: rect.width, height: rect.height,
        rendering: getComputedStyle(canvas).imageRendering, room: controls.top - rect.top };
    });
    assertEqual(box.dots, c.dots, `the canvas's dots, ${what}`);
    assertEqual(box.rendering, c.rendering, `the scaling, ${what}`);
    assert(Math.abs(box.width * 3 - box.height * 4) <= 4, `4:3, ${what}: ${box.width}x${box.height}`);
    if (c.shown) assertEqual(`${box.width}x${box.height}`, c.shown, `the picture's size, ${what}`);
    if (c.fills) {
      // As tall as the room above the controls, or as wide as the page.
      assert(box.height >= box.room - 4 || box.width >= c.viewport.width - 20,
        `the picture fills, ${what}: ${box.width}x${box.height} in ${box.room}`);
    }
    await page.close();
  }
});

test('the 256-colour picture is sharp too, and the filter can be chosen on the page', async () => {
  const page = await openPage('', { viewport: { width: 1920, height: 1200 } });
  await startByClick(page, 'intro');
  await frameReached(page, 120);
  const dots = () => page.$eval('#picture', (canvas) => `${canvas.width}x${canvas.height}`);
  assertEqual(await dots(), '1280x800', 'mode 13h in whole multiples');
  await page.select('#filter', 'integer');
  await page.waitForFunction(() => document.body.dataset.filter === 'integer', { timeout: 5000 });
  await frameReached(page, 130);
  assertEqual(await dots(), '640x400', 'integer: the dots, repeated by the browser');
  await page.select('#filter', 'sharp');  // the choice is kept for the pages after this one
  await page.close();
});

test('the sound reaches Web Audio after the click that starts the show', async () => {
  const page = await openPage();
  await startByClick(page, 'intro');
  // A second of the card's output at 22050 Hz or more.
  await page.waitForFunction(() => Number(document.body.dataset.samplesQueued || 0) > 22050,
    { timeout: 30000 });
  assertEqual(await page.evaluate(() => document.body.dataset.sound), 'web-audio', 'the sound path');
  await page.close();
});

test('without Web Audio the picture still runs, with a plain message', async () => {
  const page = await openPage('', {
    beforeLoad: () => {
      delete window.AudioContext;
      delete window.webkitAudioContext;
    },
  });
  await startByClick(page, 'intro');
  await frameReached(page, 30);
  const message = await page.$eval('#message', (element) => element.textContent);
  assert(message.includes('No Web Audio'), `the message: ${message}`);
  await page.close();
});

test('without WebAssembly the page says so', async () => {
  const page = await openPage('', { beforeLoad: () => { delete window.WebAssembly; } });
  await stateIs(page, 'unsupported', 10000);
  const message = await page.$eval('#message', (element) => element.textContent);
  assert(message.includes('no WebAssembly'), `the message: ${message}`);
  await page.close();
});

test('a dropped DEMO.TXT changes the scroller\'s first line as natively', async () => {
  const demoText = demoTextWithNewFirstLine();
  const page = await openPage();
  await stateIs(page, 'choice');
  await dropFiles(page, [{ name: 'demo.txt', bytes: demoText }]);
  await page.waitForFunction(() => document.body.dataset.replaced === 'DEMO.TXT');
  const line = await pageCheck(page, 'intro', '', SCROLLER_FRAME);
  const expected = nativeFrameLine('intro', SCROLLER_FRAME, { data: dataFolder({ 'DEMO.TXT': demoText }) });
  assertEqual(line, expected, 'the scroller with the dropped text');
  assert(line !== nativeFrameLine('intro', SCROLLER_FRAME), 'the frame differs from the original');
  await page.close();
});

test('a spoilt file gives the program\'s run-time report on the screen, as natively', async () => {
  const spoilt = fs.readFileSync(path.join(demoDir, 'STANDARD.PAL')).subarray(0, 100);
  const page = await openPage();
  await stateIs(page, 'choice');
  await dropFiles(page, [{ name: 'STANDARD.PAL', bytes: spoilt }]);
  await page.waitForFunction(() => document.body.dataset.replaced === 'STANDARD.PAL');
  const native = nativeEnd('intro', { data: dataFolder({ 'STANDARD.PAL': spoilt }) });
  assertEqual(await pageCheck(page, 'intro', '', 100000), native.line, 'the result');
  const text = await screenText(page);
  assert(text.some((row) => /^Runtime error \d{3} at [0-9A-F]{4}:[0-9A-F]{4}\./.test(row)),
    `a run-time report on the screen: ${text.join('|')}`);
  assertEqual(JSON.stringify(text), JSON.stringify(native.state.text), 'the screen as the native run left it');
  await page.close();
});

test('a dropped file too large or of another name is refused and nothing is replaced', async () => {
  const page = await openPage();
  await stateIs(page, 'choice');
  const cases = [
    { files: [{ name: 'DEMO.TXT', bytes: Buffer.alloc((1 << 20) + 1, 0x41) }], says: 'larger than 1 MiB' },
    { files: [{ name: 'DEMO.TXT', bytes: demoTextWithNewFirstLine() }, { name: 'README.DOC', bytes: Buffer.from('x') }],
      says: 'not one of the show\'s files' },
  ];
  for (const { files, says } of cases) {
    await dropFiles(page, files);
    await page.waitForFunction((s) => document.getElementById('message').textContent.includes(s), {}, says);
  }
  assertEqual(await page.evaluate(() => document.body.dataset.replaced), undefined, 'files replaced');
  assertEqual(await pageCheck(page, 'intro', '', SCROLLER_FRAME), nativeFrameLine('intro', SCROLLER_FRAME),
    'the scroller with the original text');
  await page.close();
});

test('the beam inspector beside the picture shows the writes of the scan line under the pointer', async () => {
  // Room for the picture at 1280x960 and the panel beside it: 2.4 pixels a scan line.
  const page = await openPage('', { viewport: { width: 2000, height: 1200 } });
  const frame = () => page.evaluate(() => Number(document.body.dataset.frame));
  await startByClick(page, 'intro');
  await frameReached(page, SCROLLER_START_FRAME);
  await page.keyboard.press('F9');
  await page.waitForFunction(() => document.body.dataset.inspector === 'open', { timeout: 5000 });
  // A few frames recorded, then paused: the record stands still under the pointer.
  await frameReached(page, (await frame()) + 3);
  await page.keyboard.press('Pause');
  await page.waitForFunction(() => document.body.dataset.paused === 'yes', { timeout: 5000 });
  const boxes = await page.evaluate(() => ['picture', 'inspector'].map((id) => {
    const rect = document.getElementById(id).getBoundingClientRect();
    return { x: rect.x, y: rect.y, width: rect.width, height: rect.height };
  }));
  const [picture, panel] = boxes;
  assert(Math.abs(picture.width * 3 - picture.height * 4) <= 4 && picture.height >= 900,
    `the picture 4:3 and large: ${picture.width}x${picture.height}`);
  assertEqual(`${panel.height} ${Math.round(panel.x - picture.x)}`, `${picture.height} ${Math.round(picture.width)}`,
    'the panel beside the picture, as tall');
  // The scroller's cylinder sets the row offset and a colour on each odd line of its band.
  const line = 101;
  const hover = async () => {
    await page.mouse.move(picture.x + picture.width / 2, picture.y + (line + 0.5) * picture.height / 400);
    await page.waitForFunction((l) => document.getElementById('inspector').dataset.line === String(l),
      { timeout: 5000 }, line);
    const accesses = await page.$eval('#inspector', (element) => element.dataset.accesses);
    assert(accesses.includes('DAC entry') && accesses.includes('CRTC 13h Offset'),
      `the accesses of line ${line}: ${accesses}`);
  };
  await hover();
  // Paused the machine stands; F7 runs one frame and the panel follows it.
  const pausedAt = await frame();
  await new Promise((resolve) => setTimeout(resolve, 300));
  assertEqual(await frame(), pausedAt, 'the frame while paused');
  await page.keyboard.press('F7');
  await page.waitForFunction((f) => Number(document.body.dataset.frame) === f, { timeout: 5000 }, pausedAt + 1);
  await page.mouse.move(0, 0);
  await hover();
  await page.keyboard.press('F9');
  await page.waitForFunction(() => document.body.dataset.inspector === 'closed', { timeout: 5000 });
  assert(await page.$eval('#inspector', (element) => element.hidden), 'the panel is hidden again');
  assertEqual(page.errors.length, 0, `page errors ${page.errors.join('; ')}`);
  await page.close();
});

// The about text's pictures that are shown, once scrolled to (they load lazily).
async function picturesShown(page) {
  await page.$eval('#pictures', (element) => element.scrollIntoView());
  await page.waitForFunction(() => [...document.querySelectorAll('#pictures img')]
    .every((image) => image.complete), { timeout: 10000 }).catch(() => {});
  return page.$$eval('#pictures img', (images) => images.filter((image) => image.naturalWidth > 0).length);
}

// --- a link, the disk, a phone, the network cut off -----------------------------------

// The check docs/web-page.md gives, as it stands there (a '+' typed in a
// query string reads as a space: the page takes it as the '+' it was).
test('the web page doc\'s check URL works as written', async () => {
  const doc = fs.readFileSync(path.join(repoDir, 'docs', 'web-page.md'), 'utf8');
  const example = /`(index\.html\?program=[^`]*&stop=[^`]*)`/.exec(doc);
  assert(example, 'docs/web-page.md has an index.html?program=...&stop=N example');
  const query = new URLSearchParams(example[1].slice('index.html'.length));
  assert(query.get('keys').includes(' '), `the example has a '+' in its keys: ${example[1]}`);
  const page = await openPage('', { url: new URL(example[1], baseUrl).href });
  await stateIs(page, 'checked', 120000);
  const line = await page.$eval('#result', (element) => element.textContent);
  const keys = query.get('keys').replace(/ /g, '+');
  assertEqual(line, nativeFrameLine(query.get('program'), Number(query.get('stop')), { keys }), 'the frame');
  // Nothing stale beside the result.
  assertEqual(await page.$eval('#message', (element) => element.textContent), '', 'the message line');
  assertEqual(await page.$eval('#keys', (element) => element.textContent), '', 'the keys line');
  await page.close();
});

test('a link to the moment replays to the same frame, here and natively, and goes on from there', async () => {
  const sender = await openPage();
  await startByClick(sender, 'infoview');
  await frameReached(sender, 60);
  await sender.keyboard.down('ArrowDown');
  await sleep(400);
  await sender.keyboard.up('ArrowDown');
  await sleep(300);
  await sender.keyboard.press('Pause');
  await sender.waitForFunction(() => document.body.dataset.paused === 'yes', { timeout: 5000 });
  const sent = await sender.evaluate(() => window.kestravoShownFrame());
  await sender.click('#moment');
  await sender.waitForFunction(() => document.body.dataset.link, { timeout: 5000 });
  const link = await sender.evaluate(() => document.body.dataset.link);
  const url = new URL(link);
  // The key script travels in the fragment, which no server sees: any length fits.
  const fragment = new URLSearchParams(url.hash.slice(1));
  assert(/^\d+:\+down,\d+:-down$/.test(fragment.get('keys').replace(/ /g, '+')), `the keys of ${link}`);
  const frame = Number(url.searchParams.get('frame'));
  assert(sent.startsWith(`frame ${frame} `), `the frame shown ${sent} is the link's ${frame}`);
  // Beside the link, the same moment for the native runner.
  const pasted = await sender.$eval('#key-script', (input) => input.value);
  assertEqual(pasted, `infoview --keys '${fragment.get('keys').replace(/ /g, '+')}' --shot ${frame}:moment.png --frames ${frame + 1}`,
    'the key script to paste');
  await sender.close();

  const receiver = await openPage('', { url: link });
  await receiver.waitForFunction((f) => document.body.dataset.state === 'running' &&
    document.body.dataset.paused === 'yes' && Number(document.body.dataset.frame) === f, { timeout: 60000 }, frame);
  assertEqual(await receiver.evaluate(() => window.kestravoShownFrame()), sent, 'the frame at the receiver');
  const keys = fragment.get('keys').replace(/ /g, '+');
  assertEqual(nativeFrameLine('infoview', frame, { keys }), sent, 'the frame natively');
  // Resumed, the run goes on (with the sound from there).
  await receiver.click('#pause');
  await frameReached(receiver, frame + 10, 10000);
  assertEqual(receiver.errors.length, 0, `page errors ${receiver.errors.join('; ')}`);
  await receiver.close();
});

test('the single-file page runs from the disk as natively; the served page from the disk says how to serve it', async () => {
  const single = pathToFileURL(path.join(webDir, 'kestravo.html')).href;
  const page = await openPage('', { url: `${single}?program=intro&keys=2000:+space&stop=${SCROLLER_FRAME}` });
  await stateIs(page, 'checked', 120000);
  assertEqual(await page.$eval('#result', (element) => element.textContent),
    nativeFrameLine('intro', SCROLLER_FRAME), 'the scroller from kestravo.html');
  // Nothing beside it was fetched: the pictures are inside too.
  assertEqual(await picturesShown(page), 4, 'the pictures of the show');
  await page.close();

  // A link to a moment from the disk: the file's own address, with the key
  // script to send; made knowing where the page is served, that address.
  const withAddress = scratchPath('kestravo.html');
  childProcess.execFileSync('python3', [path.join(repoDir, 'web', 'make_single_page.py'), webDir, withAddress,
    'https://example.org/kestravo/']);
  for (const [file, starts] of [[path.join(webDir, 'kestravo.html'), 'file:'],
    [withAddress, 'https://example.org/kestravo/?program=infoview&frame=']]) {
    const local = await openPage('', { url: pathToFileURL(file).href });
    await startByClick(local, 'infoview');
    await frameReached(local, 30);
    await local.click('#moment');
    await local.waitForFunction(() => document.body.dataset.link, { timeout: 5000 });
    const link = await local.evaluate(() => document.body.dataset.link);
    assert(link.startsWith(starts), `the link from ${path.basename(file)}: ${link}`);
    const message = await local.$eval('#message', (element) => element.textContent);
    assertEqual(message.includes('send the key script'), starts === 'file:', `the message: ${message}`);
    assert((await local.$eval('#key-script', (input) => input.value)).startsWith('infoview --keys \''),
      'the key script beside it');
    await local.close();
  }

  const served = await openPage('', { url: pathToFileURL(path.join(webDir, 'index.html')).href });
  await stateIs(served, 'needs-server', 10000);
  const message = await served.$eval('#message', (element) => element.textContent);
  assert(message.includes('scripts/run-web.sh') && message.includes('kestravo.html'), `the message: ${message}`);
  await served.close();
});

test('on a phone the program\'s keys are on the screen: a tap ends the scroller and scrolls the viewer', async () => {
  const phone = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
  const page = await openPage('', { viewport: phone });
  await stateIs(page, 'choice');
  await page.tap('button[data-program="infoview"]');
  await stateIs(page, 'running');
  const keys = await page.$$eval('#touch-keys button', (buttons) => buttons.map((button) => {
    const rect = button.getBoundingClientRect();
    return { code: button.dataset.code, height: rect.height, width: rect.width };
  }));
  assertEqual(keys.map((key) => key.code).join(' '), 'ArrowUp ArrowDown Escape', 'the viewer\'s keys');
  assert(keys.every((key) => key.height >= 44 && key.width >= 44), `large enough for a thumb: ${JSON.stringify(keys)}`);
  const width = await page.$eval('#picture', (canvas) => canvas.getBoundingClientRect().width);
  assertEqual(width, 390, 'the picture at full width');
  await frameReached(page, 150);  // the curtain is down
  // The viewer scrolls by the start address, a row of 80 cells a step.
  const startAddress = () => page.evaluate(() => window.kestravoState().start_address);
  const top = await startAddress();
  for (let i = 0; i < 3; ++i) {
    await page.tap('#touch-keys button[data-code="ArrowDown"]');
    await sleep(150);
  }
  await page.waitForFunction((t) => window.kestravoState().start_address >= t + 3 * 80, { timeout: 5000 }, top)
    .catch(() => {});
  const scrolled = await startAddress();
  assert(scrolled >= top + 3 * 80, `three taps scroll three rows at least: start address ${top} to ${scrolled}`);
  await page.tap('#touch-keys button[data-code="Escape"]');
  await stateIs(page, 'ended', 20000);
  await page.tap('#picture');
  await stateIs(page, 'choice', 5000);

  await page.tap('button[data-program="intro"]');
  await frameReached(page, 700);  // in the scroller
  assertEqual(await page.$$eval('#touch-keys button', (buttons) => buttons.map((b) => b.dataset.code).join(' ')),
    'ShiftRight Escape Space', 'the intro\'s keys');
  await page.tap('#touch-keys button[data-code="Space"]');
  await stateIs(page, 'ended', 20000);
  assertEqual(page.errors.length, 0, `page errors ${page.errors.join('; ')}`);
  await page.close();
});

test('the page says what it is: title, the show\'s credits from its data, each program\'s keys, an icon', async () => {
  const page = await openPage();
  await stateIs(page, 'choice');
  assertEqual(await page.$eval('h1', (element) => element.textContent), 'KESTRAVO', 'the title');
  const credits = await page.$$eval('#credits li', (items) => items.map((item) => item.textContent));
  const nfo = fs.readFileSync(path.join(demoDir, 'KESTRAVO.NFO'), 'latin1');
  assert(credits.length >= 3, `the credits: ${credits.join('; ')}`);
  for (const credit of credits) assert(nfo.includes(credit.split(':')[0]), `${credit} is in KESTRAVO.NFO`);
  const icon = await page.evaluate(async () => (await fetch(document.querySelector('link[rel=icon]').href)).status);
  assertEqual(icon, 200, 'the icon');
  assertEqual(await picturesShown(page), 4, 'the pictures of the show');
  await page.evaluate(() => window.scrollTo(0, 0));
  // The test card's help says when it ends, as it does natively (560 frames at 70.086 a second).
  const testcardSeconds = Math.round(nativeEnd('testcard').state.frames / 70.086);
  await startByClick(page, 'testcard');
  const testcardHelp = await page.$eval('#keys', (element) => element.textContent);
  assert(testcardHelp.includes(`after ${testcardSeconds} seconds`), `the test card's help: ${testcardHelp}`);
  await page.reload();
  await stateIs(page, 'choice');
  const help = { intro: 'Right Shift ends the intro at once', infoview: 'Up and Down scroll' };
  for (const [program, says] of Object.entries(help)) {
    await startByClick(page, program);
    await frameReached(page, 100);
    const line = await page.$eval('#keys', (element) => element.textContent);
    assert(line.includes(says), `the keys of ${program}: ${line}`);
    assertEqual(await page.$eval('#pause', (element) => element.textContent.trim()), 'Pause', 'the Pause button');
    await page.keyboard.press(program === 'intro' ? 'ShiftRight' : 'Escape');
    await stateIs(page, 'ended', 20000);
    await page.keyboard.press('KeyA');
    await stateIs(page, 'choice', 5000);
  }
  await page.close();
});

// The mean difference of two RGB pictures of one size, per channel.
function meanDifference(a, b) {
  let sum = 0;
  for (let i = 0; i < a.length; ++i) sum += Math.abs(a[i] - b[i]);
  return sum / a.length;
}

test('F12 saves the frame as a 4:3 PNG like the native one, Ctrl+F12 a WebM video, F8 runs fast', async () => {
  const page = await openPage();
  await startByClick(page, 'intro');
  await frameReached(page, 200);
  await page.keyboard.press('Pause');
  await page.waitForFunction(() => document.body.dataset.paused === 'yes', { timeout: 5000 });
  const frame = await page.evaluate(() => Number(document.body.dataset.frame));
  const name = `intro-${String(frame).padStart(6, '0')}.png`;
  await page.keyboard.press('F12');
  const shot = decodePngRgb(await savedFile(page, name));
  assertEqual(`${shot.width}x${shot.height}`, '1280x960', 'the screenshot');
  const native = scratchPath('aspect.png');
  runNative('intro', ['--shot', `${frame}:${native}`, '--aspect', '--frames', String(frame + 1)]);
  const nativeShot = decodePngRgb(fs.readFileSync(native));
  const difference = meanDifference(shot.rgb, nativeShot.rgb);
  assert(difference < 3, `the screenshot is the native 4:3 shot but for the filter: ${difference.toFixed(2)} apart`);

  // Five seconds of video, muted: every frame of the machine in it, at its
  // own time, and the card's sound whatever the page's volume.
  // (The mute is kept between visits: an earlier page may have left it on.)
  const muted = () => page.evaluate(() => document.body.dataset.muted);
  if ((await muted()) !== 'yes') await page.keyboard.press('F4');
  assertEqual(await muted(), 'yes', 'muted');
  await page.keyboard.press('Pause');
  // Going again, the sound's queue filled.
  await frameReached(page, frame + 35, 10000);
  // The five seconds are timed in the page, from the moment the recording begins.
  await page.evaluate(() => {
    window.recordedFiveSeconds = new Promise((resolve) => {
      const watch = new MutationObserver(() => {
        if (document.body.dataset.recording !== 'yes') return;
        watch.disconnect();
        const began = performance.now();
        setTimeout(() => {
          document.getElementById('video').click();
          resolve({ state: document.body.dataset.recording, seconds: (performance.now() - began) / 1000 });
        }, 5000);
      });
      watch.observe(document.body, { attributes: true, attributeFilter: ['data-recording'] });
    });
  });
  const lostBefore = Number(await page.evaluate(() => document.body.dataset.framesLost || 0));
  await page.keyboard.down('ControlLeft');
  await page.keyboard.press('F12');
  await page.keyboard.up('ControlLeft');
  const recorded = await page.evaluate(() => window.recordedFiveSeconds);
  assertEqual(recorded.state, 'no', 'the recording stopped');
  assertEqual(await page.evaluate(() => document.body.dataset.videoPath), 'webcodecs', 'the encoders');
  const video = await page.waitForFunction(() => /\.webm$/.test(document.body.dataset.saved || ''), { timeout: 60000 })
    .then(() => page.evaluate(() => document.body.dataset.saved));
  const webm = await savedFile(page, video);
  const read = readWebm(webm);
  assert(read.header, `a WebM file (${webm.length} bytes)`);
  // Every frame the machine ran while recording is in the file, one block each.
  const frames = read.blocks[1] || 0;
  const [first, last] = (await page.evaluate(() => document.body.dataset.videoFrameRange)).split('-').map(Number);
  assertEqual(frames, last - first + 1, `the frames in the file, of frames ${first}-${last}`);
  // At the show's rate, 70.086 a second: 350 in 5 s, one more or less, as
  // the page paces it: to real time, running ahead or holding back as far as
  // the sound's queue lies off its lead (to keep the sound going), and
  // without the frames a loaded host could not run in time (none, mostly).
  const lost = Number(await page.evaluate(() => document.body.dataset.framesLost || 0)) - lostBefore;
  const [queueAtStart, queueAtStop] = (await page.evaluate(() => document.body.dataset.videoSoundQueue))
    .split(' ').map(Number);
  const paced = recorded.seconds * 70.086 + (queueAtStop - queueAtStart) - lost;
  assert(Math.abs(frames - paced) <= 1.5, `${frames} frames in ${recorded.seconds.toFixed(3)} s, the pacing's ` +
    `${paced.toFixed(1)} (the sound's queue ${queueAtStart.toFixed(1)} to ${queueAtStop.toFixed(1)} frames off ` +
    `its lead, ${lost} frames not run in time)`);
  assert(lost > 0 || Math.abs(frames - 350) <= 4, `${frames} frames in 5 s`);
  assert(Math.abs(read.durationSeconds - frames / 70.086) < 0.002, `the duration ${read.durationSeconds} s`);
  // Opus's silence takes a few bytes a packet; the music a hundred and more.
  const packets = read.blocks[2] || 0;
  // The browser itself plays the file: its picture's size and duration.
  const player = await browser.newPage();
  await player.goto(pathToFileURL(path.join(downloads, video)).href);
  await player.waitForFunction(() => {
    const element = document.querySelector('video');
    return element && element.readyState >= 1;
  }, { timeout: 10000 });
  const played = await player.$eval('video', (element) => ({ size: `${element.videoWidth}x${element.videoHeight}`,
    duration: element.duration }));
  await player.close();
  assertEqual(played.size, '1280x960', 'the video as played');
  assert(Math.abs(played.duration - read.durationSeconds) < 0.05, `the played duration ${played.duration} s`);
  assert(packets >= 240 && read.blockBytes[2] / packets > 40,
    `the sound while muted: ${packets} packets of ${((read.blockBytes[2] || 0) / Math.max(packets, 1)).toFixed(0)} bytes`);
  await page.keyboard.press('F4');
  assertEqual(await muted(), 'no', 'the sound back on');

  // F8 held: more frames than real time would give, then paced again.
  const before = await page.evaluate(() => Number(document.body.dataset.frame));
  const began = Date.now();
  await page.keyboard.down('F8');
  await sleep(1000);
  await page.keyboard.up('F8');
  const ran = (await page.evaluate(() => Number(document.body.dataset.frame))) - before;
  const seconds = (Date.now() - began) / 1000;
  assert(ran > 70 * seconds * 1.5, `${ran} frames in ${seconds.toFixed(1)} s held`);
  assertEqual(await page.evaluate(() => document.body.dataset.fast), 'no', 'paced again');
  assertEqual(page.errors.length, 0, `page errors ${page.errors.join('; ')}`);
  await page.close();
});

test('the volume and mute: the slider, the button and F4', async () => {
  const page = await openPage();
  await startByClick(page, 'intro');
  const state = () => page.evaluate(() => `${document.body.dataset.volume} ${document.body.dataset.muted}`);
  await page.$eval('#volume', (slider) => {
    slider.value = '40';
    slider.dispatchEvent(new Event('input', { bubbles: true }));
  });
  assertEqual(await state(), '40 no', 'after the slider');
  await page.keyboard.press('F4');
  assertEqual(await state(), '40 yes', 'after F4');
  await page.click('#mute');
  assertEqual(await state(), '40 no', 'after the button');
  await page.$eval('#volume', (slider) => {
    slider.value = '100';
    slider.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await page.close();
});

// A server of build/web of the test's own, to cut off: http://127.0.0.1:PORT/.
async function serveWebDir() {
  const requests = new Map();  // path -> how often it was asked for
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
    '.svg': 'image/svg+xml', '.png': 'image/png', '.webmanifest': 'application/manifest+json', '.json': 'application/json' };
  const sockets = new Set();
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/\/$/, '/index.html');
    requests.set(name, (requests.get(name) || 0) + 1);
    const file = path.join(webDir, path.normalize(name));
    if (!file.startsWith(webDir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    requests,
    cut: () => new Promise((resolve) => {
      server.close(resolve);
      for (const socket of sockets) socket.destroy();
    }),
  };
}

test('served over http the page installs and runs with the network cut off after the first visit', async () => {
  const server = await serveWebDir();
  const page = await openPage('', { url: `${server.url}index.html` });
  await stateIs(page, 'choice');
  await page.waitForFunction(() => document.body.dataset.offline === 'kept', { timeout: 20000 });
  // The worker kept what the page fetched: nothing was fetched twice, and
  // the pictures, below the screen, were not fetched at all.
  // (The browser asks for the page's icon by itself, apart from the page.)
  const twice = [...server.requests].filter(([name, count]) => count > 1 && name !== '/favicon.svg')
    .map(([name]) => name);
  assertEqual(twice.join(' '), '', 'files fetched twice');
  assertEqual([...server.requests.keys()].filter((name) => name.startsWith('/images/')).join(' '), '',
    'pictures fetched before they are shown');
  const manifest = await page.evaluate(async () => (await fetch(document.querySelector('link[rel=manifest]').href)).json());
  assert(manifest.name && manifest.icons.length > 0 && manifest.start_url, 'the web app manifest');
  await server.cut();
  // The network is really cut: a file the page never kept does not come.
  const fetched = await page.evaluate(() => fetch('manifest.json').then(() => 'fetched', () => 'failed'));
  assertEqual(fetched, 'failed', 'a file not kept, offline');
  await page.goto(`${server.url}index.html?program=intro&stop=${LOGO_AT_REST_FRAME}`);
  await stateIs(page, 'checked', 120000);
  assertEqual(await page.$eval('#result', (element) => element.textContent),
    nativeFrameLine('intro', LOGO_AT_REST_FRAME), 'the logo offline');
  await page.goto(`${server.url}`);
  await stateIs(page, 'choice', 20000);
  await page.close();
});

test('a first visit fetches the page compressed, once, without the pictures below the screen', async () => {
  const context = await browser.createBrowserContext();  // nothing kept from the tests before
  const page = await context.newPage();
  await page.setViewport({ width: 1920, height: 970 });
  const network = await page.createCDPSession();
  await network.send('Network.enable');
  let bytes = 0;
  const fetched = [];
  const encodings = new Map();
  network.on('Network.responseReceived', ({ response }) => {
    const name = new URL(response.url).pathname.replace(/^\//, '');
    fetched.push(name);
    encodings.set(name, response.headers['Content-Encoding'] || response.headers['content-encoding'] || '');
  });
  network.on('Network.loadingFinished', ({ encodedDataLength }) => { bytes += encodedDataLength; });
  await page.goto(new URL('index.html', baseUrl).href);
  await stateIs(page, 'choice');
  await page.waitForFunction(() => document.body.dataset.offline === 'kept', { timeout: 20000 });
  for (const name of ['index.html', 'page.js', 'machine.js', 'machine.wasm', 'machine.data']) {
    assertEqual(encodings.get(name), 'gzip', `${name} as served`);
  }
  assertEqual(fetched.filter((name) => name.startsWith('images/')).join(' '), '', 'pictures fetched');
  // (The browser asks for the page's icon by itself, apart from the page.)
  assertEqual(fetched.filter((name, i) => fetched.indexOf(name) !== i && name !== 'favicon.svg').join(' '), '',
    'files fetched twice');
  assert(bytes < 450000, `${bytes} bytes fetched before the choice`);
  // Scrolled to, the pictures come.
  assertEqual(await picturesShown(page), 4, 'the pictures of the show');
  await context.close();
});

// --- a visitor's own text, phones, addresses, keys ------------------------------------

// A text as a visitor saves it: UTF-8 with its mark, LF line ends, three lines.
const VISITOR_TEXT = '\uFEFFHELLO\nFROM A\nVISITOR\n';
// The first line is in the middle of the cylinder here (the scroller begins near frame 700).
const VISITOR_TEXT_FRAME = 1000;

test('a visitor\'s plain text runs in the scroller, from the box and from a link, as natively with --text', async () => {
  const file = scratchPath('greetings.txt');
  fs.writeFileSync(file, VISITOR_TEXT);
  const native = nativeFrameLine('intro', VISITOR_TEXT_FRAME, { text: file });
  assert(native !== nativeFrameLine('intro', VISITOR_TEXT_FRAME), 'the text changes the frame');

  const page = await openPage();
  await stateIs(page, 'choice');
  // Dropped, a .txt of another name than the show's goes into the box.
  await dropFiles(page, [{ name: 'greetings.txt', bytes: Buffer.from(VISITOR_TEXT) }]);
  await page.waitForFunction(() => document.getElementById('own-text-dialog').open, { timeout: 5000 });
  assertEqual(await page.$eval('#own-text', (box) => box.value.replace(/^\uFEFF/, '')), VISITOR_TEXT.slice(1),
    'the text in the box');
  await page.click('#own-text-run');
  await stateIs(page, 'running');
  const note = await page.$eval('#message', (element) => element.textContent);
  assert(note.includes('20 empty lines'), `the message: ${note}`);
  // A link to a moment of it carries the text.
  await page.click('#moment');
  await page.waitForFunction(() => document.body.dataset.link, { timeout: 5000 });
  const link = new URL(await page.evaluate(() => document.body.dataset.link));
  assertEqual(new URLSearchParams(link.hash.slice(1)).get('text'),
    Buffer.from(VISITOR_TEXT.slice(1), 'utf8').toString('base64url'), 'the text in the link');
  // The run goes on with the text: its frame, checked, is the native one.
  const line = await page.evaluate((f) => window.kestravoCheck('intro', '', f), VISITOR_TEXT_FRAME);
  assertEqual(line, native, 'the first line on the cylinder');
  // A text the scroller cannot show is said in the box, line by line.
  await page.click('#own-text-open');
  await page.$eval('#own-text', (box) => { box.value = 'FINE\nWWWWWWWWWWWWWWWWWWWW\n'; });
  await page.click('#own-text-run');
  const refused = await page.$eval('#own-text-message', (element) => element.textContent);
  assert(refused.includes('line 2 is 480 pixels wide, 192 more than the 288'), `the refusal: ${refused}`);
  await page.close();

  // In a link the text travels with it, in the fragment.
  const encoded = Buffer.from(VISITOR_TEXT, 'utf8').toString('base64url');
  const linked = await openPage(`?program=intro&stop=${VISITOR_TEXT_FRAME}#text=${encoded}`);
  await stateIs(linked, 'checked', 120000);
  assertEqual(await linked.$eval('#result', (element) => element.textContent), native, 'the frame from the link');
  await linked.close();
});

test('a dropped DEMO.TXT is taken as it is, with a note when it has no CR', async () => {
  const page = await openPage();
  await stateIs(page, 'choice');
  await dropFiles(page, [{ name: 'DEMO.TXT', bytes: Buffer.from('HELLO\nWORLD\n') }]);
  await page.waitForFunction(() => document.body.dataset.replaced === 'DEMO.TXT');
  const message = await page.$eval('#message', (element) => element.textContent);
  assert(message.includes('no CR in it') && message.includes('Your own text'), `the message: ${message}`);
  await page.close();
});

const PHONE_SIDEWAYS = { width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const PHONE_UPRIGHT = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

// The boxes of elements on the page, as the visitor sees them.
const boxOf = (page, selector) => page.$eval(selector, (element) => {
  const rect = element.getBoundingClientRect();
  return { x: rect.x, y: rect.y, width: rect.width, height: rect.height, right: rect.right, bottom: rect.bottom,
    shown: element.offsetParent !== null || getComputedStyle(element).position === 'fixed' };
});

test('a phone held sideways: the picture takes the height, the keys lie at its sides, the controls in a menu', async () => {
  const page = await openPage('', { viewport: PHONE_SIDEWAYS });
  await stateIs(page, 'choice');
  await page.tap('button[data-program="intro"]');
  await stateIs(page, 'running');
  const picture = await boxOf(page, '#picture');
  assert(picture.height >= 0.9 * PHONE_SIDEWAYS.height, `the picture ${picture.width}x${picture.height}`);
  const keys = await page.$$eval('#touch-keys button', (buttons) => buttons.map((button) => {
    const rect = button.getBoundingClientRect();
    return { x: rect.x, right: rect.right, y: rect.y, bottom: rect.bottom, height: rect.height,
      opacity: Number(getComputedStyle(button).opacity) };
  }));
  assertEqual(keys.length, 3, 'the intro\'s keys');
  for (const key of keys) {
    assert(key.x >= 0 && key.right <= PHONE_SIDEWAYS.width && key.y >= 0 && key.bottom <= PHONE_SIDEWAYS.height,
      `a key on the screen: ${JSON.stringify(key)}`);
    assert(key.height >= 44 && key.opacity < 1, `a key for a thumb, translucent: ${JSON.stringify(key)}`);
  }
  // At the picture's two sides.
  assert(keys.some((key) => key.right <= PHONE_SIDEWAYS.width / 2) && keys.some((key) => key.x >= PHONE_SIDEWAYS.width / 2),
    `keys at both sides: ${JSON.stringify(keys)}`);
  assert(!(await boxOf(page, '#pause')).shown, 'the controls folded away');
  const menu = await boxOf(page, '#menu');
  assert(menu.shown && menu.height >= 44, `the menu button: ${JSON.stringify(menu)}`);
  await page.tap('#menu');
  assert((await boxOf(page, '#pause')).shown, 'the controls in the menu');
  assertEqual(await page.evaluate(() => document.documentElement.scrollWidth), PHONE_SIDEWAYS.width, 'the page\'s width');
  await page.tap('#touch-keys button[data-code="ShiftRight"]');
  await stateIs(page, 'ended', 20000);
  await page.close();
});

test('full screen on a touch screen takes the keys along', async () => {
  const page = await openPage('', { viewport: PHONE_UPRIGHT });
  await stateIs(page, 'choice');
  await page.tap('button[data-program="infoview"]');
  await stateIs(page, 'running');
  await page.tap('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 5000 });
  const keys = await page.evaluate(() => {
    const box = document.getElementById('touch-keys');
    const rect = box.getBoundingClientRect();
    return { inside: document.fullscreenElement.contains(box), height: rect.height, bottom: rect.bottom,
      screen: window.innerHeight };
  });
  assert(keys.inside && keys.height >= 44 && keys.bottom <= keys.screen + 1, `the keys in full screen: ${JSON.stringify(keys)}`);
  await page.evaluate(() => document.exitFullscreen());
  await page.close();
});

test('nothing overflows at 320 px, buttons are a thumb high, status lines leave the picture its size', async () => {
  const page = await openPage('', { viewport: { width: 320, height: 568, deviceScaleFactor: 2, isMobile: true, hasTouch: true } });
  await stateIs(page, 'choice');
  const overflow = await page.evaluate(() => {
    const out = [];
    const screen = document.getElementById('screen').getBoundingClientRect();
    for (const element of document.querySelectorAll('#chooser *, #controls *, #stage *')) {
      const rect = element.getBoundingClientRect();
      if (rect.width === 0 || element.closest('[hidden]')) continue;
      if (rect.left < -0.5 || rect.right > 320.5) out.push(`${element.tagName}#${element.id} ${rect.left}..${rect.right}`);
    }
    const title = document.querySelector('#chooser p').getBoundingClientRect();
    if (title.top < screen.top) out.push(`"Choose a program" at ${title.top}, above the screen at ${screen.top}`);
    return { out, width: document.documentElement.scrollWidth };
  });
  assertEqual(overflow.width, 320, 'the page\'s width');
  assertEqual(overflow.out.join('; '), '', 'what overflows');
  const low = await page.$$eval('#controls button, #chooser button', (buttons) => buttons
    .filter((button) => button.offsetParent !== null && button.getBoundingClientRect().height < 44).map((button) => button.id));
  assertEqual(low.join(' '), '', 'buttons lower than 44 px');
  await page.close();

  const wide = await openPage('', { viewport: { width: 1920, height: 970 } });
  await startByClick(wide, 'infoview');
  await frameReached(wide, 30);
  const before = await boxOf(wide, '#picture');
  await wide.click('#moment');
  await wide.waitForFunction(() => document.getElementById('message').textContent !== '', { timeout: 5000 });
  const after = await boxOf(wide, '#picture');
  assertEqual(`${after.width}x${after.height}`, `${before.width}x${before.height}`, 'the picture with a status line');
  await wide.close();
});

test('each address the page cannot run gives one message and the program choice', async () => {
  const cases = [
    { query: '?program=nosuch', says: 'There is no program "nosuch" here' },
    { query: '?program=intro&frame=-1', says: 'frame=-1 is not a frame number' },
    { query: '?program=intro&frame=abc', says: 'frame=abc is not a frame number' },
    { query: '?program=intro&stop=abc', says: 'stop=abc is not a frame number' },
    { query: '?program=intro&stop=', says: 'stop= is not a frame number' },
    { query: '?program=intro&stop=1e20', says: 'stop=1e20 is not a frame number' },
    { query: '?program=intro&stop=100000000000000000000', says: 'lies past frame 1000000' },
    { query: '?program=intro&frame=1000001', says: 'lies past frame 1000000' },
    { query: '?program=intro&frame=10&keys=5:+esc%00,9:-esc', says: 'holds a NUL character' },
    { query: '?program=intro&machine=nosuch', says: 'There is no machine "nosuch" here' },
    { query: '?machine=nosuch', says: 'There is no machine "nosuch" here' },
    { query: '?filter=blurry', says: 'filter=blurry is not one of sharp, integer, smooth' },
    { query: '?program=intro&keys=5:+nokey', says: 'cannot be played' },
    { query: '?program=intro&frame=10#text=V1dXV1dXV1dXV1dXV1dXV1dXV1c', says: 'line 1 is 480 pixels wide' },
  ];
  for (const { query, says } of cases) {
    const page = await openPage(query);
    await stateIs(page, 'choice', 20000);
    const message = await page.$eval('#message', (element) => element.textContent);
    assert(message.includes(says), `${query}: the message ${message}`);
    assert(await page.$eval('#chooser', (element) => !element.hidden), `${query}: the choice`);
    await page.close();
  }
  // A program alone starts as a click starts it: paced, with its keys.
  const started = await openPage('?program=infoview');
  await stateIs(started, 'running', 20000);
  await frameReached(started, 20);
  const began = Date.now();
  const from = await started.evaluate(() => Number(document.body.dataset.frame));
  await frameReached(started, from + 35, 5000);
  assert(Date.now() - began >= 350, 'paced at the machine\'s rate');
  await started.close();
});

test('a long key script travels in the fragment; a replaying link takes no keys until it has paused', async () => {
  // About 70 KB of presses of a key the viewer leaves in the BIOS buffer.
  const items = [];
  for (let frame = 200; items.join(',').length < 70000; frame += 2) items.push(`${frame}:+a`, `${frame + 1}:-a`);
  const keys = items.join(',');
  const frame = 6000;
  const page = await openPage(`?program=infoview&frame=${frame}#keys=${keys}`);
  await stateIs(page, 'replaying', 20000);
  // Escape would close the viewer and Pause would start the paced run beside the replay.
  await page.keyboard.press('Escape');
  await page.keyboard.press('Pause');
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction((f) => document.body.dataset.state === 'running' && document.body.dataset.paused === 'yes' &&
    Number(document.body.dataset.frame) === f, { timeout: 60000 }, frame);
  assert(Number(await page.evaluate(() => document.body.dataset.keysIgnored)) >= 3, 'the keys were not taken');
  const message = await page.$eval('#message', (element) => element.textContent);
  assert(message.includes(`Paused at frame ${frame}`), `the message: ${message}`);
  assertEqual(await page.evaluate(() => window.kestravoShownFrame()), nativeFrameLine('infoview', frame, { keys }),
    'the frame as natively');
  assertEqual(page.errors.length, 0, `page errors ${page.errors.join('; ')}`);
  await page.close();
});

test('from the keyboard alone: F2 leaves the picture for the controls and back, the end is announced', async () => {
  const page = await openPage();
  await startByClick(page, 'infoview');
  await frameReached(page, 20);
  const focused = () => page.evaluate(() => {
    const active = document.activeElement;
    return active === document.body ? 'body' : `${active.tagName.toLowerCase()}#${active.id}`;
  });
  await page.keyboard.press('Tab');  // the PC's
  assert(['body', 'canvas#picture'].includes(await focused()), `Tab stays with the PC: ${await focused()}`);
  await page.keyboard.press('F2');
  assertEqual(await focused(), 'button#pause', 'F2 goes to the first control');
  await page.keyboard.press('Tab');
  const next = await focused();
  assert(next.startsWith('button#') && next !== 'button#pause', `Tab moves among the controls: ${next}`);
  await page.keyboard.down('ShiftLeft');
  await page.keyboard.press('Tab');
  await page.keyboard.up('ShiftLeft');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.body.dataset.paused === 'yes', { timeout: 5000 });
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.body.dataset.paused === 'no', { timeout: 5000 });
  await page.keyboard.press('F2');
  assertEqual(await focused(), 'canvas#picture', 'F2 goes back to the picture');
  await page.keyboard.press('Escape');
  await stateIs(page, 'ended', 20000);
  const live = await page.$eval('#keys', (element) => `${element.getAttribute('aria-live')} ${element.textContent}`);
  assert(live.startsWith('polite The program has ended'), `the announced end: ${live}`);
  await page.close();
});

// --- the run -----------------------------------------------------------------------

async function main() {
  DATA_FILES = (await (await fetch(new URL('manifest.json', baseUrl))).json()).dataFiles;
  browser = await puppeteer.launch({ executablePath: chromium, headless: true, args: chromiumArgs });
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  let passed = 0;
  let failed = 0;
  // KESTRAVO_BROWSER_TESTS=REGEX runs only the tests whose names match.
  const only = process.env.KESTRAVO_BROWSER_TESTS ? new RegExp(process.env.KESTRAVO_BROWSER_TESTS) : null;
  for (const { name, body } of tests.filter((t) => !only || only.test(t.name))) {
    const began = Date.now();
    try {
      await body();
      ++passed;
      console.log(`ok    ${name} (${((Date.now() - began) / 1000).toFixed(1)} s)`);
    } catch (error) {
      ++failed;
      console.log(`FAIL  ${name}\n      ${error.message.split('\n').join('\n      ')}`);
    }
  }
  await browser.close();
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  console.error(error);
  console.log('0 passed, 1 failed');
  process.exit(1);
});
