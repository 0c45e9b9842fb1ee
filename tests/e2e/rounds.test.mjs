// A user's day with the program, round after round, watched for the program
// dying on the way: Quit from the tray and a new start that restores the
// sign-in, Sign Out (from the tray and from the page, in turn), two files
// handed over by a second start while signed out, a sign-in that uploads
// them, and a file chosen in the file dialog through its location field.
// The icon sits in IceWM's own tray (no StatusNotifierWatcher on the bus).
// TESSARINDLE_ROUNDS sets the number of rounds (2 by default); with the
// sanitizer build, run it with Malloc=1 so that WebKit's own allocations go
// through the checked allocator too.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startDemoBackend } from './demo_backend.mjs';
import { poll } from './poll.mjs';
import { startProgram } from './program.mjs';
import { makeSandbox } from './sandbox.mjs';
import { startSessionBus } from './session_bus.mjs';
import { chooseInTrayMenu } from './xembed_tray.mjs';

const rounds = Number(process.env.TESSARINDLE_ROUNDS ?? 2);
const TRAY = { signOut: 2, quit: 3 };  // the positions of the tray menu's items

// What the program's standard error shows when it ends by a fault: WebKit's
// allocator refusing a free, or a sanitizer's report.
const FAULT = /pas panic|AddressSanitizer|LeakSanitizer|runtime error:/;

describe('rounds of quitting, restoring, signing out, handing over and choosing files', () => {
  const world = {};
  let stderrFd;
  const stderrText = () => fs.readFileSync(world.stderrFile, 'utf8');
  const file = (name) => path.join(world.sandbox.dirs.files, name);

  before(async () => {
    world.sandbox = makeSandbox();
    world.stderrFile = path.join(world.sandbox.root, 'stderr.log');
    stderrFd = fs.openSync(world.stderrFile, 'a');
    world.bus = await startSessionBus();
    world.sandbox.env.DBUS_SESSION_BUS_ADDRESS = world.bus.address;
    for (const name of ['Malloc', 'LSAN_OPTIONS', 'ASAN_OPTIONS', 'UBSAN_OPTIONS']) {
      if (process.env[name] !== undefined) world.sandbox.env[name] = process.env[name];
    }
    world.backend = await startDemoBackend();
    world.program = await startProgram(world.sandbox, world.backend, [], { stderr: stderrFd });
    for (const name of ['handed-1.txt', 'handed-2.txt', 'chosen.md']) fs.writeFileSync(file(name), `${name}\n`);
  });
  after(async () => {
    await world.program?.end();
    await world.backend?.stop();
    await world.bus?.stop();
    if (stderrFd !== undefined) fs.closeSync(stderrFd);
    world.sandbox?.remove();
  });

  const running = () => {
    try {
      world.program.pid();
      return true;
    } catch {
      return false;
    }
  };

  // Runs one step of a round, then fails with what the program left on its
  // standard error if it reported a fault, or if it is gone when it should
  // still run.
  async function step(name, action, { ends = false } = {}) {
    try {
      await action();
    } finally {
      const gone = !ends && !running();
      const text = stderrText();
      assert.ok(!gone && !FAULT.test(text), `the program ${gone ? 'is gone' : 'reported a fault'} ${name}:\n${text}`);
    }
  }

  const uploadsOf = (filename) => world.backend.requests().filter((r) => r.path === '/api/v1/files/upload' && r.status === 200 && r.files[0].filename === filename).length;

  async function signIn(round) {
    const { program } = world;
    await program.signIn(`round${round}@tessarindle.test`);
    await program.waitForShown('#drop-view');
  }

  async function oneRound(round) {
    const { program } = world;
    await step('at the Quit from the tray', async () => {
      await chooseInTrayMenu(program.pid(), TRAY.quit);
      await poll(() => (running() ? undefined : true), 'the program to end');
    }, { ends: true });
    await step('at the new start', async () => {
      await program.restart();
      await program.waitForShown('#drop-view');  // the sign-in restored
    });
    await step('at the Sign Out', async () => {
      if (round % 2 === 0) {
        await chooseInTrayMenu(program.pid(), TRAY.signOut);
      } else {
        await program.page.click('#menu-button');
        await program.page.click('#sign-out-button');
      }
      await program.waitForShown('#login-view');
    });
    await step('at the hand-over while signed out', async () => {
      assert.equal(await program.secondStart([file('handed-1.txt'), file('handed-2.txt')]), 0);
    });
    const handed = uploadsOf('handed-2.txt');
    await step('at the sign-in that uploads the files handed over', async () => {
      await signIn(round);
      await poll(() => (uploadsOf('handed-2.txt') > handed ? true : undefined), 'the files handed over to be uploaded');
      await program.waitForText('#status-text', '2 FILES UPLOADED');
    });
    const chosen = uploadsOf('chosen.md');
    await step('at the file chosen in the file dialog', async () => {
      await program.page.click('#drop-zone');
      await program.chooseInFileDialog(file('chosen.md'));
      await poll(() => (uploadsOf('chosen.md') > chosen ? true : undefined), 'the chosen file to be uploaded');
      await program.waitForText('#status-text', '1 FILE UPLOADED');
    });
  }

  it(`runs ${rounds} rounds without the program dying`, async (t) => {
    await step('at the first sign-in', () => signIn(0));
    let done = 0;
    try {
      for (let round = 1; round <= rounds; round++) {
        await oneRound(round);
        done = round;
      }
    } finally {
      t.diagnostic(`rounds run: ${done} of ${rounds}`);
    }
  });
});
