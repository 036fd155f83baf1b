// The page in headless Chromium, served on 127.0.0.1 with and without
// cross-origin isolation: pictures chosen through the file input come back
// as downloads with the native command line's bytes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { deflateSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';
import { serve } from '../serve.js';
import { crc32 } from '../zip.js';
import { bmpOf, pixelsOf, testPictures } from './pictures.js';

const root = new URL('../..', import.meta.url).pathname;
// Paths given relative are taken from the project's top folder.
const site = resolve(root, process.env.ORVAN_WEB_SITE || 'build-web/site');
const native = resolve(root, process.env.ORVAN_NATIVE || 'build/orvan');
const chromium = process.env.ORVAN_CHROMIUM || '/usr/bin/chromium';
const screenshot = process.env.ORVAN_WEB_SCREENSHOT && resolve(root, process.env.ORVAN_WEB_SCREENSHOT);

// A PNG of the same dots: the page decodes it in the browser and hands the
// pixels over, which must give the BMP's own image. `extra` chunks, as
// [type, bytes], go between the header and the pixels. Given `rgba` in place
// of `rgb`, the dots carry their alpha.
function pngOf({ rgb, rgba, w, h }, extra = []) {
  const dots = rgba || rgb;
  const size = rgba ? 4 : 3;
  const chunk = (type, data) => {
    const body = new Uint8Array([...Buffer.from(type, 'latin1'), ...data]);
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.set(body, 4);
    out.writeUInt32BE(crc32(body), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(w, 0);
  header.writeUInt32BE(h, 4);
  header.set([8, rgba ? 6 : 2, 0, 0, 0], 8);  // 8-bit RGB, or RGB and alpha
  const raw = Buffer.alloc(h * (1 + size * w));
  for (let y = 0; y < h; y++) raw.set(dots.subarray(size * w * y, size * w * (y + 1)), y * (1 + size * w) + 1);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    ...extra.map(([type, data]) => chunk(type, data)), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// The entries of a store-only zip, walked by their local headers.
function unzip(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const entries = new Map();
  for (let at = 0; view.getUint32(at, true) === 0x04034B50;) {
    const size = view.getUint32(at + 18, true);
    const nameLength = view.getUint16(at + 26, true);
    const name = new TextDecoder().decode(bytes.subarray(at + 30, at + 30 + nameLength));
    const start = at + 30 + nameLength + view.getUint16(at + 28, true);
    const data = bytes.subarray(start, start + size);
    assert.equal(view.getUint32(at + 14, true), crc32(data), name);
    entries.set(name, data);
    at = start + size;
  }
  return entries;
}

const dir = mkdtempSync(join(tmpdir(), 'orvan-page-'));
const [gradient, , , card] = testPictures(root);
writeFileSync(join(dir, 'testcard.bmp'), card.bytes);
writeFileSync(join(dir, 'gradient.bmp'), gradient.bytes);
writeFileSync(join(dir, 'gradient.png'), pngOf(pixelsOf(gradient.bytes)));
writeFileSync(join(dir, 'wide.png'), pngOf({
  rgb: new Uint8Array(3 * 451 * 300).map((_, i) => ((i % 3) * 90 + ((i / 1353) | 0)) & 0xFF), w: 451, h: 300,
}));
writeFileSync(join(dir, 'junk.bmp'), Buffer.from('BM and then nothing a picture holds'));
// The gamma and primaries that image editors write beside sRGB dots (1/2.2
// and the sRGB primaries, in PNG's units of 1/100000). The command line
// leaves the dots as stored; a browser that honours the chunks shifts them.
const words = (...values) => {
  const bytes = Buffer.alloc(4 * values.length);
  values.forEach((value, i) => bytes.writeUInt32BE(value, 4 * i));
  return bytes;
};
// Pairs that write one image: the second of each must be refused, unless
// the first failed (spare.bmp is no picture).
writeFileSync(join(dir, 'TESTCARD.BMP'), card.bytes);
writeFileSync(join(dir, 'spare.bmp'), Buffer.from('BM and then nothing a picture holds'));
writeFileSync(join(dir, 'spare.png'), pngOf(pixelsOf(gradient.bytes)));
writeFileSync(join(dir, 'gamma.png'), pngOf(pixelsOf(gradient.bytes), [
  ['gAMA', words(45455)], ['cHRM', words(31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)]]));
// The gradient's dots behind glass: every alpha from 1 to 254, each over
// many values. The browser keeps such dots multiplied by their alpha and
// rounded; the command line lays the stored values over black and rounds
// down: 6,968 of the image's 54,279 bytes differed where the page took the
// browser's.
{
  const { rgb, w, h } = pixelsOf(gradient.bytes);
  const rgba = new Uint8Array(4 * w * h);
  for (let i = 0; i < w * h; i++) {
    rgba.set(rgb.subarray(3 * i, 3 * i + 3), 4 * i);
    rgba[4 * i + 3] = 1 + (((i % w) * 7 + Math.floor(i / w) * 3) % 254);
  }
  writeFileSync(join(dir, 'glass.png'), pngOf({ rgba, w, h }));
}
execFileSync(native, ['testcard.bmp', 'gradient.bmp', 'gamma.png', 'glass.png'], { cwd: dir });
const expected = {
  'testcard.s12': new Uint8Array(readFileSync(join(dir, 'testcard.s12'))),
  'gradient.s12': new Uint8Array(readFileSync(join(dir, 'gradient.s12'))),
  'gamma.s12': new Uint8Array(readFileSync(join(dir, 'gamma.s12'))),
  'glass.s12': new Uint8Array(readFileSync(join(dir, 'glass.s12'))),
};
// The best-quality encoder as the page's fields set it below.
execFileSync(native, ['--quality', 'best', '--dither', '0.25', '--weights', '2,3,1', 'testcard.bmp', 'gradient.bmp'],
  { cwd: dir });
const expectedBest = {
  'testcard.s12': new Uint8Array(readFileSync(join(dir, 'testcard.s12'))),
  'gradient.s12': new Uint8Array(readFileSync(join(dir, 'gradient.s12'))),
};

// The disk dates its files in the local time; the browser and the command
// line keep that of one zone, not UTC, so that a date in UTC would show.
const zone = { ...process.env, TZ: 'Asia/Tokyo' };
const copies = Array.from({ length: 14 }, (_, i) => `card${String(i + 1).padStart(2, '0')}.bmp`);
for (const name of copies) writeFileSync(join(dir, name), card.bytes);
// The media of the pictures the page gets below, as the command line
// writes them, each case into its own folder.
const mediaCases = [
  { folder: 's12', args: [], pictures: ['testcard.bmp', 'gradient.bmp'], clicks: [] },
  { folder: 's10', args: ['--screen', '10', '--bsave', 'off'], pictures: ['testcard.bmp', 'gradient.bmp'],
    clicks: ['input[name="screen"][value="10"]', 'input[name="bsave"][value="0"]'] },
];
for (const folder of ['s12', 's10', 'many']) mkdirSync(join(dir, folder));
for (const { folder, args, pictures } of mediaCases) {
  execFileSync(native, [...args, '-o', folder, '--rom', `${folder}/orvan.rom`, '--disk', `${folder}/orvan.dsk`, ...pictures],
    { cwd: dir, env: zone });
}
// Fourteen whole screens fill a cartridge's 4 MB by a fifth; a disk holds
// thirteen.
execFileSync(native, ['-o', 'many', '--rom', 'many/orvan.rom', ...copies], { cwd: dir, env: zone });


// Files the command line refuses, each for a reason it gives: no picture's
// first bytes, and more bytes than a picture's file may have (a sparse
// file: neither side reads it).
writeFileSync(join(dir, 'notes.png'), 'these are notes, not a picture\n');
writeFileSync(join(dir, 'big.png'), '');
truncateSync(join(dir, 'big.png'), 256 * 1024 * 1024 + 1);
// The reasons as the command line gives them, in each language.
const whys = {};
for (const [language, locale] of [['en', 'en_US.UTF-8'], ['ja', 'ja_JP.UTF-8']]) {
  const printed = spawnSync(native, ['--json', 'notes.png', 'big.png'],
    { cwd: dir, env: { ...process.env, LC_ALL: '', LANGUAGE: '', LANG: locale }, encoding: 'utf8' }).stdout;
  whys[language] = Object.fromEntries(printed.trim().split('\n').map((line) => JSON.parse(line))
    .map((record) => [record.input, { message: record.message, why: record.why }]));
}
// Names longer than 8.3, which the disk gives a tail each; the command
// line's disk names them.
for (const name of ['coffee_256x212.bmp', 'coffee_256x192.bmp']) writeFileSync(join(dir, name), card.bytes);
mkdirSync(join(dir, 'short'));
const diskListing = execFileSync(native, ['--json', '-o', 'short', '--disk', 'short/x.dsk',
  'coffee_256x212.bmp', 'coffee_256x192.bmp', 'testcard.bmp'], { cwd: dir, encoding: 'utf8' })
  .trim().split('\n').map((line) => JSON.parse(line)).find((record) => record.disk);
const diskNames = diskListing.files.map((file) => file.name);
// The settings the page keeps between visits, as the command line takes them.
mkdirSync(join(dir, 'kept'));
execFileSync(native, ['--screen', '10', '--quality', 'best', '--dither', '0.25', '--weights', '2,3,1',
  '-o', 'kept', 'testcard.bmp'], { cwd: dir });
const expectedKept = new Uint8Array(readFileSync(join(dir, 'kept', 'testcard.s10')));
// The adjustments as the page's sliders set them below, the BMP taken as it
// is and the PNG of the same size decoded by each side.
const adjustments = [['brightness', '0.12'], ['contrast', '1.3'], ['saturation', '1.55'], ['gamma', '0.8'],
  ['sharpen', '0.6']];
mkdirSync(join(dir, 'adjusted'));
execFileSync(native, [...adjustments.flatMap(([name, value]) => [`--${name}`, value]), '-o', 'adjusted',
  'testcard.bmp', 'gradient.png'], { cwd: dir });
const expectedAdjusted = ['testcard.s12', 'gradient.s12'].map((name) => new Uint8Array(readFileSync(join(dir, 'adjusted', name))));

const browser = await puppeteer.launch({
  env: zone,
  executablePath: chromium,
  headless: true,
  // The page follows the browser's language; the texts below are its
  // Japanese. No GPU here: WebGL, which the page reads a picture's stored
  // dots with, runs in software, as the browser now does only when asked.
  args: ['--no-sandbox', '--disable-gpu', '--enable-unsafe-swiftshader', '--no-first-run', '--disable-extensions',
         '--lang=ja', '--accept-lang=ja'],
});

// `prepare(page)` runs before the page is loaded (to set what the browser
// tells it).
async function openPage(isolation, query = '', viewport = null, prepare = null) {
  const server = await serve(site, 0, isolation);
  const origin = `http://127.0.0.1:${server.address().port}`;
  // Whatever the browser asks the host for and is refused, the page's own
  // requests and the browser's (an icon) alike.
  const refused = [];
  server.on('request', (request, response) => response.on('finish', () => {
    if (response.statusCode >= 400) refused.push(`${request.url} ${response.statusCode}`);
  }));
  const page = await browser.newPage();
  if (viewport) await page.setViewport(viewport);
  if (prepare) await prepare(page);
  const foreign = [];
  page.on('request', (request) => {
    if (!request.url().startsWith(origin) && !request.url().startsWith('blob:')) foreign.push(request.url());
  });
  // The sizes of what the host sends the page (a file the browser holds
  // already comes back as 304, with nothing in it).
  const loaded = [];
  page.on('response', (response) => {
    if (response.url().startsWith(origin) && response.status() === 200) {
      loaded.push(Number(response.headers()['content-length']));
    }
  });
  await page.goto(`${origin}/${query}`, { waitUntil: 'load' });
  await page.waitForSelector('#status[data-threads]');
  const threads = Number(await page.$eval('#status', (s) => s.dataset.threads));
  return { server, page, threads, foreign, loaded, refused };
}

async function choose(page, names) {
  const input = await page.$('#files');
  await input.uploadFile(...names.map((name) => join(dir, name)));
}

async function downloads(page, count) {
  await page.waitForFunction((n) => document.querySelectorAll('#results a.download:not([hidden])').length === n,
    { timeout: 60000 }, count);
  return page.$$eval('#results a.download:not([hidden])', async (links) => Promise.all(links.map(async (link) => ({
    name: link.download,
    bytes: Array.from(new Uint8Array(await (await fetch(link.href)).arrayBuffer())),
  }))));
}

for (const isolation of [true, false]) {
  test(`the page ${isolation ? 'with' : 'without'} threads gives the command line's bytes`, async (t) => {
    const { server, page, threads, foreign, loaded } = await openPage(isolation);
    t.after(() => { page.close(); server.close(); });
    const cores = await page.evaluate(() => navigator.hardwareConcurrency);
    assert.equal(threads, isolation ? Math.min(32, cores) : 1);

    await choose(page, ['testcard.bmp']);
    const [first] = await downloads(page, 1);
    assert.equal(first.name, 'testcard.s12');
    assert.deepEqual(new Uint8Array(first.bytes), expected['testcard.s12']);

    // All the page has loaded by now (its HTML, style, scripts and core,
    // also what each thread of the pool loads) stays under 500 KB; the core
    // alone is more than 100 KB.
    const total = loaded.reduce((sum, length) => sum + length, 0);
    assert.ok(total > 100 * 1024 && total < 500 * 1024, `the page loaded ${total} bytes`);

    // Once loaded the page needs no network: a second picture, a PNG this
    // time, converts offline, through the browser's decoder.
    server.closeAllConnections();
    await new Promise((done) => server.close(done));
    await choose(page, ['gradient.png']);
    const [, second] = await downloads(page, 2);
    assert.equal(second.name, 'gradient.s12');
    assert.deepEqual(new Uint8Array(second.bytes), expected['gradient.s12']);

    await page.waitForSelector('#all a.download-all');
    const zip = await page.$eval('#all a.download-all', async (link) =>
      Array.from(new Uint8Array(await (await fetch(link.href)).arrayBuffer())));
    const entries = unzip(new Uint8Array(zip));
    assert.deepEqual([...entries.keys()], ['testcard.s12', 'gradient.s12']);
    assert.deepEqual(entries.get('testcard.s12'), expected['testcard.s12']);

    // A larger picture is fitted as the command line fits it: whole and
    // centred between black bands by default, filling the screen when
    // asked to.
    await page.click('input[name="fit"][value="1"]');
    await choose(page, ['wide.png']);
    const covered = (await downloads(page, 3))[2];
    await page.click('input[name="fit"][value="0"]');
    await page.waitForFunction(() => document.querySelectorAll('#results li[data-state="done"]').length === 3);
    const contained = (await downloads(page, 3))[2];
    const band = (image) => image.bytes.slice(7, 7 + 21 * 256).every((b) => b === 0);
    assert.equal(covered.name, 'wide.s12');
    assert.deepEqual([covered.bytes.length, contained.bytes.length], [7 + 256 * 212, 7 + 256 * 212]);
    assert.deepEqual([band(covered), band(contained)], [false, true]);

    // A file that is no picture says so, and gets no download.
    await choose(page, ['junk.bmp']);
    await page.waitForFunction(() => document.querySelectorAll('#results li[data-state="done"]').length === 4);
    const [text, shown] = await page.$eval('#results li:nth-child(4)', (li) =>
      [li.textContent, ['a.download', 'canvas'].map((s) => getComputedStyle(li.querySelector(s)).display !== 'none')]);
    assert.match(text, /^junk\.bmp: このファイルは変換できません/);
    assert.deepEqual(shown, [false, false]);

    // A file dropped on the drop zone goes the same way as a chosen one.
    await page.evaluate((bytes) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], 'dropped.BMP'));
      document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
    }, Array.from(card.bytes));
    const dropped = (await downloads(page, 4))[3];
    assert.equal(dropped.name, 'dropped.s12');
    assert.deepEqual(new Uint8Array(dropped.bytes), expected['testcard.s12']);

    // The best-quality encoder with its diffusion and weights set in the
    // page: every picture is converted again, and the BMP (exact path) and
    // the PNG (the browser's dots) give the command line's bytes.
    const dim = await page.$eval('#best', (set) => set.disabled);
    await page.$eval('input[name="dither"]', (field) => { field.value = '0.25'; });
    for (const [name, value] of [['weight-red', '2'], ['weight-green', '3'], ['weight-blue', '1']]) {
      await page.$eval(`input[name="${name}"]`, (field, v) => { field.value = v; }, value);
    }
    // Held down as a person's click is: the pool's threads watch for the
    // conversions meanwhile, and take them from their watch.
    await page.click('input[name="quality"][value="best"]', { delay: 100 });
    await page.waitForFunction(() => [...document.querySelectorAll('#results li')].every((li) => li.dataset.state === 'done'),
      { timeout: 60000 });
    const best = await downloads(page, 4);
    assert.deepEqual([dim, await page.$eval('#best', (set) => set.disabled)], [true, false]);
    assert.equal(await page.$eval('#dither-value', (shown) => shown.textContent), '0.25');
    assert.deepEqual(new Uint8Array(best[0].bytes), expectedBest['testcard.s12']);
    assert.deepEqual(new Uint8Array(best[1].bytes), expectedBest['gradient.s12']);
    assert.notDeepEqual(expectedBest['testcard.s12'], expected['testcard.s12']);

    if (isolation && screenshot) {
      await page.setViewport({ width: 900, height: 1400 });
      await page.screenshot({ path: screenshot, fullPage: true });
    }
    assert.deepEqual(foreign, []);
  });
}

