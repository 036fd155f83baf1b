// The page's own helpers: the store-only zip and the fit of pictures that
// are no accepted BMP.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32, storeZip } from '../zip.js';
import { planFit } from '../fit.js';

test('crc32 of the check string', () => {
  assert.equal(crc32(new TextEncoder().encode('123456789')), 0xCBF43926);
  assert.equal(crc32(new Uint8Array(0)), 0);
});

// Another reader, Python's zipfile, checks every entry's CRC and gives the
// names and bytes back.
test('a zip that another reader takes', () => {
  const files = [
    { name: 'a.s12', bytes: new Uint8Array(54279).map((_, i) => (i * 7) & 0xFF) },
    { name: '写真.s10', bytes: new Uint8Array([1, 2, 3]) },
    { name: 'empty.s12', bytes: new Uint8Array(0) },
  ];
  const dir = mkdtempSync(join(tmpdir(), 'orvan-zip-'));
  try {
    const path = join(dir, 'all.zip');
    writeFileSync(path, storeZip(files, new Date(2026, 11, 18, 20, 15, 30)));
    const script = [
      'import sys, zipfile, hashlib',
      'z = zipfile.ZipFile(sys.argv[1])',
      'assert z.testzip() is None',
      'for i in z.infolist(): print(i.filename, len(z.read(i)), hashlib.sha256(z.read(i)).hexdigest(), i.date_time)',
    ].join('\n');
    const lines = execFileSync('python3', ['-c', script, path], { encoding: 'utf8' }).trim().split('\n');
    const sha = (bytes) => execFileSync('python3', ['-c',
      'import sys, hashlib; print(hashlib.sha256(sys.stdin.buffer.read()).hexdigest())'],
    { input: bytes, encoding: 'utf8' }).trim();
    assert.deepEqual(lines, files.map((f) => `${f.name} ${f.bytes.length} ${sha(f.bytes)} (2026, 12, 18, 20, 15, 30)`));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('the fit of pictures of every shape', () => {
  const cases = [
    // source size, then fitted?, size and place on the screen
    [[256, 212], [false, 256, 212, 0, 0]],
    [[64, 64], [false, 64, 64, 0, 0]],
    [[451, 300], [true, 256, 170, 0, 21]],
    [[300, 40], [true, 256, 34, 0, 89]],
    [[62, 64], [true, 60, 64, 96, 74]],
    [[1000, 2000], [true, 104, 212, 76, 0]],
    [[20, 10], [true, 20, 10, 116, 101]],
    [[258, 212], [true, 256, 210, 0, 1]],
  ];
  for (const [[w, h], [fitted, fw, fh, x, y]] of cases) {
    const plan = planFit(w, h);
    assert.deepEqual([plan.fitted, plan.w, plan.h, plan.x, plan.y], [fitted, fw, fh, x, y], `${w}x${h}`);
    assert.deepEqual([plan.screenW, plan.screenH], fitted ? [256, 212] : [w, h]);
  }
});
