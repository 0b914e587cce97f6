// The beam inspector beside the picture (host/inspector, the window's F9
// panel): the module records the frames while the panel is open; paused,
// the page walks back and forth through the frames it kept.
import { byId } from './dom.js';
import { fitPicture, presentAgain } from './picture.js';
import { updateControls } from './run.js';
import { page } from './state.js';

const panel = byId('inspector');
const panel2d = panel.getContext('2d');

// The panel's width in the screen's pixels beside a picture `height` pixels high.
export function panelWidth(height) {
  return page.machine.inspectorPanelWidth(Math.round(height));
}

// The panel as tall as the picture, drawn in the screen's own pixels.
export function sizePanel(height, ratio) {
  panel.height = height;
  panel.width = panelWidth(height);
  panel.style.width = `${panel.width / ratio}px`;
  panel.style.height = `${panel.height / ratio}px`;
}

// The panel for the frame shown, then the picture (drawn by `drawPicture`)
// with the marks of the selected line over it, from the frame's dots to
// the picture's `area`.
export function drawInspectorPicture(canvas2d, area, drawPicture) {
  const drawn = page.machine.inspectorRender(panel2d);
  if (!drawn) return;
  panel.dataset.line = String(drawn.line);
  panel.dataset.accesses = drawn.text;
  const frame = page.machine.inspectorPicture() || page.machine.picture();
  if (!frame) return;
  drawPicture();
  const scaleX = area.width / frame.width;
  const scaleY = area.height / frame.height;
  for (const [x, y, w, h, rgb] of drawn.marks) {
    const left = Math.floor(x * scaleX);
    const top = Math.floor(y * scaleY);
    canvas2d.fillStyle = `#${rgb.toString(16).padStart(6, '0')}`;
    canvas2d.fillRect(left, top, Math.max(1, Math.floor((x + w) * scaleX) - left),
      Math.max(1, Math.floor((y + h) * scaleY) - top));
  }
}

// The panel beside the picture; the machine records its frames only while it is open.
export function setInspecting(open) {
  if (open === page.inspecting || (open && !page.run)) return;
  page.inspecting = open;
  page.machine.inspectorOpen(open);
  panel.hidden = !open;
  fitPicture();
  if (page.run) presentAgain();
  updateControls();
}

// The pointer over a scan line of the picture or of the panel's strip selects it.
function pointerMoved(event, onPanel) {
  if (!page.inspecting) return;
  const rect = event.currentTarget.getBoundingClientRect();
  const x = event.clientX - rect.left;
  const y = event.clientY - rect.top;
  // The picture in the screen's pixels as shown; the panel in its own, as drawn.
  const scaleX = onPanel ? panel.width / rect.width : window.devicePixelRatio || 1;
  const scaleY = onPanel ? panel.height / rect.height : window.devicePixelRatio || 1;
  if (page.machine.inspectorPoint(onPanel, Math.floor(x * scaleX), Math.floor(y * scaleY),
    Math.round(rect.width * scaleX), Math.round(rect.height * scaleY))) {
    presentAgain();
  }
}

export function watchPointer() {
  byId('picture').addEventListener('mousemove', (event) => pointerMoved(event, false));
  panel.addEventListener('mousemove', (event) => pointerMoved(event, true));
}
