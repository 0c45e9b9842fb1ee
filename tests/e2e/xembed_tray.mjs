// The program's icon in IceWM's own (XEmbed) tray, where it sits when no
// StatusNotifierWatcher runs, and its menu, as a user meets them with the mouse
// and the keyboard.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { poll } from './poll.mjs';

const run = promisify(execFile);
const tool = async (...args) => (await run(args[0], args.slice(1))).stdout.trim();

// The program's windows whose type the window manager is told is `type`.
export async function windowsOfType(pid, type) {
  const found = await tool('xdotool', 'search', '--all', '--onlyvisible', '--pid', String(pid), '').catch(() => '');
  const windows = [];
  for (const w of found.split('\n').filter(Boolean)) {
    if ((await tool('xprop', '-id', w, '_NET_WM_WINDOW_TYPE').catch(() => '')).includes(type)) windows.push(w);
  }
  return windows;
}

// IceWM's tray embeds the icon: a small window of the program besides its main one.
export function iconInTray(pid) {
  return poll(async () => {
    const found = await tool('xdotool', 'search', '--all', '--onlyvisible', '--pid', String(pid), '').catch(() => '');
    for (const w of found.split('\n').filter(Boolean)) {
      const info = await tool('xwininfo', '-id', w).catch(() => '');
      const width = Number(info.match(/Width: (\d+)/)?.[1]);
      if (width <= 64) return w;
    }
    return undefined;
  }, 'the icon in the tray');
}

// The icon's menu opened with a right click, and its item at `position`
// (1: the first) chosen with the arrow keys and Return.
export async function chooseInTrayMenu(pid, position) {
  const icon = await iconInTray(pid);
  await tool('xdotool', 'mousemove', '--window', icon, '5', '5', 'click', '3');
  await poll(async () => ((await windowsOfType(pid, 'POPUP_MENU')).length > 0 ? true : undefined), 'the menu');
  await tool('xdotool', 'key', ...Array(position).fill('Down'), 'Return');
}
