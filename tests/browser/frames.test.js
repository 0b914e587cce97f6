// The page's frames are the native runner's: by the check mode's hash, for
// every program, on another PC, with dropped files, from the single file
// and served over a network that is then cut off.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { pathToFileURL } = require('url');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const t = require('./support.js');

test('check by URL completes under a virtual-time budget: the logo at rest as natively', () => {
  const url = new URL(`index.html?program=intro&stop=${t.LOGO_AT_REST_FRAME}`, t.baseUrl).href;
  const dom = childProcess.execFileSync(t.chromium,
    ['--headless', ...t.chromiumArgs, '--virtual-time-budget=300000', '--dump-dom', url],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], timeout: 120000 });
  const result = /<p id="result">([^<]*)<\/p>/.exec(dom);
  assert.ok(result, 'the dumped page has a #result');
  assert.equal(result[1], t.nativeFrameLine('intro', t.LOGO_AT_REST_FRAME));
});

test('frames of every program are pixel-identical to the native shots', async (context) => {
  const cases = [
    { program: 'intro', keys: '', stop: t.SCROLLER_FRAME },
    { program: 'intro', keys: '20:+rshift,22:-rshift', stop: 60 },
    { program: 'infoview', keys: '100:+down,160:-down', stop: 170 },
    { program: 'testcard', keys: '', stop: 150 },
  ];
  for (const { program, keys, stop } of cases) {
    await context.test(`${program} ${keys} to frame ${stop}`, async () => {
      const page = await t.openPage(`?program=${program}&keys=${encodeURIComponent(keys)}&stop=${stop}`);
      await t.stateIs(page, 'checked', 120000);
      assert.equal(await t.textOf(page, '#result'), t.nativeFrameLine(program, stop, { keys }));
      await page.close();
    });
  }
});

test('the page offers the native machines and runs their frames as the native --machine', async () => {
  const listed = childProcess.execFileSync(path.join(t.demoDir, 'intro'), ['--machine', 'list'],
    { encoding: 'utf8' }).trim().split('\n').map((line) => line.split(' ')[0]);
  const page = await t.openPage();
  await t.stateIs(page, 'choice');
  assert.deepEqual(await page.$$eval('#machine option', (options) => options.map((o) => o.value)), listed);
  assert.equal(await page.$eval('#machine', (choice) => choice.value), '486-isa');
  await page.close();
  // The slowest card tears the scroller: its frame is not the default's.
  const slow = await t.openPage(`?program=intro&machine=286-isa8&stop=${t.SCROLLER_FRAME}`);
  await t.stateIs(slow, 'checked', 120000);
  const line = await t.textOf(slow, '#result');
  assert.equal(line, t.nativeFrameLine('intro', t.SCROLLER_FRAME, { machine: '286-isa8' }));
  assert.notEqual(line, t.nativeFrameLine('intro', t.SCROLLER_FRAME), 'the 286 frame differs from the default');
  await slow.close();
});

test('a program that ends first is reported with its exit code and frame', async () => {
  const page = await t.openPage();
  const keys = '20:+rshift,22:-rshift';
  const native = t.nativeEnd('intro', { keys });
  assert.equal(await t.pageCheck(page, 'intro', keys, 100000), native.line);
  assert.deepEqual(await t.screenText(page), native.state.text, 'the screen with the DOS prompt');
  await page.close();
});

test('a dropped DEMO.TXT changes the scroller\'s first line as natively', async () => {
  const demoText = t.demoTextWithNewFirstLine();
  const page = await t.openPage();
  await t.stateIs(page, 'choice');
  await t.dropFiles(page, [{ name: 'demo.txt', bytes: demoText }]);
  await page.waitForFunction(() => document.body.dataset.replaced === 'DEMO.TXT');
  const line = await t.pageCheck(page, 'intro', '', t.SCROLLER_FRAME);
  assert.equal(line, t.nativeFrameLine('intro', t.SCROLLER_FRAME, { data: t.dataFolder({ 'DEMO.TXT': demoText }) }));
  assert.notEqual(line, t.nativeFrameLine('intro', t.SCROLLER_FRAME), 'the frame differs from the original');
  await page.close();
});