// The texts of the list, one per picture.
const listed = (page) => page.$$eval('#results li > div', (lines) => lines.map((line) => line.textContent));
const allDone = (page) => page.waitForFunction(
  () => [...document.querySelectorAll('#results li')].every((li) => li.dataset.state === 'done'), { timeout: 60000 });

// Two pictures of one batch that give one image name: the zip would hold
// the name twice and lose one when unpacked. The later is refused, as the
// command line refuses it; a name that differs in case only counts as the
// same, since the zip may be unpacked where case does not tell names
// apart. A picture that failed claims nothing.
test('the page refuses a picture that writes the same image as one before it', async (t) => {
  const { server, page } = await openPage(false);
  t.after(() => { page.close(); server.close(); });
  await choose(page, ['gradient.png', 'gradient.bmp', 'spare.bmp', 'spare.png', 'testcard.bmp', 'TESTCARD.BMP']);
  await page.waitForFunction(() => document.querySelectorAll('#results li[data-state="done"]').length === 6,
    { timeout: 60000 });
  const images = await downloads(page, 3);
  assert.deepEqual(images.map((image) => image.name), ['gradient.s12', 'spare.s12', 'testcard.s12']);
  assert.deepEqual(new Uint8Array(images[0].bytes), expected['gradient.s12']);
  const lines = await listed(page);
  assert.equal(lines[1], 'gradient.bmp: 変換しません: gradient.png が同じ画像 gradient.s12 を書き出します');
  assert.match(lines[2], /^spare\.bmp: このファイルは変換できません/);
  assert.equal(lines[5], 'TESTCARD.BMP: 変換しません: testcard.bmp が同じ画像 testcard.s12 を書き出します');
  const refusedShown = await page.$eval('#results li:nth-child(2)', (li) =>
    ['a.download', 'canvas'].map((s) => getComputedStyle(li.querySelector(s)).display !== 'none'));
  assert.deepEqual(refusedShown, [false, false]);
  await page.waitForSelector('#all a.download-all');
  const zipOf = () => page.$eval('#all a.download-all', async (link) =>
    Array.from(new Uint8Array(await (await fetch(link.href)).arrayBuffer())));
  assert.deepEqual([...unzip(new Uint8Array(await zipOf())).keys()], ['gradient.s12', 'spare.s12', 'testcard.s12']);

  // Converted again with other options, the same pictures keep their names.
  await page.click('input[name="screen"][value="10"]');
  await allDone(page);
  await page.waitForSelector('#all a.download-all');
  assert.deepEqual([...unzip(new Uint8Array(await zipOf())).keys()], ['gradient.s10', 'spare.s10', 'testcard.s10']);
  assert.equal((await listed(page))[1], 'gradient.bmp: 変換しません: gradient.png が同じ画像 gradient.s10 を書き出します');
});

