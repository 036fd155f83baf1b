// The page: pictures in, options, previews and downloads. The conversions
// run in worker.js; this thread only decodes pictures that are no accepted
// BMP and draws.
import { storeZip } from './zip.js';
import { CATALOG } from './catalog.js';
import { CORE_TEXTS_EN, FROM_CATALOG, PAGE_TEXTS } from './texts.js';
import { createViewer } from './viewer.js';

const $ = (id) => document.getElementById(id);
// The page's own query (?threads=N) goes on to the worker.
const worker = new Worker(`worker.js${location.search}`);
const waiting = new Map();
let nextId = 1;
let generation = 0;  // bumped by every change of the options
let items = [];      // one per picture, in the order given

// The largest file the core takes as it is (a 256 x 212 BMP, or a 256 x
// 424 one as an interlaced frame) and the largest the command line takes as
// a picture at all.
const MAX_ACCEPTED_LENGTH = 54 + 3 * 256 * 212;
const MAX_ACCEPTED_FRAME_LENGTH = 54 + 3 * 256 * 424;
const MAX_PICTURE_FILE_LENGTH = 256 * 1024 * 1024;
// The command line sniffs a file's format from this many first bytes.
const HEAD_LENGTH = 64 * 1024;

worker.onmessage = (event) => {
  const reply = event.data;
  const resolve = waiting.get(reply.id);
  waiting.delete(reply.id);
  if (resolve) resolve(reply);
};

function ask(message, transfer = []) {
  const id = nextId++;
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    worker.postMessage({ ...message, id }, transfer);
  });
}

// ---- Language ----------------------------------------------------------

const STORED_LANGUAGE = 'orvan-language';
const STORED_OPTIONS = 'orvan-options';

// Japanese for a browser that puts Japanese first, English for any other.
function browserLanguage() {
  const first = (navigator.languages && navigator.languages[0]) || navigator.language || '';
  return first.toLowerCase().startsWith('ja') ? 'ja' : 'en';
}

function stored(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;  // storage refused (a private window may): nothing is kept
  }
}

function store(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // As above: the page works on without.
  }
}

let language = ['ja', 'en'].includes(stored(STORED_LANGUAGE)) ? stored(STORED_LANGUAGE) : browserLanguage();

// A text of the page's own, {0}, {1}... filled in.
function text(key, ...values) {
  const template = PAGE_TEXTS[language][key] ?? PAGE_TEXTS.ja[key];
  return template.replace(/\{(\d)\}/g, (_, n) => String(values[Number(n)]));
}

// A text of the command line's catalog, %s filled in order.
function tr(id, ...values) {
  let n = 0;
  return CATALOG[language][id].replace(/%s/g, () => String(values[n++]));
}

// A text the core gave (its Japanese messages, the command line's English
// reasons) as the command line would show it in the page's language: through
// the catalog where it has the text, else through the page's table of the
// core's own texts, else as it is.
function translated(coreText) {
  if (Object.hasOwn(CATALOG[language], coreText)) return CATALOG[language][coreText];
  if (language === 'en' && Object.hasOwn(CORE_TEXTS_EN, coreText)) return CORE_TEXTS_EN[coreText];
  return coreText;
}

function applyLanguage() {
  document.documentElement.lang = language;
  $('language').value = language;
  for (const element of document.querySelectorAll('[data-text]')) element.textContent = text(element.dataset.text);
  for (const element of document.querySelectorAll('[data-label]')) {
    element.setAttribute('aria-label', text(element.dataset.label));
  }
  showStatus();
  for (const item of items) {
    if (item.li.dataset.state === 'done') show(item);
    item.compare.textContent = text('compare');
    item.remove.textContent = text('remove');
  }
  viewer.relabel();
  showAll();
}

// ---- Options -----------------------------------------------------------

// A weight as --weights takes it, a whole number from 1 to 16; the field is
// set to what is used, so that it never shows another value.
function weight(name) {
  const field = $('options').elements[name];
  const value = Math.min(16, Math.max(1, Math.round(Number(field.value)) || 1));
  field.value = String(value);
  return value;
}

