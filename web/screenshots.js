// Screenshots of the page for the README: at a desktop's width and at a
// phone's 390 px, after two pictures are converted and one is refused.
//   node web/screenshots.js SITE OUT_DIR [PICTURE...]
// The pictures default to the project's test card and a photo of docs/.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import puppeteer from 'puppeteer-core';
import { serve } from './serve.js';

const root = new URL('..', import.meta.url).pathname;
const [site, out, ...given] = process.argv.slice(2);
const pictures = given.length > 0 ? given.map((p) => resolve(p))
  : [join(root, 'examples/testcard.bmp'), join(root, 'docs/photo.png')];
const scratch = mkdtempSync(join(tmpdir(), 'orvan-shots-'));
const refused = join(scratch, 'notes.png');
writeFileSync(refused, 'not a picture\n');

const browser = await puppeteer.launch({
  executablePath: process.env.ORVAN_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-extensions', `--lang=${process.env.SHOT_LANG || 'ja'}`,
    `--accept-lang=${process.env.SHOT_LANG || 'ja'}`],
});
const server = await serve(resolve(site), 0, true);
try {
  const shots = [
    ['web.png', { width: 1000, height: 900 }],
    ['web-phone.png', { width: 390, height: 844, deviceScaleFactor: 1, isMobile: true, hasTouch: true }],
  ];
  for (const [name, viewport] of shots) {
    const page = await browser.newPage();
    await page.setViewport(viewport);
    await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: 'load' });
    await page.waitForSelector('#status[data-threads]');
    await (await page.$('#files')).uploadFile(...pictures, refused);
    await page.waitForFunction((n) => document.querySelectorAll('#results li[data-state="done"]').length === n
      && document.querySelector('#all .download-dsk, #all .refused-dsk'), { timeout: 60000 }, pictures.length + 1);
    await page.select('#aspect', 'ntsc');
    await page.$eval('#zoom', (zoom) => { zoom.value = '3'; zoom.dispatchEvent(new Event('input')); });
    await page.click('input[name="view"][value="split"]');
    await page.screenshot({ path: join(out, name), fullPage: true });
    await page.close();
  }
} finally {
  server.close();
  await browser.close();
  rmSync(scratch, { recursive: true, force: true });
}
