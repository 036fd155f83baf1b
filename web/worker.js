// The converter core, off the page's thread. With cross-origin isolation
// the core has a thread pool as large as the machine's thread count and
// every conversion uses all of it; without, the core without threads runs
// every picture, one after the other.
'use strict';

const isolated = self.crossOriginIsolated === true;
// A pool thread holds half a megabyte of the module's fixed memory: past 32
// of them more would not pay anyway on a picture of 212 lines. The page's
// address may ask for fewer (?threads=N), to leave the rest of the machine
// to other work.
const machineThreads = Math.max(1, Math.min(32, navigator.hardwareConcurrency || 1));
const askedThreads = Math.floor(Number(new URLSearchParams(self.location.search).get('threads')));
const poolSize = !isolated ? 1 : askedThreads >= 1 ? Math.min(askedThreads, machineThreads) : machineThreads;
const coreScript = new URL(isolated ? 'orvan-core-mt.js' : 'orvan-core.js', self.location.href).href;
importScripts(coreScript);

let core = null;
let image = 0;       // the screen image file the core writes
let imageLength = 0; // where it writes its length
let rgba = 0;        // the decoded preview
let options = 0;     // the options of a conversion, as web_core.h lays them out
let adjust = 0;      // its adjustments, likewise
// The pool's threads load the same script, and a script loaded by a worker
// does not know its own address: it is given.
const started = createOrvanCore({ poolSize, mainScriptUrlOrBlob: coreScript }).then((module) => {
  core = module;
  image = core._malloc(Math.max(core._orvan_max_image_length(), core._orvan_max_frame_length()));
  imageLength = core._malloc(8);  // an interlaced picture's two pages' lengths
  rgba = core._malloc(256 * 424 * 4);
  options = core._malloc(OPTION_COUNT * 4);
  adjust = core._malloc(NEUTRAL_ADJUSTMENTS.length * 8);
  warmUp();
});

// The options in the order of web_core.h's OrvanOption, the adjustments in
// that of its OrvanAdjustment (brightness, contrast, saturation, gamma,
// sharpen).
const OPTION_COUNT = 8;
const NEUTRAL_ADJUSTMENTS = [0, 1, 1, 1, 0];
function setOptions(o) {
  const [red, green, blue] = o.weights || [1, 1, 1];
  core.HEAP32.set([o.isS10, o.halftone, o.bsave, poolSize, o.best ? 1 : 0, red, green, blue], options >> 2);
  core.HEAPF64.set(o.adjust || NEUTRAL_ADJUSTMENTS, adjust >> 3);
}

// The browser first runs the module's code as its quick baseline compile and
// optimises a function only once it has run for a while; the encoder's
// functions run long but are called only a few times per picture, so the
// first pictures would take half as long again. Sixteen conversions of a
// small picture right after loading (about 0.1 s), the last two with the
// best-quality encoder and every fourth adjusted, get that done before the
// first real one.
function warmUp() {
  const w = 64;
  const h = 64;
  const rgb = new Uint8Array(3 * w * h);
  for (let i = 0; i < rgb.length; i++) rgb[i] = (i * 37 + (i >> 7) * 11) & 0xFF;
  const at = copyIn(rgb);
  for (let round = 0; round < 16; round++) {
    const adjusted = round % 4 === 3 ? [0.1, 1.2, 1.3, 1.4, 0.5] : NEUTRAL_ADJUSTMENTS;
    setOptions({ isS10: round & 1, halftone: 1, bsave: 1, best: round >= 14, adjust: adjusted });
    core._orvan_convert_pixels(at, w, h, options, 0.5, adjust, image, imageLength);
  }
  core._free(at);
}

function copyIn(bytes) {
  const at = core._malloc(bytes.length);
  core.HEAPU8.set(bytes, at);
  return at;
}

function imageName(source, isS10) {
  const encoded = new TextEncoder().encode(source);
  const from = copyIn(new Uint8Array([...encoded, 0]));
  const room = encoded.length + 8;
  const to = core._malloc(room);
  const length = core._orvan_image_name(from, isS10, to, room);
  const name = length < 0 ? '' : core.UTF8ToString(to, length);
  core._free(from);
  core._free(to);
  return name;
}