// The adjustments' sliders, in the order the core takes them, and the
// values that change nothing.
const ADJUSTMENTS = ['brightness', 'contrast', 'saturation', 'gamma', 'sharpen'];
const NEUTRAL_ADJUSTMENTS = [0, 1, 1, 1, 0];

// The options as the command line takes them. The strength of the
// diffusion and the adjustments go over as the numbers the command line
// reads from the same texts, so that --dither or --gamma with the shown
// value gives the same bytes.
function options() {
  const form = $('options').elements;
  return {
    isS10: form.screen.value === '10' ? 1 : 0,
    halftone: Number(form.halftone.value),
    bsave: Number(form.bsave.value),
    best: form.quality.value === 'best',
    dither: Number(form.dither.value),
    weights: ['weight-red', 'weight-green', 'weight-blue'].map(weight),
    lines: frameLines(),
    adjust: ADJUSTMENTS.map((name) => Number(form[name].value)),
  };
}

// The best-quality encoder's settings are open only while it is chosen, and
// the halftones, which it does not use, only while it is not.
function showQuality() {
  const form = $('options').elements;
  const best = form.quality.value === 'best';
  $('best').disabled = !best;
  $('halftone').disabled = best;
  $('dither-value').textContent = form.dither.value;
  for (const name of ADJUSTMENTS) document.querySelector(`output[data-for="${name}"]`).textContent = form[name].value;
}

const previewScale = () => Number($('options').elements.scale.value);
const fitMode = () => Number($('options').elements.fit.value);
// 212, or 424 for an interlaced picture (--lines 424): two images, its even
// lines and its odd lines.
const frameLines = () => Number($('options').elements.lines.value);
const shortNames = () => $('options').elements.short.checked;

// Every field of the form as it is, for the next visit.
function keepOptions() {
  const kept = {};
  for (const field of $('options').elements) {
    if (!field.name) continue;
    if (field.type === 'radio') {
      if (field.checked) kept[field.name] = field.value;
    } else if (field.type === 'checkbox') {
      kept[field.name] = field.checked;
    } else {
      kept[field.name] = field.value;
    }
  }
  store(STORED_OPTIONS, JSON.stringify(kept));
}

function restoreOptions() {
  let kept = null;
  try {
    kept = JSON.parse(stored(STORED_OPTIONS) || 'null');
  } catch {
    kept = null;  // a damaged entry is forgotten
  }
  if (!kept || typeof kept !== 'object') return;
  for (const field of $('options').elements) {
    if (!field.name || !Object.hasOwn(kept, field.name)) continue;
    const value = kept[field.name];
    if (field.type === 'radio') field.checked = field.value === value;
    else if (field.type === 'checkbox') field.checked = value === true;
    else field.value = String(value);
  }
}

// ---- Sources -----------------------------------------------------------

const PNG_SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];

// The command line takes a PNG's dots as stored, converting only through an
// embedded ICC profile: a gamma (gAMA) or primaries (cHRM) chunk changes
// nothing there. The browser would honour them and shift the dots by
// several levels, so it decodes the PNG without them. A file that is no PNG,
// or whatever of one does not parse as chunks, goes to it as it is.
function withoutGammaChunks(bytes) {
  if (bytes.length < 8 || PNG_SIGNATURE.some((byte, i) => bytes[i] !== byte)) return new Blob([bytes]);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const kept = [bytes.subarray(0, 8)];
  let at = 8;
  while (at + 12 <= bytes.length) {
    const end = at + 12 + view.getUint32(at);
    if (end > bytes.length) break;
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    if (type !== 'gAMA' && type !== 'cHRM') kept.push(bytes.subarray(at, end));
    at = end;
  }
  kept.push(bytes.subarray(at));
  return new Blob(kept);
}

// One WebGL 2 context for reading dots back, made on first use; null where
// the browser has none (or lost it).
let glContext;
function dotReader() {
  if (glContext === undefined) glContext = new OffscreenCanvas(1, 1).getContext('webgl2') || null;
  return glContext && !glContext.isContextLost() ? glContext : null;
}

