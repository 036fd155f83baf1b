// The page: pictures in, options, previews and downloads. The conversions
// run in worker.js; this thread only decodes pictures that are no accepted
// BMP and draws.
import { storeZip } from './zip.js';

const $ = (id) => document.getElementById(id);
// The page's own query (?threads=N) goes on to the worker.
const worker = new Worker(`worker.js${location.search}`);
const waiting = new Map();
let nextId = 1;
let generation = 0;  // bumped by every change of the options
const items = [];    // one per picture, in the order given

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

// A conversion is about to be asked (a click on the options has begun, files
// are being read): the core's threads watch for it meanwhile, since a thread
// that has slept for long can take milliseconds to start again. A press
// lasts about a tenth of a second, and the watch ends by itself.
function expectConversion() {
  worker.postMessage({ type: 'expect', milliseconds: 250 });
}

// A weight as --weights takes it, a whole number from 1 to 16; the field is
// set to what is used, so that it never shows another value.
function weight(name) {
  const field = $('options').elements[name];
  const value = Math.min(16, Math.max(1, Math.round(Number(field.value)) || 1));
  field.value = String(value);
  return value;
}

// The options as the command line takes them. The strength of the
// diffusion goes over as the number the command line reads from the same
// text, so that --dither with the shown value gives the same bytes.
function options() {
  const form = $('options').elements;
  return {
    isS10: form.screen.value === '10' ? 1 : 0,
    halftone: Number(form.halftone.value),
    bsave: Number(form.bsave.value),
    best: form.quality.value === 'best',
    dither: Number(form.dither.value),
    weights: ['weight-red', 'weight-green', 'weight-blue'].map(weight),
  };
}

// The best-quality encoder's settings are open only while it is chosen.
function showQuality() {
  const form = $('options').elements;
  $('best').disabled = form.quality.value !== 'best';
  $('dither-value').textContent = form.dither.value;
}

const previewScale = () => Number(new FormData($('options')).get('scale'));
const fitMode = () => Number(new FormData($('options')).get('fit'));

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

