// A screen of the size a test file needs: an X display of its own (Xvfb)
// with IceWM on it, whose taskbar is the panel. It takes the place of the
// test run's display for the whole file, from before its first test: every
// program and tool the file starts uses it. Ended after the last test.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { after, before } from 'node:test';
import { tool } from './plain_program.mjs';
import { poll } from './poll.mjs';

// The work area: the screen less the panel, as the window manager says.
export async function workArea() {
  const [x, y, width, height] = (await tool('xprop', '-root', '_NET_WORKAREA')).split('=')[1].split(',').map(Number);
  return { x, y, width, height };
}

// A process group of its own, ended with all it started.
function started(command, args, options) {
  const child = spawn(command, args, { ...options, detached: true });
  const exited = once(child, 'exit');
  return {
    child,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      process.kill(-child.pid, 'SIGKILL');
      await exited;
    },
  };
}

// `size`: "WIDTHxHEIGHT", e.g. "1366x768".
export function ownScreen(size) {
  const outer = process.env.DISPLAY;
  let xvfb;
  let wm;
  before(async () => {
    xvfb = started('Xvfb', ['-displayfd', '3', '-screen', '0', `${size}x24`, '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    let number = '';
    xvfb.child.stdio[3].on('data', (chunk) => {
      number += chunk;
    });
    process.env.DISPLAY = `:${await poll(() => (number.endsWith('\n') ? number.trim() : undefined), 'Xvfb to start')}`;
    wm = started('icewm', [], { stdio: 'ignore' });
    const screen = size.split('x').map(Number);
    // Up once IceWM manages the screen and its taskbar has taken its room.
    await poll(async () => {
      const area = await workArea().catch(() => undefined);
      return area !== undefined && area.height > 0 && area.height < screen[1] ? true : undefined;
    }, 'IceWM and its taskbar');
  });
  after(async () => {
    await wm?.stop();
    await xvfb?.stop();
    if (outer === undefined) delete process.env.DISPLAY;
    else process.env.DISPLAY = outer;
  });
}