// The browser would turn the dots of a PNG with gamma and primaries into
// its idea of sRGB, shifting them by several levels; the command line takes
// them as stored.
test('the page gives the command line\'s image of a PNG with gamma and primaries', async (t) => {
  const { server, page } = await openPage(false);
  t.after(() => { page.close(); server.close(); });
  await choose(page, ['gamma.png']);
  const [image] = await downloads(page, 1);
  assert.equal(image.name, 'gamma.s12');
  assert.deepEqual(new Uint8Array(image.bytes), expected['gamma.s12']);
});

// Partly transparent dots come out as the command line lays them over black,
// byte for byte, with threads and without.
for (const isolation of [true, false]) {
  test(`the page ${isolation ? 'with' : 'without'} threads gives the command line's image of a semi-transparent PNG`,
    async (t) => {
      const { server, page } = await openPage(isolation);
      t.after(() => { page.close(); server.close(); });
      await choose(page, ['glass.png']);
      const [image] = await downloads(page, 1);
      assert.equal(image.name, 'glass.s12');
      const differ = expected['glass.s12'].filter((byte, i) => byte !== image.bytes[i]).length;
      assert.equal(differ, 0, `${differ} bytes differ`);
      assert.equal(image.bytes.length, expected['glass.s12'].length);
    });
}

