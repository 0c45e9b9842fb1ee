// The saved sign-in in the desktop's keyring: with gnome-keyring serving the
// program's session bus, a sign-in survives a restart from the keyring alone.
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import { poll } from './poll.mjs';
import { runningProgram } from './running_program.mjs';

// A fresh login keyring in the sandbox, unlocked by the password on stdin.
async function startKeyring(world) {
  const keyring = spawn('gnome-keyring-daemon', ['--unlock', '--components=secrets', '--foreground'], {
    env: world.sandbox.env,
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  keyring.stdin.end('test-password');
  await poll(() => {
    try {
      execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
        '--method', 'org.freedesktop.DBus.GetNameOwner', 'org.freedesktop.secrets'],
      { env: world.sandbox.env, stdio: 'ignore' });
      return true;
    } catch {
      return undefined;
    }
  }, 'the keyring on the bus', 20_000);
  return keyring;
}

describe('the saved sign-in in the keyring', () => {
  let keyring;
  const world = runningProgram({ beforeStart: async (w) => { keyring = await startKeyring(w); } });
  after(() => keyring?.kill('SIGKILL'));

  it('restores the session after a restart with the files gone', async () => {
    const { page } = world.program;
    await page.type('#email', 'keyring@tessarindle.test');
    await page.type('#password', 'pw');
    await page.click('#sign-in');
    await world.program.waitForShown('#drop-view');
    const credentials = path.join(world.sandbox.dirs.appdata, 'Tessarindle', 'credentials');
    assert.ok(fs.existsSync(credentials), 'the files are written too');
    fs.rmSync(credentials, { recursive: true, force: true });

    await world.program.restart();
    await world.program.waitForShown('#drop-view');
    assert.deepEqual(world.backend.requests().map((r) => r.path).slice(-2), ['/api/v1/auth/refresh', '/api/v1/graphs']);
    assert.equal(fs.readdirSync(world.sandbox.dirs.tmp).filter((n) => n.startsWith('Tessarindle')).length, 0);
  });
});
