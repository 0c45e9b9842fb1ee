// The program on a 1366 x 768 screen, the most common laptop's, under a
// window manager whose taskbar takes the bottom of it: the window fits the
// work area, every control lies where the pointer reaches it and takes its
// clicks, and the upload list shows its rows and their states whole.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, it } from 'node:test';
import { ownScreen, workArea } from './display.mjs';
import { artifactsDir } from './paths.mjs';
import { mainWindow, tool } from './plain_program.mjs';
import { runningProgram } from './running_program.mjs';
import { textOnScreenOnceShown } from './screen_text.mjs';

ownScreen('1366x768');

// The window's content, where it is on the screen, and its frame around it.
async function placeOf(window) {
  const info = await tool('xwininfo', '-id', window);
  const field = (name) => Number(info.match(new RegExp(`${name}:\\s+(-?\\d+)`))[1]);
  const [left, right, top, bottom] = (await tool('xprop', '-id', window, '_NET_FRAME_EXTENTS')).split('=')[1].split(',').map(Number);
  const content = { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'), height: field('Height') };
  const frame = { x: content.x - left, y: content.y - top, width: content.width + left + right, height: content.height + top + bottom };
  return { content, frame };
}

const inside = (box, area) =>
  box.x >= area.x && box.y >= area.y && box.x + box.width <= area.x + area.width && box.y + box.height <= area.y + area.height;

// Where the element `css` shows on the screen: the page fills the window.
async function onScreen(page, window, css) {
  const box = await page.executeSync(
    'const b = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: b.left, y: b.top, width: b.width, height: b.height };',
    css,
  );
  const { content } = await placeOf(window);
  return { ...box, x: content.x + box.x, y: content.y + box.y };
}

describe('on a 1366 x 768 screen with a panel', () => {
  const world = runningProgram();
  const file = (i) => path.join(world.sandbox.dirs.files, `report-${String(i).padStart(2, '0')}.txt`);
  let window;
  let area;

  before(async () => {
    window = await mainWindow(world.program.pid());
    area = await workArea();
  });

  // A click of the pointer in the middle of the element, as a user makes
  // it; the element must be where the pointer reaches it.
  async function click(css) {
    const box = await onScreen(world.program.page, window, css);
    assert.ok(inside(box, area), `${css} at ${JSON.stringify(box)}, outside the work area ${JSON.stringify(area)}`);
    await tool('xdotool', 'mousemove', String(Math.round(box.x + box.width / 2)), String(Math.round(box.y + box.height / 2)), 'click', '1');
  }

  // Where the window sits is the window manager's choice (IceWM lets a
  // border reach past the screen's edge).
  it('opens no taller than the work area, frame and all, with its content within it, and can be made no taller', async () => {
    const { content, frame } = await placeOf(window);
    assert.ok(inside(content, area), `the content at ${JSON.stringify(content)}, the work area ${JSON.stringify(area)}`);
    assert.ok(frame.height <= area.height && frame.width <= area.width, `the window ${JSON.stringify(frame)}`);
    const hints = await tool('xprop', '-id', window, 'WM_NORMAL_HINTS');
    const [, minWidth, minHeight] = hints.match(/program specified minimum size: (\d+) by (\d+)/).map(Number);
    assert.equal(minWidth, 760);
    assert.ok(minHeight + frame.height - content.height <= area.height, `minimum height ${minHeight}`);
  });

  it('shows every control of the workspace on the screen, and the settings button and Sign Out take the pointer\'s clicks', async () => {
    const { program } = world;
    await program.signIn('ada@tessarindle.test');
    await program.waitForShown('#drop-view');
    for (const css of ['#graph-selector', '#drop-zone', '#upload-list-panel', '#status-text', '#menu-button']) {
      const box = await onScreen(program.page, window, css);
      assert.ok(inside(box, area), `${css} at ${JSON.stringify(box)}, outside the work area ${JSON.stringify(area)}`);
    }
    await click('#menu-button');
    await program.waitForShown('#settings-menu');
    const about = await onScreen(program.page, window, '#about-button');
    assert.ok(inside(about, area), `About at ${JSON.stringify(about)}`);
    await click('#sign-out-button');
    await program.waitForShown('#login-view');
    assert.equal(world.backend.requests().at(-1).path, '/api/v1/auth/logout');
  });

  it('reads the last row of a list of 20 and its state whole off the screen, with the list\'s scrollbar showing', async () => {
    const { program } = world;
    await program.signIn('ada@tessarindle.test');
    await program.waitForShown('#drop-view');
    const files = Array.from({ length: 20 }, (_, i) => file(i + 1));
    for (const f of files) fs.writeFileSync(f, `${path.basename(f)}\n`);
    assert.equal(await program.secondStart(files), 0);
    await program.waitForText('#status-text', '20 FILES UPLOADED');
    // Once the drop zone above the list is back to ready, with its text of
    // another height.
    await program.waitForText('#drop-title', 'Drop files here');
    // Each row the list shows is shown whole, the one at the top too, and
    // the states end clear of the list's scrollbar: WebKit draws it over the
    // list's right edge, 13 wide at its widest.
    const { cut, room } = await program.page.executeSync(`
      const list = document.getElementById('upload-list').getBoundingClientRect();
      const rows = [...document.querySelectorAll('.upload-row')].map((row) => row.getBoundingClientRect())
        .filter((row) => row.bottom > list.top && row.top < list.bottom);
      const states = [...document.querySelectorAll('.upload-state')].map((state) => state.getBoundingClientRect().right);
      return { cut: rows.filter((row) => row.top < list.top || row.bottom > list.bottom).length, room: list.right - Math.max(...states) };`);
    assert.equal(cut, 0, 'rows cut off');
    assert.ok(room >= 13, `${room} px beside the states for the scrollbar`);
    // The pointer on the list's scrollbar, which then shows at its widest.
    const list = await onScreen(program.page, window, '#upload-list');
    for (const [x, y] of [[8, 30], [3, 20]]) {
      await tool('xdotool', 'mousemove', String(Math.round(list.x + list.width - x)), String(Math.round(list.y + list.height - y)));
    }
    fs.mkdirSync(artifactsDir, { recursive: true });
    const lines = await textOnScreenOnceShown(window, path.join(artifactsDir, 'e2e-1366x768-list.png'), 'report-20');
    assert.ok(lines.some((line) => /^report-20\.txt\s+Uploaded$/.test(line)), lines.join(' | '));
  });
});