// A phone's screen: the page, the 2x preview within it, and no request of
// the browser's (the icon) refused.
test('the page fits a 390-pixel-wide phone and asks for nothing it lacks', async (t) => {
  const phone = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
  const { server, page, refused } = await openPage(false, '', phone);
  t.after(() => { page.close(); server.close(); });
  await choose(page, ['testcard.bmp']);
  await downloads(page, 1);
  const sizes = await page.evaluate(() => {
    const box = document.querySelector('#results canvas').getBoundingClientRect();
    return { page: document.documentElement.scrollWidth, right: box.right, shape: box.height / box.width };
  });
  assert.ok(sizes.page <= 390, `the page is ${sizes.page} px wide`);
  assert.ok(sizes.right <= 390, `the preview ends at ${sizes.right} px`);
  assert.ok(Math.abs(sizes.shape - 212 / 256) < 0.01, `the preview's height is ${sizes.shape} of its width`);
  assert.deepEqual(refused, []);
});

// A pool smaller than the machine, as the address asks: the encoder never
// asks for more threads than the pool holds (it would wait for them for
// good), so the picture converts, to the same bytes.
test('the page with ?threads=3 converts on a pool of three', async (t) => {
  const { server, page, threads } = await openPage(true, '?threads=3');
  t.after(() => { page.close(); server.close(); });
  const cores = await page.evaluate(() => navigator.hardwareConcurrency);
  assert.equal(threads, Math.min(3, cores));
  await choose(page, ['testcard.bmp']);
  const [image] = await downloads(page, 1);
  assert.deepEqual(new Uint8Array(image.bytes), expected['testcard.s12']);
});

// The page's cartridge and disk, fetched once both are listed (or the
// reason one is not).
async function media(page) {
  await page.waitForFunction(() => ['rom', 'dsk'].every((kind) =>
    document.querySelector(`#all .download-${kind}, #all .refused-${kind}`)), { timeout: 60000 });
  return page.$$eval('#all .download-rom, #all .download-dsk, #all .refused-rom, #all .refused-dsk',
    async (shown) => Promise.all(shown.map(async (element) => ({
      kind: element.className, name: element.download, text: element.textContent,
      bytes: element.href ? Array.from(new Uint8Array(await (await fetch(element.href)).arrayBuffer())) : null,
    }))));
}

