// The window shows its one page and never navigates: what its context menu
// offers, read off the screen, and the keys that reload a browser's page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { artifactsDir } from './paths.mjs';
import { mainWindow, tool, windowsOfType } from './plain_program.mjs';
import { poll } from './poll.mjs';
import { runningProgram } from './running_program.mjs';
import { textOnScreen } from './screen_text.mjs';

const navigation = ['Back', 'Forward', 'Stop', 'Reload', 'Open Link', 'Image', 'Download', 'Inspect'];

// The program's open pop-up menus (GTK marks their type).
function popupMenus(program) {
  return windowsOfType(program.pid(), '_NET_WM_WINDOW_TYPE_POPUP_MENU');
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
async function menuAt(program, window, { x, y }, name, { expected = true } = {}) {
  let clicked = 0;
  const click = async () => {
    clicked = Date.now();
    await tool('xdotool', 'windowactivate', '--sync', window);
    await tool('xdotool', 'mousemove', '--window', window, String(x), String(y), 'click', '3');
  };
  await click();
  const shown = poll(async () => {
    const open = await popupMenus(program);
    if (open.length > 0) return open;
    if (expected && Date.now() - clicked > 5_000) await click();
    return undefined;
  }, 'a menu', ...(expected ? [] : [3_000]));
  const menus = await (expected ? shown : shown.catch(() => []));
  if (menus.length === 0) return null;
  const lines = await textOnScreen(menus[0], path.join(artifactsDir, `e2e-context-menu-${name}.png`));
  await tool('xdotool', 'key', 'Escape');
  await poll(async () => ((await popupMenus(program)).length === 0 ? true : undefined), 'the menu to close');
  return lines;
}

describe('a window that never navigates', () => {
  const world = runningProgram();

  it('offers only editing in its text fields, and no menu on the page, its logo or its link', async () => {
    const { program } = world;
    const window = await mainWindow(program.pid());
    await program.page.type('#email', 'ada@tessarindle.test');

    const field = await menuAt(program, window, await middleOf(program, '#email'), 'email');
    for (const item of ['Cut', 'Copy', 'Paste', 'Select All']) assert.ok(field.includes(item), `"${item}" in ${JSON.stringify(field)}`);
    for (const item of navigation) assert.ok(!field.some((line) => line.includes(item)), `no "${item}" in ${JSON.stringify(field)}`);

    const elsewhere = { page: { x: 20, y: 20 }, logo: await middleOf(program, '.brand-logo'), link: await middleOf(program, '.site-link') };
    for (const [name, where] of Object.entries(elsewhere)) {
      assert.equal(await menuAt(program, window, where, name, { expected: false }), null, `no menu on the ${name}`);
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
    await tool('xdotool', 'windowactivate', '--sync', window);
    for (const key of ['F5', 'ctrl+r', 'ctrl+shift+r']) await tool('xdotool', 'key', '--clearmodifiers', key);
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
