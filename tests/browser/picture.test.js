// The picture: placed and scaled by the window's own code (through the
// module), so that the canvas is the native scaler's picture dot for dot;
// the beam inspector beside it; the layouts of a phone.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const t = require('./support.js');

// The canvas as drawn: its dots' RGB bytes, its size and the size it is shown at in the screen's pixels.
const canvasPicture = (page) => page.$eval('#picture', (canvas) => {
  const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
  const rgb = [];
  for (let i = 0; i < data.length; i += 4) rgb.push(data[i], data[i + 1], data[i + 2]);
  const rect = canvas.getBoundingClientRect();
  return { width: canvas.width, height: canvas.height, rgb,
    shown: `${Math.round(rect.width * devicePixelRatio)}x${Math.round(rect.height * devicePixelRatio)}`,
    rendering: getComputedStyle(canvas).imageRendering,
    room: document.getElementById('controls').getBoundingClientRect().top - rect.top,
    box: { width: rect.width, height: rect.height } };
});

// The filters as the window has them: sharp (the default) fills the room
// at 4:3 from whole multiples of the dots, integer keeps whole multiples of
// 640x480, smooth fills from the dots themselves. Each paused picture on
// the canvas is the native scaler's of the same frame, dot for dot, in the
// screen's own pixels.
test('the picture fills the room at 4:3 as the window\'s filter scales it, bit for bit', async (context) => {
  const cases = [
    { filter: '', program: 'infoview', viewport: { width: 1920, height: 970 }, fills: true },
    { filter: 'sharp', program: 'infoview', viewport: { width: 1366, height: 657 }, fills: true },
    { filter: 'sharp', program: 'intro', viewport: { width: 1920, height: 1200, deviceScaleFactor: 2 }, fills: true },
    { filter: 'integer', program: 'infoview', viewport: { width: 1920, height: 970 }, shown: '640x480',
      rendering: 'pixelated' },
    { filter: 'integer', program: 'intro', viewport: { width: 1600, height: 1200 }, shown: '1280x960',
      rendering: 'pixelated' },
    { filter: 'smooth', program: 'infoview', viewport: { width: 1920, height: 970 }, fills: true },
  ];
  for (const c of cases) {
    const { width, height, deviceScaleFactor = 1 } = c.viewport;
    await context.test(`${c.filter || 'the default'}, ${c.program} in ${width}x${height} at ${deviceScaleFactor}x`, async () => {
      const page = await t.openPage(c.filter ? `?filter=${c.filter}` : '', { viewport: c.viewport });
      await t.startByClick(page, c.program);
      // The intro in mode 13h (its 640x400 frames), the viewer in text mode (720x400).
      await t.frameReached(page, 130);
      await page.keyboard.press('Pause');
      await page.waitForFunction(() => document.body.dataset.paused === 'yes');
      const frame = await t.shownFrame(page);
      const picture = await canvasPicture(page);
      assert.equal(picture.shown, `${picture.width}x${picture.height}`, 'a dot of the canvas to each pixel');
      assert.ok(Math.abs(picture.width * 3 - picture.height * 4) <= 4, `4:3: ${picture.width}x${picture.height}`);
      assert.equal(picture.rendering, c.rendering || 'auto');
      if (c.shown) assert.equal(`${picture.box.width}x${picture.box.height}`, c.shown, 'the picture\'s size');
      if (c.fills) {
        // As tall as the room above the controls, or as wide as the page.
        assert.ok(picture.box.height >= picture.room - 4 || picture.box.width >= width - 20,
          `the picture fills: ${picture.box.width}x${picture.box.height} in ${picture.room}`);
      }
      const native = t.nativeScaled(t.nativeFrame(c.program, frame), c.filter || 'sharp', picture.width, picture.height);
      assert.ok(Buffer.from(picture.rgb).equals(native), `frame ${frame} as the native scaler scales it`);
      await page.close();
    });
  }
});