// The page's clock set to the time the command line dated its disk with
// (local time, in 2-second steps, in its first folder entry).
async function setClockTo(page, disk) {
  const view = new DataView(disk.buffer, disk.byteOffset + 7 * 512);
  const [time, date] = [view.getUint16(22, true), view.getUint16(24, true)];
  await page.evaluate((fields) => {
    const stamp = new Date(...fields).getTime();
    Date.now = () => stamp;
  }, [1980 + (date >> 9), ((date >> 5) & 15) - 1, date & 31, time >> 11, (time >> 5) & 63, 2 * (time & 31)]);
}

for (const { folder, pictures, clicks } of mediaCases) {
  test(`the page's cartridge and disk of ${folder} images are the command line's`, async (t) => {
    const { server, page } = await openPage(false);
    t.after(() => { page.close(); server.close(); });
    const rom = new Uint8Array(readFileSync(join(dir, folder, 'orvan.rom')));
    const disk = new Uint8Array(readFileSync(join(dir, folder, 'orvan.dsk')));
    await setClockTo(page, disk);
    for (const selector of clicks) await page.click(selector);
    // The gradient through the browser's decoder, which gives the BMP's image.
    await choose(page, pictures.map((name) => name.replace('gradient.bmp', 'gradient.png')));
    await downloads(page, 2);
    const [cartridge, diskImage] = await media(page);
    assert.deepEqual([cartridge.name, cartridge.text, diskImage.name, diskImage.text],
      ['orvan.rom', 'カートリッジ (.rom)', 'orvan.dsk', 'ディスク (.dsk)']);
    assert.ok(new Uint8Array(cartridge.bytes).every((byte, i) => byte === rom[i]) && cartridge.bytes.length === rom.length,
      'the cartridge differs');
    assert.ok(new Uint8Array(diskImage.bytes).every((byte, i) => byte === disk[i]) && diskImage.bytes.length === disk.length,
      'the disk differs');
  });
}

// A frame of 424 lines whose even and odd lines differ, as a BMP (taken as
// it is) and as a PNG of the same dots (the browser's, taken at its size):
// the command line's pages, media and BASIC lines with --lines 424.
const frameBmp = bmpOf(256, 424, (x, y) => (y % 2 === 0 ? [x, y >> 1, 200] : [230, 255 - x, y & 0xF0]));
writeFileSync(join(dir, 'frame.bmp'), frameBmp);
writeFileSync(join(dir, 'tall.png'), pngOf(pixelsOf(frameBmp)));
mkdirSync(join(dir, 'frames'));
execFileSync(native, ['--lines', '424', '-o', 'frames', '--rom', 'frames/orvan.rom', '--disk', 'frames/orvan.dsk',
  'frame.bmp', 'tall.png'], { cwd: dir, env: zone });

test('the page\'s 424 lines give the command line\'s two pages of each picture, and its media', async (t) => {
  const { server, page } = await openPage(false);
  t.after(() => { page.close(); server.close(); });
  const disk = new Uint8Array(readFileSync(join(dir, 'frames', 'orvan.dsk')));
  await setClockTo(page, disk);
  await page.click('input[name="lines"][value="424"]');
  await choose(page, ['frame.bmp', 'tall.png']);
  const pages0 = await downloads(page, 2);
  const pages1 = await page.$$eval('#results a.download-page1:not([hidden])', async (links) => Promise.all(
    links.map(async (link) => ({ name: link.download, bytes: Array.from(new Uint8Array(await (await fetch(link.href)).arrayBuffer())) }))));
  assert.deepEqual([...pages0, ...pages1].map((file) => file.name), ['frame-0.s12', 'tall-0.s12', 'frame-1.s12', 'tall-1.s12']);
  for (const file of [...pages0, ...pages1]) {
    assert.deepEqual(new Uint8Array(file.bytes), new Uint8Array(readFileSync(join(dir, 'frames', file.name))), file.name);
  }
  // The preview shows the frame: 424 lines, at the list's scale of 2.
  assert.equal(await page.$eval('#results li canvas', (canvas) => canvas.height), 2 * 424);
  assert.match(await page.$eval('#bload', (shown) => shown.textContent),
    /^SCREEN 12,,,,,3:COLOR 15,0,0:SET PAGE 1,0:CLS:BLOAD"FRAME-0\.S12",S:SET PAGE 1,1:CLS:BLOAD"FRAME-1\.S12",S/);
  const [cartridge, diskImage] = await media(page);
  const rom = new Uint8Array(readFileSync(join(dir, 'frames', 'orvan.rom')));
  assert.ok(cartridge.bytes && new Uint8Array(cartridge.bytes).every((byte, i) => byte === rom[i]) &&
    cartridge.bytes.length === rom.length, 'the cartridge differs');
  assert.ok(diskImage.bytes && new Uint8Array(diskImage.bytes).every((byte, i) => byte === disk[i]) &&
    diskImage.bytes.length === disk.length, 'the disk differs');
  const zip = await page.$eval('#all a.download-all', async (link) =>
    Array.from(new Uint8Array(await (await fetch(link.href)).arrayBuffer())));
  assert.deepEqual([...unzip(new Uint8Array(zip)).keys()], ['frame-0.s12', 'frame-1.s12', 'tall-0.s12', 'tall-1.s12']);
  // Back to 212 lines the BMP of 424 is fitted to one screen again.
  await page.click('input[name="lines"][value="212"]');
  await allDone(page);
  const screens = await downloads(page, 2);
  assert.deepEqual(screens.map((file) => [file.name, file.bytes.length]), [['frame.s12', 7 + 256 * 212], ['tall.s12', 7 + 256 * 212]]);
  assert.equal(await page.$$eval('#results a.download-page1:not([hidden])', (links) => links.length), 0);
});

