// The sound: the card's samples as buffers played back to back at the
// card's own rates (the browser resamples them to its output), through one
// gain for the volume and mute, and from there to a video's sound while one
// records.
import { byId, store, stored } from './dom.js';

// Sound queued ahead of the audio clock.
const SOUND_LEAD_SECONDS = 0.08;

export const sound = {
  context: null,
  gain: null,
  nextTime: 0,
  queuedSamples: 0,
  volume: Math.max(0, Math.min(100, Number(stored('kestravo-volume') ?? 100))),
  muted: stored('kestravo-muted') === 'yes',

  // Only after a click or key: browsers open sound on a user gesture.
  open() {
    if (this.context) {
      if (this.context.state === 'suspended') this.context.resume();
      return true;
    }
    const AudioContextType = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextType) return false;
    try {
      this.context = new AudioContextType();
    } catch {
      return false;
    }
    this.gain = this.context.createGain();
    this.gain.connect(this.context.destination);
    this.applyVolume();
    document.body.dataset.sound = 'web-audio';
    return true;
  },

  applyVolume() {
    if (this.gain) this.gain.gain.value = this.muted ? 0 : this.volume / 100;
    document.body.dataset.muted = this.muted ? 'yes' : 'no';
    document.body.dataset.volume = String(this.volume);
  },

  setVolume(volume) {
    this.volume = Math.max(0, Math.min(100, Math.round(volume)));
    store('kestravo-volume', String(this.volume));
    this.applyVolume();
  },

  setMuted(muted) {
    this.muted = muted;
    store('kestravo-muted', muted ? 'yes' : 'no');
    this.applyVolume();
  },

  push(blocks) {
    const context = this.context;
    if (!context || context.state !== 'running') return;
    if (this.nextTime < context.currentTime + 0.005) this.nextTime = context.currentTime + SOUND_LEAD_SECONDS;
    for (const block of blocks) {
      if (block.samples.length === 0) continue;
      let buffer;
      try {
        buffer = context.createBuffer(1, block.samples.length, block.rate);
      } catch {
        continue;  // a rate the browser cannot take: that stretch stays silent
      }
      const channel = buffer.getChannelData(0);
      for (let i = 0; i < channel.length; ++i) channel[i] = block.samples[i] / 32768;
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(this.gain);
      source.start(this.nextTime);
      this.nextTime += buffer.duration;
      this.queuedSamples += block.samples.length;
    }
    document.body.dataset.samplesQueued = String(this.queuedSamples);
  },

  // How far, in frames, the queue lies above its lead (below it: negative);
  // null when nothing plays.
  queueErrorFrames(framesPerSecond) {
    const context = this.context;
    if (!context || context.state !== 'running' || this.nextTime <= context.currentTime) return null;
    return (this.nextTime - context.currentTime - SOUND_LEAD_SECONDS) * framesPerSecond;
  },

  setPaused(paused) {
    if (!this.context) return;
    if (paused) this.context.suspend(); else this.context.resume();
  },

  // The sound as it leaves the gain, for a video; null without Web Audio.
  recordingStream() {
    if (!this.context || !this.context.createMediaStreamDestination) return null;
    const destination = this.context.createMediaStreamDestination();
    this.gain.connect(destination);
    return { stream: destination.stream, stop: () => this.gain.disconnect(destination) };
  },
};

export function updateSoundControls() {
  byId('mute').querySelector('span').textContent = sound.muted ? 'Sound on' : 'Mute';
  byId('volume').value = String(sound.volume);
}

export function setMuted(muted) {
  sound.setMuted(muted);
  updateSoundControls();
}
