// Where a picture that is no accepted BMP goes on the screen, by the command
// line's default fit: the whole picture, its shape kept, only ever shrunk,
// centred on the 256 x 212 screen and padded black. A picture whose size the
// encoder takes as it is stays at that size, top left.

export const SCREEN_W = 256;
export const SCREEN_H = 212;
const MIN_SIDE = 64;

export function isEncoderSize(w, h) {
  return w % 4 === 0 && w >= MIN_SIDE && w <= SCREEN_W && h >= MIN_SIDE && h <= SCREEN_H;
}

const clamp = (v, low, high) => Math.min(high, Math.max(low, v));

// Four dots share one chroma pair: a picture whose width and left edge are
// whole blocks never shares a pair with the padding.
const wholeBlocks = (w) => Math.max(4, w & ~3);

// { fitted, w, h, x, y, screenW, screenH }: the picture is drawn at w x h
// with its top left corner at (x, y) of a screenW x screenH picture.
export function planFit(sourceW, sourceH) {
  if (isEncoderSize(sourceW, sourceH)) {
    return { fitted: false, w: sourceW, h: sourceH, x: 0, y: 0, screenW: sourceW, screenH: sourceH };
  }
  const s = Math.min(SCREEN_H / sourceH, SCREEN_W / sourceW, 1);
  const w = wholeBlocks(clamp(Math.round(sourceW * s), 1, SCREEN_W));
  const h = clamp(Math.round(sourceH * s), 1, SCREEN_H);
  return {
    fitted: true, w, h,
    x: ((SCREEN_W - w) / 2) & ~3,
    y: Math.floor((SCREEN_H - h) / 2),
    screenW: SCREEN_W, screenH: SCREEN_H,
  };
}