test('the page says why fourteen whole screens get a cartridge and no disk', async (t) => {
  const { server, page } = await openPage(false);
  t.after(() => { page.close(); server.close(); });
  await choose(page, copies);
  await downloads(page, copies.length);
  const [cartridge, refused] = await media(page);
  const rom = new Uint8Array(readFileSync(join(dir, 'many', 'orvan.rom')));
  assert.equal(cartridge.bytes.length, rom.length);
  assert.ok(new Uint8Array(cartridge.bytes).every((byte, i) => byte === rom[i]), 'the cartridge differs');
  assert.deepEqual([refused.kind, refused.text],
    ['refused-dsk', 'ディスク: 画像が多すぎて 720 KB のディスク (212 ラインの画像で 13 枚) に入りません']);
});

// The colours each dot shows on a canvas of the compare view: the block of
// device pixels where a dot (x, y) is drawn at the view's scale, with the
// dot (panX, panY) at the canvas's middle, as the view places it. A dot drawn
// whole and alone gives one colour.
function shownDots(page, id, dots, { zoom, aspect = 1, panX, panY }) {
  return page.$eval(`#${id}`, (canvas, dots, zoom, aspect, panX, panY) => {
    const sx = zoom * aspect;
    const ox = Math.round(canvas.width / 2 - panX * sx);
    const oy = Math.round(canvas.height / 2 - panY * zoom);
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    return dots.map(([x, y]) => {
      const colours = new Set();
      for (let v = Math.ceil(oy + y * zoom); v < oy + (y + 1) * zoom; v++) {
        for (let u = Math.ceil(ox + x * sx); u < ox + (x + 1) * sx; u++) {
          const at = 4 * (v * canvas.width + u);
          colours.add(`${pixels[at]},${pixels[at + 1]},${pixels[at + 2]}`);
        }
      }
      return [...colours];
    });
  }, dots, zoom, aspect, panX, panY);
}

const colourAt = (rgb, w, [x, y]) => [0, 1, 2].map((c) => rgb[3 * (y * w + x) + c]).join(',');

// The source's dots as the encoder got them beside the result's: both drawn
// at the same place, every dot a block of zoom x zoom pixels of its own
// colour, panned together, and split at the line.
test('the page compares a picture with its result, zoomed, panned and split', async (t) => {
  const { server, page } = await openPage(false, '', { width: 1000, height: 900 });
  t.after(() => { page.close(); server.close(); });
  await choose(page, ['testcard.bmp']);
  await downloads(page, 1);
  await page.waitForSelector('#viewer:not([hidden])');
  const source = pixelsOf(card.bytes);
  // The result's dots, from the 2x preview.
  const result = new Uint8Array(await page.$eval('#results canvas', (canvas) => {
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const rgb = [];
    for (let y = 0; y < 212; y++) {
      for (let x = 0; x < 256; x++) rgb.push(...pixels.slice(4 * (2 * y * 512 + 2 * x), 4 * (2 * y * 512 + 2 * x) + 3));
    }
    return rgb;
  }));
  const dots = [];
  for (let y = 96; y < 116; y += 3) for (let x = 116; x < 140; x += 3) dots.push([x, y]);
  assert.ok(dots.some((dot) => colourAt(source.rgb, 256, dot) !== colourAt(result, 256, dot)),
    'the dots compared differ between source and result');
  const expectShown = async (view, picture) => {
    const shownSource = await shownDots(page, 'view-source', dots, view);
    const shownResult = await shownDots(page, 'view-result', dots, view);
    assert.deepEqual(shownSource, dots.map((dot) => [colourAt(picture.source, 256, dot)]));
    assert.deepEqual(shownResult, dots.map((dot) => [colourAt(picture.result, 256, dot)]));
  };
  const pictures = { source: source.rgb, result };

  await page.$eval('#zoom', (zoom) => { zoom.value = '4'; zoom.dispatchEvent(new Event('input')); });
  await expectShown({ zoom: 4, panX: 128, panY: 106 }, pictures);
  // Two steps of the arrow key move both views by 16 dots.
  await page.focus('#view-result');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await expectShown({ zoom: 4, panX: 144, panY: 106 }, pictures);
  // A drag of 40 pixels to the left at zoom 4 moves them 10 dots on.
  const box = await (await page.$('#view-source')).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 - 40, box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
  await expectShown({ zoom: 4, panX: 154, panY: 106 }, pictures);
  assert.match(await page.$eval('#view-source', (canvas) => canvas.getAttribute('aria-label')), /testcard\.bmp.*4/);

  // The dot's shape: the whole picture at zoom 1 is 256 dots wide on the
  // middle line, a television's as many times wider.
  await page.$eval('#zoom', (zoom) => { zoom.value = '1'; zoom.dispatchEvent(new Event('input')); });
  for (const [aspect, width] of [['square', 256], ['ntsc', Math.round(256 * 8 / 7)], ['pal', Math.round(256 * 1.37)]]) {
    await page.select('#aspect', aspect);
    const drawn = await page.$eval('#view-source', (canvas) => {
      const row = canvas.getContext('2d').getImageData(0, Math.floor(canvas.height / 2), canvas.width, 1).data;
      let count = 0;
      for (let i = 0; i < row.length; i += 4) if (`${row[i]},${row[i + 1]},${row[i + 2]}` !== '48,52,58') count++;
      return count;
    });
    assert.equal(drawn, width, aspect);
  }
  await page.select('#aspect', 'square');

  // Split: the source left of the line, the result right of it; moved, the
  // line shows the result where the source was.
  await page.click('input[name="view"][value="split"]');
  await page.$eval('#zoom', (zoom) => { zoom.value = '2'; zoom.dispatchEvent(new Event('input')); });
  const view = { zoom: 2, panX: 154, panY: 106 };
  const left = [[140, 100], [146, 110]];
  const right = [[160, 100], [166, 110]];
  const splitShows = () => shownDots(page, 'view-split', [...left, ...right], view);
  assert.deepEqual(await splitShows(), [...left.map((dot) => [colourAt(source.rgb, 256, dot)]),
    ...right.map((dot) => [colourAt(result, 256, dot)])]);
  await page.$eval('#split', (split) => { split.value = '10'; split.dispatchEvent(new Event('input')); });
  assert.deepEqual(await splitShows(), [...left, ...right].map((dot) => [colourAt(result, 256, dot)]));
});