// The dots of a bitmap decoded with premultiplyAlpha 'none', red, green,
// blue and alpha as the file stores them, top line first; null without
// WebGL 2. A 2D canvas holds its dots multiplied by their alpha, and so do
// the browser's ImageDecoder and VideoFrame whatever they are asked: a
// partly transparent dot comes back rounded there, a level away from what
// the command line lays over the background. A texture keeps the dots as
// they came, and a framebuffer reads them back so.
function storedDots(bitmap) {
  const gl = dotReader();
  if (!gl) return null;
  const texture = gl.createTexture();
  const framebuffer = gl.createFramebuffer();
  gl.bindTexture(gl.TEXTURE_2D, texture);
  gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
  gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
  gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
  let dots = new Uint8Array(4 * bitmap.width * bitmap.height);
  if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE) {
    gl.readPixels(0, 0, bitmap.width, bitmap.height, gl.RGBA, gl.UNSIGNED_BYTE, dots);
  }
  if (gl.getError() !== gl.NO_ERROR) dots = null;
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  gl.deleteFramebuffer(framebuffer);
  gl.deleteTexture(texture);
  return dots;
}

// Dots with their alpha as the core lays them over black for the encoder
// (alpha_flatten.h: each stored value times its alpha, over 255, rounded
// down), for the compare view's source.
function overBlack(rgba, w, h) {
  const rgb = new Uint8Array(3 * w * h);
  for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
    for (let c = 0; c < 3; c++) rgb[j + c] = Math.floor((rgba[i + c] * rgba[i + 3]) / 255);
  }
  return { rgb, w, h };
}

// Any picture the browser decodes. One the command line takes at its own
// size goes to the core with its dots as stored, and the core lays them over
// black as the command line does; any other is drawn where the command
// line's fit puts it, at its fitted size with the browser's best smoothing,
// as red, green, blue dots.
async function decodeToPixels(file) {
  const bitmap = await createImageBitmap(withoutGammaChunks(new Uint8Array(await file.arrayBuffer())),
    { premultiplyAlpha: 'none' });
  const plan = await ask({ type: 'plan', w: bitmap.width, h: bitmap.height, mode: fitMode(), lines: frameLines() });
  if (!plan.fitted) {
    const { width: w, height: h } = bitmap;
    const dots = storedDots(bitmap);
    if (dots) {
      bitmap.close();
      return { kind: 'rgba', bytes: dots, w, h, note: '', dots: overBlack(dots, w, h) };
    }
  }
  const canvas = new OffscreenCanvas(plan.screenW, plan.screenH);
  const context = canvas.getContext('2d');
  context.fillStyle = '#000';
  context.fillRect(0, 0, plan.screenW, plan.screenH);
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  context.drawImage(bitmap, plan.cropX, plan.cropY, plan.cropW, plan.cropH, plan.x, plan.y, plan.w, plan.h);
  const note = plan.fitted ? `${bitmap.width}×${bitmap.height} → ${plan.w}×${plan.h}` : '';
  bitmap.close();
  const rgba = context.getImageData(0, 0, plan.screenW, plan.screenH).data;
  const rgb = new Uint8Array(plan.screenW * plan.screenH * 3);
  for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
    rgb[j] = rgba[i];
    rgb[j + 1] = rgba[i + 1];
    rgb[j + 2] = rgba[i + 2];
  }
  const dots = { rgb, w: plan.screenW, h: plan.screenH };
  return { kind: 'pixels', bytes: rgb, w: plan.screenW, h: plan.screenH, note, dots };
}

// A file the page does not convert, with the command line's reason where it
// gives one without decoding, else the page's own.
async function refused(file) {
  if (file.size > MAX_PICTURE_FILE_LENGTH) {
    return { kind: 'refused', reason: { catalog: FROM_CATALOG.tooLarge, values: [file.size, MAX_PICTURE_FILE_LENGTH] } };
  }
  const head = new Uint8Array(await file.slice(0, HEAD_LENGTH).arrayBuffer());
  const { reason } = await ask({ type: 'refusal', head });
  return { kind: 'refused', reason: reason ? { core: reason } : { page: 'browserCannotDecode' } };
}

