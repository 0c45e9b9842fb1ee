// The tray icon of the running program as a panel meets it: registered with
// the StatusNotifierWatcher, its properties and menu over D-Bus, the clicks
// and menu choices and what they do to the window and the page; and the
// icon in IceWM's own tray when no watcher runs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { run } from './command.mjs';
import { eventsSince } from './events.mjs';
import { artifactsDir } from './paths.mjs';
import { endPlain, mainWindow, startPlain, tool, windowsOfType } from './plain_program.mjs';
import { poll } from './poll.mjs';
import { runningProgram } from './running_program.mjs';
import { makeSandbox } from './sandbox.mjs';
import { textOnScreen, textOnScreenOnceShown } from './screen_text.mjs';
import { startSessionBus } from './session_bus.mjs';
import { call, menuItems, startFakeWatcher } from './tray_bus.mjs';
import { iconInTray } from './xembed_tray.mjs';

// How the window manager has the window.
async function windowState(window) {
  const [state, map, active] = await Promise.all([
    tool('xprop', '-id', window, '_NET_WM_STATE'),
    tool('xwininfo', '-id', window),
    tool('xprop', '-root', '_NET_ACTIVE_WINDOW'),
  ]);
  return {
    minimized: state.includes('_NET_WM_STATE_HIDDEN'),
    mapped: map.includes('Map State: IsViewable'),
    focused: Number.parseInt(active.split('#')[1], 16) === Number(window),
  };
}

async function settled(window, expected, what) {
  let last;
  try {
    return await poll(async () => {
      last = await windowState(window);
      return Object.entries(expected).every(([k, v]) => last[k] === v) ? last : undefined;
    }, what, 10_000);
  } catch (error) {
    throw new Error(`${error.message}; the window is ${JSON.stringify(last)}`);
  }
}

