// Signing out while the services have not answered yet, and one user's files
// across a sign-out and the next sign-in: through the window, the tray's menu
// and the demo backend, which holds a route's next request when told.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { artifactsDir } from './paths.mjs';
import { poll } from './poll.mjs';
import { runningProgram } from './running_program.mjs';
import { chooseInMenu, startFakeWatcher } from './tray_bus.mjs';

const signedOutRow = 'Signed out before this file was uploaded.';
const expired = 'Your session has expired. Please sign in again.';
const secrets = ['refresh_token.bin', 'user_email.bin', 'user_password.bin'];

// A running program whose tray icon is registered with a stand-in watcher;
// `signOutFromTray()` chooses the icon's "Sign Out" (of the program as first
// started: not after a restart).
function programWithTray() {
  let watcher;
  const world = runningProgram({
    beforeStart: async (w) => {
      watcher = await startFakeWatcher(w.bus.address);
    },
  });
  let item;
  before(async () => {
    item = await watcher.item();
  });
  after(() => watcher?.stop());
  world.signOutFromTray = () => chooseInMenu(world.bus.address, item, 'Sign Out');
  return world;
}

async function signInThroughTheForm(program, email) {
  await program.signIn(email);
  await program.waitForShown('#drop-view');
}

async function signOutThroughTheMenu(program) {
  await program.page.click('#menu-button');
  await program.page.click('#sign-out-button');
  await program.waitForShown('#login-view');
}

// The upload rows as the screen shows them: [name, state].
async function rows(page) {
  const names = await page.texts('#upload-list .upload-name');
  const states = await page.texts('#upload-list .upload-state');
  return names.map((name, i) => [name, states[i]]);
}

describe('a sign-out that the services have not answered yet', () => {
  const world = programWithTray();
  const requestsTo = (route) => world.backend.requests().filter((r) => `${r.method} ${r.path}` === route);

  it('leaves alone whoever signs in before it is answered: their session, saved address and page', async () => {
    const { program, backend, sandbox } = world;
    await signInThroughTheForm(program, 'ada@tessarindle.test');
    const held = await backend.hold('POST', '/api/v1/auth/logout');
    await world.signOutFromTray();
    await program.waitForText('#login-error', expired);
    await held();
    await signInThroughTheForm(program, 'bob@tessarindle.test');
    backend.release('POST', '/api/v1/auth/logout');
    await poll(() => (requestsTo('POST /api/v1/auth/logout').length === 1 ? true : undefined), 'the held sign-out to be answered');
    assert.equal(requestsTo('POST /api/v1/auth/logout').at(-1).user, 'ada@tessarindle.test');
    await sleep(1_000);
    assert.equal(await program.page.displayed('#drop-view'), true, "Bob's page stays");
    assert.deepEqual(sandbox.secretFiles(), secrets);
    assert.deepEqual(await program.call('saved_email'), { ok: true, value: 'bob@tessarindle.test' });

    await program.restart();
    await program.waitForShown('#drop-view');
    assert.equal(requestsTo('GET /api/v1/graphs').at(-1).user, 'bob@tessarindle.test', 'Bob restored');
  });

  it('is done here at once: the sign-in screen, nothing stored, nothing a restore or the next start brings back', async () => {
    const { program, backend, sandbox } = world;
    await signOutThroughTheMenu(program);
    await signInThroughTheForm(program, 'ada@tessarindle.test');
    const answered = requestsTo('POST /api/v1/auth/logout').length + 1;
    const restores = requestsTo('POST /api/v1/auth/refresh').length;
    const held = await backend.hold('POST', '/api/v1/auth/logout');
    await signOutThroughTheMenu(program);
    await held();
    assert.deepEqual(sandbox.secretFiles(), []);
    assert.deepEqual(await program.call('check_session'), { ok: true, value: null });
    assert.deepEqual(sandbox.secretFiles(), []);

    // The window closed while the answer is still on its way: the next start signs nobody in.
    await program.restart();
    await program.waitForShown('#login-view');
    assert.equal(await program.fieldValue('email'), '');
    assert.equal(requestsTo('POST /api/v1/auth/refresh').length, restores, 'no restore tried');
    backend.release('POST', '/api/v1/auth/logout');
    await poll(() => (requestsTo('POST /api/v1/auth/logout').length === answered ? true : undefined), 'the held sign-out to be answered');
    assert.deepEqual(sandbox.secretFiles(), []);
  });
});

