// A private D-Bus session bus: the program is one instance per bus, so each
// program under test gets its own. The only service it starts on demand is
// the accessibility bus, which keeps its socket in a runtime folder of this
// bus's own; nothing else answers on it (no keyring, no portal) but what the
// test itself runs there.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const config = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'session-bus.conf');

export async function startSessionBus() {
  const runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'tessarindle-bus-'));
  // A process group of its own, which the services it starts share: ending
  // the group ends them with it (the accessibility bus does not end with the
  // bus that started it, and would keep the test's process alive).
  const child = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], {
    env: { ...process.env, XDG_RUNTIME_DIR: runtime },
    stdio: ['ignore', 'pipe', 'ignore'],
    detached: true,
  });
  const lines = readline.createInterface({ input: child.stdout });
  const address = await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`dbus-daemon ended with ${code}`)));
    lines.once('line', resolve);
  });
  lines.close();
  child.stdout.destroy();
  return {
    address,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const exited = once(child, 'exit');
        process.kill(-child.pid, 'SIGTERM');
        await exited;
      }
      fs.rmSync(runtime, { recursive: true, force: true });
    },
  };
}
