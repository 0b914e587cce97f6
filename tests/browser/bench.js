// The browser benchmark: opens index.html?bench=1 in headless chromium and
// prints what the page measures (the machine's frames per second unpaced,
// drawn and undrawn, and the share of one core the paced show takes).
//   node bench.js http://127.0.0.1:8000/
'use strict';

const puppeteer = require('puppeteer-core');

async function main() {
  const base = process.argv[2] || 'http://127.0.0.1:8000/';
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  });
  try {
    const page = await browser.newPage();
    await page.goto(new URL('index.html?bench=1', base).href);
    await page.waitForFunction(() => document.body.dataset.state === 'checked', { timeout: 300000 });
    console.log(await page.$eval('#result', (element) => element.textContent));
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
