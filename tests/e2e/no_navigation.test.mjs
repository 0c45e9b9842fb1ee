// The window shows its one page and never navigates: what its context menu
// offers, read off the screen, and the keys that reload a browser's page.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { run } from './command.mjs';
import { artifactsDir } from './paths.mjs';
import { mainWindow } from './plain_program.mjs';
import { poll } from './poll.mjs';
import { runningProgram } from './running_program.mjs';

const tool = async (...args) => (await run(args[0], args.slice(1), { encoding: 'buffer', maxBuffer: 64 * 1024 * 1024 })).stdout;
const text = async (...args) => (await tool(...args)).toString().trim();

const navigation = ['Back', 'Forward', 'Stop', 'Reload', 'Open Link', 'Image', 'Download', 'Inspect'];

// The program's open pop-up menus (GTK marks their type).
async function popupMenus() {
  const found = await text('xdotool', 'search', '--onlyvisible', '--class', 'tessarindle').catch(() => '');
  const windows = found.split('\n').filter(Boolean);
  const types = await Promise.all(windows.map((w) => text('xprop', '-id', w, '_NET_WM_WINDOW_TYPE').catch(() => '')));
  return windows.filter((_, i) => types[i].includes('_NET_WM_WINDOW_TYPE_POPUP_MENU'));
}

// The middle of the element `css`, in the window's coordinates.
function middleOf(program, css) {
  return program.page.executeSync(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    css,
  );
}

// A right click there, as a user makes it; then the items of the menu it
// opened, as the screen shows them, or null when none opened. A menu that
// is expected is waited for as long as it takes, clicking again as a user
// would when a busy machine lost the click; one that is not is given 3 s to
// show.
async function menuAt(window, { x, y }, name, { expected = true } = {}) {
  let clicked = 0;
  const click = async () => {
    clicked = Date.now();
    await text('xdotool', 'windowactivate', '--sync', window);
    await text('xdotool', 'mousemove', '--window', window, String(x), String(y), 'click', '3');
  };
  await click();
  const shown = poll(async () => {
    const open = await popupMenus();
    if (open.length > 0) return open;
    if (expected && Date.now() - clicked > 5_000) await click();
    return undefined;
  }, 'a menu', ...(expected ? [] : [3_000]));
  const menus = await (expected ? shown : shown.catch(() => []));
  if (menus.length === 0) return null;
  fs.mkdirSync(artifactsDir, { recursive: true });
  const shot = path.join(artifactsDir, `e2e-context-menu-${name}.png`);
  fs.writeFileSync(shot, await tool('import', '-window', menus[0], 'png:-'));
  // Three times as large, in grey, for the text recognition.
  const readable = await tool('convert', shot, '-resize', '300%', '-colorspace', 'Gray', 'png:-');
  const { stdout } = await new Promise((resolve, reject) => {
    const child = execFile('tesseract', ['-', '-'], (error, out) => (error ? reject(error) : resolve({ stdout: out })));
    child.stdin.end(readable);
  });
  await text('xdotool', 'key', 'Escape');
  await poll(async () => ((await popupMenus()).length === 0 ? true : undefined), 'the menu to close');
  return stdout.split('\n').map((line) => line.trim()).filter(Boolean);
}

describe('a window that never navigates', () => {
  const world = runningProgram();

  it('offers only editing in its text fields, and no menu on the page, its logo or its link', async () => {
    const { program } = world;
    const window = await mainWindow(program.pid());
    await program.page.type('#email', 'ada@tessarindle.test');

    const field = await menuAt(window, await middleOf(program, '#email'), 'email');
    for (const item of ['Cut', 'Copy', 'Paste', 'Select All']) assert.ok(field.includes(item), `"${item}" in ${JSON.stringify(field)}`);
    for (const item of navigation) assert.ok(!field.some((line) => line.includes(item)), `no "${item}" in ${JSON.stringify(field)}`);

    const elsewhere = { page: { x: 20, y: 20 }, logo: await middleOf(program, '.brand-logo'), link: await middleOf(program, '.site-link') };
    for (const [name, where] of Object.entries(elsewhere)) {
      assert.equal(await menuAt(window, where, name, { expected: false }), null, `no menu on the ${name}`);
    }
  });

  it('keeps the page through every reload key: its rows stay and no second restore runs', async () => {
    const { program, backend, sandbox } = world;
    await program.signIn('ada@tessarindle.test');
    await program.waitForShown('#drop-view');
    fs.writeFileSync(path.join(sandbox.dirs.files, 'kept.txt'), 'kept\n');
    assert.equal(await program.secondStart([path.join(sandbox.dirs.files, 'kept.txt')]), 0);
    await program.waitForText('#status-text', '1 FILE UPLOADED');
    const window = await mainWindow(program.pid());
    await text('xdotool', 'windowactivate', '--sync', window);
    for (const key of ['F5', 'ctrl+r', 'ctrl+shift+r']) await text('xdotool', 'key', '--clearmodifiers', key);
    // Nor does a reload that a script asks for.
    await program.page.executeSync('window.__sameDocument = true; location.reload();');
    await sleep(2_000);
    assert.equal(await program.page.executeSync('return window.__sameDocument === true'), true);
    assert.equal(await program.page.displayed('#drop-view'), true);
    assert.deepEqual(await program.page.texts('#upload-list .upload-name'), ['kept.txt']);
    assert.equal(await program.page.text('#status-text'), '1 FILE UPLOADED');
    assert.deepEqual(backend.requests().filter((r) => r.path === '/api/v1/auth/refresh'), []);
  });
});