async function sourceOf(file) {
  if (file.size > MAX_PICTURE_FILE_LENGTH) return refused(file);
  const frame = frameLines() === 424;
  if (file.size <= (frame ? MAX_ACCEPTED_FRAME_LENGTH : MAX_ACCEPTED_LENGTH)) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const reply = await ask({ type: 'accepts', bytes, frame });
    if (reply.accepted) return { kind: 'file', bytes, note: '', dots: { rgb: reply.rgb, w: reply.w, h: reply.h } };
  }
  try {
    return await decodeToPixels(file);
  } catch {
    return refused(file);
  }
}

function reasonText(reason) {
  if (!reason) return '';
  if (reason.catalog) return tr(reason.catalog, ...reason.values);
  if (reason.page) return text(reason.page);
  return translated(reason.core);
}

// ---- The list ----------------------------------------------------------

// Converted, and the first of the batch to write its image.
const converted = (item) => item.result && item.result.outcome === 0 && !item.sameAs;

// As the command line does, the first picture that converts claims its
// image, and a later one that would write the same is refused, naming it:
// the downloads and the zip never hold one name twice. Names that differ in
// case alone count as the same, since the zip may be unpacked where case
// does not tell names apart. A picture that failed claims nothing. The
// claims are made again on every result and removal, in the order the
// pictures were given; a picture whose claim changed is shown again once
// its own result is in.
function claimImages() {
  const owners = new Map();
  for (const item of items) {
    const ok = item.result && item.result.outcome === 0;
    const key = ok ? item.result.name.toLowerCase() : '';
    const sameAs = (ok && owners.get(key)) || null;
    if (ok && !sameAs) owners.set(key, item);
    if (sameAs === item.sameAs) continue;
    item.sameAs = sameAs;
    if (item.li.dataset.state === 'done') show(item);
  }
}

// The name a converted picture's download has: the command line's, or with
// the 8.3 switch its name on an MSX-DOS disk (as the disk download gives
// it, and as BASIC loads it), made for all the batch at once so that no two
// are the same. An interlaced picture has two, its page 0's and page 1's.
const downloadName = (item) => (shortNames() && item.shortName) || item.result.name;
const secondDownloadName = (item) => (shortNames() && item.shortName1) || item.result.name1;
const interlaced = (item) => Boolean(item.result && item.result.image1);

// Every image file of the batch: name, bytes and 8.3 name, an interlaced
// picture's two pages in turn.
function imageFiles(done) {
  return done.flatMap((item) => (interlaced(item)
    ? [{ name: item.result.name, download: downloadName(item), bytes: item.result.image, short: item.shortName },
      { name: item.result.name1, download: secondDownloadName(item), bytes: item.result.image1, short: item.shortName1 }]
    : [{ name: item.result.name, download: downloadName(item), bytes: item.result.image, short: item.shortName }]));
}

async function nameDownloads() {
  const done = items.filter(converted);
  const files = imageFiles(done);
  const names = done.length > 0
    ? await ask({ type: 'disk-names', names: files.map((file) => file.name) })
    : { names: null };
  let at = 0;
  for (const item of done) {
    item.shortName = names.names ? names.names[at] : '';
    item.shortName1 = names.names && interlaced(item) ? names.names[at + 1] : '';
    at += interlaced(item) ? 2 : 1;
  }
  for (const item of done) {
    if (item.link.download !== downloadName(item)) setLink(item.link, downloadName(item), item.result.image);
    if (interlaced(item) && item.link1.download !== secondDownloadName(item)) {
      setLink(item.link1, secondDownloadName(item), item.result.image1);
    }
  }
}

