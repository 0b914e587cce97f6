// The keys and the address: the PC's keys on the paced page, the page's own
// (from the module's table of the front end's keys), the keyboard alone,
// the on-screen keys of a phone, the sound, and the addresses the page
// cannot run.
'use strict';

const fs = require('fs');
const path = require('path');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const t = require('./support.js');

test('a key that ends the program leaves the DOS prompt, and a key brings back the choice', async (context) => {
  const cases = [
    { program: 'intro', key: 'ShiftRight', after: 100, what: 'right Shift in the logo' },
    { program: 'infoview', key: 'Escape', after: 50, what: 'Escape in the viewer' },
    { program: 'intro', key: 'Space', after: 640, what: 'Space in the scroller' },
  ];
  for (const { program, key, after, what } of cases) {
    await context.test(what, async () => {
      const page = await t.openPage();
      await t.startByClick(page, program);
      await t.frameReached(page, after, 60000);
      await page.keyboard.down(key);
      await t.stateIs(page, 'ended', 20000);
      await page.keyboard.up(key);
      const prompt = (await t.screenText(page)).filter((row) => row.trim() !== '').pop();
      assert.equal(prompt.trimEnd(), 'C:\\KESTRAVO>', 'the last line on the screen');
      await page.keyboard.press('KeyA');
      await t.stateIs(page, 'choice', 5000);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }
});

test('mapped keys keep their default off the page, the browser\'s own keys keep theirs', async () => {
  const page = await t.openPage();
  await t.startByClick(page, 'intro');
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
  // F9 and F4 are the page's (the inspector, mute), never the PC's or the
  // browser's; F5, the window's other pause key, is the browser's here.
  assert.deepEqual(prevented, {
    Space: true, ArrowDown: true, Tab: true, F5: false, CtrlW: false, F9: true, F4: true, IntlRo: false,
  });
  assert.equal(await page.evaluate(() => window.scrollY), 0, 'the page did not scroll');
  await page.close();
});

test('a hidden tab stops the machine, and back in view it goes on without racing', async () => {
  const page = await t.openPage();
  await t.startByClick(page, 'intro');
  await t.frameReached(page, 20);
  const other = await t.browser().newPage();
  await other.bringToFront();
  await page.waitForFunction(() => document.body.dataset.hidden === 'yes');
  const hiddenAt = await t.shownFrame(page);
  // A few turns of the hidden page's timers (which the browser slows down): the machine stands.
  await page.evaluate(async () => {
    for (let i = 0; i < 3; ++i) await new Promise((resolve) => setTimeout(resolve, 0));
  });
  assert.equal(await t.shownFrame(page), hiddenAt, 'the frame while hidden');
  await page.bringToFront();
  await page.waitForFunction(() => document.body.dataset.hidden === 'no');
  // Paced afresh, 21 frames take 0.3 s; catching up the time hidden would
  // run 8 frames each animation frame.
  const ms = await page.evaluate((from) => new Promise((resolve) => {
    const began = performance.now();
    const watch = () => (Number(document.body.dataset.frame) >= from + 21 ? resolve(performance.now() - began)
      : requestAnimationFrame(watch));
    watch();
  }), hiddenAt);
  assert.ok(ms > 200, `21 frames in ${ms.toFixed(0)} ms after coming back`);
  await other.close();
  await page.close();
});

test('the page says what it is: title, credits from its data, each program\'s keys and its own from the module\'s table', async () => {
  const page = await t.openPage();
  await t.stateIs(page, 'choice');
  assert.equal(await t.textOf(page, 'h1'), 'KESTRAVO');
  const credits = await page.$$eval('#credits li', (items) => items.map((item) => item.textContent));
  const nfo = fs.readFileSync(path.join(t.demoDir, 'KESTRAVO.NFO'), 'latin1');
  assert.ok(credits.length >= 3, `the credits: ${credits.join('; ')}`);
  for (const credit of credits) assert.ok(nfo.includes(credit.split(':')[0]), `${credit} is in KESTRAVO.NFO`);
  const icon = await page.evaluate(async () => (await fetch(document.querySelector('link[rel=icon]').href)).status);
  assert.equal(icon, 200, 'the icon');
  assert.equal(await t.picturesShown(page), 4, 'the pictures of the show');
  // The page's own keys: each button says its key and what it does, as the list of them has it.
  const listed = await page.$$eval('#page-keys dt', (terms) => terms.map((term) =>
    [term.textContent, term.nextElementSibling.textContent]));
  const names = listed.map(([name]) => name);
  for (const name of ['F2', 'F4', 'F9', 'F11', 'Alt+Enter', 'F12', 'Ctrl+F12', 'Pause', 'F6', 'F7', 'F8']) {
    assert.ok(names.includes(name), `${name} in the list of the page's keys: ${names.join(' ')}`);
  }
  assert.ok(!names.includes('F5'), 'F5 is the browser\'s on the page');
  const buttons = await page.$$eval('button[data-key]', (all) => all.map((button) =>
    [button.querySelector('kbd').textContent, button.title]));
  for (const [name, title] of buttons) {
    const [, action] = listed.find(([listedName]) => listedName === name) || [];
    assert.ok(action && title.startsWith(`${name} ${action}`), `the button of ${name}: "${title}"`);
  }
  await page.evaluate(() => window.scrollTo(0, 0));
  // The test card's help says when it ends, as it does natively (560 frames at 70.086 a second).
  const testcardSeconds = Math.round(t.nativeEnd('testcard').state.frames / 70.086);
  await t.startByClick(page, 'testcard');
  const testcardHelp = await t.textOf(page, '#keys');
  assert.ok(testcardHelp.includes(`after ${testcardSeconds} seconds`), `the test card's help: ${testcardHelp}`);
  await page.reload();
  await t.stateIs(page, 'choice');
  const help = { intro: 'Right Shift ends the intro at once', infoview: 'Up and Down scroll' };
  for (const [program, says] of Object.entries(help)) {
    await t.startByClick(page, program);
    await t.frameReached(page, 100);
    const line = await t.textOf(page, '#keys');
    assert.ok(line.includes(says) && line.includes('F2'), `the keys of ${program}: ${line}`);
    assert.equal(await page.$eval('#pause', (element) => element.textContent.trim()), 'Pause', 'the Pause button');
    await page.keyboard.press(program === 'intro' ? 'ShiftRight' : 'Escape');
    await t.stateIs(page, 'ended', 20000);
    await page.keyboard.press('KeyA');
    await t.stateIs(page, 'choice', 5000);
  }
  await page.close();
});

test('the table\'s other keys work the page: F11 and Alt+Enter full screen, F6 back through the kept frames', async () => {
  const page = await t.openPage('', { viewport: { width: 2000, height: 1200 } });
  await t.startByClick(page, 'intro');
  await t.frameReached(page, t.SCROLLER_START_FRAME);
  const fullScreen = (on) => page.waitForFunction((o) => (document.fullscreenElement !== null) === o, {}, on);
  for (const chord of [['F11'], ['AltLeft', 'Enter']]) {
    for (const on of [true, false]) {
      for (const key of chord) await page.keyboard.down(key);
      for (const key of [...chord].reverse()) await page.keyboard.up(key);
      await fullScreen(on);
    }
  }
  // The inspector's panel shows the record of the frame shown: F6 the one
  // before, F7 the newest again.
  await page.keyboard.press('F9');
  await page.waitForFunction(() => document.body.dataset.inspector === 'open');
  await t.frameReached(page, (await t.shownFrame(page)) + 3);
  await page.keyboard.press('Pause');
  await page.waitForFunction(() => document.body.dataset.paused === 'yes');
  const panel = () => page.$eval('#inspector', (canvas) =>
    canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data.join(','));
  const newest = await panel();
  await page.keyboard.press('F6');
  assert.notEqual(await panel(), newest, 'F6: the frame before');
  await page.keyboard.press('F7');
  assert.equal(await panel(), newest, 'F7: the newest again');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('from the keyboard alone: F2 leaves the picture for the controls and back, the end is announced', async () => {
  const page = await t.openPage();
  await t.startByClick(page, 'infoview');
  await t.frameReached(page, 20);
  const focused = () => page.evaluate(() => {
    const active = document.activeElement;
    return active === document.body ? 'body' : `${active.tagName.toLowerCase()}#${active.id}`;
  });
  await page.keyboard.press('Tab');  // the PC's
  assert.ok(['body', 'canvas#picture'].includes(await focused()), `Tab stays with the PC: ${await focused()}`);
  await page.keyboard.press('F2');
  assert.equal(await focused(), 'button#pause', 'F2 goes to the first control');
  await page.keyboard.press('Tab');
  const next = await focused();
  assert.ok(next.startsWith('button#') && next !== 'button#pause', `Tab moves among the controls: ${next}`);
  await page.keyboard.down('ShiftLeft');
  await page.keyboard.press('Tab');
  await page.keyboard.up('ShiftLeft');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.body.dataset.paused === 'yes', { timeout: 5000 });
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.body.dataset.paused === 'no', { timeout: 5000 });
  await page.keyboard.press('F2');
  assert.equal(await focused(), 'canvas#picture', 'F2 goes back to the picture');
  await page.keyboard.press('Escape');
  await t.stateIs(page, 'ended', 20000);
  const live = await page.$eval('#keys', (element) => `${element.getAttribute('aria-live')} ${element.textContent}`);
  assert.ok(live.startsWith('polite The program has ended'), `the announced end: ${live}`);
  await page.close();
});

test('on a phone the program\'s keys are on the screen: a tap ends the scroller and scrolls the viewer', async () => {
  const page = await t.openPage('', { viewport: t.PHONE_UPRIGHT });
  await t.stateIs(page, 'choice');
  await page.tap('button[data-program="infoview"]');
  await t.stateIs(page, 'running');
  const keys = await page.$$eval('#touch-keys button', (buttons) => buttons.map((button) => {
    const rect = button.getBoundingClientRect();
    return { code: button.dataset.code, height: rect.height, width: rect.width };
  }));
  assert.deepEqual(keys.map((key) => key.code), ['ArrowUp', 'ArrowDown', 'Escape'], 'the viewer\'s keys');
  assert.ok(keys.every((key) => key.height >= 44 && key.width >= 44), `large enough for a thumb: ${JSON.stringify(keys)}`);
  assert.equal(await page.$eval('#picture', (canvas) => canvas.getBoundingClientRect().width), 390,
    'the picture at full width');
  await t.frameReached(page, 150);  // the curtain is down
  // The viewer scrolls by the start address, a row of 80 cells a tap.
  const top = await page.evaluate(() => window.kestravoState().start_address);
  for (let i = 1; i <= 3; ++i) {
    await page.tap('#touch-keys button[data-code="ArrowDown"]');
    await page.waitForFunction((address) => window.kestravoState().start_address >= address, { timeout: 5000 },
      top + i * 80);
  }
  await page.tap('#touch-keys button[data-code="Escape"]');
  await t.stateIs(page, 'ended', 20000);
  await page.tap('#picture');
  await t.stateIs(page, 'choice', 5000);

  await page.tap('button[data-program="intro"]');
  await t.frameReached(page, 700);  // in the scroller
  assert.deepEqual(await page.$$eval('#touch-keys button', (buttons) => buttons.map((b) => b.dataset.code)),
    ['ShiftRight', 'Escape', 'Space'], 'the intro\'s keys');
  await page.tap('#touch-keys button[data-code="Space"]');
  await t.stateIs(page, 'ended', 20000);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the sound reaches Web Audio after the click that starts the show', async () => {
  const page = await t.openPage();
  await t.startByClick(page, 'intro');
  // A second of the card's output at 22050 Hz or more.
  await page.waitForFunction(() => Number(document.body.dataset.samplesQueued || 0) > 22050, { timeout: 30000 });
  assert.equal(await page.evaluate(() => document.body.dataset.sound), 'web-audio', 'the sound path');
  await page.close();
});

test('the volume and mute: the slider, the button and F4', async () => {
  const page = await t.openPage();
  await t.startByClick(page, 'intro');
  const state = () => page.evaluate(() => `${document.body.dataset.volume} ${document.body.dataset.muted}`);
  const slide = (value) => page.$eval('#volume', (slider, v) => {
    slider.value = v;
    slider.dispatchEvent(new Event('input', { bubbles: true }));
  }, value);
  await slide('40');
  assert.equal(await state(), '40 no', 'after the slider');
  await page.keyboard.press('F4');
  assert.equal(await state(), '40 yes', 'after F4');
  await page.click('#mute');
  assert.equal(await state(), '40 no', 'after the button');
  await slide('100');
  await page.close();
});

test('without Web Audio or WebAssembly the page says so, and without Web Audio the picture runs', async (context) => {
  await context.test('without Web Audio', async () => {
    const page = await t.openPage('', {
      beforeLoad: () => {
        delete window.AudioContext;
        delete window.webkitAudioContext;
      },
    });
    await t.startByClick(page, 'intro');
    await t.frameReached(page, 30);
    const message = await t.textOf(page, '#message');
    assert.ok(message.includes('No Web Audio'), `the message: ${message}`);
    await page.close();
  });
  await context.test('without WebAssembly', async () => {
    const page = await t.openPage('', { beforeLoad: () => { delete window.WebAssembly; } });
    await t.stateIs(page, 'unsupported', 10000);
    const message = await t.textOf(page, '#message');
    assert.ok(message.includes('no WebAssembly'), `the message: ${message}`);
    await page.close();
  });
});

test('each address the page cannot run gives one message and the program choice', async (context) => {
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
    await context.test(query, async () => {
      const page = await t.openPage(query);
      await t.stateIs(page, 'choice', 20000);
      const message = await t.textOf(page, '#message');
      assert.ok(message.includes(says), `the message: ${message}`);
      assert.ok(await page.$eval('#chooser', (element) => !element.hidden), 'the choice');
      await page.close();
    });
  }
  await context.test('a program alone starts as a click starts it: paced, with its keys', async () => {
    const started = await t.openPage('?program=infoview');
    await t.stateIs(started, 'running', 20000);
    await t.frameReached(started, 20);
    const began = Date.now();
    const from = await t.shownFrame(started);
    await t.frameReached(started, from + 35, 5000);
    assert.ok(Date.now() - began >= 350, 'paced at the machine\'s rate');
    await started.close();
  });
});

test('a long key script travels in the fragment; a replaying link takes no keys until it has paused', async () => {
  // About 70 KB of presses of a key the viewer leaves in the BIOS buffer.
  const items = [];
  for (let frame = 200; items.join(',').length < 70000; frame += 2) items.push(`${frame}:+a`, `${frame + 1}:-a`);
  const keys = items.join(',');
  const frame = 6000;
  const page = await t.openPage(`?program=infoview&frame=${frame}#keys=${keys}`);
  await t.stateIs(page, 'replaying', 20000);
  // Escape would close the viewer and Pause would start the paced run beside the replay.
  await page.keyboard.press('Escape');
  await page.keyboard.press('Pause');
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction((f) => document.body.dataset.state === 'running' && document.body.dataset.paused === 'yes' &&
    Number(document.body.dataset.frame) === f, { timeout: 60000 }, frame);
  assert.ok(Number(await page.evaluate(() => document.body.dataset.keysIgnored)) >= 3, 'the keys were not taken');
  const message = await t.textOf(page, '#message');
  assert.ok(message.includes(`Paused at frame ${frame}`), `the message: ${message}`);
  assert.equal(await page.evaluate(() => window.kestravoShownFrame()), t.nativeFrameLine('infoview', frame, { keys }),
    'the frame as natively');
  assert.deepEqual(page.errors, []);
  await page.close();
});
