// The program started the way a desktop starts it, without WebDriver, and
// its windows as the window manager shows them (the icon in IceWM's XEmbed
// tray: xembed_tray.mjs).
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { run } from './command.mjs';
import { programBinary } from './paths.mjs';
import { poll } from './poll.mjs';

export const tool = async (...args) => (await run(args[0], args.slice(1))).stdout.trim();

// The program's visible windows; with a title, those named by it.
export async function windowsOf(pid, title) {
  const byName = title === undefined ? [''] : ['--name', title];
  const found = await tool('xdotool', 'search', '--all', '--onlyvisible', '--pid', String(pid), ...byName).catch(() => '');
  return found.split('\n').filter(Boolean);
}

// A property of a window as xprop prints it; '' once the window is gone.
export async function propertyOf(window, name) {
  return tool('xprop', '-id', window, name).catch(() => '');
}

// The program's main window: titled "Tessarindle" and of the normal type. Its
// tray icon, the icon's tooltip and its menus carry that title too, and the
// tooltip shows whenever the pointer rests where the icon comes to sit.
export async function mainWindow(pid) {
  return poll(async () => {
    for (const w of await windowsOf(pid, '^Tessarindle$')) {
      if ((await propertyOf(w, '_NET_WM_WINDOW_TYPE')).includes('_NET_WM_WINDOW_TYPE_NORMAL')) return w;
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
