// What the browser tests share: Debian's chromium, headless, driven over the
// DevTools protocol (puppeteer-core); the native headless runner whose
// frames and state the page's are compared with; and waits for the page's
// states (document.body's data attributes), never fixed pauses.
//
// scripts/run-browser-tests.sh runs the tests with node --test and says
// where things are in the environment:
//   KESTRAVO_BASE_URL   where build/web is served (scripts/run-web.sh)
//   KESTRAVO_DEMO_DIR   the native release folder (build/release/demo)
//   KESTRAVO_WEB_DIR    build/web itself, whose pages are also opened from the disk
//   KESTRAVO_NATIVE_SCALE  the native scaler (native_scale.cpp), built by the script
'use strict';

const childProcess = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { after, before } = require('node:test');
const puppeteer = require('puppeteer-core');
const { decodePngRgb } = require('./png_rgb.js');

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the browser tests with scripts/run-browser-tests.sh`);
  return value;
}
const baseUrl = required('KESTRAVO_BASE_URL');
const demoDir = path.resolve(required('KESTRAVO_DEMO_DIR'));
const webDir = path.resolve(required('KESTRAVO_WEB_DIR'));
const nativeScale = path.resolve(required('KESTRAVO_NATIVE_SCALE'));
const repoDir = path.resolve(__dirname, '..', '..');
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const chromiumArgs = ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'];
// The show's data files, from the web build's manifest.
const DATA_FILES = JSON.parse(fs.readFileSync(path.join(webDir, 'manifest.json'), 'utf8')).dataFiles;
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

// --- the native runner -------------------------------------------------------------

// Runs a program of the release folder headless; returns its exit status.
function runNative(program, args) {
  const result = childProcess.spawnSync(path.join(demoDir, program), ['--headless', ...args],
    { cwd: demoDir, encoding: 'utf8' });
  if (result.error) throw result.error;
  return result.status;
}

// Frame `frame` of a native run as its --shot writes it: { width, height, rgb }.
function nativeFrame(program, frame, { keys = '', data = '', machine = '', text = '' } = {}) {
  const shot = scratchPath('shot.png');
  const args = ['--shot', `${frame}:${shot}`, '--frames', String(frame + 1)];
  if (keys) args.push('--keys', keys);
  if (text) args.push('--text', text);
  if (data) args.push('--data', data);
  if (machine) args.push('--machine', machine);
  runNative(program, args);
  return decodePngRgb(fs.readFileSync(shot));
}

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// The line the page's check mode writes for frame `frame` of the native run.
function nativeFrameLine(program, frame, options) {
  const picture = nativeFrame(program, frame, options);
  return `frame ${frame} ${picture.width}x${picture.height} sha256 ${sha256(picture.rgb)}`;
}

// A frame's dots scaled to width x height by the native scaler as the
// window's `filter` scales them: the RGB bytes.
function nativeScaled(frame, filter, width, height) {
  const input = Buffer.concat([Buffer.from(`${frame.width} ${frame.height}\n`), frame.rgb]);
  const result = childProcess.spawnSync(nativeScale, [filter, String(width), String(height)],
    { input, maxBuffer: 1 << 28 });
  if (result.status !== 0) throw new Error(`native_scale: ${result.stderr}`);
  return result.stdout;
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
  if (!(at >= 0 && at < text.indexOf('\r\n'))) throw new Error('DEMO.TXT does not start with KESTRAVO');
  const changed = Buffer.from(text);
  changed.write('VISITORS', at, 'latin1');
  return changed;
}

// --- the browser -------------------------------------------------------------------

// One browser for a file's tests, its downloads (screenshots, videos) in a folder of its own.
const downloads = fs.mkdtempSync(path.join(scratch, 'downloads-'));
const session = { browser: null };
before(async () => {
  session.browser = await puppeteer.launch({ executablePath: chromium, headless: true, args: chromiumArgs });
  const cdp = await session.browser.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
});
after(() => session.browser && session.browser.close());
const browser = () => session.browser;

async function openPage(query = '', { viewport = { width: 1400, height: 1000 }, beforeLoad, url } = {}) {
  const page = await session.browser.newPage();
  await page.setViewport(viewport);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.errors = errors;
  if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
  await page.goto(url || new URL(`index.html${query}`, baseUrl).href);
  return page;
}

// Until `condition()` holds (it is asked again as the file system changes).
async function until(condition, what, timeout = 20000) {
  for (const began = Date.now(); Date.now() - began < timeout;) {
    const value = condition();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`${what}: not within ${timeout / 1000} s`);
}

// The file the page saved as `name`, once the browser has written it whole.
async function savedFile(page, name, timeout = 20000) {
  await page.waitForFunction((n) => document.body.dataset.saved === n, { timeout }, name);
  const file = path.join(downloads, name);
  return until(() => fs.existsSync(file) && fs.statSync(file).size > 0 && !fs.existsSync(`${file}.crdownload`) &&
    fs.readFileSync(file), `${name} saved`, timeout);
}

const stateIs = (page, state, timeout = 60000) =>
  page.waitForFunction((s) => document.body.dataset.state === s, { timeout }, state);

const frameReached = (page, frame, timeout = 60000) =>
  page.waitForFunction((f) => Number(document.body.dataset.frame || -1) >= f, { timeout }, frame);

const shownFrame = (page) => page.evaluate(() => Number(document.body.dataset.frame));

// Two animation frames of the page: any frame due meanwhile would have run.
const animationFrames = (page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

// The page's check of a run, after the page has loaded.
async function pageCheck(page, program, keys, stop) {
  await stateIs(page, 'choice');
  return page.evaluate((p, k, s) => window.kestravoCheck(p, k, s), program, keys, stop);
}

// The emulated screen's text rows (the state dump's "text").
const screenText = (page) => page.evaluate(() => window.kestravoState().text);

const textOf = (page, selector) => page.$eval(selector, (element) => element.textContent);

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

// The boxes of elements on the page, as the visitor sees them.
const boxOf = (page, selector) => page.$eval(selector, (element) => {
  const rect = element.getBoundingClientRect();
  return { x: rect.x, y: rect.y, width: rect.width, height: rect.height, right: rect.right, bottom: rect.bottom,
    shown: element.offsetParent !== null || getComputedStyle(element).position === 'fixed' };
});

// The about text's pictures that are shown, once scrolled to (they load lazily).
async function picturesShown(page) {
  await page.$eval('#pictures', (element) => element.scrollIntoView());
  await page.waitForFunction(() => [...document.querySelectorAll('#pictures img')]
    .every((image) => image.complete), { timeout: 10000 }).catch(() => {});
  return page.$$eval('#pictures img', (images) => images.filter((image) => image.naturalWidth > 0).length);
}

const PHONE_UPRIGHT = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const PHONE_SIDEWAYS = { width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

module.exports = {
  DATA_FILES, LOGO_AT_REST_FRAME, SCROLLER_FRAME, SCROLLER_START_FRAME, PHONE_UPRIGHT, PHONE_SIDEWAYS,
  baseUrl, demoDir, webDir, repoDir, chromium, chromiumArgs, downloads, scratchPath,
  runNative, nativeFrame, nativeFrameLine, nativeScaled, nativeEnd, dataFolder, demoTextWithNewFirstLine, sha256,
  browser, openPage, until, savedFile, stateIs, frameReached, shownFrame, animationFrames, pageCheck, screenText,
  textOf, dropFiles, startByClick, boxOf, picturesShown,
};
