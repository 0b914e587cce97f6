// Screenshots and videos, named as the window names its captures. F12: the
// frame on the screen as a 4:3 PNG, scaled by the module as the window's
// sharp filter scales it. Ctrl+F12: a video of the run with its sound, WebM,
// 4:3 at 1280x960 whatever the page's size. Where the browser has WebCodecs
// every frame of the machine is encoded at its own time (its number over
// the mode's rate) with the card's sound as the machine made it, whatever
// the page's volume, in a worker of its own (video_worker.js) so that the
// pacing never waits for the encoders; elsewhere MediaRecorder films the
// picture and the page's sound.
import { say } from './dom.js';
import { updateControls } from './run.js';
import { sound } from './sound.js';
import { CAPTURE_HEIGHT, CAPTURE_WIDTH, page } from './state.js';
import { drawSharp, videoWorker } from './video_worker.js';

const capture = { recorder: null, worker: null, starting: false, chunks: [], sound: null, name: '' };
export const recording = () => Boolean(capture.recorder || capture.worker);

// NAME-FRAME.EXTENSION, as the window names its captures.
function captureName(extension) {
  const picture = page.machine.picture();
  const program = page.run ? page.run.program : 'kestravo';
  return `${program}-${String(picture ? picture.number : 0).padStart(6, '0')}.${extension}`;
}

function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  document.body.dataset.saved = name;
}

// A canvas of the capture's size with the frame on the screen, sharp.
function capturePicture(target) {
  const image = page.machine.scaledPicture('sharp', CAPTURE_WIDTH, CAPTURE_HEIGHT);
  if (image) target.getContext('2d').putImageData(image, 0, 0);
  return image !== null;
}

export function saveScreenshot() {
  if (!page.run) return;
  const shot = document.createElement('canvas');
  shot.width = CAPTURE_WIDTH;
  shot.height = CAPTURE_HEIGHT;
  if (!capturePicture(shot)) return;
  const name = captureName('png');
  shot.toBlob((blob) => {
    download(blob, name);
    say(`Screenshot saved as ${name}.`);
  }, 'image/png');
}

// MediaRecorder's picture: the frame drawn sharp here as it is shown.
const recordingCanvas = document.createElement('canvas');
recordingCanvas.width = CAPTURE_WIDTH;
recordingCanvas.height = CAPTURE_HEIGHT;

// The newest frame for MediaRecorder's picture while it records.
export function drawForVideo() {
  if (capture.recorder) capturePicture(recordingCanvas);
}

const AUDIO_RATE = 48000;
// Real-time encoding keeps up with the show on a modest machine, so a long
// recording does not pile up frames waiting for the encoder.
const videoConfig = (fps) => ({ codec: 'vp8', width: CAPTURE_WIDTH, height: CAPTURE_HEIGHT, bitrate: 8000000,
  framerate: fps, latencyMode: 'realtime' });
const audioConfig = { codec: 'opus', sampleRate: AUDIO_RATE, numberOfChannels: 1, bitrate: 128000 };

// A worker for the next video, made while a run starts rather than when
// Ctrl+F12 asks (its making holds the page up for a few frames' time); it
// stays null where the browser lacks WebCodecs or its codecs.
let readyVideoWorker = null;
export async function prepareVideoWorker(fps) {
  if (readyVideoWorker || !window.VideoEncoder || !window.AudioEncoder || !window.OffscreenCanvas || !window.Worker) {
    return;
  }
  try {
    const [video, audio] = await Promise.all([VideoEncoder.isConfigSupported(videoConfig(fps)),
      AudioEncoder.isConfigSupported(audioConfig)]);
    if (!video.supported || !audio.supported || readyVideoWorker) return;
    const source = `'use strict';\n${drawSharp.toString()}\n(${videoWorker.toString()})();\n`;
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    readyVideoWorker = new Worker(url);
    URL.revokeObjectURL(url);
  } catch {
    readyVideoWorker = null;
  }
}

// The prepared worker, started for a video at `fps`; null without one.
async function openVideoWorker(fps) {
  await prepareVideoWorker(fps);
  const worker = readyVideoWorker;
  readyVideoWorker = null;
  if (worker) {
    worker.postMessage({ start: { fps, width: CAPTURE_WIDTH, height: CAPTURE_HEIGHT, video: videoConfig(fps),
      audio: audioConfig } });
  }
  return worker;
}