describe('the tray icon with a watcher on the bus', () => {
  let watcher;
  const world = runningProgram({
    beforeStart: async (w) => {
      watcher = await startFakeWatcher(w.bus.address);
    },
  });
  after(() => watcher?.stop());
  let item;
  let window;
  let ids;

  before(async () => {
    item = await watcher.item();
    window = await mainWindow(world.program.pid());
    ids = Object.fromEntries((await menuItems(world.bus.address, item)).map(([id, props]) => [props.match(/'label': <'([^']*)'>/)[1], id]));
  });

  const prop = (name) => call(world.bus.address, item, 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', name);
  const menu = (id) => call(world.bus.address, { dest: item.dest, path: '/MenuBar' }, 'com.canonical.dbusmenu.Event', '--', id, 'clicked', '<0>', 0);
  const icon = (method) => call(world.bus.address, item, `org.kde.StatusNotifierItem.${method}`, '--', 10, 10);

  it('registers and tells the panel what to show', async () => {
    assert.equal(await prop('Id'), "(<'main'>,)");
    assert.equal(await prop('Title'), "(<'Tessarindle'>,)");
    assert.equal(await prop('ItemIsMenu'), '(<false>,)');
    assert.equal(await prop('Menu'), "(<objectpath '/MenuBar'>,)");
    assert.match(await prop('ToolTip'), /'Tessarindle'/);
    assert.match(await prop('IconPixmap'), /^\(<\[\(512, 512, \[byte 0x/);
    const items = await menuItems(world.bus.address, item);
    assert.deepEqual(items.map(([, props]) => props), ["'label': <'Show Window'>", "'label': <'Sign Out'>", "'label': <'Quit'>"]);
  });

  it('a left click brings a minimised window back; the middle and right buttons leave it', async () => {
    await tool('xdotool', 'windowminimize', window);
    await settled(window, { minimized: true }, 'the window minimised');
    for (const method of ['SecondaryActivate', 'ContextMenu']) {
      await icon(method);
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.equal((await windowState(window)).minimized, true, method);
    }
    await icon('Activate');
    await settled(window, { minimized: false, mapped: true, focused: true }, 'the window restored and focused');
  });

  it('a left click and "Show Window" bring a hidden window back, focused', async () => {
    for (const bringBack of [() => icon('Activate'), () => menu(ids['Show Window'])]) {
      await tool('xdotool', 'windowunmap', '--sync', window);
      await settled(window, { mapped: false }, 'the window hidden');
      await bringBack();
      await settled(window, { mapped: true, focused: true }, 'the window shown and focused');
    }
  });

  it('refuses calls it does not know, and ignores items that do not exist', async () => {
    await assert.rejects(call(world.bus.address, item, 'org.kde.StatusNotifierItem.Activate', '--', "'left'", 10), /Error/);
    await assert.rejects(call(world.bus.address, item, 'org.kde.StatusNotifierItem.Explode'), /Error/);
    await menu(999).catch(() => undefined);
    assert.equal(await prop('Id'), "(<'main'>,)", 'still answering');
    assert.equal(world.backend.requests().length, 0);
  });

  it('"Sign Out" signs out for good, and the page asks to sign in again, without saying a session expired', async () => {
    const { page } = world.program;
    await world.program.signIn('tray@tessarindle.test');
    await world.program.waitForShown('#drop-view');
    assert.equal(world.sandbox.secretFiles().length, 3);
    await tool('xdotool', 'windowminimize', window);
    const from = world.sandbox.events().length;
    await menu(ids['Sign Out']);
    await world.program.waitForShown('#login-view');
    assert.equal(await page.displayed('#login-error'), false);
    assert.deepEqual(world.sandbox.secretFiles(), []);
    await poll(() => (world.backend.requests().at(-1).path === '/api/v1/auth/logout' ? true : undefined), 'the services to be told');
    await settled(window, { mapped: true, focused: true }, 'the window shown and focused');
    const lines = await textOnScreenOnceShown(window, path.join(artifactsDir, 'e2e-tray-sign-out.png'), 'SIGN IN');
    assert.ok(!lines.some((line) => /expired|sign in again/i.test(line)), lines.join(' | '));

    await world.program.restart();
    await world.program.waitForShown('#login-view');
    assert.equal(await world.program.fieldValue('email'), '');
    assert.equal(world.backend.requests().at(-1).path, '/api/v1/auth/logout', 'nothing restored, nothing sent');
    await eventsSince(world.sandbox, from, ['INFO main_window_closed_exiting', 'INFO tessarindle_started version="1.0.0"']);
  });
});

async function screenshot(name) {
  fs.mkdirSync(artifactsDir, { recursive: true });
  await run('import', ['-window', 'root', path.join(artifactsDir, name)]);
}

describe('the tray icon without a watcher at start', () => {
  let sandbox;
  let bus;
  let program;
  before(async () => {
    sandbox = makeSandbox();
    bus = await startSessionBus();
    program = await startPlain(sandbox, bus.address);
  });
  after(async () => {
    if (program) await endPlain(program);
    await bus?.stop();
    sandbox?.remove();
  });

  it('waits with one warning, sits in IceWM\'s tray, and a left click there brings the window up', async () => {
    await poll(() => (sandbox.logLines().some((l) => l.includes(' WARN tray_icon_waiting')) ? true : undefined), 'the warning');
    const trayIcon = await iconInTray(program.child.pid);
    await tool('xdotool', 'windowminimize', program.window);
    await settled(program.window, { minimized: true }, 'the window minimised');
    await screenshot('e2e-icewm-tray.png');
    await tool('xdotool', 'mousemove', '--window', trayIcon, '5', '5', 'click', '1');
    await settled(program.window, { minimized: false, mapped: true, focused: true }, 'the window restored and focused');
  });

  it('registers when a watcher comes, and "Quit" ends the program with 0', async () => {
    const watcher = await startFakeWatcher(bus.address);
    try {
      const item = await watcher.item();
      const items = await menuItems(bus.address, item);
      const quit = items.find(([, props]) => props.includes("'Quit'"))[0];
      await call(bus.address, { dest: item.dest, path: '/MenuBar' }, 'com.canonical.dbusmenu.Event', '--', quit, 'clicked', '<0>', 0);
      const [code] = await program.exited;
      assert.equal(code, 0);
    } finally {
      await watcher.stop();
    }
  });
});

describe('the tray icon without a session bus', () => {
  let sandbox;
  let program;
  before(async () => {
    sandbox = makeSandbox();
    program = await startPlain(sandbox, `unix:path=${path.join(sandbox.root, 'nothing-listens')}`);
  });
  after(async () => {
    if (program) await endPlain(program);
    sandbox?.remove();
  });

  // The tooltip is a window of the program with the main window's title, and
  // shows whenever the pointer rests where the icon sits.
  it('shows the tooltip "Tessarindle" while the pointer rests on the icon; the main window is still told from it', async () => {
    const trayIcon = await iconInTray(program.child.pid);
    await tool('xdotool', 'mousemove', '--window', trayIcon, '5', '5');
    const [tooltip] = await poll(async () => {
      const shown = await windowsOfType(program.child.pid, 'TOOLTIP');
      return shown.length > 0 ? shown : undefined;
    }, 'the tooltip');
    assert.deepEqual(await textOnScreen(tooltip, path.join(artifactsDir, 'e2e-icewm-tray-tooltip.png')), ['Tessarindle']);
    assert.equal(await mainWindow(program.child.pid), program.window);
  });

  it('sits in IceWM\'s tray with one warning, and "Quit" in its menu ends the program with 0', async () => {
    const trayIcon = await iconInTray(program.child.pid);
    await tool('xdotool', 'mousemove', '--window', trayIcon, '5', '5', 'click', '3');
    await poll(async () => ((await windowsOfType(program.child.pid, 'POPUP_MENU')).length > 0 ? true : undefined), 'the menu');
    await screenshot('e2e-icewm-tray-no-bus.png');
    await tool('xdotool', 'key', 'Down', 'Down', 'Down', 'Return');
    const [code] = await program.exited;
    assert.equal(code, 0);
    const warnings = sandbox.logLines().filter((l) => / (WARN|ERROR) /.test(l));
    assert.equal(warnings.length, 1, warnings.join('\n'));
    assert.match(warnings[0], /Z {2}WARN tray_icon_waiting reason="no session bus \(Could not connect: No such file or directory\): /);
  });
});