function drawPreview(item) {
  const { result, canvas } = item;
  if (!converted(item)) {
    canvas.hidden = true;
    return;
  }
  const scale = previewScale();
  canvas.width = 256 * scale;
  canvas.height = result.lines * scale;
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.drawImage(resultPicture(item), 0, 0, canvas.width, canvas.height);
  canvas.setAttribute('aria-label', text('previewAlt', result.name, result.lines));
  canvas.hidden = false;
}

// The decoded screen image as a picture to draw, made once per result.
function resultPicture(item) {
  const { result } = item;
  if (!result.picture) {
    result.picture = new OffscreenCanvas(256, result.lines);
    result.picture.getContext('2d').putImageData(
      new ImageData(new Uint8ClampedArray(result.rgba), 256, result.lines), 0, 0);
  }
  return result.picture;
}

// The source as the encoder got it, on a screen of the result's size: a
// picture narrower or shorter than the screen sits at its top left, as the
// encoder puts it.
function sourcePicture(item) {
  const { dots } = item.source;
  if (!item.sourcePicture) {
    const rgba = new Uint8ClampedArray(dots.w * dots.h * 4);
    for (let i = 0, j = 0; j < dots.rgb.length; i += 4, j += 3) {
      rgba.set(dots.rgb.subarray(j, j + 3), i);
      rgba[i + 3] = 255;
    }
    item.sourcePicture = new OffscreenCanvas(dots.w, dots.h);
    item.sourcePicture.getContext('2d').putImageData(new ImageData(rgba, dots.w, dots.h), 0, 0);
  }
  return item.sourcePicture;
}

function setLink(link, name, bytes) {
  if (link.href) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  link.download = name;
  link.textContent = name;
}

function show(item) {
  const { result, sameAs } = item;
  item.li.dataset.state = 'done';
  item.text.className = converted(item) ? '' : 'failed';
  const note = item.source.note && !sameAs ? ` (${item.source.note})` : '';
  const message = sameAs ? tr(FROM_CATALOG.sameImage, sameAs.file.name, sameAs.result.name) : translated(result.message);
  item.text.textContent = `${item.file.name}: ${message}${note}`;
  const reason = sameAs ? '' : reasonText(result.reason);
  item.reason.textContent = reason ? `${item.file.name}: ${reason}` : '';
  item.reason.hidden = !reason;
  if (converted(item)) {
    item.time.textContent = `${result.milliseconds.toFixed(0)} ms`;
    item.li.dataset.milliseconds = String(result.milliseconds);
    setLink(item.link, downloadName(item), result.image);
    item.link.hidden = false;
    if (interlaced(item)) setLink(item.link1, secondDownloadName(item), result.image1);
    item.link1.hidden = !interlaced(item);
  } else {
    item.time.textContent = '';
    item.link.hidden = true;
    item.link1.hidden = true;
  }
  item.compare.hidden = !converted(item);
  drawPreview(item);
}

let mediaRound = 0;  // bumped by every new list of downloads

// The cartridge or disk of the converted images, made in the worker by the
// command line's code: a link, or the reason there is none.
async function mediumLink(kind, done, isS10, label) {
  const files = imageFiles(done);
  const reply = await ask({
    type: 'medium', kind, isS10,
    // Interlaced, every picture's two pages, and the count of pictures.
    interlaced: interlaced(done[0]),
    images: files.map((file) => file.bytes),
    names: files.map((file) => file.name),
    // The disk's files are dated now, in seconds as the command line has it.
    when: Math.floor(Date.now() / 1000),
  });
  if (reply.type === 'failed' || reply.outcome !== 0) {
    const refusal = document.createElement('span');
    refusal.className = `refused-${kind}`;
    refusal.textContent = `${label}: ${translated(reply.message)}`;
    return { element: refusal, bytes: 0 };
  }
  const link = document.createElement('a');
  link.className = `download-${kind}`;
  setLink(link, `orvan.${kind}`, reply.bytes);
  link.textContent = `${label} (.${kind})`;
  return { element: link, bytes: reply.bytes.length };
}

// Empties the list of downloads, letting go of their files; a list still
// being made is not shown.
function clearDownloads() {
  mediaRound++;
  for (const link of $('all').querySelectorAll('a')) URL.revokeObjectURL(link.href);
  $('all').textContent = '';
}