test('the filter can be chosen on the page and is kept for the next visit', async () => {
  const page = await t.openPage('', { viewport: { width: 1920, height: 1200 } });
  await t.startByClick(page, 'intro');
  await t.frameReached(page, 120);
  const width = () => page.$eval('#picture', (canvas) => parseFloat(canvas.style.width));
  const sharp = await width();
  await page.select('#filter', 'integer');
  await page.waitForFunction(() => document.body.dataset.filter === 'integer', { timeout: 5000 });
  const integer = await width();
  assert.ok(integer % 640 === 0 && integer < sharp, `integer ${integer} px wide: whole multiples of 640x480, ` +
    `within sharp's ${sharp}`);
  await page.close();
  const next = await t.openPage('', { viewport: { width: 1920, height: 1200 } });
  await t.stateIs(next, 'choice');
  assert.equal(await next.$eval('#filter', (choice) => choice.value), 'integer', 'the choice kept');
  await next.select('#filter', 'sharp');  // the choice is kept for the pages after this one
  await next.close();
});

test('the beam inspector beside the picture shows the writes of the scan line under the pointer', async () => {
  // Room for the picture at 1280x960 and the panel beside it: 2.4 pixels a scan line.
  const page = await t.openPage('', { viewport: { width: 2000, height: 1200 } });
  await t.startByClick(page, 'intro');
  await t.frameReached(page, t.SCROLLER_START_FRAME);
  await page.keyboard.press('F9');
  await page.waitForFunction(() => document.body.dataset.inspector === 'open', { timeout: 5000 });
  // A few frames recorded, then paused: the record stands still under the pointer.
  await t.frameReached(page, (await t.shownFrame(page)) + 3);
  await page.keyboard.press('Pause');
  await page.waitForFunction(() => document.body.dataset.paused === 'yes', { timeout: 5000 });
  const [picture, panel] = await page.evaluate(() => ['picture', 'inspector'].map((id) => {
    const rect = document.getElementById(id).getBoundingClientRect();
    return { x: rect.x, y: rect.y, width: rect.width, height: rect.height };
  }));
  assert.ok(Math.abs(picture.width * 3 - picture.height * 4) <= 4 && picture.height >= 900,
    `the picture 4:3 and large: ${picture.width}x${picture.height}`);
  assert.equal(`${panel.height} ${Math.round(panel.x - picture.x)}`, `${picture.height} ${Math.round(picture.width)}`,
    'the panel beside the picture, as tall');
  // The scroller's cylinder sets the row offset and a colour on each odd line of its band.
  const line = 101;
  const hover = async () => {
    await page.mouse.move(picture.x + picture.width / 2, picture.y + (line + 0.5) * picture.height / 400);
    await page.waitForFunction((l) => document.getElementById('inspector').dataset.line === String(l),
      { timeout: 5000 }, line);
    const accesses = await page.$eval('#inspector', (element) => element.dataset.accesses);
    assert.ok(accesses.includes('DAC entry') && accesses.includes('CRTC 13h Offset'),
      `the accesses of line ${line}: ${accesses}`);
  };
  await hover();
  // Paused the machine stands; F7 runs one frame and the panel follows it.
  const pausedAt = await t.shownFrame(page);
  await t.animationFrames(page);
  assert.equal(await t.shownFrame(page), pausedAt, 'the frame while paused');
  await page.keyboard.press('F7');
  await page.waitForFunction((f) => Number(document.body.dataset.frame) === f, { timeout: 5000 }, pausedAt + 1);
  await page.mouse.move(0, 0);
  await hover();
  await page.keyboard.press('F9');
  await page.waitForFunction(() => document.body.dataset.inspector === 'closed', { timeout: 5000 });
  assert.ok(await page.$eval('#inspector', (element) => element.hidden), 'the panel is hidden again');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a phone held sideways: the picture takes the height, the keys lie at its sides, the controls in a menu', async () => {
  const phone = t.PHONE_SIDEWAYS;
  const page = await t.openPage('', { viewport: phone });
  await t.stateIs(page, 'choice');
  await page.tap('button[data-program="intro"]');
  await t.stateIs(page, 'running');
  const picture = await t.boxOf(page, '#picture');
  assert.ok(picture.height >= 0.9 * phone.height, `the picture ${picture.width}x${picture.height}`);
  const keys = await page.$$eval('#touch-keys button', (buttons) => buttons.map((button) => {
    const rect = button.getBoundingClientRect();
    return { x: rect.x, right: rect.right, y: rect.y, bottom: rect.bottom, height: rect.height,
      opacity: Number(getComputedStyle(button).opacity) };
  }));
  assert.equal(keys.length, 3, 'the intro\'s keys');
  for (const key of keys) {
    assert.ok(key.x >= 0 && key.right <= phone.width && key.y >= 0 && key.bottom <= phone.height,
      `a key on the screen: ${JSON.stringify(key)}`);
    assert.ok(key.height >= 44 && key.opacity < 1, `a key for a thumb, translucent: ${JSON.stringify(key)}`);
  }
  // At the picture's two sides.
  assert.ok(keys.some((key) => key.right <= phone.width / 2) && keys.some((key) => key.x >= phone.width / 2),
    `keys at both sides: ${JSON.stringify(keys)}`);
  assert.ok(!(await t.boxOf(page, '#pause')).shown, 'the controls folded away');
  const menu = await t.boxOf(page, '#menu');
  assert.ok(menu.shown && menu.height >= 44, `the menu button: ${JSON.stringify(menu)}`);
  await page.tap('#menu');
  assert.ok((await t.boxOf(page, '#pause')).shown, 'the controls in the menu');
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), phone.width, 'the page\'s width');
  await page.tap('#touch-keys button[data-code="ShiftRight"]');
  await t.stateIs(page, 'ended', 20000);
  await page.close();
});

