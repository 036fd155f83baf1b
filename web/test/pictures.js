// Test pictures made here: 24-bit bottom-up BMPs of the kinds the encoder
// meets (smooth, noisy, a narrow size), plus the bundled test card.
import { readFileSync } from 'node:fs';

export function bmpOf(w, h, colourAt) {
  const bytes = new Uint8Array(54 + 3 * w * h);
  const view = new DataView(bytes.buffer);
  bytes[0] = 0x42;
  bytes[1] = 0x4D;
  view.setUint32(2, bytes.length, true);
  view.setUint32(10, 54, true);
  view.setUint32(14, 40, true);
  view.setInt32(18, w, true);
  view.setInt32(22, h, true);
  view.setUint16(26, 1, true);
  view.setUint16(28, 24, true);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const [r, g, b] = colourAt(x, y);
      const at = 54 + 3 * ((h - 1 - y) * w + x);
      bytes[at] = b;
      bytes[at + 1] = g;
      bytes[at + 2] = r;
    }
  }
  return bytes;
}

// The dots of a BMP as red, green, blue, top line first.
export function pixelsOf(bmp) {
  const view = new DataView(bmp.buffer, bmp.byteOffset);
  const w = view.getInt32(18, true);
  const h = view.getInt32(22, true);
  const rgb = new Uint8Array(3 * w * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const from = 54 + 3 * ((h - 1 - y) * w + x);
      const to = 3 * (y * w + x);
      rgb[to] = bmp[from + 2];
      rgb[to + 1] = bmp[from + 1];
      rgb[to + 2] = bmp[from];
    }
  }
  return { rgb, w, h };
}

function noise(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s >>> 24;
  };
}

export function testPictures(root) {
  const next = noise(7);
  return [
    { name: 'gradient.bmp', bytes: bmpOf(256, 212, (x, y) => [x, (y * 255) / 211, 255 - ((x + y) >> 1)]) },
    { name: 'noise.bmp', bytes: bmpOf(64, 64, () => [next(), next(), next()]) },
    {
      name: 'Mixed.BMP',
      bytes: bmpOf(100, 150, (x, y) => (((x >> 3) + (y >> 3)) & 1 ? [240, 40 + y, 30] : [20, 90, 200 - x])),
    },
    { name: 'testcard.bmp', bytes: new Uint8Array(readFileSync(`${root}/examples/testcard.bmp`)) },
  ];
}

// The eight combinations of the dialog's options with the standard encoder,
// then the best-quality encoder at both ends of its diffusion and between,
// with even and uneven weights; last, its settings given to the standard
// encoder, which must not change its image.
export const OPTION_SETS = [
  ...[10, 12].flatMap((screen) =>
    [1, 0].flatMap((halftone) => [1, 0].map((bsave) => ({ screen, halftone, bsave })))),
  { screen: 12, halftone: 1, bsave: 1, best: true, dither: 0.5, weights: [1, 1, 1] },
  { screen: 10, halftone: 0, bsave: 1, best: true, dither: 0, weights: [3, 4, 2] },
  { screen: 12, halftone: 1, bsave: 0, best: true, dither: 0.35, weights: [16, 1, 7] },
  { screen: 10, halftone: 1, bsave: 1, best: true, dither: 1, weights: [1, 16, 1] },
  { screen: 12, halftone: 1, bsave: 1, best: false, dither: 1, weights: [5, 2, 9] },
  // The adjustments, each away from its neutral value, with either encoder.
  { screen: 12, halftone: 1, bsave: 1, adjust: [0.15, 1.3, 1.45, 0.8, 0.7] },
  { screen: 10, halftone: 0, bsave: 0, best: true, dither: 0.5, weights: [1, 1, 1], adjust: [-0.2, 0.65, 0, 2.2, 2] },
];

// The adjustments in the order of the command line's options and of
// web_core.h's OrvanAdjustment.
export const ADJUSTMENT_OPTIONS = ['--brightness', '--contrast', '--saturation', '--gamma', '--sharpen'];
export const NEUTRAL_ADJUSTMENTS = [0, 1, 1, 1, 0];

// The command line's arguments for a set. The command line refuses the
// best-quality encoder's settings beside the standard encoder, so a set
// that gives them to the core alone is converted there without them.
export function cliArguments(o) {
  const args = ['--screen', String(o.screen), '--halftone', o.halftone ? 'on' : 'off', '--bsave', o.bsave ? 'on' : 'off'];
  if (o.best !== undefined) args.push('--quality', o.best ? 'best' : 'standard');
  if (o.best && o.dither !== undefined) args.push('--dither', String(o.dither));
  if (o.best && o.weights) args.push('--weights', o.weights.join(','));
  (o.adjust || []).forEach((value, i) => args.push(ADJUSTMENT_OPTIONS[i], String(value)));
  return args;
}

// The same set as the core's options array (web_core.h's OrvanOption), the
// strength of the diffusion and the adjustments beside it.
export function coreOptions(o, threads) {
  const [red, green, blue] = o.weights || [1, 1, 1];
  return {
    options: [o.screen === 10 ? 1 : 0, o.halftone, o.bsave, threads, o.best ? 1 : 0, red, green, blue],
    dither: o.dither ?? 0.5,
    adjust: o.adjust || NEUTRAL_ADJUSTMENTS,
  };
}
