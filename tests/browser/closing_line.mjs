// A reporter for node --test: the closing line every test phase of
// scripts/run-tests.sh ends with, "N passed, N failed", counting the tests
// that have no subtests of their own (each case of a table once).
export default async function* closingLine(source) {
  let passed = 0;
  let failed = 0;
  let lastNesting = -1;
  for await (const event of source) {
    if (event.type !== 'test:pass' && event.type !== 'test:fail') continue;
    // A test's end comes right after its subtests': deeper than it.
    const isParent = event.data.nesting < lastNesting;
    lastNesting = event.data.nesting;
    if (isParent) continue;
    if (event.type === 'test:pass') ++passed; else ++failed;
  }
  yield `${passed} passed, ${failed} failed\n`;
}