test('full screen on a touch screen takes the keys along', async () => {
  const page = await t.openPage('', { viewport: t.PHONE_UPRIGHT });
  await t.stateIs(page, 'choice');
  await page.tap('button[data-program="infoview"]');
  await t.stateIs(page, 'running');
  await page.tap('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 5000 });
  const keys = await page.evaluate(() => {
    const box = document.getElementById('touch-keys');
    const rect = box.getBoundingClientRect();
    return { inside: document.fullscreenElement.contains(box), height: rect.height, bottom: rect.bottom,
      screen: window.innerHeight };
  });
  assert.ok(keys.inside && keys.height >= 44 && keys.bottom <= keys.screen + 1, `the keys in full screen: ${JSON.stringify(keys)}`);
  await page.evaluate(() => document.exitFullscreen());
  await page.close();
});

test('nothing overflows at 320 px, buttons are a thumb high, status lines leave the picture its size', async () => {
  const page = await t.openPage('', { viewport: { width: 320, height: 568, deviceScaleFactor: 2, isMobile: true, hasTouch: true } });
  await t.stateIs(page, 'choice');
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
  assert.equal(overflow.width, 320, 'the page\'s width');
  assert.deepEqual(overflow.out, [], 'what overflows');
  const low = await page.$$eval('#controls button, #chooser button', (buttons) => buttons
    .filter((button) => button.offsetParent !== null && button.getBoundingClientRect().height < 44).map((button) => button.id));
  assert.deepEqual(low, [], 'buttons lower than 44 px');
  await page.close();

  const wide = await t.openPage('', { viewport: { width: 1920, height: 970 } });
  await t.startByClick(wide, 'infoview');
  await t.frameReached(wide, 30);
  const before = await t.boxOf(wide, '#picture');
  await wide.click('#moment');
  await wide.waitForFunction(() => document.getElementById('message').textContent !== '', { timeout: 5000 });
  const after = await t.boxOf(wide, '#picture');
  assert.equal(`${after.width}x${after.height}`, `${before.width}x${before.height}`, 'the picture with a status line');
  await wide.close();
});
