// eslint for the page (web/: ES modules in the browser, the service worker,
// the single-file page's classic script) and the browser tests (CommonJS on
// Node.js): the recommended rules and a few more. It lives here beside the
// tests' own packages, eslint among them; its paths are the repository's.
import { fileURLToPath } from 'node:url';
import js from '@eslint/js';
import globals from 'globals';

const configs = [
  { ignores: ['**/node_modules/**'] },
  js.configs.recommended,
  {
    rules: {
      eqeqeq: 'error',
      'no-var': 'error',
      'prefer-const': 'error',
      'no-shadow': 'error',
    },
  },
  {
    files: ['web/**/*.js'],
    languageOptions: { sourceType: 'module', globals: globals.browser },
  },
  {
    files: ['web/needs_server.js'],
    languageOptions: { sourceType: 'script' },
  },
  {
    files: ['web/sw.js'],
    languageOptions: { sourceType: 'script', globals: globals.serviceworker },
  },
  {
    // The video's worker runs in a worker of its own: its globals too.
    files: ['web/video_worker.js'],
    languageOptions: { globals: { ...globals.browser, ...globals.worker } },
  },
  {
    // The functions the tests hand the page run there.
    files: ['tests/browser/**/*.js'],
    languageOptions: { sourceType: 'commonjs', globals: { ...globals.node, ...globals.browser } },
  },
  {
    files: ['tests/browser/**/*.mjs'],
    languageOptions: { sourceType: 'module', globals: globals.node },
  },
];

const repository = fileURLToPath(new URL('../..', import.meta.url));
export default configs.map((config) => ({ basePath: repository, ...config }));