describe("a user's files across a sign-out from the tray and the next sign-in", () => {
  const world = programWithTray();
  const file = (name) => path.join(world.sandbox.dirs.files, name);
  const uploads = () => world.backend.requests().filter((r) => r.path === '/api/v1/files/upload');
  const uploaded = () => uploads().filter((r) => r.status === 200).map((r) => [r.files[0].filename, r.user]);

  before(() => {
    for (const name of ['a-one.txt', 'a-two.txt', 'a-three.txt']) fs.writeFileSync(file(name), `${name}\n`);
  });

  // Ada signs in and hands over the files (those in `queued` by a second hand-over
  // while the first upload is held at the backend), then the tray signs her out
  // and the held upload is answered.
  async function adaSignedOutDuringHerUploads({ queued = [] } = {}) {
    const { program, backend } = world;
    if (await program.page.displayed('#drop-view')) await signOutThroughTheMenu(program);
    await signInThroughTheForm(program, 'ada@tessarindle.test');
    const held = await backend.hold('POST', '/api/v1/files/upload');
    const first = ['a-one.txt', 'a-two.txt', 'a-three.txt'].filter((name) => !queued.includes(name));
    assert.equal(await program.secondStart(first.map(file)), 0);
    await held();
    if (queued.length > 0) assert.equal(await program.secondStart(queued.map(file)), 0);
    await world.signOutFromTray();
    await program.waitForText('#login-error', expired);
    backend.release('POST', '/api/v1/files/upload');
  }

  const toTheNextUser = [
    ['those in the batch fail at their retry', [], '1 UPLOADED, 2 FAILED'],
    ['those waiting in the queue fail', ['a-two.txt', 'a-three.txt'], '0 UPLOADED, 2 FAILED'],
  ];
  for (const [name, queued, status] of toTheNextUser) {
    it(`none of them goes up under the next user: ${name}`, async () => {
      const before = uploaded().length;
      await adaSignedOutDuringHerUploads({ queued });
      await signInThroughTheForm(world.program, 'bob@tessarindle.test');
      await world.program.waitForText('#status-text', status);
      assert.deepEqual(uploaded().slice(before), [['a-one.txt', 'ada@tessarindle.test']]);
      assert.deepEqual(await rows(world.program.page), [['a-two.txt', signedOutRow], ['a-three.txt', signedOutRow]]);
      assert.equal(uploads().filter((r) => r.user === 'bob@tessarindle.test').length, 0);
      fs.mkdirSync(artifactsDir, { recursive: true });
      fs.writeFileSync(path.join(artifactsDir, `e2e-signed-out-${queued.length > 0 ? 'queue' : 'batch'}.png`), await world.program.screenshot());
    });
  }

  it('all of them go up when the same user signs in again: the delayed ones at their retry', async () => {
    const before = uploaded().length;
    await adaSignedOutDuringHerUploads();
    await signInThroughTheForm(world.program, 'ada@tessarindle.test');
    await world.program.waitForText('#status-text', '3 FILES UPLOADED');
    assert.deepEqual(uploaded().slice(before), ['a-one.txt', 'a-two.txt', 'a-three.txt'].map((n) => [n, 'ada@tessarindle.test']));
    assert.deepEqual(await rows(world.program.page), [['a-one.txt', 'Uploaded'], ['a-two.txt', 'Uploaded'], ['a-three.txt', 'Uploaded']]);
  });
});