// "NAME.s12" -> "NAME-0.s12" or "NAME-1.s12", as the command line names an
// interlaced picture's pages.
const pageName = (name, page) => `${name.slice(0, -4)}-${page}${name.slice(-4)}`;

function convert(job) {
  const o = job.options;
  const frame = o.lines === 424;
  const input = copyIn(job.bytes);
  setOptions(o);
  const start = performance.now();
  // A file's bytes, dots of red, green and blue, or dots with their alpha as
  // stored ('rgba'), which the core lays over black as the command line does;
  // with 424 lines, through the frame's entries, which write both pages.
  const entries = frame
    ? { file: core._orvan_convert_frame_file, rgb: core._orvan_convert_frame_pixels, rgba: core._orvan_convert_frame_rgba }
    : { file: core._orvan_convert_file, rgb: core._orvan_convert_pixels, rgba: core._orvan_convert_rgba };
  const dots = job.kind === 'rgba' ? entries.rgba : entries.rgb;
  const outcome = job.kind === 'file'
    ? entries.file(input, job.bytes.length, options, o.dither, adjust, image, imageLength)
    : dots(input, job.w, job.h, options, o.dither, adjust, image, imageLength);
  const milliseconds = performance.now() - start;
  core._free(input);
  const name = imageName(job.name, o.isS10);
  const reply = {
    type: 'done', id: job.id, outcome, milliseconds,
    message: core.UTF8ToString(core._orvan_outcome_text(outcome)),
    name: frame ? pageName(name, 0) : name,
  };
  if (outcome === 0 && frame) {
    const [length0, length1] = core.HEAP32.slice(imageLength >> 2, (imageLength >> 2) + 2);
    reply.image = core.HEAPU8.slice(image, image + length0);
    reply.image1 = core.HEAPU8.slice(image + length0, image + length0 + length1);
    reply.name1 = pageName(name, 1);
    reply.lines = core._orvan_decode_frame(image, length0, image + length0, length1, o.isS10, rgba);
    reply.rgba = core.HEAPU8.slice(rgba, rgba + 256 * 4 * reply.lines);
  } else if (outcome === 0) {
    const length = core.HEAP32[imageLength >> 2];
    reply.image = core.HEAPU8.slice(image, image + length);
    reply.lines = core._orvan_decode_image(image, length, o.isS10, rgba);
    reply.rgba = core.HEAPU8.slice(rgba, rgba + 256 * 4 * reply.lines);
  }
  return reply;
}

// The cartridge or the disk of a batch's images, from the command line's
// own code: the images one after the other, their lengths and, for the
// disk, their names, each closed by a zero.
function medium(job) {
  const total = job.images.reduce((sum, bytes) => sum + bytes.length, 0);
  const joined = new Uint8Array(total);
  job.images.reduce((at, bytes) => { joined.set(bytes, at); return at + bytes.length; }, 0);
  const images = copyIn(joined);
  const lengths = core._malloc(4 * Math.max(1, job.images.length));
  core.HEAP32.set(job.images.map((bytes) => bytes.length), lengths >> 2);
  const names = new TextEncoder().encode(job.names.map((name) => `${name}\0`).join(''));
  const namesAt = copyIn(names.length > 0 ? names : new Uint8Array(1));
  const room = core._orvan_max_medium_length();
  const out = core._malloc(room);
  let outcome;
  if (job.interlaced) {
    const pictures = job.images.length / 2;
    outcome = job.kind === 'rom'
      ? core._orvan_build_frame_cartridge(images, lengths, pictures, job.isS10, out, imageLength)
      : core._orvan_build_frame_disk(images, lengths, namesAt, pictures, job.isS10, job.when, out, imageLength);
  } else {
    outcome = job.kind === 'rom'
      ? core._orvan_build_cartridge(images, lengths, job.images.length, job.isS10, out, imageLength)
      : core._orvan_build_disk(images, lengths, namesAt, job.images.length, job.isS10, job.when, out, imageLength);
  }
  const reply = { type: 'medium', id: job.id, outcome, message: core.UTF8ToString(core._orvan_outcome_text(outcome)) };
  if (outcome === 0) reply.bytes = core.HEAPU8.slice(out, out + core.HEAP32[imageLength >> 2]);
  [images, lengths, namesAt, out].forEach((at) => core._free(at));
  return reply;
}