async function showAll() {
  clearDownloads();
  const round = mediaRound;
  await nameDownloads();
  if (round !== mediaRound) return;
  const all = $('all');
  const done = items.filter(converted);
  showMsx(done, null, null);
  $('clear').disabled = items.length === 0;
  if (done.length >= 2) {
    const link = document.createElement('a');
    link.className = 'download-all';
    setLink(link, 'orvan.zip', storeZip(imageFiles(done).map((file) => ({ name: file.download, bytes: file.bytes }))));
    link.textContent = text('zipAll', done.length);
    all.append(link);
  }
  // The media once every picture is in, all then of one screen mode: a
  // picture still converting may yet join the batch or leave it.
  if (items.length === 0 || items.some((item) => item.li.dataset.state === 'converting')) return;
  announce();
  if (done.length === 0) return;
  const isS10 = done[0].result.isS10;
  const cartridge = await mediumLink('rom', done, isS10, text('cartridge'));
  const disk = await mediumLink('dsk', done, isS10, text('disk'));
  if (round !== mediaRound) return;  // a newer list is on its way
  all.append(cartridge.element, disk.element);
  showMsx(done, cartridge, disk);
}

// What the MSX panel says of the batch: the lines that show each image, and
// the media as the command line describes them.
function showMsx(done, cartridge, disk) {
  const isS10 = done.length > 0 ? done[0].result.isS10 : $('options').elements.screen.value === '10';
  const mode = isS10 ? '10' : '12';
  const diskName = (short, name) => short || name.toUpperCase();
  // As the command line's BASIC loads them: an interlaced picture's page 0
  // while page 1 is shown, then page 1, in interlace mode 3.
  const loads = done.length > 0
    ? done.map((item) => (interlaced(item)
      ? `SCREEN ${mode},,,,,3:COLOR 15,0,0:SET PAGE 1,0:CLS:BLOAD"${diskName(item.shortName, item.result.name)}",S:` +
        `SET PAGE 1,1:CLS:BLOAD"${diskName(item.shortName1, item.result.name1)}",S:A$=INPUT$(1)`
      : `SCREEN ${mode}:COLOR 15,0,0:CLS:BLOAD"${diskName(item.shortName, item.result.name)}",S:A$=INPUT$(1)`))
    : [`SCREEN ${mode}:COLOR 15,0,0:CLS:BLOAD"NAME.S${mode}",S:A$=INPUT$(1)`];
  $('bload').textContent = loads.join('\n');
  const bsave = done.length > 0 ? done[0].result.bsave : $('options').elements.bsave.value === '1';
  $('bload-note').textContent = done.length === 0 ? text('msxWaiting') : bsave ? '' : text('msxNeedsBsave');
  $('cartridge-about').textContent = cartridge && cartridge.bytes > 0
    ? tr(FROM_CATALOG.cartridgeOf, done.length, cartridge.bytes / 1024) : '';
  $('disk-about').textContent = disk && disk.bytes > 0
    ? tr(FROM_CATALOG.diskWith, imageFiles(done).map((file) => `${file.name} → ${file.short}`).join(', ')) : '';
}

// Said to a screen reader, and shown: how the batch ended, and each
// picture's failure.
function announce() {
  const done = items.filter(converted).length;
  const failed = items.filter((item) => item.result && !converted(item));
  const lines = [text('summary', done, failed.length),
    ...failed.map((item) => [item.text.textContent, item.reason.textContent].filter(Boolean).join(' '))];
  $('notice').textContent = lines.join('. ');
}

// A picture is converted once at a time. A change that comes while it
// converts is not queued behind the conversion: the picture is converted
// again once that one is done, with the options as they are then, so that of
// many quick changes (a slider being dragged) the ones in between are never
// converted, and each result is drawn as it comes.
function convert(item) {
  item.wanted = true;
  item.li.dataset.state = 'converting';
  if (!item.running) convertWhileWanted(item);
}

