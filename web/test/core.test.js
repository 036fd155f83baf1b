// The WebAssembly core under node gives the native command line's bytes,
// with threads and without, in every combination of the options.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { OPTION_SETS, bmpOf, cliArguments, coreOptions, pixelsOf, testPictures } from './pictures.js';

const root = new URL('../..', import.meta.url).pathname;
// Paths given relative are taken from the project's top folder.
const site = resolve(root, process.env.ORVAN_WEB_SITE || 'build-web/site');
const native = resolve(root, process.env.ORVAN_NATIVE || 'build/orvan');
const require = createRequire(import.meta.url);
const pictures = testPictures(root);

// The native command's images of every picture in every option set, made
// once in a folder of their own.
function nativeImages() {
  const dir = mkdtempSync(join(tmpdir(), 'orvan-web-'));
  const images = new Map();
  try {
    for (const picture of pictures) writeFileSync(join(dir, picture.name), picture.bytes);
    for (const o of OPTION_SETS) {
      execFileSync(native, [...cliArguments(o), ...pictures.map((p) => p.name)], { cwd: dir });
      for (const picture of pictures) {
        const image = picture.name.slice(0, -3) + (o.screen === 10 ? 's10' : 's12');
        images.set(`${picture.name} ${JSON.stringify(o)}`, new Uint8Array(readFileSync(join(dir, image))));
      }
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  return images;
}

class Core {
  static async load(file, threads) {
    const core = new Core();
    core.module = await require(join(site, file))({ poolSize: threads });
    core.threads = threads;
    core.image = core.module._malloc(core.module._orvan_max_image_length());
    core.length = core.module._malloc(4);
    core.options = core.module._malloc(8 * 4);
    core.adjust = core.module._malloc(5 * 8);
    return core;
  }

  // The options' and the adjustments' place in the module's memory, and
  // the diffusion's strength.
  #options(o) {
    const { options, dither, adjust } = coreOptions(o, this.threads);
    this.module.HEAP32.set(options, this.options >> 2);
    this.module.HEAPF64.set(adjust, this.adjust >> 3);
    return dither;
  }

  #in(bytes) {
    const at = this.module._malloc(bytes.length);
    this.module.HEAPU8.set(bytes, at);
    return at;
  }

  #out(outcome) {
    if (outcome !== 0) return outcome;
    const length = this.module.HEAP32[this.length >> 2];
    return this.module.HEAPU8.slice(this.image, this.image + length);
  }

  convertFile(bytes, o) {
    const at = this.#in(bytes);
    const dither = this.#options(o);
    const outcome = this.module._orvan_convert_file(at, bytes.length, this.options, dither, this.adjust,
      this.image, this.length);
    this.module._free(at);
    return this.#out(outcome);
  }

  convertPixels({ rgb, w, h }, o) {
    const at = this.#in(rgb);
    const dither = this.#options(o);
    const outcome = this.module._orvan_convert_pixels(at, w, h, this.options, dither, this.adjust,
      this.image, this.length);
    this.module._free(at);
    return this.#out(outcome);
  }

  imageName(source, isS10) {
    const bytes = new TextEncoder().encode(`${source}\0`);
    const at = this.#in(bytes);
    const room = 64;
    const to = this.module._malloc(room);
    const length = this.module._orvan_image_name(at, isS10, to, room);
    const name = length < 0 ? null : this.module.UTF8ToString(to, length);
    this.module._free(at);
    this.module._free(to);
    return name;
  }

  // A frame's two pages' files, or the outcome when there are none.
  convertFrame(picture, o) {
    const pixels = !(picture instanceof Uint8Array);
    const bytes = pixels ? picture.rgb : picture;
    const at = this.#in(bytes);
    const dither = this.#options(o);
    const room = this.module._orvan_max_frame_length();
    const image = this.module._malloc(room);
    const lengths = this.module._malloc(8);
    const outcome = pixels
      ? this.module._orvan_convert_frame_pixels(at, picture.w, picture.h, this.options, dither, this.adjust, image, lengths)
      : this.module._orvan_convert_frame_file(at, bytes.length, this.options, dither, this.adjust, image, lengths);
    const [first, second] = this.module.HEAP32.slice(lengths >> 2, (lengths >> 2) + 2);
    const pages = outcome !== 0 ? outcome
      : [this.module.HEAPU8.slice(image, image + first), this.module.HEAPU8.slice(image + first, image + first + second)];
    [at, image, lengths].forEach((block) => this.module._free(block));
    return pages;
  }

  // The frame two pages show, as red, green, blue, alpha.
  decodeFrame(pages, isS10) {
    const [a, b] = pages.map((bytes) => this.#in(bytes));
    const rgba = this.module._malloc(256 * 424 * 4);
    const lines = this.module._orvan_decode_frame(a, pages[0].length, b, pages[1].length, isS10, rgba);
    const shown = this.module.HEAPU8.slice(rgba, rgba + 4 * 256 * lines);
    [a, b, rgba].forEach((block) => this.module._free(block));
    return shown;
  }

  planFit(w, h, mode) {
    const at = this.module._malloc(11 * 4);
    this.module._orvan_plan_fit(w, h, mode, at);
    const plan = Array.from(this.module.HEAP32.subarray(at >> 2, (at >> 2) + 11));
    this.module._free(at);
    return plan;
  }

  close() {
    if (this.module.PThread) this.module.PThread.terminateAllThreads();
  }
}

const expected = nativeImages();

