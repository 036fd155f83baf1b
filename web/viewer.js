// The compare view: a picture's source and its result side by side, or one
// over the other split by a line that can be dragged, zoomed 1 to 8 times
// with every dot drawn as a block of whole device pixels (no smoothing), and
// panned. A dot may be shown as a television shows it, wider than high.

// Width : height of one dot, as the command line's --pixel-aspect names them.
const ASPECTS = { square: [1, 1], ntsc: [8, 7], pal: [137, 100] };
// Around the picture, where nothing of it is.
export const VIEWER_BACKGROUND = [48, 52, 58];
const STORED = 'orvan-view';
// Arrow keys move the view by this many dots.
const KEY_STEP = 8;
// A press within this many CSS pixels of the split line moves the line.
const SPLIT_REACH = 8;

function restore() {
  try {
    const kept = JSON.parse(localStorage.getItem(STORED) || 'null');
    return kept && typeof kept === 'object' ? kept : {};
  } catch {
    return {};
  }
}

export function createViewer({ section, text, sourcePicture, resultPicture, name, showable, pick }) {
  const $ = (id) => section.querySelector(`#${id}`);
  const canvases = { source: $('view-source'), result: $('view-result'), split: $('view-split') };
  const kept = restore();
  const state = {
    item: null,
    zoom: Number.isInteger(kept.zoom) && kept.zoom >= 1 && kept.zoom <= 8 ? kept.zoom : 2,
    aspect: Object.hasOwn(ASPECTS, kept.aspect) ? kept.aspect : 'square',
    view: kept.view === 'split' ? 'split' : 'side',
    split: 50,
    panX: 128,  // the dot at the middle of the view
    panY: 106,
  };

  const keep = () => {
    try {
      localStorage.setItem(STORED, JSON.stringify({ zoom: state.zoom, aspect: state.aspect, view: state.view }));
    } catch {
      // Nothing kept: the view works on without.
    }
  };

  const lines = () => state.item.result.lines;

  function scales(canvas) {
    const ratio = window.devicePixelRatio || 1;
    const [w, h] = ASPECTS[state.aspect];
    const sy = state.zoom * ratio;
    const sx = (sy * w) / h;
    return {
      sx, sy,
      ox: Math.round(canvas.width / 2 - state.panX * sx),
      oy: Math.round(canvas.height / 2 - state.panY * sy),
    };
  }

  // The canvas's pixels are the device's, so that a dot is whole pixels.
  function fit(canvas) {
    const ratio = window.devicePixelRatio || 1;
    const box = canvas.getBoundingClientRect();
    const w = Math.max(1, Math.round(box.width * ratio));
    const h = Math.max(1, Math.round(box.height * ratio));
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
  }

  // The picture drawn between the canvas's columns `from` and `to`.
  function paint(canvas, picture, from, to) {
    const context = canvas.getContext('2d');
    const { sx, sy, ox, oy } = scales(canvas);
    context.save();
    context.beginPath();
    context.rect(from, 0, to - from, canvas.height);
    context.clip();
    context.fillStyle = `rgb(${VIEWER_BACKGROUND.join(',')})`;
    context.fillRect(from, 0, to - from, canvas.height);
    context.imageSmoothingEnabled = false;
    context.drawImage(picture, ox, oy, Math.round(picture.width * sx), Math.round(picture.height * sy));
    context.restore();
  }

  const splitColumn = () => Math.round((canvases.split.width * state.split) / 100);

  function draw() {
    if (!state.item) return;
    const source = sourcePicture(state.item);
    const result = resultPicture(state.item);
    if (state.view === 'side') {
      for (const [canvas, picture] of [[canvases.source, source], [canvases.result, result]]) {
        fit(canvas);
        paint(canvas, picture, 0, canvas.width);
      }
      return;
    }
    const canvas = canvases.split;
    fit(canvas);
    const at = splitColumn();
    paint(canvas, source, 0, at);
    paint(canvas, result, at, canvas.width);
    const context = canvas.getContext('2d');
    context.fillStyle = '#fff';
    context.fillRect(at - 1, 0, 2, canvas.height);
  }

  function relabel() {
    $('zoom-value').textContent = `${state.zoom}×`;
    if (!state.item) return;
    const label = (what) => text('viewAlt', name(state.item), what, state.zoom);
    canvases.source.setAttribute('aria-label', label(text('source')));
    canvases.result.setAttribute('aria-label', label(text('result')));
    canvases.split.setAttribute('aria-label', label(`${text('source')} | ${text('result')}`));
  }

  function showControls() {
    $('zoom').value = String(state.zoom);
    $('aspect').value = state.aspect;
    for (const radio of section.querySelectorAll('input[name="view"]')) radio.checked = radio.value === state.view;
    $('panes').hidden = state.view !== 'side';
    $('split-pane').hidden = state.view !== 'split';
    relabel();
  }

  function pan(dx, dy) {
    state.panX = Math.min(256, Math.max(0, state.panX + dx));
    state.panY = Math.min(lines(), Math.max(0, state.panY + dy));
    draw();
  }

  function zoomTo(zoom) {
    state.zoom = Math.min(8, Math.max(1, zoom));
    keep();
    showControls();
    draw();
  }

  function open(item) {
    state.item = item;
    state.panX = 128;
    state.panY = item.result.lines / 2;
    section.hidden = false;
    showControls();
    draw();
  }

  function close() {
    state.item = null;
    section.hidden = true;
  }

  // A picture whose result came in: shown when the view shows nothing, and
  // drawn again when it is the one shown.
  function offer(item) {
    if (item === state.item) {
      if (showable(item)) draw();
      else forget(item);
    } else if (!state.item && showable(item)) {
      open(item);
    }
  }

  function forget(item) {
    if (item !== state.item) return;
    const next = pick();
    if (next) open(next);
    else close();
  }

  $('zoom').addEventListener('input', (event) => zoomTo(Number(event.target.value)));
  $('aspect').addEventListener('change', (event) => {
    state.aspect = event.target.value;
    keep();
    draw();
  });
  for (const radio of section.querySelectorAll('input[name="view"]')) {
    radio.addEventListener('change', () => {
      state.view = radio.value;
      keep();
      showControls();
      draw();
    });
  }
  $('split').addEventListener('input', (event) => {
    state.split = Number(event.target.value);
    draw();
  });

  for (const canvas of Object.values(canvases)) {
    let drag = null;
    canvas.addEventListener('pointerdown', (event) => {
      if (!state.item) return;
      const box = canvas.getBoundingClientRect();
      const x = event.clientX - box.left;
      const nearLine = canvas === canvases.split && Math.abs(x - (box.width * state.split) / 100) <= SPLIT_REACH;
      drag = { x: event.clientX, y: event.clientY, line: nearLine };
      canvas.setPointerCapture(event.pointerId);
    });
    canvas.addEventListener('pointermove', (event) => {
      if (!drag) return;
      const box = canvas.getBoundingClientRect();
      if (drag.line) {
        state.split = Math.min(100, Math.max(0, ((event.clientX - box.left) / box.width) * 100));
        $('split').value = String(Math.round(state.split));
        draw();
        return;
      }
      const ratio = window.devicePixelRatio || 1;
      const { sx, sy } = scales(canvas);
      pan(((drag.x - event.clientX) * ratio) / sx, ((drag.y - event.clientY) * ratio) / sy);
      drag.x = event.clientX;
      drag.y = event.clientY;
    });
    const end = () => { drag = null; };
    canvas.addEventListener('pointerup', end);
    canvas.addEventListener('pointercancel', end);
    canvas.addEventListener('keydown', (event) => {
      if (!state.item) return;
      const moves = { ArrowLeft: [-KEY_STEP, 0], ArrowRight: [KEY_STEP, 0], ArrowUp: [0, -KEY_STEP], ArrowDown: [0, KEY_STEP] };
      if (Object.hasOwn(moves, event.key)) pan(...moves[event.key]);
      else if (event.key === '+' || event.key === '=') zoomTo(state.zoom + 1);
      else if (event.key === '-') zoomTo(state.zoom - 1);
      else return;
      event.preventDefault();
    });
  }
  new ResizeObserver(draw).observe(section);

  showControls();
  return { open, offer, forget, relabel };
}