async function convertWhileWanted(item) {
  item.running = true;
  try {
    await convertEachWanted(item);
  } finally {
    // Also when drawing a result failed: the next change converts again.
    item.running = false;
  }
}

async function convertEachWanted(item) {
  while (item.wanted && items.includes(item)) {
    item.wanted = false;
    const chosen = options();
    const { kind, bytes, w, h } = item.source;
    const result = kind === 'refused'
      ? await ask({ type: 'convert', kind: 'file', bytes: new Uint8Array(0), w, h, name: item.file.name, options: chosen })
      : await ask({ type: 'convert', kind, bytes, w, h, name: item.file.name, options: chosen });
    if (!items.includes(item)) break;  // removed meanwhile
    if (result.type === 'failed') {
      item.result = { outcome: -1, message: result.message };
    } else {
      item.result = { ...result, isS10: chosen.isS10, bsave: chosen.bsave === 1 };
    }
    item.result.reason = item.source.reason || null;
    claimImages();
    show(item);
    // Still converting while a newer change waits, or its picture is being
    // drawn again for another fit.
    if (item.wanted || item.decoding) item.li.dataset.state = 'converting';
    viewer.offer(item);
    showAll();
  }
}

function convertAll() {
  clearDownloads();
  for (const item of items) if (item.source) convert(item);
}

function addItem(file) {
  const li = document.createElement('li');
  const line = document.createElement('div');
  const reason = document.createElement('p');
  const time = document.createElement('small');
  const canvas = document.createElement('canvas');
  const link = document.createElement('a');
  const link1 = document.createElement('a');  // an interlaced picture's page 1
  const compare = document.createElement('button');
  const remove = document.createElement('button');
  link.className = 'download';
  link.hidden = true;
  link1.className = 'download-page1';
  link1.hidden = true;
  canvas.hidden = true;
  canvas.setAttribute('role', 'img');
  reason.className = 'reason';
  reason.hidden = true;
  compare.type = 'button';
  compare.className = 'compare';
  compare.hidden = true;
  compare.textContent = text('compare');
  remove.type = 'button';
  remove.className = 'remove';
  remove.textContent = text('remove');
  line.textContent = `${file.name}: …`;
  const actions = document.createElement('span');
  actions.className = 'actions';
  actions.append(compare, remove);
  li.append(line, reason, canvas, link, ' ', link1, ' ', time, actions);
  $('results').append(li);
  const item = {
    file, li, text: line, reason, time, canvas, link, link1, compare, remove, source: null, result: null, sameAs: null,
  };
  compare.addEventListener('click', () => viewer.open(item));
  remove.addEventListener('click', () => removeItems([item]));
  items.push(item);
  $('clear').disabled = false;
  return item;
}

function removeItems(gone) {
  items = items.filter((item) => !gone.includes(item));
  for (const item of gone) {
    if (item.link.href) URL.revokeObjectURL(item.link.href);
    if (item.link1.href) URL.revokeObjectURL(item.link1.href);
    item.li.remove();
    viewer.forget(item);
  }
  claimImages();
  if (items.length === 0) $('notice').textContent = '';
  showAll();
}

async function sameBytes(a, b) {
  if (a.size !== b.size) return false;
  const [x, y] = await Promise.all([a.arrayBuffer(), b.arrayBuffer()]);
  const p = new Uint8Array(x);
  const q = new Uint8Array(y);
  return p.every((byte, i) => byte === q[i]);
}

// A file listed already: the same name and the same bytes.
async function listed(file) {
  for (const item of items) {
    if (item.file.name === file.name && await sameBytes(item.file, file)) return true;
  }
  return false;
}

async function addFiles(files) {
  const repeated = [];
  for (const file of files) {
    if (await listed(file)) {
      repeated.push(file.name);
      continue;
    }
    // Each one: in a batch the worker sees it once the picture before has
    // been converted, and the threads have just gone to sleep.
    expectConversion();
    const item = addItem(file);
    item.source = await sourceOf(file);
    convert(item);
  }
  if (repeated.length > 0) $('notice').textContent = repeated.map((name) => text('alreadyListed', name)).join('. ');
}

