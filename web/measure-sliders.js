// Times the page's live preview: from a slider's move to the next frame
// after the preview was drawn again, for one 256 x 212 picture (the test
// card) in the page with threads. node measure-sliders.js SITE [MOVES [PAUSE_MS [THREADS]]]
//
// Each move sets one slider to a new value (the five in turn) and sends the
// input event a drag sends, then waits for the redrawn preview and PAUSE_MS
// more (150 unless set, as the steps of a slow drag come; the core's
// threads still watch for work then); the next move takes it back to its
// neutral value, which converts with no adjustment at all: the two kinds,
// timed side by side, tell what the adjustments add. A drag of twenty steps
// a frame apart follows, timed from its last step to the preview of the last
// value, with the conversions it asked for. THREADS asks for a pool of that
// many (?threads=N); by default the page's own choice, the machine's threads.
import { resolve } from 'node:path';
import puppeteer from 'puppeteer-core';
import { serve } from './serve.js';

const [siteArg, movesArg = '30', pauseArg = '150', threadsArg = ''] = process.argv.slice(2);
const moves = Number(movesArg);
const pause = Number(pauseArg);
const card = resolve(new URL('..', import.meta.url).pathname, 'examples/testcard.bmp');
const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor(values.length / 2)];
const spread = (values) => `median ${median(values).toFixed(1)} ms (range ${sorted(values)[0].toFixed(1)}`
  + `-${sorted(values).at(-1).toFixed(1)}, ${values.length} moves)`;

const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, protocolTimeout: 60000,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
    '--disable-backgrounding-occluded-windows'] });
const server = await serve(resolve(siteArg), 0, true);
const page = await browser.newPage();
await page.evaluateOnNewDocument(() => {
  window.conversionsAsked = 0;
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function count(message, ...rest) {
    if (message && message.type === 'convert') window.conversionsAsked++;
    return post.call(this, message, ...rest);
  };
});
await page.goto(`http://127.0.0.1:${server.address().port}/${threadsArg ? `?threads=${threadsArg}` : ''}`);
await page.waitForSelector('#status[data-threads]');
const threads = await page.$eval('#status', (s) => s.dataset.threads);
await (await page.$('#files')).uploadFile(card);
await page.waitForSelector('#results li[data-state="done"]', { timeout: 60000 });

// In the page: moves the slider through `values`, one a frame, and resolves
// with the time from the last move to the frame after the preview of the
// last value was drawn, and the core's time for that conversion.
const timed = (name, values) => page.evaluate((slider, steps) => new Promise((done) => {
  const li = document.querySelector('#results li');
  const field = document.querySelector(`input[name="${slider}"]`);
  let moved = 0;
  const observer = new MutationObserver(() => {
    if (li.dataset.state !== 'done' || Number(field.value) !== Number(steps.at(-1))) return;
    observer.disconnect();
    requestAnimationFrame(() => done([performance.now() - moved, Number(li.dataset.milliseconds)]));
  });
  observer.observe(li, { attributes: true, attributeFilter: ['data-state'] });
  const step = (i) => {
    field.value = steps[i];
    moved = performance.now();
    field.dispatchEvent(new Event('input', { bubbles: true }));
    if (i + 1 < steps.length) requestAnimationFrame(() => step(i + 1));
  };
  step(0);
}), name, values);

const sliders = [['brightness', ['0.1', '-0.1'], '0'], ['contrast', ['1.2', '0.9'], '1'],
  ['saturation', ['1.4', '0.7'], '1'], ['gamma', ['1.3', '0.8'], '1'], ['sharpen', ['0.8', '0.3'], '0']];
const waited = [];
const core = [];
const neutralWaited = [];
const neutralCore = [];
const bySlider = new Map(sliders.map(([name]) => [name, []]));
const rest = () => new Promise((wait) => setTimeout(wait, pause));
for (let i = 0; i < moves; i++) {
  const [name, values, neutral] = sliders[i % sliders.length];
  const [ms, coreMs] = await timed(name, [values[Math.floor(i / sliders.length) % 2]]);
  waited.push(ms);
  core.push(coreMs);
  bySlider.get(name).push(ms);
  await rest();
  const [backMs, backCoreMs] = await timed(name, [neutral]);
  neutralWaited.push(backMs);
  neutralCore.push(backCoreMs);
  await rest();
}
const before = await page.evaluate(() => window.conversionsAsked);
const drag = Array.from({ length: 20 }, (_, i) => (1 + (i + 1) / 20).toFixed(2));
const [dragMs] = await timed('gamma', drag);
const dragAsked = (await page.evaluate(() => window.conversionsAsked)) - before;
await page.close();
server.close();
await browser.close();

console.log(`page with ${threads} threads, the test card (256 x 212), a pause of ${pause} ms after each move`);
console.log(`move to redrawn preview: ${spread(waited)}`);
console.log(`  the core's call in the worker: ${spread(core)}`);
console.log(`move back to neutral (no adjustment) to redrawn preview: ${spread(neutralWaited)}`);
console.log(`  the core's call in the worker: ${spread(neutralCore)}`);
for (const [name, times] of bySlider) console.log(`  ${name.padEnd(11)} ${spread(times)}`);
console.log(`a drag of 20 steps a frame apart: last step to its preview ${dragMs.toFixed(1)} ms, ${dragAsked} conversions`);
