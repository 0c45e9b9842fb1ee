// The tray's side of a test: a stand-in for the panel's StatusNotifierWatcher
// on the program's session bus, and D-Bus calls to the program's icon and
// menu through gdbus.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import path from 'node:path';
import readline from 'node:readline';
import { run } from './command.mjs';
import { buildDir } from './paths.mjs';
import { poll } from './poll.mjs';

export async function startFakeWatcher(busAddress) {
  const child = spawn(path.join(buildDir, 'tests', 'fake_watcher'), [], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: busAddress },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = readline.createInterface({ input: child.stdout });
  const registrations = []; // {sender, service}
  // One listener from the start: a registration can come in the same read
  // as "ready", and readline hands both lines out at once.
  await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`the fake watcher ended with ${code}`)));
    let ready = false;
    lines.on('line', (line) => {
      if (!ready) {
        ready = true; // "ready"
        resolve();
        return;
      }
      const [sender, service] = line.split(' ');
      registrations.push({ sender, service });
    });
  });
  return {
    registrations,
    // The item's bus name and object path once `count` registrations have come.
    async item(count = 1) {
      const { sender, service } = await poll(
        () => (registrations.length >= count ? registrations[count - 1] : undefined),
        `registration ${count} with the watcher`,
      );
      return service.startsWith('/') ? { dest: sender, path: service } : { dest: service, path: '/StatusNotifierItem' };
    },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = once(child, 'exit');
      child.stdin.end();
      await exited;
    },
  };
}

// One method call; gives gdbus's printed answer, or throws with its error text.
export async function call(busAddress, { dest, path: objectPath }, method, ...args) {
  const { stdout } = await run(
    'gdbus',
    ['call', '--session', '--dest', dest, '--object-path', objectPath, '--method', method, ...args.map(String)],
    { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: busAddress }, maxBuffer: 64 * 1024 * 1024 },
  );
  return stdout.trim();
}

// The icon's menu items as [id, properties], from its layout.
export async function menuItems(busAddress, item) {
  const layout = await call(busAddress, { dest: item.dest, path: '/MenuBar' }, 'com.canonical.dbusmenu.GetLayout', '--', 0, -1, '[]');
  return [...layout.matchAll(/\((\d+), \{([^}]*)\}, @av \[\]\)/g)].map(([, id, props]) => [Number(id), props]);
}

// Chooses the menu item with this label, as a panel does on a click.
export async function chooseInMenu(busAddress, item, label) {
  const found = (await menuItems(busAddress, item)).find(([, props]) => props.includes(`'label': <'${label}'>`));
  if (!found) throw new Error(`no menu item "${label}"`);
  await call(busAddress, { dest: item.dest, path: '/MenuBar' }, 'com.canonical.dbusmenu.Event', '--', found[0], 'clicked', '<0>', 0);
}
