// Times one 256 x 212 picture (the test card) in the page, inside its worker
// (the core's call alone, as the page shows it), against the same call
// natively (the benchmark's BM_PageEntry), side by side in one run: the page
// without threads against one native thread, the page with threads against
// all native threads; THREADS (8,12 say) adds the page with those pools
// (?threads=N) against all native threads too.
// node measure.js SITE BENCH [RUNS [THREADS]]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import puppeteer from 'puppeteer-core';
import { serve } from './serve.js';

const [siteArg, benchArg, runsArg = '9', poolsArg = ''] = process.argv.slice(2);
const site = resolve(siteArg);
const bench = resolve(benchArg);
const runs = Number(runsArg);
const pools = poolsArg.split(',').filter(Boolean).map(Number);
const card = resolve(new URL('..', import.meta.url).pathname, 'examples/testcard.bmp');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Real time per call, in ms, of each repetition.
function nativeTimes(threads) {
  const dir = mkdtempSync(join(tmpdir(), 'orvan-measure-'));
  try {
    const out = join(dir, 'bench.json');
    execFileSync(bench, [`--benchmark_filter=BM_PageEntry/${threads}/`, `--benchmark_repetitions=${runs}`,
      `--benchmark_out=${out}`, '--benchmark_out_format=json'], { stdio: 'ignore' });
    const report = JSON.parse(readFileSync(out, 'utf8'));
    return report.benchmarks.filter((b) => b.run_type === 'iteration').map((b) => b.real_time);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

async function pageTimes(browser, isolation, pool = 0) {
  const server = await serve(site, 0, isolation);
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/${pool > 0 ? `?threads=${pool}` : ''}`);
  await page.waitForSelector('#status[data-threads]');
  const threads = await page.$eval('#status', (s) => s.dataset.threads);
  const input = await page.$('#files');
  await input.uploadFile(card);
  const times = [];
  for (let i = 0; i < runs; i++) {
    await page.waitForSelector('#results li[data-state="done"]', { timeout: 60000 });
    times.push(Number(await page.$eval('#results li', (li) => li.dataset.milliseconds)));
    // The header alone changes: the picture is converted again, with the
    // same work as the native run's (intermediate colours on).
    await page.click(`input[name="bsave"][value="${i % 2 === 0 ? 0 : 1}"]`);
  }
  await page.close();
  server.close();
  return { threads, times };
}

const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu'] });
const single = await pageTimes(browser, false);
const one = nativeTimes(1);
const pool = await pageTimes(browser, true);
const all = nativeTimes(0);
const smaller = [];
for (const size of pools) smaller.push(await pageTimes(browser, true, size));
await browser.close();
const row = (label, times) => `${label.padEnd(40)} first ${times[0].toFixed(1).padStart(7)} ms, median ${median(times).toFixed(1).padStart(7)} ms`;
console.log(row('page, no threads', single.times));
console.log(row('native, 1 thread', one));
console.log(row(`page, ${pool.threads} threads`, pool.times));
console.log(row('native, all threads', all));
console.log(`ratio no threads / 1 thread: ${(median(single.times) / median(one)).toFixed(2)}`);
console.log(`ratio threads / all threads: ${(median(pool.times) / median(all)).toFixed(2)}`);
for (const { threads, times } of smaller) {
  console.log(row(`page, ${threads} threads (?threads=${threads})`, times));
  console.log(`ratio ${threads} threads / all native threads: ${(median(times) / median(all)).toFixed(2)}`);
}
