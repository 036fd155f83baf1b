// A static server for the built page on 127.0.0.1, with the two headers that
// make it cross-origin isolated (so the core may use threads) unless asked
// not to. node serve.js DIR [PORT] [--no-isolation]; port 0 takes a free one.
// The address it listens on is printed as the first line.
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

export function serve(root, port = 0, isolation = true) {
  const top = resolve(root);
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const file = normalize(join(top, path.endsWith('/') ? `${path}index.html` : path));
    const headers = { 'Cache-Control': 'no-cache' };
    if (isolation) {
      headers['Cross-Origin-Opener-Policy'] = 'same-origin';
      headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
    }
    try {
      if (file !== top && !file.startsWith(top + sep)) throw new Error('outside');
      const body = await readFile(file);
      headers['Content-Type'] = TYPES[extname(file)] || 'application/octet-stream';
      // The browser asks again each time (no-cache, so a rebuilt page is
      // seen at once), and a file it holds already is not sent again: the
      // threads of the pool each load the core's script.
      headers.ETag = `"${createHash('sha256').update(body).digest('base64url')}"`;
      if (request.headers['if-none-match'] === headers.ETag) {
        response.writeHead(304, headers);
        response.end();
        return;
      }
      headers['Content-Length'] = body.length;
      response.writeHead(200, headers);
      response.end(body);
    } catch {
      response.writeHead(404, headers);
      response.end('not found');
    }
  });
  return new Promise((done) => {
    server.listen(port, '127.0.0.1', () => done(server));
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [root = '.', port = '8000', flag] = process.argv.slice(2);
  const server = await serve(root, Number(port), flag !== '--no-isolation');
  console.log(`http://127.0.0.1:${server.address().port}/`);
}
