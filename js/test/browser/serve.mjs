// SPDX-License-Identifier: BSD-2-Clause
// A static file server on the loopback interface for the browser tests:
// only files below the given folders of the tree, nothing else.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

const TYPES = { '.html': 'text/html', '.mjs': 'text/javascript', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css' };

export function serveFiles(root, folders) {
  const server = createServer(async (req, res) => {
    try {
      // A malformed escape (decodeURIComponent throws) is a 404 like any other bad path.
      const rel = path.normalize(decodeURIComponent(new URL(req.url, 'http://localhost').pathname)).replace(/^\/+/, '');
      // Normalising the rooted path has removed every '..'; a folder matches
      // as a whole name ('js/' and not 'js-other/').
      const allowed = folders.some(f => rel.startsWith(f.endsWith('/') ? f : `${f}/`));
      if (!allowed) throw new Error('outside the served folders');
      const body = await readFile(path.join(root, rel));
      res.writeHead(200, { 'content-type': TYPES[path.extname(rel)] || 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise(resolve => server.listen(0, '127.0.0.1', () =>
    resolve({ url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() })));
}