test('a spoilt file gives the program\'s run-time report on the screen, as natively', async () => {
  const spoilt = fs.readFileSync(path.join(t.demoDir, 'STANDARD.PAL')).subarray(0, 100);
  const page = await t.openPage();
  await t.stateIs(page, 'choice');
  await t.dropFiles(page, [{ name: 'STANDARD.PAL', bytes: spoilt }]);
  await page.waitForFunction(() => document.body.dataset.replaced === 'STANDARD.PAL');
  const native = t.nativeEnd('intro', { data: t.dataFolder({ 'STANDARD.PAL': spoilt }) });
  assert.equal(await t.pageCheck(page, 'intro', '', 100000), native.line);
  const text = await t.screenText(page);
  assert.ok(text.some((row) => /^Runtime error \d{3} at [0-9A-F]{4}:[0-9A-F]{4}\./.test(row)),
    `a run-time report on the screen: ${text.join('|')}`);
  assert.deepEqual(text, native.state.text, 'the screen as the native run left it');
  await page.close();
});

test('a dropped file too large or of another name is refused and nothing is replaced', async () => {
  const page = await t.openPage();
  await t.stateIs(page, 'choice');
  const cases = [
    { files: [{ name: 'DEMO.TXT', bytes: Buffer.alloc((1 << 20) + 1, 0x41) }], says: 'larger than 1 MiB' },
    { files: [{ name: 'DEMO.TXT', bytes: t.demoTextWithNewFirstLine() }, { name: 'README.DOC', bytes: Buffer.from('x') }],
      says: 'not one of the show\'s files' },
  ];
  for (const { files, says } of cases) {
    await t.dropFiles(page, files);
    await page.waitForFunction((s) => document.getElementById('message').textContent.includes(s), {}, says);
  }
  assert.equal(await page.evaluate(() => document.body.dataset.replaced), undefined, 'files replaced');
  assert.equal(await t.pageCheck(page, 'intro', '', t.SCROLLER_FRAME), t.nativeFrameLine('intro', t.SCROLLER_FRAME),
    'the scroller with the original text');
  await page.close();
});

// The check docs/web.md gives, as it stands there (a '+' typed in a
// query string reads as a space: the page takes it as the '+' it was).
test('the web page doc\'s check URL works as written', async () => {
  const doc = fs.readFileSync(path.join(t.repoDir, 'docs', 'web.md'), 'utf8');
  const example = /`(index\.html\?program=[^`]*&stop=[^`]*)`/.exec(doc);
  assert.ok(example, 'docs/web.md has an index.html?program=...&stop=N example');
  const query = new URLSearchParams(example[1].slice('index.html'.length));
  assert.ok(query.get('keys').includes(' '), `the example has a '+' in its keys: ${example[1]}`);
  const page = await t.openPage('', { url: new URL(example[1], t.baseUrl).href });
  await t.stateIs(page, 'checked', 120000);
  const keys = query.get('keys').replace(/ /g, '+');
  assert.equal(await t.textOf(page, '#result'),
    t.nativeFrameLine(query.get('program'), Number(query.get('stop')), { keys }));
  // Nothing stale beside the result.
  assert.equal(await t.textOf(page, '#message'), '', 'the message line');
  assert.equal(await t.textOf(page, '#keys'), '', 'the keys line');
  await page.close();
});

