// The program started the way a desktop starts it, without WebDriver, and
// its windows as the window manager shows them (the icon in IceWM's XEmbed
// tray: xembed_tray.mjs).
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import { promisify } from 'node:util';
import { programBinary } from './paths.mjs';
import { poll } from './poll.mjs';

const run = promisify(execFile);
export const tool = async (...args) => (await run(args[0], args.slice(1))).stdout.trim();

// The program's visible windows; with a title, those named by it.
export async function windowsOf(pid, title) {
  const byName = title === undefined ? [''] : ['--name', title];
  const found = await tool('xdotool', 'search', '--all', '--onlyvisible', '--pid', String(pid), ...byName).catch(() => '');
  return found.split('\n').filter(Boolean);
}

// A window's width; NaN once it is gone.
export async function widthOf(window) {
  const info = await tool('xwininfo', '-id', window).catch(() => '');
  return Number(info.match(/Width: (\d+)/)?.[1]);
}

// The tray icon is a window of its own: small, and titled like the main one.
export const ICON_WIDTH = 64;

// The program's main window: titled "Tessarindle", and larger than an icon.
export async function mainWindow(pid) {
  return poll(async () => {
    for (const w of await windowsOf(pid, '^Tessarindle$')) {
      if ((await widthOf(w)) > ICON_WIDTH) return w;
    }
    return undefined;
  }, 'the main window');
}

// Started on the session bus at `busAddress`, with a backend nobody answers
// at; resolves once its main window shows.
export async function startPlain(sandbox, busAddress) {
  // A process group of its own, so that ending it also ends the web processes.
  const child = spawn(programBinary, [], {
    env: { ...sandbox.env, DBUS_SESSION_BUS_ADDRESS: busAddress, TESSARINDLE_API_BASE_URL: 'http://127.0.0.1:1' },
    stdio: ['ignore', 'ignore', 'inherit'],
    detached: true,
  });
  const exited = once(child, 'exit');
  return { child, exited, window: await mainWindow(child.pid) };
}

// Ends what is left of the program's process group.
export async function endPlain(program) {
  try {
    process.kill(-program.child.pid, 'SIGKILL');
  } catch {
    // the group has ended already
  }
  await program.exited;
}
