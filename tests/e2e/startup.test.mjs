// Start-up as a desktop starts the program, again and again in each of the
// tray's three homes (a StatusNotifierWatcher on the bus, a bus without one,
// no session bus at all): once the window shows the page and the icon sits
// where it belongs, the window is closed, and the log holds the program's
// own events and nothing else: no critical, warning or error of GTK, GDK,
// GLib or WebKit.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { endPlain, startPlain, tool } from './plain_program.mjs';
import { poll } from './poll.mjs';
import { makeSandbox } from './sandbox.mjs';
import { startSessionBus } from './session_bus.mjs';
import { startFakeWatcher } from './tray_bus.mjs';
import { iconInTray } from './xembed_tray.mjs';

const STARTS = 10;

// The page's background, as its style sheet has it ("#087df2").
const styles = fs.readFileSync(path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../ui/src/styles.css'), 'utf8');
const pageBlue = styles.match(/--app-blue:\s*(#[0-9a-f]{6})/i)[1].toUpperCase();

// The window has drawn the page: a pixel near its corner shows the page's
// background instead of the window's own.
async function pageDrawn(window) {
  let pixel = '';
  try {
    await poll(async () => {
      pixel = await tool('import', '-window', window, '-crop', '1x1+4+4', '-depth', '8', 'txt:-').catch((e) => e.message);
      return pixel.includes(pageBlue) ? true : undefined;
    }, 'the page to be drawn');
  } catch (error) {
    throw new Error(`${error.message}; the window shows ${pixel.split('\n').at(-1)}`);
  }
}

const waiting = (reason) => `WARN tray_icon_waiting reason="${reason}"`;

// Each start brings up what its mode needs, leaving in `stops` how to end
// it, then starts the program; `ready` waits until the icon is where it
// belongs.
const modes = [
  {
    name: 'with a watcher on the bus',
    async start(sandbox, stops) {
      const bus = await startSessionBus();
      stops.push(() => bus.stop());
      const watcher = await startFakeWatcher(bus.address);
      stops.push(() => watcher.stop());
      return { program: await startPlain(sandbox, bus.address), ready: () => watcher.item() };
    },
    warnings: [],
  },
  {
    name: 'on a bus without a watcher',
    async start(sandbox, stops) {
      const bus = await startSessionBus();
      stops.push(() => bus.stop());
      const program = await startPlain(sandbox, bus.address);
      return { program, ready: () => iconInTray(program.child.pid) };
    },
    warnings: [waiting('no StatusNotifierWatcher on the session bus: the tray icon waits for one')],
  },
  {
    name: 'without a session bus',
    async start(sandbox) {
      const program = await startPlain(sandbox, `unix:path=${path.join(sandbox.root, 'nothing-listens')}`);
      return { program, ready: () => iconInTray(program.child.pid) };
    },
    warnings: [waiting('no session bus (Could not connect: No such file or directory): the tray icon is in the XEmbed tray only')],
  },
];

for (const mode of modes) {
  describe(`start-up ${mode.name}`, () => {
    for (let start = 1; start <= STARTS; start++) {
      it(`start ${start} logs the program's own events only`, async () => {
        const sandbox = makeSandbox();
        const stops = [];
        try {
          const { program, ready } = await mode.start(sandbox, stops);
          stops.push(() => endPlain(program));
          await ready();
          await pageDrawn(program.window);
          await tool('wmctrl', '-i', '-c', program.window);
          const [code] = await program.exited;
          assert.equal(code, 0);
          const lines = sandbox.logLines().map((line) => line.slice(line.indexOf(' ') + 1).trimStart());
          assert.deepEqual(lines, [
            'INFO tessarindle_started version="1.0.0"',
            ...mode.warnings,
            'INFO main_window_closed_exiting',
          ]);
        } finally {
          for (const stop of stops.reverse()) await stop();
          sandbox.remove();
        }
      });
    }
  });
}
