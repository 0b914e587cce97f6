// The video's worker: its source is made from this file's two functions
// (captures.js), so that the single-file page has it too. Messages:
// { start: { fps, width, height, video, audio } }, then a
// { frame: { rgba, width, height, factors, sound } } for every frame of the
// machine, then { stop: true }, answered with { file, frames } or { failed }.

// `source` sharp on `target`'s whole size: enlarged by whole multiples
// (`factors`, the module's sharp_factors), nearest dot, on `whole`, then
// filtered by the browser to fill. The encoder's input only: the screen
// and the screenshots are scaled by the module.
export function drawSharp(target, source, factors, whole) {
  if (whole.width !== source.width * factors.x || whole.height !== source.height * factors.y) {
    whole.width = source.width * factors.x;
    whole.height = source.height * factors.y;
  }
  const whole2d = whole.getContext('2d');
  whole2d.imageSmoothingEnabled = false;
  whole2d.drawImage(source, 0, 0, whole.width, whole.height);
  const target2d = target.getContext('2d');
  target2d.imageSmoothingEnabled = true;
  target2d.drawImage(whole, 0, 0, target.width, target.height);
}

export function videoWorker() {
  const KEY_FRAME_EVERY = 140;  // two seconds of the show
  let session = null;
  const dots = new OffscreenCanvas(1, 1);
  const whole = new OffscreenCanvas(1, 1);

  const chunkRecord = (chunk) => {
    const data = new Uint8Array(chunk.byteLength);
    chunk.copyTo(data);
    return { time: chunk.timestamp, key: chunk.type === 'key', data };
  };

  function start({ fps, width, height, video, audio }) {
    session = { fps, width, height, rate: audio.sampleRate, frames: 0, video: [], audio: [], opusHead: null, audioSamples: 0,
      soundSeconds: 0, failed: '', target: new OffscreenCanvas(width, height) };
    const failed = (error) => { session.failed = error.message; };
    session.videoEncoder = new VideoEncoder({ output: (chunk) => session.video.push(chunkRecord(chunk)), error: failed });
    session.videoEncoder.configure(video);
    session.audioEncoder = new AudioEncoder({
      output: (chunk, meta) => {
        const description = meta && meta.decoderConfig && meta.decoderConfig.description;
        if (description && !session.opusHead) {
          session.opusHead = ArrayBuffer.isView(description)
            ? new Uint8Array(description.buffer, description.byteOffset, description.byteLength).slice()
            : new Uint8Array(description).slice();
        }
        session.audio.push(chunkRecord(chunk));
      },
      error: failed,
    });
    session.audioEncoder.configure(audio);
  }

  // One frame of the machine, with the sound made in it, resampled to the
  // encoder's rate by straight lines between the samples.
  function frame({ rgba, width, height, factors, sound }) {
    if (session.failed) return;
    if (dots.width !== width || dots.height !== height) {
      dots.width = width;
      dots.height = height;
    }
    dots.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
    drawSharp(session.target, dots, factors, whole);
    const picture = new VideoFrame(session.target, {
      timestamp: Math.round(session.frames * 1e6 / session.fps), duration: Math.round(1e6 / session.fps) });
    session.videoEncoder.encode(picture, { keyFrame: session.frames % KEY_FRAME_EVERY === 0 });
    picture.close();
    ++session.frames;
    for (const block of sound) {
      const samplesIn = new Int16Array(block.samples);
      const length = samplesIn.length;
      if (length === 0) continue;
      session.soundSeconds += length / block.rate;
      const total = Math.round(session.soundSeconds * session.rate);
      const count = total - session.audioSamples;
      if (count <= 0) continue;
      const samples = new Float32Array(count);
      for (let i = 0; i < count; ++i) {
        const at = Math.max(0, Math.min(length - 1, (i + 0.5) * length / count - 0.5));
        const below = Math.floor(at);
        const above = Math.min(length - 1, below + 1);
        samples[i] = (samplesIn[below] * (1 - (at - below)) + samplesIn[above] * (at - below)) / 32768;
      }
      const data = new AudioData({ format: 'f32-planar', sampleRate: session.rate, numberOfFrames: count,
        numberOfChannels: 1, timestamp: Math.round(session.audioSamples * 1e6 / session.rate), data: samples });
      session.audioEncoder.encode(data);
      data.close();
      session.audioSamples = total;
    }
  }

  // --- WebM, as the encoders' chunks go into it ---

  function concatBytes(parts) {
    const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
    let at = 0;
    for (const part of parts) {
      out.set(part, at);
      at += part.length;
    }
    return out;
  }
  // Big-endian bytes of a whole number, as few as it takes (an element's ID keeps its marker bits).
  function bigEndian(value) {
    const bytes = [];
    do {
      bytes.unshift(value % 256);
      value = Math.floor(value / 256);
    } while (value > 0);
    return Uint8Array.from(bytes);
  }
  // An element's size as an EBML variable-length number.
  function ebmlSize(size) {
    let length = 1;
    while (size >= 2 ** (7 * length) - 1) ++length;
    const bytes = new Uint8Array(length);
    for (let i = length - 1, rest = size; i >= 0; --i, rest = Math.floor(rest / 256)) bytes[i] = rest % 256;
    bytes[0] |= 1 << (8 - length);
    return bytes;
  }
  const ebml = (id, ...parts) => {
    const body = concatBytes(parts);
    return concatBytes([bigEndian(id), ebmlSize(body.length), body]);
  };
  const ebmlFloat = (value) => {
    const bytes = new Uint8Array(8);
    new DataView(bytes.buffer).setFloat64(0, value);
    return bytes;
  };
  const ebmlText = (value) => new TextEncoder().encode(value);

  // The Opus identification header, where the encoder gives none: one
  // channel, the usual 312 samples of encoder delay.
  function opusHead() {
    const head = new Uint8Array(19);
    head.set(ebmlText('OpusHead'));
    const view = new DataView(head.buffer);
    head[8] = 1;
    head[9] = 1;
    view.setUint16(10, 312, true);
    view.setUint32(12, session.rate, true);
    return head;
  }

  // The file: the header, the segment's info with its duration, the two
  // tracks and clusters of blocks in time order (a new one at a key frame
  // a second or more on), times in milliseconds.
  function webmFile() {
    const header = ebml(0x1A45DFA3, ebml(0x4286, bigEndian(1)), ebml(0x42F7, bigEndian(1)),
      ebml(0x42F2, bigEndian(4)), ebml(0x42F3, bigEndian(8)), ebml(0x4282, ebmlText('webm')),
      ebml(0x4287, bigEndian(4)), ebml(0x4285, bigEndian(2)));
    const info = ebml(0x1549A966, ebml(0x2AD7B1, bigEndian(1000000)),
      ebml(0x4489, ebmlFloat(session.frames * 1000 / session.fps)),
      ebml(0x4D80, ebmlText('KESTRAVO page')), ebml(0x5741, ebmlText('KESTRAVO page')));
    const tracks = [ebml(0xAE, ebml(0xD7, bigEndian(1)), ebml(0x73C5, bigEndian(1)), ebml(0x83, bigEndian(1)),
      ebml(0x86, ebmlText('V_VP8')), ebml(0x23E383, bigEndian(Math.round(1e9 / session.fps))),
      ebml(0xE0, ebml(0xB0, bigEndian(session.width)), ebml(0xBA, bigEndian(session.height))))];
    if (session.audio.length > 0) {
      tracks.push(ebml(0xAE, ebml(0xD7, bigEndian(2)), ebml(0x73C5, bigEndian(2)), ebml(0x83, bigEndian(2)),
        ebml(0x86, ebmlText('A_OPUS')), ebml(0x63A2, session.opusHead || opusHead()),
        ebml(0x56BB, bigEndian(80000000)),
        ebml(0xE1, ebml(0xB5, ebmlFloat(session.rate)), ebml(0x9F, bigEndian(1)))));
    }
    const blocks = [...session.video.map((chunk) => ({ track: 1, ...chunk })),
      ...session.audio.map((chunk) => ({ track: 2, ...chunk, key: true }))]
      .sort((a, b) => a.time - b.time || a.track - b.track);
    const clusters = [];
    let cluster = null;
    const closeCluster = () => { if (cluster) clusters.push(ebml(0x1F43B675, ...cluster.parts)); };
    for (const block of blocks) {
      const ms = Math.round(block.time / 1000);
      if (!cluster || ms - cluster.start > 30000 || (block.track === 1 && block.key && ms - cluster.start >= 1000)) {
        closeCluster();
        cluster = { start: ms, parts: [ebml(0xE7, bigEndian(ms))] };
      }
      const head = new Uint8Array(4);
      head[0] = 0x80 | block.track;
      new DataView(head.buffer).setInt16(1, ms - cluster.start);
      head[3] = block.key ? 0x80 : 0;
      cluster.parts.push(ebml(0xA3, head, block.data));
    }
    closeCluster();
    const body = [info, ebml(0x1654AE6B, ...tracks), ...clusters];
    const size = body.reduce((sum, part) => sum + part.length, 0);
    return new Blob([header, bigEndian(0x18538067), ebmlSize(size), ...body], { type: 'video/webm' });
  }

  self.onmessage = async ({ data }) => {
    try {
      if (data.start) {
        start(data.start);
      } else if (data.frame) {
        frame(data.frame);
      } else if (data.stop) {
        await Promise.all([session.videoEncoder.flush(), session.audioEncoder.flush()]);
        session.videoEncoder.close();
        session.audioEncoder.close();
        if (session.failed) throw new Error(session.failed);
        self.postMessage({ file: webmFile(), frames: session.frames });
      }
    } catch (error) {
      self.postMessage({ failed: error.message });
    }
  };
}