test('the page removes a picture, clears the list and does not list a file twice', async (t) => {
  const { server, page } = await openPage(false);
  t.after(() => { page.close(); server.close(); });
  await choose(page, ['gradient.png', 'gradient.bmp', 'testcard.bmp']);
  await page.waitForFunction(() => document.querySelectorAll('#results li[data-state="done"]').length === 3,
    { timeout: 60000 });
  assert.equal((await listed(page))[1], 'gradient.bmp: 変換しません: gradient.png が同じ画像 gradient.s12 を書き出します');
  // Without the picture that claimed its image, the one refused for it
  // converts and gives the download.
  await page.click('#results li:nth-child(1) .remove');
  await page.waitForFunction(() => document.querySelectorAll('#results li').length === 2);
  const images = await downloads(page, 2);
  assert.deepEqual(images.map((image) => image.name), ['gradient.s12', 'testcard.s12']);
  assert.deepEqual(new Uint8Array(images[0].bytes), expected['gradient.s12']);
  await page.waitForSelector('#all a.download-all');

  // The same file again is refused, and said so; a file of that name with
  // other bytes is another file.
  await choose(page, ['testcard.bmp']);
  await page.waitForFunction(() => /testcard\.bmp は一覧にあります/.test(document.getElementById('notice').textContent));
  assert.equal(await page.$$eval('#results li', (lis) => lis.length), 2);
  await page.evaluate((bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], 'testcard.bmp'));
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, Array.from(gradient.bytes));
  await page.waitForFunction(() => document.querySelectorAll('#results li[data-state="done"]').length === 3);

  await page.click('#clear');
  const left = await page.evaluate(() => ({
    listed: document.querySelectorAll('#results li').length,
    downloads: document.querySelectorAll('#all a').length,
    viewer: document.getElementById('viewer').hidden,
    clear: document.getElementById('clear').disabled,
  }));
  assert.deepEqual(left, { listed: 0, downloads: 0, viewer: true, clear: true });
});

// The names of the downloads and the zip as MSX-DOS gives them on the disk,
// each of its own, and the lines BASIC loads them with.
test('the page gives 8.3 names, as the command line\'s disk has them', async (t) => {
  const { server, page } = await openPage(false);
  t.after(() => { page.close(); server.close(); });
  await choose(page, ['coffee_256x212.bmp', 'coffee_256x192.bmp', 'testcard.bmp']);
  const long = await downloads(page, 3);
  await page.click('input[name="short"]');
  await page.waitForFunction((first) => document.querySelector('#results a.download').download === first, {}, diskNames[0]);
  const short = await downloads(page, 3);
  assert.deepEqual(short.map((image) => image.name), diskNames);
  assert.deepEqual(short.map((image) => image.bytes), long.map((image) => image.bytes));
  await page.waitForSelector('#all a.download-all');
  const zip = await page.$eval('#all a.download-all', async (link) =>
    Array.from(new Uint8Array(await (await fetch(link.href)).arrayBuffer())));
  assert.deepEqual([...unzip(new Uint8Array(zip)).keys()], diskNames);
  const bload = await page.$eval('#bload', (pre) => pre.textContent.split('\n'));
  assert.deepEqual(bload, diskNames.map((name) => `SCREEN 12:COLOR 15,0,0:CLS:BLOAD"${name}",S:A$=INPUT$(1)`));
  // Switched off, the command line's names come back.
  await page.click('input[name="short"]');
  await page.waitForFunction(() => document.querySelector('#results a.download').download === 'coffee_256x212.s12');
});

// A browser that asks for English gets it; the switch turns the page
// Japanese, for this visit and the next. The reasons of refused files are
// the command line's in either language.
test('the page speaks the browser\'s language, switches, and gives the command line\'s reasons', async (t) => {
  const english = (page) => page.evaluateOnNewDocument(() => {
    Object.defineProperty(navigator, 'languages', { get: () => ['en-US', 'en'] });
    Object.defineProperty(navigator, 'language', { get: () => 'en-US' });
  });
  const { server, page } = await openPage(false, '', null, english);
  t.after(() => { page.close(); server.close(); });
  const shown = () => page.evaluate(() => ({
    lang: document.documentElement.lang,
    drop: document.getElementById('drop-label').textContent,
    halftone: document.querySelector('#halftone legend').textContent,
    lines: [...document.querySelectorAll('#results li')].map((li) =>
      [li.querySelector('div').textContent, li.querySelector('.reason').textContent]),
  }));
  await choose(page, ['notes.png', 'big.png']);
  await page.waitForFunction(() => document.querySelectorAll('#results li[data-state="done"]').length === 2,
    { timeout: 60000 });
  const lines = (language) => ['notes.png', 'big.png'].map((name) =>
    [`${name}: ${whys[language][name].message}`, `${name}: ${whys[language][name].why}`]);
  assert.deepEqual(await shown(), {
    lang: 'en', drop: 'Drop pictures here, or choose files', halftone: 'Halftones', lines: lines('en'),
  });
  await page.select('#language', 'ja');
  assert.deepEqual(await shown(), {
    lang: 'ja', drop: 'ここに画像をドロップするか、ファイルを選んで下さい', halftone: '中間色表現', lines: lines('ja'),
  });
  await page.reload({ waitUntil: 'load' });
  await page.waitForSelector('#status[data-threads]');
  assert.deepEqual([await page.$eval('html', (html) => html.lang), await page.$eval('#language', (s) => s.value)],
    ['ja', 'ja']);
});

