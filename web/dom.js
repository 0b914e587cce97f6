// The page's elements and its few words to the visitor.
export const byId = (id) => document.getElementById(id);

export function say(text) { byId('message').textContent = text; }

// Where the page stands (loading, choice, running, ended, checking, ...),
// for the style sheet and the browser tests.
export function setState(state) {
  document.body.dataset.state = state;
  fitChooser();
}

// The program choice lies over the picture; on a screen too small for it
// the screen grows to hold it whole.
export function fitChooser() {
  const screenBox = byId('screen');
  const chooser = byId('chooser');
  screenBox.style.minHeight = '';
  if (!chooser.hidden && chooser.scrollHeight > screenBox.clientHeight) {
    screenBox.style.minHeight = `${chooser.scrollHeight}px`;
  }
}

// The visitor's choices kept between visits; a private window keeps none.
export function stored(key) {
  try { return window.localStorage.getItem(key); } catch { return null; }
}
export function store(key, value) {
  try { window.localStorage.setItem(key, value); } catch { /* private mode */ }
}
