// The page opened from the disk: its modules, program and data files come
// by fetch, which a page from the disk may not do (the single-file page
// kestravo.html carries them inside and runs anyway).
'use strict';
if (window.location.protocol === 'file:' && !window.kestravoEmbedded) {
  document.getElementById('keys').textContent = '';
  document.getElementById('message').textContent = 'This page needs a web server: its program and data files ' +
    'cannot be loaded from the disk. Run scripts/run-web.sh (or python3 -m http.server in this folder) and open ' +
    'http://127.0.0.1:8000/, or open kestravo.html, the single-file page, which works from the disk.';
  document.body.dataset.state = 'needs-server';
}