for (const [file, threads] of [['orvan-core.js', 1], ['orvan-core-mt.js', 4]]) {
  test(`${file} on ${threads} thread(s): the native bytes`, async (t) => {
    const core = await Core.load(file, threads);
    t.after(() => core.close());
    for (const picture of pictures) {
      for (const o of OPTION_SETS) {
        const key = `${picture.name} ${JSON.stringify(o)}`;
        assert.deepEqual(core.convertFile(picture.bytes, o), expected.get(key), key);
      }
    }
    // The same dots handed over as pixels make the same image, with either
    // encoder, and adjusted.
    for (const o of [OPTION_SETS[0], OPTION_SETS[8], ...OPTION_SETS.filter((set) => set.adjust)]) {
      for (const picture of pictures) {
        const key = `${picture.name} ${JSON.stringify(o)}`;
        assert.deepEqual(core.convertPixels(pixelsOf(picture.bytes), o), expected.get(key), key);
      }
    }
  });
}

// The module without threads converts on its one thread whatever it is
// asked for.
test('orvan-core.js asked for 4 threads: the native bytes', async (t) => {
  const core = await Core.load('orvan-core.js', 4);
  t.after(() => core.close());
  const o = OPTION_SETS[0];
  assert.deepEqual(core.convertFile(pictures[3].bytes, o), expected.get(`${pictures[3].name} ${JSON.stringify(o)}`));
});

test('refused pictures, the image names and the fit', async (t) => {
  const core = await Core.load('orvan-core.js', 1);
  t.after(() => core.close());
  const o = OPTION_SETS[0];
  const card = pictures[3].bytes;
  assert.equal(core.convertFile(card.subarray(0, card.length - 1), o), 1);  // one byte short
  assert.equal(core.convertFile(new Uint8Array(10), o), 1);
  assert.equal(core.convertPixels({ rgb: new Uint8Array(3 * 62 * 64), w: 62, h: 64 }, o), 1);
  assert.equal(core.convertPixels({ rgb: new Uint8Array(3), w: 1, h: 300 }, o), 1);
  // Values the command line refuses are refused, before the picture is
  // looked at.
  const bad = [{ weights: [0, 1, 1] }, { weights: [1, 17, 1] }, { weights: [1, 1, -3] },
    { dither: -0.01 }, { dither: 1.01 }, { dither: NaN },
    { adjust: [-1.01, 1, 1, 1, 0] }, { adjust: [0, 2.01, 1, 1, 0] }, { adjust: [0, 1, -0.1, 1, 0] },
    { adjust: [0, 1, 1, 0.19, 0] }, { adjust: [0, 1, 1, 5.01, 0] }, { adjust: [0, 1, 1, 1, NaN] }];
  for (const change of bad) {
    const key = JSON.stringify(change);
    assert.equal(core.convertFile(card, { ...OPTION_SETS[8], ...change }), 2, key);
    assert.equal(core.convertFile(new Uint8Array(10), { ...OPTION_SETS[8], ...change }), 2, key);
  }
  const names = [
    ['a.bmp', 0, 'a.s12'], ['PIC.BMP', 1, 'PIC.s10'], ['photo.jpeg', 0, 'photo.s12'],
    ['写真.png', 1, '写真.s10'], ['noext', 0, 'noext.s12'], ['.hidden', 0, '.hidden.s12'],
  ];
  for (const [source, isS10, name] of names) assert.equal(core.imageName(source, isS10), name, source);
  // The fit as the page gets it: fitted, size, place, the encoder's
  // picture, the part of the source shown.
  assert.deepEqual(core.planFit(451, 300, 0), [1, 256, 170, 0, 21, 256, 212, 0, 0, 451, 300]);
  assert.deepEqual(core.planFit(451, 300, 1), [1, 256, 212, 0, 0, 256, 212, 44, 0, 362, 300]);
  assert.deepEqual(core.planFit(451, 300, 2), [1, 256, 212, 0, 0, 256, 212, 0, 0, 451, 300]);
  assert.deepEqual(core.planFit(100, 64, 1), [0, 100, 64, 0, 0, 100, 64, 0, 0, 100, 64]);
});

// Interlaced pictures as --lines 424 makes them: the two pages' files, on
// one thread and on four, from the file and from its pixels, and the frame
// the pages show together.
test('the frame entries give the command line\'s two pages of a 424-line picture', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'orvan-web-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const frame = bmpOf(200, 301, (x, y) => (y % 2 === 0 ? [x, y >> 1, 200] : [230, 255 - x, y & 0xF0]));
  writeFileSync(join(dir, 'f.bmp'), frame);
  for (const o of [OPTION_SETS[0], OPTION_SETS[8]]) {
    execFileSync(native, ['--lines', '424', ...cliArguments(o), 'f.bmp'], { cwd: dir });
    const extension = o.screen === 10 ? 's10' : 's12';
    const pages = [0, 1].map((page) => new Uint8Array(readFileSync(join(dir, `f-${page}.${extension}`))));
    for (const [file, threads] of [['orvan-core.js', 1], ['orvan-core-mt.js', 4]]) {
      const core = await Core.load(file, threads);
      t.after(() => core.close());
      const key = `${file} ${JSON.stringify(o)}`;
      assert.deepEqual(core.convertFrame(frame, o), pages, key);
      assert.deepEqual(core.convertFrame(pixelsOf(frame), o), pages, key);
      // A screen's BMP is no frame's.
      assert.equal(core.convertFrame(pictures[3].bytes, o), 1, key);
      const shown = core.decodeFrame(pages, o.screen === 10 ? 1 : 0);
      assert.equal(shown.length, 4 * 256 * 301, key);
      // Frame line 1 is page 1's first line.
      assert.deepEqual(shown.subarray(4 * 256, 4 * 512), core.decodeFrame([pages[1], pages[1]], o.screen === 10 ? 1 : 0)
        .subarray(0, 4 * 256), key);
    }
  }
});
