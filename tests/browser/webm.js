// What the tests read of a WebM file the page wrote: the segment's duration
// and, per track, its blocks and their bytes. Every element the page writes
// has its size; a size of unknown length (MediaRecorder's) is not read.
'use strict';

// An EBML variable-length number at `at`: with its marker bits (an ID) or without (a size).
function readNumber(bytes, at, keepMarker) {
  const first = bytes[at];
  let length = 1;
  while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
  if (length > 8) throw new Error(`no EBML number at ${at}`);
  let value = keepMarker ? first : first & (0xFF >> length);
  for (let i = 1; i < length; ++i) value = value * 256 + bytes[at + i];
  return { value, length };
}

// Elements the reader goes into: Segment, Tracks, TrackEntry, Cluster.
const CONTAINERS = new Set([0x18538067, 0x1654AE6B, 0xAE, 0x1F43B675, 0x1549A966]);
const DURATION = 0x4489;
const TIMECODE_SCALE = 0x2AD7B1;
const SIMPLE_BLOCK = 0xA3;
const EBML_HEADER = 0x1A45DFA3;

function readWebm(bytes) {
  const file = { header: false, durationSeconds: null, timecodeScale: 1000000, blocks: {}, blockBytes: {} };
  let duration = null;
  const walk = (start, end) => {
    for (let at = start; at < end;) {
      const id = readNumber(bytes, at, true);
      at += id.length;
      const size = readNumber(bytes, at, false);
      at += size.length;
      const bodyEnd = at + size.value;
      if (bodyEnd > end) throw new Error(`element ${id.value.toString(16)} runs past its parent`);
      if (id.value === EBML_HEADER) file.header = true;
      if (CONTAINERS.has(id.value)) {
        walk(at, bodyEnd);
      } else if (id.value === DURATION) {
        duration = size.value === 8 ? bytes.readDoubleBE(at) : bytes.readFloatBE(at);
      } else if (id.value === TIMECODE_SCALE) {
        file.timecodeScale = bytes.readUIntBE(at, size.value);
      } else if (id.value === SIMPLE_BLOCK) {
        const track = readNumber(bytes, at, false).value;
        file.blocks[track] = (file.blocks[track] || 0) + 1;
        file.blockBytes[track] = (file.blockBytes[track] || 0) + size.value - 4;
      }
      at = bodyEnd;
    }
  };
  walk(0, bytes.length);
  if (duration !== null) file.durationSeconds = duration * file.timecodeScale / 1e9;
  return file;
}

module.exports = { readWebm };
