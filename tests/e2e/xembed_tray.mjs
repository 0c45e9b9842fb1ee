// The program's icon in IceWM's own (XEmbed) tray, where it sits when no
// StatusNotifierWatcher runs, and its menu, as a user meets them with the mouse
// and the keyboard.
import { tool, windowsOfType, windowsWhere } from './plain_program.mjs';
import { poll } from './poll.mjs';

// IceWM's tray embeds the icon: the program's window that speaks XEmbed.
export function iconInTray(pid) {
  return poll(async () => (await windowsWhere(pid, '_XEMBED_INFO', '='))[0], 'the icon in the tray');
}

// The icon's menu opened with a right click, and its item at `position`
// (1: the first) chosen with the arrow keys and Return.
export async function chooseInTrayMenu(pid, position) {
  const icon = await iconInTray(pid);
  await tool('xdotool', 'mousemove', '--window', icon, '5', '5', 'click', '3');
  await poll(async () => ((await windowsOfType(pid, 'POPUP_MENU')).length > 0 ? true : undefined), 'the menu');
  await tool('xdotool', 'key', ...Array(position).fill('Down'), 'Return');
}
