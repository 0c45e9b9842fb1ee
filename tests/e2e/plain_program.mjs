// The program started the way a desktop starts it, without WebDriver, and
// its windows as the window manager shows them (the icon in IceWM's XEmbed
// tray: xembed_tray.mjs).
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { run } from './command.mjs';
import { programBinary } from './paths.mjs';
import { poll } from './poll.mjs';

export const tool = async (...args) => (await run(args[0], args.slice(1))).stdout.trim();

// The program's visible windows whose property `name`, as xprop prints it,
// includes `value`.
export async function windowsWhere(pid, name, value) {
  const found = await tool('xdotool', 'search', '--all', '--onlyvisible', '--pid', String(pid), '').catch(() => '');
  const windows = [];
  for (const w of found.split('\n').filter(Boolean)) {
    if ((await tool('xprop', '-id', w, name).catch(() => '')).includes(value)) windows.push(w);
  }
  return windows;
}

// The program's windows whose type the window manager is told is `type`.
export function windowsOfType(pid, type) {
  return windowsWhere(pid, '_NET_WM_WINDOW_TYPE', type);
}

// The program's main window: its one window of the normal type. The tray
// icon, the icon's tooltip and the menus carry the main window's title too,
// and the tooltip shows whenever the pointer rests where the icon comes to sit.
export async function mainWindow(pid) {
  return poll(async () => (await windowsOfType(pid, '_NET_WM_WINDOW_TYPE_NORMAL'))[0], 'the main window');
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
