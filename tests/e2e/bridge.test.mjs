// The command bridge of the real window: the program's commands, the shell's
// own refusals and platform commands, events on their way to the page, and
// the page files as the page's own origin serves them.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { artifactsDir, buildDir } from './paths.mjs';
import { runningProgram } from './running_program.mjs';

describe('the bridge between the page and the program', () => {
  const world = runningProgram();

  const answers = [
    ['get_active_graph', {}, { ok: true, value: null }],
    ['drain_opened_files', {}, { ok: true, value: [] }],
    ['check_session', {}, { ok: true, value: null }],
    [
      'set_active_graph',
      { graphId: 'no-such-graph' },
      { ok: false, error: { message: 'The selected graph no longer exists. Switched to default.', type: 'Graph' } },
    ],
    ['Login', { email: 'a@b.c', password: 'p' }, { ok: false, error: 'command Login not found' }],
    ['plugin:window|title', {}, { ok: true, value: 'Tessarindle' }],
    ['plugin:dialog|save', {}, { ok: false, error: 'plugin:dialog|save not allowed on window main, webview main' }],
    ['plugin:window|hide', {}, { ok: false, error: 'plugin:window|hide not allowed on window main, webview main' }],
  ];
  for (const [cmd, args, expected] of answers) {
    it(`${cmd} ${JSON.stringify(args)} answers ${JSON.stringify(expected)}`, async () => {
      assert.deepEqual(await world.program.call(cmd, args), expected);
    });
  }

  it('rejects an argument of the wrong type with the shell text, before the command runs', async () => {
    assert.deepEqual(await world.program.call('upload_file', { filePath: '/nowhere.pdf', windowVisible: 'yes' }), {
      ok: false,
      error: 'invalid args `windowVisible` for command `upload_file`: invalid type: string "yes", expected a boolean',
    });
    assert.deepEqual(await world.program.call('set_active_graph', {}), {
      ok: false,
      error: 'invalid args `graphId` for command `set_active_graph`: command set_active_graph missing required key graphId',
    });
  });

  it('delivers the events of a command to the page', async () => {
    await world.program.recordEvents('upload-status');
    // Signed out: the upload announces the file, then fails without a "failed" event.
    assert.deepEqual(await world.program.call('upload_file', { filePath: '/docs/report.pdf', windowVisible: true }), {
      ok: false,
      error: { message: 'Please sign in again.', recoverable: true, type: 'Auth' },
    });
    assert.deepEqual(await world.program.waitForEvents('upload-status', 1), [
      { kind: 'started', filename: 'report.pdf', message: null },
    ]);
  });

  it('serves every page file with its Content-Type header', async () => {
    const served = await world.program.page.executeAsync(`
      const done = arguments[arguments.length - 1];
      const style = document.querySelector('link[rel="stylesheet"]').href;
      const files = async () => {
        const fonts = [...(await (await fetch(style)).text()).matchAll(/url\\(["']?([^"')]+)/g)];
        return [location.href, document.querySelector('script[type="module"]').src, style,
                ...[...document.images].map((image) => image.src), ...fonts.map((font) => new URL(font[1], style).href)];
      };
      const typeOf = async (url) => [new URL(url).pathname, (await fetch(url)).headers.get('Content-Type')];
      files().then((urls) => Promise.all(urls.map(typeOf))).then(done, (error) => done(String(error)));
    `);
    const types = { html: 'text/html', js: 'text/javascript', css: 'text/css', png: 'image/png', ttf: 'font/ttf' };
    const extensions = served.map(([path]) => path.split('.').pop());
    for (const extension of ['html', 'js', 'css', 'png', 'ttf']) assert.ok(extensions.includes(extension), extension);
    for (const [path, type] of served) assert.equal(type, types[path.split('.').pop()], path);
  });

  it('shows the sign-in screen over the whole window (screenshot in the test artifacts)', async () => {
    const png = await world.program.screenshot();
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const size = { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };  // from the IHDR chunk
    assert.deepEqual(await world.program.call('plugin:window|inner_size'), { ok: true, value: size });
    fs.mkdirSync(artifactsDir, { recursive: true });
    fs.writeFileSync(path.join(artifactsDir, 'e2e-sign-in.png'), png);
  });
});

// WebKit reads an answer inside the script context it keeps for the values it
// hands over, and replaces that context once it has gone unused for ten
// seconds (looked at every ten seconds). An answer made in the context of its
// message and sent after such a pause would be read inside another script
// engine than its own: the program runs with a check preloaded that ends it
// when WebKit has to make a new context while it reads an answer, and with
// WebKit's own allocations in the system's allocator (Malloc=1), which the
// sanitizer build checks.
describe('an answer sent after the page has been idle for longer than WebKit keeps its script context', () => {
  const world = runningProgram({
    beforeStart: async (w) => {
      Object.assign(w.sandbox.env, {
        LD_PRELOAD: path.join(buildDir, 'tests', 'libreply_context_check.so'),
        // The sanitizer build's runtime then comes second in the list of libraries.
        ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'verify_asan_link_order=0'].filter(Boolean).join(':'),
        Malloc: '1',
      });
    },
  });

  it('reaches the page, and so do the same answers sent at once after it', async () => {
    const file = path.join(world.sandbox.dirs.files, 'plan.md');
    fs.writeFileSync(file, '# Plan\n');
    const open = () => world.program.call('plugin:dialog|open', { options: { multiple: false } });
    const late = open();
    // The pause is what is tested: the dialog stays open, and the page quiet,
    // past the moment WebKit drops its context, which nothing outside shows.
    await sleep(25_000);
    await world.program.chooseInFileDialog(file);
    assert.deepEqual(await late, { ok: true, value: file });
    for (let i = 0; i < 3; i++) {
      const again = open();
      await world.program.chooseInFileDialog(file);
      assert.deepEqual(await again, { ok: true, value: file });
    }
    assert.deepEqual(await world.program.call('plugin:window|title'), { ok: true, value: 'Tessarindle' });
  });
});
