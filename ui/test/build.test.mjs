// The page build: its seven files, their names and references, the fonts and
// the logo it ships, and a bundle that starts the page on the shell.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { promisify } from 'node:util';
import { JSDOM } from 'jsdom';

const buildScript = fileURLToPath(new URL('../build.mjs', import.meta.url));
const hash = '[A-Za-z0-9_-]{8}';

let work;
let out;
let files; // asset path -> bytes

async function build() {
  await promisify(execFile)(process.execPath, [buildScript, out, '1.0.0']);
  const names = await readdir(out, { recursive: true, withFileTypes: true });
  const result = new Map();
  for (const entry of names.filter((e) => e.isFile())) {
    const full = path.join(entry.parentPath, entry.name);
    result.set(`/${path.relative(out, full).split(path.sep).join('/')}`, await readFile(full));
  }
  return result;
}

const one = (pattern) => {
  const found = [...files.keys()].filter((p) => new RegExp(`^${pattern}$`).test(p));
  assert.equal(found.length, 1, pattern);
  return found[0];
};

before(async () => {
  work = await mkdtemp(path.join(tmpdir(), 'page-build-'));
  out = path.join(work, 'dist');
  files = await build();
});

after(() => rm(work, { recursive: true, force: true }));

describe('page build', () => {
  test('writes the seven files with content-hashed names', () => {
    const patterns = [
      '/index\\.html',
      `/assets/index-${hash}\\.js`,
      `/assets/index-${hash}\\.css`,
      `/assets/tessarindle_logo-${hash}\\.png`,
      `/assets/Figtree-Regular-${hash}\\.ttf`,
      `/assets/Figtree-Medium-${hash}\\.ttf`,
      `/assets/Figtree-SemiBold-${hash}\\.ttf`,
    ];
    for (const pattern of patterns) one(pattern);
    assert.equal(files.size, patterns.length);
  });

  test('the page, its font preloads and the style sheet refer to the built files by absolute path', () => {
    const { document } = new JSDOM(files.get('/index.html').toString('utf8')).window;
    const script = document.querySelector('script');
    assert.equal(script.getAttribute('src'), one(`/assets/index-${hash}\\.js`));
    assert.equal(script.type, 'module');
    assert.equal(script.getAttribute('crossorigin'), '');
    const sheet = document.querySelector('link[rel="stylesheet"]');
    assert.equal(sheet.getAttribute('href'), one(`/assets/index-${hash}\\.css`));
    assert.equal(sheet.getAttribute('crossorigin'), '');
    assert.equal(document.querySelector('img.brand-logo').getAttribute('src'), one(`/assets/tessarindle_logo-${hash}\\.png`));

    const css = files.get(one(`/assets/index-${hash}\\.css`)).toString('utf8');
    const fonts = [...css.matchAll(/url\(([^)]+)\)/g)].map((m) => m[1].replace(/["']/g, ''));
    assert.deepEqual(fonts.sort(), [...files.keys()].filter((p) => p.endsWith('.ttf')).sort());

    // A font preload without crossorigin is not the font fetch, which then goes out a second time.
    const preloads = [...document.querySelectorAll('link[rel="preload"]')];
    assert.deepEqual(preloads.map((link) => link.getAttribute('href')).sort(), fonts);
    for (const link of preloads) {
      assert.deepEqual([link.getAttribute('as'), link.getAttribute('type'), link.getAttribute('crossorigin')], ['font', 'font/ttf', '']);
    }
  });

  test('ships Figtree 2.002 at weights 400, 500 and 600 as TrueType', () => {
    // The font's revision (head) and weight class (OS/2) from its table directory.
    const read = (bytes) => {
      const tables = new Map();
      for (let i = 0, count = bytes.readUInt16BE(4); i < count; i++) {
        const record = 12 + 16 * i;
        tables.set(bytes.toString('latin1', record, record + 4), bytes.readUInt32BE(record + 8));
      }
      return {
        revision: Math.round((bytes.readInt32BE(tables.get('head') + 4) / 65536) * 1000) / 1000,
        weight: bytes.readUInt16BE(tables.get('OS/2') + 4),
      };
    };
    for (const [name, weight] of [['Regular', 400], ['Medium', 500], ['SemiBold', 600]]) {
      const bytes = files.get(one(`/assets/Figtree-${name}-${hash}\\.ttf`));
      assert.equal(bytes.readUInt32BE(0), 0x00010000, name);
      assert.deepEqual(read(bytes), { revision: 2.002, weight }, name);
    }
  });

  test('ships the logo as a 577 x 272 PNG with 8-bit RGBA', () => {
    const png = files.get(one(`/assets/tessarindle_logo-${hash}\\.png`));
    assert.equal(png.toString('latin1', 1, 4), 'PNG');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20), png[24], png[25]], [577, 272, 8, 6]);
  });

  test('bundles one module that starts the page on the shell', async () => {
    const html = files.get('/index.html').toString('utf8').replace(/<script[^>]*><\/script>/, '');
    const { window } = new JSDOM(html);
    const sent = [];
    window.webkit = {
      messageHandlers: {
        tessarindle: {
          postMessage(message) {
            sent.push(message);
            return Promise.resolve(JSON.stringify({ ok: true, value: message.cmd === 'plugin:event|listen' ? sent.length : null }));
          },
        },
      },
    };
    Object.assign(globalThis, { window, document: window.document });
    const script = path.join(out, one(`/assets/index-${hash}\\.js`));
    await import(pathToFileURL(script));
    assert.equal(typeof window.__TESSARINDLE_IPC__.dispatch, 'function');
    await new Promise((resolve) => setImmediate(resolve));
    const listened = sent.filter((m) => m.cmd === 'plugin:event|listen').map((m) => m.args.event);
    assert.deepEqual(listened.sort(), [
      'auth-required',
      'opened-files-ready',
      'tessarindle://drag-drop',
      'tessarindle://drag-enter',
      'tessarindle://drag-leave',
      'tessarindle://drag-over',
      'upload-status',
    ]);
    assert.deepEqual(sent.filter((m) => !m.cmd.startsWith('plugin:')).map((m) => m.cmd), ['check_session', 'saved_email']);
    assert.equal(window.document.activeElement.id, 'email');
    window.document.getElementById('about-button').click();
    assert.equal(window.document.getElementById('status-text').textContent, 'Tessarindle 1.0.0', 'the version given to the build');
  });

  test('a new build replaces the whole folder with the same names', async () => {
    await writeFile(path.join(out, 'assets', 'stale.js'), 'old');
    const again = await build();
    assert.deepEqual([...again.keys()].sort(), [...files.keys()].sort());
  });
});
