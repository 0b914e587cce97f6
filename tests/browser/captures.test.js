// What a visitor takes away: screenshots and videos, a link to the moment
// shown, and the show with a text of the visitor's own.
'use strict';

const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { decodePngRgb } = require('./png_rgb.js');
const { readWebm } = require('./webm.js');
const t = require('./support.js');

test('F12 saves the frame as the native scaler\'s 4:3 PNG, Ctrl+F12 a WebM video of every frame, F8 runs fast', async () => {
  const page = await t.openPage();
  await t.startByClick(page, 'intro');
  await t.frameReached(page, 200);
  await page.keyboard.press('Pause');
  await page.waitForFunction(() => document.body.dataset.paused === 'yes', { timeout: 5000 });
  const frame = await t.shownFrame(page);
  await page.keyboard.press('F12');
  const shot = decodePngRgb(await t.savedFile(page, `intro-${String(frame).padStart(6, '0')}.png`));
  assert.equal(`${shot.width}x${shot.height}`, '1280x960', 'the screenshot');
  assert.ok(shot.rgb.equals(t.nativeScaled(t.nativeFrame('intro', frame), 'sharp', 1280, 960)),
    `the screenshot is frame ${frame} as the native scaler makes it sharp`);

  // Five seconds of video (350 frames of the machine), muted: every frame
  // of the machine in it, at its own time, and the card's sound whatever
  // the page's volume. (The mute is kept between visits: an earlier page may have left it on.)
  const muted = () => page.evaluate(() => document.body.dataset.muted);
  if ((await muted()) !== 'yes') await page.keyboard.press('F4');
  assert.equal(await muted(), 'yes', 'muted');
  await page.keyboard.press('Pause');
  // Going again, the sound's queue filled.
  await t.frameReached(page, frame + 35, 10000);
  // Timed in the page, from the moment the recording begins to the frame 350 frames on.
  await page.evaluate(() => {
    window.recordedFrames = new Promise((resolve) => {
      let began = null;
      let first = 0;
      const watch = new MutationObserver(() => {
        const shown = Number(document.body.dataset.frame);
        if (began === null) {
          if (document.body.dataset.recording !== 'yes') return;
          began = performance.now();
          first = shown;
        } else if (shown >= first + 350) {
          watch.disconnect();
          document.getElementById('video').click();
          resolve({ state: document.body.dataset.recording, seconds: (performance.now() - began) / 1000 });
        }
      });
      watch.observe(document.body, { attributes: true, attributeFilter: ['data-recording', 'data-frame'] });
    });
  });
  const lostBefore = Number(await page.evaluate(() => document.body.dataset.framesLost || 0));
  await page.keyboard.down('ControlLeft');
  await page.keyboard.press('F12');
  await page.keyboard.up('ControlLeft');
  const recorded = await page.evaluate(() => window.recordedFrames);
  assert.equal(recorded.state, 'no', 'the recording stopped');
  assert.equal(await page.evaluate(() => document.body.dataset.videoPath), 'webcodecs', 'the encoders');
  // Saved, or the page says why not (on a loaded host the encoders may lag well behind).
  await page.waitForFunction(() => /\.webm$/.test(document.body.dataset.saved || '') ||
    document.getElementById('message').textContent.startsWith('The video could not'), { timeout: 180000 });
  assert.doesNotMatch(await t.textOf(page, '#message'), /could not/);
  const video = await page.evaluate(() => document.body.dataset.saved);
  const webm = await t.savedFile(page, video);
  const read = readWebm(webm);
  assert.ok(read.header, `a WebM file (${webm.length} bytes)`);
  // Every frame the machine ran while recording is in the file, one block each.
  const frames = read.blocks[1] || 0;
  const [first, last] = (await page.evaluate(() => document.body.dataset.videoFrameRange)).split('-').map(Number);
  assert.equal(frames, last - first + 1, `the frames in the file, of frames ${first}-${last}`);
  // At the show's rate, 70.086 a second, one more or less, as the page
  // paces it: to real time, running ahead or holding back as far as the
  // sound's queue lies off its lead (to keep the sound going), and without
  // the frames a loaded host could not run in time (none, mostly).
  const lost = Number(await page.evaluate(() => document.body.dataset.framesLost || 0)) - lostBefore;
  const [queueAtStart, queueAtStop] = (await page.evaluate(() => document.body.dataset.videoSoundQueue))
    .split(' ').map(Number);
  const paced = recorded.seconds * 70.086 + (queueAtStop - queueAtStart) - lost;
  assert.ok(Math.abs(frames - paced) <= 1.5, `${frames} frames in ${recorded.seconds.toFixed(3)} s, the pacing's ` +
    `${paced.toFixed(1)} (the sound's queue ${queueAtStart.toFixed(1)} to ${queueAtStop.toFixed(1)} frames off ` +
    `its lead, ${lost} frames not run in time)`);
  assert.ok(lost > 0 || Math.abs(recorded.seconds * 70.086 - 350) <= 4, `350 frames in ${recorded.seconds.toFixed(3)} s`);
  assert.ok(Math.abs(read.durationSeconds - frames / 70.086) < 0.002, `the duration ${read.durationSeconds} s`);
  // Opus's silence takes a few bytes a packet; the music a hundred and more.
  const packets = read.blocks[2] || 0;
  assert.ok(packets >= 240 && read.blockBytes[2] / packets > 40,
    `the sound while muted: ${packets} packets of ${((read.blockBytes[2] || 0) / Math.max(packets, 1)).toFixed(0)} bytes`);
  // The browser itself plays the file: its picture's size and duration.
  const player = await t.browser().newPage();
  await player.goto(pathToFileURL(path.join(t.downloads, video)).href);
  await player.waitForFunction(() => {
    const element = document.querySelector('video');
    return element && element.readyState >= 1;
  }, { timeout: 10000 });
  const played = await player.$eval('video', (element) => ({ size: `${element.videoWidth}x${element.videoHeight}`,
    duration: element.duration }));
  await player.close();
  assert.equal(played.size, '1280x960', 'the video as played');
  assert.ok(Math.abs(played.duration - read.durationSeconds) < 0.05, `the played duration ${played.duration} s`);
  await page.keyboard.press('F4');
  assert.equal(await muted(), 'no', 'the sound back on');

  // F8 held: three seconds of the show in less than two, then paced again.
  const before = await t.shownFrame(page);
  const began = Date.now();
  await page.keyboard.down('F8');
  await t.frameReached(page, before + 210, 10000);
  await page.keyboard.up('F8');
  const seconds = (Date.now() - began) / 1000;
  assert.ok(seconds < 2, `210 frames in ${seconds.toFixed(1)} s held`);
  assert.equal(await page.evaluate(() => document.body.dataset.fast), 'no', 'paced again');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a link to the moment replays to the same frame, here and natively, and goes on from there', async () => {
  const sender = await t.openPage();
  await t.startByClick(sender, 'infoview');
  await t.frameReached(sender, 60);
  // Down held for about 28 frames, then a moment later the picture paused.
  await sender.keyboard.down('ArrowDown');
  await t.frameReached(sender, (await t.shownFrame(sender)) + 28);
  await sender.keyboard.up('ArrowDown');
  await t.frameReached(sender, (await t.shownFrame(sender)) + 21);
  await sender.keyboard.press('Pause');
  await sender.waitForFunction(() => document.body.dataset.paused === 'yes', { timeout: 5000 });
  const sent = await sender.evaluate(() => window.kestravoShownFrame());
  await sender.click('#moment');
  await sender.waitForFunction(() => document.body.dataset.link, { timeout: 5000 });
  const link = await sender.evaluate(() => document.body.dataset.link);
  const url = new URL(link);
  // The key script travels in the fragment, which no server sees: any length fits.
  const keys = new URLSearchParams(url.hash.slice(1)).get('keys').replace(/ /g, '+');
  assert.match(keys, /^\d+:\+down,\d+:-down$/, `the keys of ${link}`);
  const frame = Number(url.searchParams.get('frame'));
  assert.ok(sent.startsWith(`frame ${frame} `), `the frame shown ${sent} is the link's ${frame}`);
  // Beside the link, the same moment for the native runner.
  assert.equal(await sender.$eval('#key-script', (input) => input.value),
    `infoview --keys '${keys}' --shot ${frame}:moment.png --frames ${frame + 1}`, 'the key script to paste');
  await sender.close();

  const receiver = await t.openPage('', { url: link });
  await receiver.waitForFunction((f) => document.body.dataset.state === 'running' &&
    document.body.dataset.paused === 'yes' && Number(document.body.dataset.frame) === f, { timeout: 60000 }, frame);
  assert.equal(await receiver.evaluate(() => window.kestravoShownFrame()), sent, 'the frame at the receiver');
  assert.equal(t.nativeFrameLine('infoview', frame, { keys }), sent, 'the frame natively');
  // Resumed, the run goes on (with the sound from there).
  await receiver.click('#pause');
  await t.frameReached(receiver, frame + 10, 10000);
  assert.deepEqual(receiver.errors, []);
  await receiver.close();
});

