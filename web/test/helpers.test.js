// The page's store-only zip.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32, storeZip } from '../zip.js';
import { parsePo } from '../make-catalog.js';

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

// The page's catalog is read from the command line's .po files: entries
// over several lines, escapes, untranslated and obsolete ones.
test('the .po reader takes the entries as msgfmt does', () => {
  const po = [
    'msgid ""', 'msgstr ""', '"Language: ja\\n"', '',
    '#: src/cli/cli.cpp', '#, c-format', 'msgid "%s: a \\"quoted\\" "', '"word"', 'msgstr "%s: 「引用」"', '"の語"', '',
    'msgid "left as it is"', 'msgstr ""', '',
    '#~ msgid "gone"', '#~ msgstr "消えた"', '',
  ].join('\n');
  const entries = parsePo(po);
  assert.equal(entries.get('%s: a "quoted" word'), '%s: 「引用」の語');
  assert.equal(entries.get('left as it is'), '');
  assert.equal(entries.has('gone'), false);
});