// A conversion is about to be asked (a click on the options has begun, files
// are being read): the core's threads watch for it meanwhile, since a thread
// that has slept for long can take milliseconds to start again. A press
// lasts about a tenth of a second, and the watch ends by itself.
function expectConversion() {
  worker.postMessage({ type: 'expect', milliseconds: 250 });
}

// ---- Events ------------------------------------------------------------

$('files').addEventListener('change', (event) => {
  addFiles([...event.target.files]);
  event.target.value = '';
});

const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  addFiles([...event.dataTransfer.files]);
});
// The drop zone is a button: Enter or Space opens the file chooser, as a
// click on its field does.
drop.addEventListener('keydown', (event) => {
  if (event.target !== drop || (event.key !== 'Enter' && event.key !== ' ')) return;
  event.preventDefault();
  $('files').click();
});

$('options').addEventListener('pointerdown', (event) => {
  // Only a press that can change what is converted: not one on the
  // preview's scale or the names, nor on a choice already made.
  const label = event.target.closest('label');
  const control = label ? label.querySelector('input') : null;
  if (!control || ['scale', 'short'].includes(control.name) || (control.type === 'radio' && control.checked)) return;
  if (items.some((item) => item.source)) expectConversion();
});
// A slider converts again as it moves, not once it is let go.
$('options').addEventListener('input', (event) => {
  showQuality();
  if (!ADJUSTMENTS.includes(event.target.name)) return;
  if (items.some((item) => item.source)) expectConversion();
  convertAll();
});
$('adjust-reset').addEventListener('click', () => {
  const form = $('options').elements;
  if (ADJUSTMENTS.every((name, i) => Number(form[name].value) === NEUTRAL_ADJUSTMENTS[i])) return;
  ADJUSTMENTS.forEach((name, i) => { form[name].value = String(NEUTRAL_ADJUSTMENTS[i]); });
  showQuality();
  keepOptions();
  convertAll();
});
$('options').addEventListener('change', async (event) => {
  showQuality();
  keepOptions();
  if (event.target.name === 'scale') {
    items.forEach(drawPreview);
    return;
  }
  if (event.target.name === 'short') {
    showAll();
    return;
  }
  // The sliders converted as they moved.
  if (ADJUSTMENTS.includes(event.target.name)) return;
  generation++;
  clearDownloads();
  // The fit changes what the browser draws; an accepted BMP stays exact.
  // The lines change which BMP is taken as it is and where any other
  // picture goes.
  const lines = event.target.name === 'lines';
  const redrawn = (item) => lines || (event.target.name === 'fit' && item.source.kind !== 'file');
  for (const item of items) {
    if (!item.source) continue;
    item.li.dataset.state = 'converting';
    // A conversion running now is followed by one with these options.
    item.wanted = true;
    item.decoding = redrawn(item);
  }
  for (const item of items) {
    if (!item.source) continue;
    if (redrawn(item)) {
      const round = generation;
      const source = lines ? await sourceOf(item.file) : await decodeToPixels(item.file);
      if (round !== generation) return;
      item.decoding = false;
      item.source = source;
      item.sourcePicture = null;
    }
    convert(item);
  }
});

$('clear').addEventListener('click', () => removeItems([...items]));
$('language').addEventListener('change', (event) => {
  language = event.target.value;
  store(STORED_LANGUAGE, language);
  applyLanguage();
});

let ready = null;  // the worker's greeting, once it came

function showStatus() {
  const status = $('status');
  if (!ready) return;
  status.dataset.threads = String(ready.threads);
  status.textContent = ready.isolated ? text('ready', ready.threads) : text('readyNoThreads');
}

const viewer = createViewer({
  section: $('viewer'), text, sourcePicture, resultPicture,
  name: (item) => item.file.name,
  showable: converted,
  pick: () => items.find(converted),
});

restoreOptions();
showQuality();
applyLanguage();
ask({ type: 'hello' }).then((reply) => {
  ready = reply;
  showStatus();
});