// Enter and Space on the drop zone open the file chooser; the result is
// announced, and the canvases say what they show.
for (const key of ['Enter', ' ']) {
  test(`the drop zone opens the file chooser on ${key === ' ' ? 'Space' : key}, and the result is announced`, async (t) => {
    const { server, page } = await openPage(false);
    t.after(() => { page.close(); server.close(); });
    // Watched for before the key is pressed: the watch is set up in the
    // browser while the drop zone is focused.
    const opened = page.waitForFileChooser({ timeout: 5000 });
    await page.focus('#drop');
    await page.keyboard.press(key);
    const chooser = await opened;
    await chooser.accept([join(dir, 'testcard.bmp'), join(dir, 'junk.bmp')]);
    const [image] = await downloads(page, 1);
    assert.deepEqual(new Uint8Array(image.bytes), expected['testcard.s12']);
    await page.waitForFunction(() => document.getElementById('notice').textContent !== '');
    const told = await page.evaluate(() => ({
      live: document.getElementById('notice').getAttribute('aria-live'),
      notice: document.getElementById('notice').textContent,
      preview: document.querySelector('#results canvas').getAttribute('aria-label'),
      role: document.querySelector('#results canvas').getAttribute('role'),
    }));
    assert.equal(told.live, 'polite');
    assert.match(told.notice, /^変換しました: 1、変換できません: 1\. junk\.bmp: このファイルは変換できません/);
    assert.deepEqual([told.preview, told.role], ['testcard.s12 のプレビュー、256×212 ドット', 'img']);
  });
}

// The options set on one visit are there on the next, and the first
// picture is converted with them; halftones, which the best quality does
// not use, cannot be set with it.
test('the page keeps its options between visits and disables what has no effect', async (t) => {
  const { server, page } = await openPage(false);
  t.after(() => { page.close(); server.close(); });
  const halftoneOff = () => page.$eval('#halftone', (set) => set.disabled);
  assert.equal(await halftoneOff(), false);
  for (const selector of ['input[name="screen"][value="10"]', 'input[name="quality"][value="best"]', 'input[name="short"]']) {
    await page.click(selector);
  }
  assert.equal(await halftoneOff(), true);
  await page.$eval('input[name="dither"]', (field) => {
    field.value = '0.25';
    field.dispatchEvent(new Event('change', { bubbles: true }));
  });
  for (const [name, value] of [['weight-red', '2'], ['weight-green', '3'], ['weight-blue', '1']]) {
    await page.$eval(`input[name="${name}"]`, (field, v) => {
      field.value = v;
      field.dispatchEvent(new Event('change', { bubbles: true }));
    }, value);
  }
  await page.reload({ waitUntil: 'load' });
  await page.waitForSelector('#status[data-threads]');
  const form = await page.$eval('#options', (options) => {
    const e = options.elements;
    return [e.screen.value, e.quality.value, e.short.checked, e.dither.value, e['weight-red'].value,
      e['weight-green'].value, document.getElementById('halftone').disabled];
  });
  assert.deepEqual(form, ['10', 'best', true, '0.25', '2', '3', true]);
  await choose(page, ['testcard.bmp']);
  const [image] = await downloads(page, 1);
  assert.equal(image.name, 'TESTCARD.S10');
  assert.deepEqual(new Uint8Array(image.bytes), expectedKept);
  await page.click('input[name="quality"][value="standard"]');
  assert.equal(await halftoneOff(), false);
});

// A slider as a person moves it: its value, then the input event (a drag
// sends one per step; the change event comes only when it is let go).
const moveSlider = (page, name, value) => page.$eval(`input[name="${name}"]`, (field, v) => {
  field.value = v;
  field.dispatchEvent(new Event('input', { bubbles: true }));
}, value);

test('the page\'s sliders convert as they move, superseding what they outrun, to the command line\'s bytes', async (t) => {
  // Every conversion the page asks its worker for is counted.
  const { server, page } = await openPage(true, '', null, (p) => p.evaluateOnNewDocument(() => {
    window.conversionsAsked = 0;
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function count(message, ...rest) {
      if (message && message.type === 'convert') window.conversionsAsked++;
      return post.call(this, message, ...rest);
    };
  }));
  t.after(() => { page.close(); server.close(); });
  await choose(page, ['testcard.bmp', 'gradient.png']);
  const plain = await downloads(page, 2);
  await allDone(page);
  const previews = () => page.$$eval('#results canvas', (canvases) => canvases.map((canvas) =>
    Array.from(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data)));
  const plainPreviews = await previews();

  // Each slider moved once, waiting for both pictures each time: the page
  // converts again as it moves, and the preview changes.
  for (const [name, value] of adjustments) {
    await moveSlider(page, name, value);
    await allDone(page);
  }
  const adjusted = await downloads(page, 2);
  assert.deepEqual(adjusted.map((image) => new Uint8Array(image.bytes)), expectedAdjusted);
  const adjustedPreviews = await previews();
  assert.notDeepEqual(adjustedPreviews[0], plainPreviews[0]);
  assert.notDeepEqual(adjustedPreviews[1], plainPreviews[1]);
  assert.equal(await page.$eval('output[data-for="gamma"]', (shown) => shown.textContent), '0.8');

  // Twenty quick steps of a drag, none waited for, ending where it began:
  // each picture converts the step it was busy with when the drag began and
  // then the last one, never the steps in between, and ends in the last
  // one's bytes.
  const before = await page.evaluate(() => window.conversionsAsked);
  await page.$eval('input[name="brightness"]', (field) => {
    for (let step = 1; step <= 20; step++) {
      field.value = String(step === 20 ? 0.12 : -0.5 + step / 20);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    }
  });
  await allDone(page);
  const asked = (await page.evaluate(() => window.conversionsAsked)) - before;
  assert.ok(asked >= 2 && asked <= 4, `${asked} conversions asked for 20 steps of 2 pictures`);
  assert.deepEqual((await downloads(page, 2)).map((image) => new Uint8Array(image.bytes)), expectedAdjusted);

  // Back to neutral, the bytes and the previews are those of no adjustment.
  await page.click('#adjust-reset');
  await allDone(page);
  const reset = await downloads(page, 2);
  assert.deepEqual(reset.map((image) => image.bytes), plain.map((image) => image.bytes));
  assert.deepEqual(new Uint8Array(reset[0].bytes), expected['testcard.s12']);
  assert.deepEqual(new Uint8Array(reset[1].bytes), expected['gradient.s12']);
  assert.deepEqual(await previews(), plainPreviews);
});

test.after(async () => {
  await browser.close();
  rmSync(dir, { recursive: true, force: true });
});