// Any picture the browser decodes. One the command line takes at its own
// size goes to the core with its dots as stored, and the core lays them over
// black as the command line does; any other is drawn where the command
// line's fit puts it, at its fitted size with the browser's best smoothing,
// as red, green, blue dots.
async function decodeToPixels(file) {
  const bitmap = await createImageBitmap(withoutGammaChunks(new Uint8Array(await file.arrayBuffer())),
    { premultiplyAlpha: 'none' });
  const plan = await ask({ type: 'plan', w: bitmap.width, h: bitmap.height, mode: fitMode() });
  if (!plan.fitted) {
    const { width: w, height: h } = bitmap;
    const dots = storedDots(bitmap);
    if (dots) {
      bitmap.close();
      return { kind: 'rgba', bytes: dots, w, h, note: '' };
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
  return { kind: 'pixels', bytes: rgb, w: plan.screenW, h: plan.screenH, note };
}

async function sourceOf(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const { accepted } = await ask({ type: 'accepts', bytes });
  if (accepted) return { kind: 'file', bytes, note: '' };
  return decodeToPixels(file);
}

// Converted, and the first of the batch to write its image.
const converted = (item) => item.result && item.result.outcome === 0 && !item.sameAs;

// As the command line does, the first picture that converts claims its
// image, and a later one that would write the same is refused, naming it:
// the downloads and the zip never hold one name twice. Names that differ in
// case alone count as the same, since the zip may be unpacked where case
// does not tell names apart. A picture that failed claims nothing. The
// claims are made again on every result, in the order the pictures were
// given; a picture whose claim changed is shown again once its own result
// is in.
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

function drawPreview(item) {
  const { result, canvas } = item;
  if (!converted(item)) {
    canvas.hidden = true;
    return;
  }
  const scale = previewScale();
  const picture = new OffscreenCanvas(256, result.lines);
  picture.getContext('2d').putImageData(
    new ImageData(new Uint8ClampedArray(result.rgba), 256, result.lines), 0, 0);
  canvas.width = 256 * scale;
  canvas.height = result.lines * scale;
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.drawImage(picture, 0, 0, canvas.width, canvas.height);
  canvas.hidden = false;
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
  const message = sameAs
    ? `変換しません: ${sameAs.file.name} が同じ画像 ${sameAs.result.name} を書き出します`
    : result.message;
  item.text.textContent = `${item.file.name}: ${message}${note}`;
  if (converted(item)) {
    item.time.textContent = `${result.milliseconds.toFixed(0)} ms`;
    item.li.dataset.milliseconds = String(result.milliseconds);
    setLink(item.link, result.name, result.image);
    item.link.hidden = false;
  } else {
    item.time.textContent = '';
    item.link.hidden = true;
  }
  drawPreview(item);
}

let mediaRound = 0;  // bumped by every new list of downloads

// The cartridge or disk of the converted images, made in the worker by the
// command line's code: a link, or the reason there is none.
async function mediumLink(kind, done, isS10, label) {
  const reply = await ask({
    type: 'medium', kind, isS10,
    images: done.map((item) => item.result.image),
    names: done.map((item) => item.result.name),
    // The disk's files are dated now, in seconds as the command line has it.
    when: Math.floor(Date.now() / 1000),
  });
  if (reply.type === 'failed' || reply.outcome !== 0) {
    const refused = document.createElement('span');
    refused.className = `refused-${kind}`;
    refused.textContent = `${label}: ${reply.message}`;
    return refused;
  }
  const link = document.createElement('a');
  link.className = `download-${kind}`;
  setLink(link, `orvan.${kind}`, reply.bytes);
  link.textContent = `${label} (.${kind})`;
  return link;
}

// Empties the list of downloads, letting go of their files; a list still
// being made is not shown.
function clearAll() {
  mediaRound++;
  for (const link of $('all').querySelectorAll('a')) URL.revokeObjectURL(link.href);
  $('all').textContent = '';
}

async function showAll() {
  clearAll();
  const round = mediaRound;
  const all = $('all');
  const done = items.filter(converted);
  if (done.length >= 2) {
    const link = document.createElement('a');
    link.className = 'download-all';
    setLink(link, 'orvan.zip', storeZip(done.map((item) => ({ name: item.result.name, bytes: item.result.image }))));
    link.textContent = `すべてを zip で (${done.length})`;
    all.append(link);
  }
  // The media once every picture is in, all then of one screen mode: a
  // picture still converting may yet join the batch or leave it.
  if (done.length === 0 || items.some((item) => item.li.dataset.state === 'converting')) return;
  const isS10 = done[0].result.isS10;
  const media = [await mediumLink('rom', done, isS10, 'カートリッジ'), await mediumLink('dsk', done, isS10, 'ディスク')];
  if (round !== mediaRound) return;  // a newer list is on its way
  all.append(...media);
}

async function convert(item) {
  const round = generation;
  item.li.dataset.state = 'converting';
  const { kind, bytes, w, h } = item.source;
  const chosen = options();
  const result = await ask({ type: 'convert', kind, bytes, w, h, name: item.file.name, options: chosen });
  if (round !== generation) return;  // the options changed meanwhile: a newer run follows
  if (result.type === 'failed') {
    item.result = { outcome: -1, message: result.message };
  } else {
    item.result = { ...result, isS10: chosen.isS10 };
  }
  claimImages();
  show(item);
  showAll();
}

function addItem(file) {
  const li = document.createElement('li');
  const text = document.createElement('div');
  const time = document.createElement('small');
  const canvas = document.createElement('canvas');
  const link = document.createElement('a');
  link.className = 'download';
  link.hidden = true;
  canvas.hidden = true;
  text.textContent = `${file.name}: …`;
  li.append(text, canvas, link, ' ', time);
  $('results').append(li);
  const item = { file, li, text, time, canvas, link, source: null, result: null, sameAs: null };
  items.push(item);
  return item;
}

async function addFiles(files) {
  for (const file of files) {
    // Each one: in a batch the worker sees it once the picture before has
    // been converted, and the threads have just gone to sleep.
    expectConversion();
    const item = addItem(file);
    try {
      item.source = await sourceOf(file);
    } catch {
      // Neither an accepted BMP nor a picture the browser can decode.
      item.source = { kind: 'file', bytes: new Uint8Array(0), note: '' };
    }
    convert(item);
  }
}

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

$('options').addEventListener('pointerdown', (event) => {
  // Only a press that can change what is converted: not one on the
  // preview's scale, nor on a choice already made.
  const label = event.target.closest('label');
  const control = label ? label.querySelector('input') : null;
  if (!control || control.name === 'scale' || (control.type === 'radio' && control.checked)) return;
  if (items.some((item) => item.source)) expectConversion();
});
$('options').addEventListener('input', showQuality);
$('options').addEventListener('change', async (event) => {
  showQuality();
  if (event.target.name === 'scale') {
    items.forEach(drawPreview);
    return;
  }
  generation++;
  clearAll();
  for (const item of items) if (item.source) item.li.dataset.state = 'converting';
  for (const item of items) {
    if (!item.source) continue;
    // The fit changes what the browser draws; an accepted BMP stays exact.
    if (event.target.name === 'fit' && item.source.kind !== 'file') {
      const round = generation;
      const source = await decodeToPixels(item.file);
      if (round !== generation) return;
      item.source = source;
    }
    convert(item);
  }
});

ask({ type: 'hello' }).then((reply) => {
  const status = $('status');
  status.dataset.threads = String(reply.threads);
  status.textContent = reply.isolated
    ? `準備ができました (スレッド ${reply.threads})`
    : '準備ができました (スレッドなし: このサーバーはクロスオリジン分離をしていません)';
});
