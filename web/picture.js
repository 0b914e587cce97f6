// The picture on the canvas, scaled by the module as the window scales it
// (host/output/sharp_scale.h): the canvas has a dot for each pixel of the
// screen, so what the visitor sees is the window's picture bit for bit.
import { drawForVideo } from './captures.js';
import { byId, fitChooser, say } from './dom.js';
import { drawInspectorPicture, panelWidth, sizePanel } from './inspector.js';
import { page } from './state.js';

const canvas = byId('picture');
const canvas2d = canvas.getContext('2d');

// The picture's place in the screen's pixels, as large as the filter lets it be.
let area = { width: 640, height: 480 };

// A phone held sideways (style.css has the same query): the picture takes
// the whole height, the keys and the controls lie over it.
export const sideways = window.matchMedia ? window.matchMedia('(orientation: landscape) and (max-height: 540px)') : null;
const isSideways = () => Boolean(sideways && sideways.matches);

// The picture as large as the filter lets it be in the room above the
// page's controls (beside the inspector's panel when it is open); full
// width on a narrow screen, full height on a phone held sideways. The
// canvas and the panel are drawn in the screen's own pixels.
export function fitPicture() {
  const machine = page.machine;
  document.body.dataset.filter = page.filter;
  if (!machine) {
    fitChooser();
    return;
  }
  const full = document.fullscreenElement === byId('stage');
  const overlaid = isSideways();
  const narrow = window.innerWidth < 700;
  const roomWidth = full || narrow || overlaid ? document.documentElement.clientWidth
    : document.documentElement.clientWidth - 16;
  const keysHeight = overlaid ? 0 : byId('touch-keys').offsetHeight;
  // On a narrow screen held upright the controls follow below the picture.
  const controlsHeight = narrow ? 0 : byId('controls').offsetHeight + 16;
  const roomHeight = overlaid ? window.innerHeight
    : full ? window.innerHeight - keysHeight
      : window.innerHeight - byId('title').offsetHeight - keysHeight - controlsHeight;
  const ratio = window.devicePixelRatio || 1;
  const deviceWidth = Math.floor(roomWidth * ratio);
  let deviceHeight = Math.max(Math.floor(Math.max(roomHeight, 60) * ratio), 1);
  if (page.inspecting) {
    // The panel widens with the picture's height: the tallest picture that leaves it room.
    while (deviceHeight > 1 && Math.floor(deviceHeight * 4 / 3) + panelWidth(deviceHeight) > deviceWidth) {
      deviceHeight = Math.floor(deviceHeight * 0.98);
    }
  }
  const placed = machine.pictureArea(page.filter,
    Math.max(deviceWidth - (page.inspecting ? panelWidth(deviceHeight) : 0), 1), deviceHeight);
  area = { width: placed.width, height: placed.height };
  canvas.style.width = `${area.width / ratio}px`;
  canvas.style.height = `${area.height / ratio}px`;
  canvas.style.imageRendering = page.filter === 'integer' ? 'pixelated' : 'auto';
  if (page.inspecting) sizePanel(area.height, ratio);
  if (page.run) presentAgain();
  fitChooser();
}

// The frame on the screen (the newest, or the one the inspector walked back
// to) on the canvas, scaled by the module; with the inspector's marks.
function drawPicture() {
  const image = page.machine.scaledPicture(page.filter, area.width, area.height);
  if (!image) return;
  if (canvas.width !== area.width || canvas.height !== area.height) {
    canvas.width = area.width;
    canvas.height = area.height;
  }
  canvas2d.putImageData(image, 0, 0);
}

// The newest frame on the screen; returns it, or null before the first.
export function present() {
  const picture = page.machine.picture();
  if (!picture) return null;
  document.body.dataset.frame = String(picture.number);
  presentAgain();
  drawForVideo(picture);
  return picture;
}

// The frame shown drawn again: paused, nothing else draws it.
export function presentAgain() {
  if (page.inspecting) {
    drawInspectorPicture(canvas2d, area, drawPicture);
  } else {
    drawPicture();
  }
}

// The stage goes full screen: the picture with the touch keys and the status lines.
export function toggleFullscreen() {
  const stage = byId('stage');
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else if (stage.requestFullscreen) {
    stage.requestFullscreen().catch(() => say('The browser refused full screen here.'));
  }
}