// The frame just run and its sound, to the video's worker while one records.
export function recordStep(blocks) {
  if (!capture.worker) return;
  const picture = page.machine.picture();
  if (!picture) return;
  if (capture.firstFrame === null) capture.firstFrame = picture.number;
  capture.lastFrame = picture.number;
  const rgba = picture.rgba.slice().buffer;
  const samples = blocks.map((block) => ({ rate: block.rate, samples: block.samples.slice().buffer }));
  const factors = page.machine.sharpFactors(picture.width, picture.height, CAPTURE_WIDTH, CAPTURE_HEIGHT);
  capture.worker.postMessage({ frame: { rgba, width: picture.width, height: picture.height, factors, sound: samples } },
    [rgba, ...samples.map((block) => block.samples)]);
}

export async function toggleVideo() {
  if (recording()) {
    stopVideo();
    return;
  }
  if (!page.run || capture.starting) return;
  capture.starting = true;
  const worker = await openVideoWorker(page.run.fps);
  capture.starting = false;
  const run = page.run;
  if (!run) {
    if (worker) worker.terminate();
    return;
  }
  capture.name = captureName('webm');
  if (worker) {
    capture.worker = worker;
    capture.fps = run.fps;
    capture.firstFrame = null;
    // How far the sound's queue lies from its lead, in frames: the pacing
    // runs ahead or holds back by as much to keep the sound going.
    capture.queueAtStart = sound.queueErrorFrames(run.fps) || 0;
    document.body.dataset.videoPath = 'webcodecs';
    say('Recording a video of every frame with its sound (Ctrl+F12 or the button stops it)…');
    updateControls();
    return;
  }
  startMediaRecorder(run);
}

function startMediaRecorder(run) {
  if (!window.MediaRecorder || !recordingCanvas.captureStream) {
    say('This browser cannot record a video of the page.');
    return;
  }
  const stream = recordingCanvas.captureStream(Math.round(run.fps));
  capture.sound = sound.recordingStream();
  if (capture.sound) for (const track of capture.sound.stream.getAudioTracks()) stream.addTrack(track);
  const type = ['video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus', 'video/webm']
    .find((candidate) => MediaRecorder.isTypeSupported(candidate));
  try {
    capture.recorder = new MediaRecorder(stream, type ? { mimeType: type } : {});
  } catch (error) {
    say(`No video: ${error.message}`);
    return;
  }
  capture.chunks = [];
  capture.recorder.ondataavailable = (event) => { if (event.data.size > 0) capture.chunks.push(event.data); };
  const name = capture.name;
  capture.recorder.onstop = () => {
    download(new Blob(capture.chunks, { type: 'video/webm' }), name);
    say(`Video saved as ${name}.`);
  };
  drawForVideo();
  capture.recorder.start(1000);
  document.body.dataset.videoPath = 'media-recorder';
  say('Recording a video (Ctrl+F12 or the button stops it)…');
  updateControls();
}

export function stopVideo() {
  if (capture.worker) {
    const worker = capture.worker;
    const name = capture.name;
    const fps = capture.fps;
    const range = `${capture.firstFrame}-${capture.lastFrame}`;
    const queue = `${capture.queueAtStart} ${(page.run && sound.queueErrorFrames(page.run.fps)) || 0}`;
    capture.worker = null;
    updateControls();
    say('Writing the video…');
    worker.onmessage = ({ data }) => {
      worker.terminate();
      if (data.failed) {
        say(`The video could not be made: ${data.failed}`);
        return;
      }
      document.body.dataset.videoFrames = String(data.frames);
      document.body.dataset.videoFrameRange = range;
      document.body.dataset.videoSoundQueue = queue;
      download(data.file, name);
      say(`Video saved as ${name}: ${data.frames} frames, ${(data.frames / fps).toFixed(2)} s.`);
    };
    worker.postMessage({ stop: true });
    return;
  }
  if (!capture.recorder) return;
  const recorder = capture.recorder;
  capture.recorder = null;
  if (capture.sound) capture.sound.stop();
  capture.sound = null;
  if (recorder.state !== 'inactive') recorder.stop();
  updateControls();
}
