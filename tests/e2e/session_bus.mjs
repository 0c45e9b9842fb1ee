// A private D-Bus session bus: the program is one instance per bus, so each
// program under test gets its own. It starts no service on demand, so nothing
// answers on it (no keyring, no portal) but what the test itself runs there.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const config = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'session-bus.conf');

export async function startSessionBus() {
  const child = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const lines = readline.createInterface({ input: child.stdout });
  const address = await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`dbus-daemon ended with ${code}`)));
    lines.once('line', resolve);
  });
  return {
    address,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = once(child, 'exit');
      child.kill();
      await exited;
    },
  };
}