// A text as a visitor saves it: UTF-8 with its mark, LF line ends, three lines.
const VISITOR_TEXT = '\uFEFFHELLO\nFROM A\nVISITOR\n';
// The first line is in the middle of the cylinder here (the scroller begins near frame 700).
const VISITOR_TEXT_FRAME = 1000;

test('a visitor\'s plain text runs in the scroller, from the box and from a link, as natively with --text', async () => {
  const file = t.scratchPath('greetings.txt');
  fs.writeFileSync(file, VISITOR_TEXT);
  const native = t.nativeFrameLine('intro', VISITOR_TEXT_FRAME, { text: file });
  assert.notEqual(native, t.nativeFrameLine('intro', VISITOR_TEXT_FRAME), 'the text changes the frame');

  const page = await t.openPage();
  await t.stateIs(page, 'choice');
  // Dropped, a .txt of another name than the show's goes into the box.
  await t.dropFiles(page, [{ name: 'greetings.txt', bytes: Buffer.from(VISITOR_TEXT) }]);
  await page.waitForFunction(() => document.getElementById('own-text-dialog').open, { timeout: 5000 });
  assert.equal(await page.$eval('#own-text', (box) => box.value.replace(/^\uFEFF/, '')), VISITOR_TEXT.slice(1),
    'the text in the box');
  await page.click('#own-text-run');
  await t.stateIs(page, 'running');
  const note = await t.textOf(page, '#message');
  assert.ok(note.includes('20 empty lines'), `the message: ${note}`);
  // A link to a moment of it carries the text.
  await page.click('#moment');
  await page.waitForFunction(() => document.body.dataset.link, { timeout: 5000 });
  const link = new URL(await page.evaluate(() => document.body.dataset.link));
  assert.equal(new URLSearchParams(link.hash.slice(1)).get('text'),
    Buffer.from(VISITOR_TEXT.slice(1), 'utf8').toString('base64url'), 'the text in the link');
  // The run goes on with the text: its frame, checked, is the native one.
  assert.equal(await page.evaluate((f) => window.kestravoCheck('intro', '', f), VISITOR_TEXT_FRAME), native,
    'the first line on the cylinder');
  // A text the scroller cannot show is said in the box, line by line.
  await page.click('#own-text-open');
  await page.$eval('#own-text', (box) => { box.value = 'FINE\nWWWWWWWWWWWWWWWWWWWW\n'; });
  await page.click('#own-text-run');
  const refused = await t.textOf(page, '#own-text-message');
  assert.ok(refused.includes('line 2 is 480 pixels wide, 192 more than the 288'), `the refusal: ${refused}`);
  await page.close();

  // In a link the text travels with it, in the fragment.
  const encoded = Buffer.from(VISITOR_TEXT, 'utf8').toString('base64url');
  const linked = await t.openPage(`?program=intro&stop=${VISITOR_TEXT_FRAME}#text=${encoded}`);
  await t.stateIs(linked, 'checked', 120000);
  assert.equal(await t.textOf(linked, '#result'), native, 'the frame from the link');
  await linked.close();
});

test('a dropped DEMO.TXT is taken as it is, with a note when it has no CR', async () => {
  const page = await t.openPage();
  await t.stateIs(page, 'choice');
  await t.dropFiles(page, [{ name: 'DEMO.TXT', bytes: Buffer.from('HELLO\nWORLD\n') }]);
  await page.waitForFunction(() => document.body.dataset.replaced === 'DEMO.TXT');
  const message = await t.textOf(page, '#message');
  assert.ok(message.includes('no CR in it') && message.includes('Your own text'), `the message: ${message}`);
  await page.close();
});