// Whether the core takes the file as it is, and then the dots it reads from
// it (what the encoder gets), for the page to compare with.
function accepts(job) {
  const at = copyIn(job.bytes);
  const size = core._malloc(8);
  const dots = core._malloc(256 * 424 * 3);
  const accepted = (job.frame
    ? core._orvan_accepted_frame_dots(at, job.bytes.length, size, dots)
    : core._orvan_accepted_dots(at, job.bytes.length, size, dots)) === 1;
  const reply = { type: 'accepted', id: job.id, accepted };
  if (accepted) {
    [reply.w, reply.h] = core.HEAP32.slice(size >> 2, (size >> 2) + 2);
    reply.rgb = core.HEAPU8.slice(dots, dots + 3 * reply.w * reply.h);
  }
  [at, size, dots].forEach((block) => core._free(block));
  return reply;
}

// The command line's reason for refusing a file on its first bytes, or ''.
function refusalReason(head) {
  const at = copyIn(head.length > 0 ? head : new Uint8Array(1));
  const room = 256;
  const to = core._malloc(room);
  const length = core._orvan_refusal_reason(at, head.length, to, room);
  const reason = length > 0 ? core.UTF8ToString(to, length) : '';
  core._free(at);
  core._free(to);
  return reason;
}

// The 8.3 names of images on an MSX-DOS disk, by the disk's own rule; null
// when two would be the same there.
function diskNames(names) {
  const joined = new TextEncoder().encode(names.map((name) => `${name}\0`).join(''));
  const at = copyIn(joined.length > 0 ? joined : new Uint8Array(1));
  const room = 13 * names.length + 1;
  const to = core._malloc(room);
  const length = core._orvan_disk_names(at, names.length, to, room);
  const result = length < 0 ? null
    : new TextDecoder().decode(core.HEAPU8.slice(to, to + length)).split('\0').slice(0, names.length);
  core._free(at);
  core._free(to);
  return result;
}

// Messages wait for the module in the order they came, so the replies keep
// that order too.
self.onmessage = async (event) => {
  const job = event.data;
  try {
    await started;
    if (job.type === 'hello') {
      self.postMessage({ type: 'ready', id: job.id, threads: poolSize, isolated });
      return;
    }
    if (job.type === 'expect') {
      if (poolSize > 1) core._orvan_expect_conversion(poolSize, job.milliseconds);
      return;
    }
    if (job.type === 'plan') {
      const at = core._malloc(11 * 4);
      if (job.lines === 424) core._orvan_plan_frame_fit(job.w, job.h, job.mode, job.lines, at);
      else core._orvan_plan_fit(job.w, job.h, job.mode, at);
      const [fitted, w, h, x, y, screenW, screenH, cropX, cropY, cropW, cropH] =
        core.HEAP32.slice(at >> 2, (at >> 2) + 11);
      core._free(at);
      self.postMessage({
        type: 'plan', id: job.id, fitted: fitted === 1, w, h, x, y, screenW, screenH, cropX, cropY, cropW, cropH,
      });
      return;
    }
    if (job.type === 'accepts') {
      const reply = accepts(job);
      self.postMessage(reply, reply.rgb ? [reply.rgb.buffer] : []);
      return;
    }
    if (job.type === 'refusal') {
      self.postMessage({ type: 'refusal', id: job.id, reason: refusalReason(job.head) });
      return;
    }
    if (job.type === 'disk-names') {
      self.postMessage({ type: 'disk-names', id: job.id, names: diskNames(job.names) });
      return;
    }
    if (job.type === 'medium') {
      const reply = medium(job);
      self.postMessage(reply, reply.bytes ? [reply.bytes.buffer] : []);
      return;
    }
    const reply = convert(job);
    self.postMessage(reply, reply.image ? [reply.image.buffer, reply.rgba.buffer] : []);
  } catch (error) {
    self.postMessage({ type: 'failed', id: job.id, message: String(error) });
  }
};
