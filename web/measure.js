// Times one 256 x 212 picture (the test card) in the page against the same
// call natively (the benchmark's BM_PageEntry), side by side in one run: the
// page without threads against one native thread, the page with threads
// against all native threads; THREADS (8,12 say) adds the page with those
// pools (?threads=N) against all native threads too, and BEFORE another
// build of the page (an older one, say), timed in the same rounds.
// node measure.js SITE BENCH [RUNS [THREADS [BEFORE]]]
//
// Each round converts once in every page and runs each native benchmark
// once, one after the other, so that a machine whose speed drifts (a shared
// one) weighs on all of them alike; every ratio is taken within a round, and
// the medians and the spread of the rounds are printed. Two times are taken
// for a page's conversion: the core's call inside the worker (what the page
// shows beside the picture), and what the user waits for, from the click on
// the option in the page to the download link being set. A page converts
// twice a round: once after the rest of the round (about a second, as a
// user's clicks come; its threads have long been asleep), and once more
// right after that, as the benchmark's calls follow each other. A click is
// held down for a while as a person's is (PRESS_MS, 80 ms unless set; 0 for
// a click with no press at all): the page may ready its threads meanwhile,
// and the time waited is counted from the click's end.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import puppeteer from 'puppeteer-core';
import { serve } from './serve.js';

const [siteArg, benchArg, runsArg = '9', poolsArg = '', beforeArg = ''] = process.argv.slice(2);
const bench = resolve(benchArg);
const runs = Number(runsArg);
const press = Number(process.env.PRESS_MS ?? 80);
const pools = poolsArg.split(',').filter(Boolean).map(Number);
const card = resolve(new URL('..', import.meta.url).pathname, 'examples/testcard.bmp');
const sorted = (values) => [...values].sort((a, b) => a - b);
const quantile = (values, q) => sorted(values)[Math.min(values.length - 1, Math.floor(q * values.length))];
const median = (values) => quantile(values, 0.5);

// Real time per call in ms, the mean of the calls of one short benchmark run.
function nativeTime(threads) {
  const dir = mkdtempSync(join(tmpdir(), 'orvan-measure-'));
  try {
    const out = join(dir, 'bench.json');
    execFileSync(bench, [`--benchmark_filter=BM_PageEntry/${threads}/`, '--benchmark_min_time=0.05',
      `--benchmark_out=${out}`, '--benchmark_out_format=json'], { stdio: 'ignore' });
    const report = JSON.parse(readFileSync(out, 'utf8'));
    return report.benchmarks.find((b) => b.run_type === 'iteration').real_time;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// A page with the test card loaded and converted once (that first time is
// kept apart: it includes reading the file).
async function openPage(browser, label, site, isolation, pool = 0) {
  const server = await serve(resolve(site), 0, isolation);
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/${pool > 0 ? `?threads=${pool}` : ''}`);
  await page.waitForSelector('#status[data-threads]');
  const threads = await page.$eval('#status', (s) => s.dataset.threads);
  // The moment of the click (the option's change, seen before the page's
  // own handler) and the moment the result's link is set.
  await page.evaluate(() => {
    document.addEventListener('change', () => { window.measureClicked = performance.now(); }, true);
    new MutationObserver(() => {
      const li = document.querySelector('#results li');
      if (li && li.dataset.state === 'done') window.measureDone = performance.now();
    }).observe(document.getElementById('results'), { attributes: true, subtree: true, childList: true });
  });
  const input = await page.$('#files');
  await input.uploadFile(card);
  await page.waitForSelector('#results li[data-state="done"]', { timeout: 60000 });
  const first = Number(await page.$eval('#results li', (li) => li.dataset.milliseconds));
  const times = () => ({ core: [], waited: [] });
  return { label: label.replace('N', threads), page, server, first, after: times(), next: times(), clicks: 0 };
}

async function convertOnce(entry, times) {
  // The header alone changes: the picture is converted again, with the same
  // work as the native run's (intermediate colours on).
  await entry.page.click(`input[name="bsave"][value="${entry.clicks % 2 === 0 ? 0 : 1}"]`, { delay: press });
  entry.clicks++;
  await entry.page.waitForSelector('#results li[data-state="done"]', { timeout: 60000 });
  const [core, waited] = await entry.page.evaluate(() => [
    Number(document.querySelector('#results li').dataset.milliseconds), window.measureDone - window.measureClicked]);
  times.core.push(core);
  times.waited.push(waited);
}

const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
  protocolTimeout: 60000,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
    '--disable-backgrounding-occluded-windows'] });
const sites = [{ site: siteArg, tag: '' }];
if (beforeArg) sites.push({ site: beforeArg, tag: 'before: ' });
const pages = [];
for (const { site, tag } of sites) {
  pages.push({ ...(await openPage(browser, `${tag}page, no threads`, site, false)), native: 1 });
  pages.push({ ...(await openPage(browser, `${tag}page, N threads`, site, true)), native: 0 });
  for (const size of pools) {
    pages.push({ ...(await openPage(browser, `${tag}page, N threads (?threads=${size})`, site, true, size)), native: 0 });
  }
}
const native = { 1: [], 0: [] };
for (let round = 0; round < runs; round++) {
  for (const entry of pages) {
    // The pages share one browser, where a page in the background is slowed.
    await entry.page.bringToFront();
    await convertOnce(entry, entry.after);
    await convertOnce(entry, entry.next);
    if (entry === pages[0]) native[1].push(nativeTime(1));
    if (entry === pages[1]) native[0].push(nativeTime(0));
  }
}
for (const entry of pages) {
  await entry.page.close();
  entry.server.close();
}
await browser.close();

const spread = (values) => `median ${median(values).toFixed(2).padStart(6)} (quartiles ${quantile(values, 0.25).toFixed(2)}`
  + `-${quantile(values, 0.75).toFixed(2)}, range ${sorted(values)[0].toFixed(2)}-${sorted(values).at(-1).toFixed(2)})`;
console.log(`${runs} rounds, clicks held ${press} ms; times in ms, ratios to the native time of the same round`);
console.log(`${'native, 1 thread'.padEnd(44)} ${spread(native[1])}`);
console.log(`${'native, all threads'.padEnd(44)} ${spread(native[0])}`);
for (const entry of pages) {
  const ratios = (times) => times.map((t, round) => t / native[entry.native][round]);
  console.log(`${entry.label} (first ${entry.first.toFixed(1)} ms, against native ${entry.native === 1 ? '1 thread' : 'all threads'})`);
  for (const [when, times] of [['after a pause', entry.after], ['right after', entry.next]]) {
    console.log(`  ${`core call, ${when}`.padEnd(42)} ${spread(times.core)}`);
    console.log(`  ${`click to link, ${when}`.padEnd(42)} ${spread(times.waited)}`);
    console.log(`  ${`ratio, core call, ${when}`.padEnd(42)} ${spread(ratios(times.core))}`);
    console.log(`  ${`ratio, click to link, ${when}`.padEnd(42)} ${spread(ratios(times.waited))}`);
  }
}