test('the single-file page runs from the disk as natively; the served page from the disk says how to serve it', async () => {
  const single = pathToFileURL(path.join(t.webDir, 'kestravo.html')).href;
  const page = await t.openPage('', { url: `${single}?program=intro&keys=2000:+space&stop=${t.SCROLLER_FRAME}` });
  await t.stateIs(page, 'checked', 120000);
  assert.equal(await t.textOf(page, '#result'), t.nativeFrameLine('intro', t.SCROLLER_FRAME));
  // Nothing beside it was fetched: the pictures are inside too.
  assert.equal(await t.picturesShown(page), 4, 'the pictures of the show');
  assert.deepEqual(page.errors, []);
  await page.close();

  // A link to a moment from the disk: the file's own address, with the key
  // script to send; made knowing where the page is served, that address.
  const withAddress = t.scratchPath('kestravo.html');
  childProcess.execFileSync('python3', [path.join(t.repoDir, 'web', 'make_single_page.py'), t.webDir, withAddress,
    'https://example.org/kestravo/']);
  for (const [file, starts] of [[path.join(t.webDir, 'kestravo.html'), 'file:'],
    [withAddress, 'https://example.org/kestravo/?program=infoview&frame=']]) {
    const local = await t.openPage('', { url: pathToFileURL(file).href });
    await t.startByClick(local, 'infoview');
    await t.frameReached(local, 30);
    await local.click('#moment');
    await local.waitForFunction(() => document.body.dataset.link, { timeout: 5000 });
    const link = await local.evaluate(() => document.body.dataset.link);
    assert.ok(link.startsWith(starts), `the link from ${path.basename(file)}: ${link}`);
    const message = await t.textOf(local, '#message');
    assert.equal(message.includes('send the key script'), starts === 'file:', `the message: ${message}`);
    assert.ok((await local.$eval('#key-script', (input) => input.value)).startsWith('infoview --keys \''),
      'the key script beside it');
    await local.close();
  }

  const served = await t.openPage('', { url: pathToFileURL(path.join(t.webDir, 'index.html')).href });
  await t.stateIs(served, 'needs-server', 10000);
  const message = await t.textOf(served, '#message');
  assert.ok(message.includes('scripts/run-web.sh') && message.includes('kestravo.html'), `the message: ${message}`);
  await served.close();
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
    const file = path.join(t.webDir, path.normalize(name));
    if (!file.startsWith(t.webDir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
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
  const page = await t.openPage('', { url: `${server.url}index.html` });
  await t.stateIs(page, 'choice');
  await page.waitForFunction(() => document.body.dataset.offline === 'kept', { timeout: 20000 });
  // The worker kept what the page fetched and the check's module it loads
  // only when asked: nothing was fetched twice, and the pictures, below the
  // screen, were not fetched at all.
  // (The browser asks for the page's icon by itself, apart from the page.)
  const twice = [...server.requests].filter(([name, count]) => count > 1 && name !== '/favicon.svg')
    .map(([name]) => name);
  assert.deepEqual(twice, [], 'files fetched twice');
  assert.deepEqual([...server.requests.keys()].filter((name) => name.startsWith('/images/')), [],
    'pictures fetched before they are shown');
  assert.equal(server.requests.get('/checks.js'), 1, 'the check\'s module kept');
  const manifest = await page.evaluate(async () => (await fetch(document.querySelector('link[rel=manifest]').href)).json());
  assert.ok(manifest.name && manifest.icons.length > 0 && manifest.start_url, 'the web app manifest');
  await server.cut();
  // The network is really cut: a file the page never kept does not come.
  assert.equal(await page.evaluate(() => fetch('manifest.json').then(() => 'fetched', () => 'failed')), 'failed',
    'a file not kept, offline');
  await page.goto(`${server.url}index.html?program=intro&stop=${t.LOGO_AT_REST_FRAME}`);
  await t.stateIs(page, 'checked', 120000);
  assert.equal(await t.textOf(page, '#result'), t.nativeFrameLine('intro', t.LOGO_AT_REST_FRAME), 'the logo offline');
  await page.goto(`${server.url}`);
  await t.stateIs(page, 'choice', 20000);
  await page.close();
});

test('a first visit fetches the page compressed, once, without the pictures below the screen', async () => {
  const context = await t.browser().createBrowserContext();  // nothing kept from the tests before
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
  await page.goto(new URL('index.html', t.baseUrl).href);
  await t.stateIs(page, 'choice');
  await page.waitForFunction(() => document.body.dataset.offline === 'kept', { timeout: 20000 });
  for (const name of ['index.html', 'main.js', 'run.js', 'machine.js', 'machine.wasm', 'machine.data']) {
    assert.equal(encodings.get(name), 'gzip', `${name} as served`);
  }
  // The check's module is for checks only: a visitor's page does not load it.
  assert.ok(!fetched.includes('checks.js'), 'the check\'s module fetched');
  assert.deepEqual(fetched.filter((name) => name.startsWith('images/')), [], 'pictures fetched');
  // (The browser asks for the page's icon by itself, apart from the page.)
  assert.deepEqual(fetched.filter((name, i) => fetched.indexOf(name) !== i && name !== 'favicon.svg'), [],
    'files fetched twice');
  assert.ok(bytes < 450000, `${bytes} bytes fetched before the choice`);
  // Scrolled to, the pictures come.
  assert.equal(await t.picturesShown(page), 4, 'the pictures of the show');
  await context.close();
});
