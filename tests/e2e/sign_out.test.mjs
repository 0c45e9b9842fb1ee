// Signing out while the services have not answered yet, and one user's files
// across a sign-out and the next sign-in: through the window, the tray's menu
// and the demo backend, which holds a route's next request when told.
// A sign-in follows a sign-out still on its way to the services; a batch
// ends with its user, and nothing of it shows to the next.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { artifactsDir } from './paths.mjs';
import { poll } from './poll.mjs';
import { runningProgram } from './running_program.mjs';
import { chooseInMenu, startFakeWatcher } from './tray_bus.mjs';

const secrets = ['refresh_token.bin', 'user_email.bin', 'user_password.bin'];

// A running program whose tray icon is registered with a stand-in watcher;
// `signOutFromTray()` chooses the icon's "Sign Out" (of the program as first
// started: not after a restart) and waits for the sign-in screen.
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
  // As the menu's Sign Out: the sign-in screen, no message.
  world.signOutFromTray = async () => {
    await chooseInMenu(world.bus.address, item, 'Sign Out');
    await world.program.waitForShown('#login-view');
    assert.equal(await world.program.page.displayed('#login-error'), false);
  };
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

  it('is followed by a sign-in made before it is answered, which then keeps its session, saved address and page', async () => {
    const { program, backend, sandbox } = world;
    await signInThroughTheForm(program, 'ada@tessarindle.test');
    const held = await backend.hold('POST', '/api/v1/auth/logout');
    await world.signOutFromTray();
    await held();
    const logins = requestsTo('POST /api/v1/auth/login').length;
    await program.signIn('bob@tessarindle.test');
    await program.waitForText('#login-error', 'Signing in...');
    assert.equal(await program.page.text('#sign-in'), 'SIGNING IN...');
    assert.equal(requestsTo('POST /api/v1/auth/login').length, logins, 'no sign-in request while the sign-out is on its way');
    backend.release('POST', '/api/v1/auth/logout');
    await program.waitForShown('#drop-view');
    const order = backend.requests().map((r) => `${r.method} ${r.path}`).filter((route) => route.startsWith('POST /api/v1/auth/'));
    assert.deepEqual(order.slice(-2), ['POST /api/v1/auth/logout', 'POST /api/v1/auth/login']);
    assert.equal(requestsTo('POST /api/v1/auth/logout').at(-1).user, 'ada@tessarindle.test');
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

describe("a user's files across a sign-out and the next sign-in", () => {
  const world = programWithTray();
  const file = (name) => path.join(world.sandbox.dirs.files, name);
  const uploads = () => world.backend.requests().filter((r) => r.path === '/api/v1/files/upload');
  const uploaded = () => uploads().filter((r) => r.status === 200).map((r) => [r.files[0].filename, r.user]);
  // The status line's text, also while the sign-in screen hides it.
  const statusText = () => world.program.page.executeSync("return document.getElementById('status-text').textContent");

  before(() => {
    for (const name of ['a-one.txt', 'a-two.txt', 'a-three.txt', 'b-one.txt']) fs.writeFileSync(file(name), `${name}\n`);
  });

  // Ada signs in and hands over her three files; while the first upload is
  // held at the backend, she signs out through the settings menu or the tray.
  async function adaSignedOutDuringHerFirstUpload(via) {
    const { program, backend } = world;
    if (await program.page.displayed('#drop-view')) await signOutThroughTheMenu(program);
    await signInThroughTheForm(program, 'ada@tessarindle.test');
    const held = await backend.hold('POST', '/api/v1/files/upload');
    assert.equal(await program.secondStart(['a-one.txt', 'a-two.txt', 'a-three.txt'].map(file)), 0);
    await held();
    if (via === 'menu') {
      await signOutThroughTheMenu(program);
    } else {
      await world.signOutFromTray();
    }
  }

  // What Bob's workspace shows once his one file is up: that file alone.
  async function bobSeesHisFileAlone() {
    const { page } = world.program;
    await world.program.waitForText('#status-text', '1 FILE UPLOADED');
    assert.deepEqual(await rows(page), [['b-one.txt', 'Uploaded']]);
    assert.equal(await page.text('#upload-count'), '1');
    assert.equal(await page.text('#drop-title'), 'Uploaded');
  }

  it("signed out from the menu during her upload: Bob's sign-in ends Ada's batch, and his file goes up as soon as her answer is in", async () => {
    const { program, backend } = world;
    const before = uploads().length;
    await adaSignedOutDuringHerFirstUpload('menu');
    await signInThroughTheForm(program, 'bob@tessarindle.test');
    assert.deepEqual(await rows(program.page), []);
    assert.equal(await program.secondStart([file('b-one.txt')]), 0);
    backend.release('POST', '/api/v1/files/upload');
    await bobSeesHisFileAlone();
    assert.deepEqual(uploads().slice(before).map((r) => [r.files[0].filename, r.user]),
      [['a-one.txt', 'ada@tessarindle.test'], ['b-one.txt', 'bob@tessarindle.test']], "none of Ada's other files tried");
    fs.mkdirSync(artifactsDir, { recursive: true });
    fs.writeFileSync(path.join(artifactsDir, 'e2e-next-user-after-sign-out.png'), await program.screenshot());
  });

  it("signed out from the tray: her next files wait for her, and Bob's file goes up at once", async () => {
    const { program, backend } = world;
    const before = uploads().length;
    await adaSignedOutDuringHerFirstUpload('tray');
    backend.release('POST', '/api/v1/files/upload');
    const firstState = "return [...document.querySelectorAll('#upload-list .upload-row')]" +
      ".find((row) => row.querySelector('.upload-name').textContent === 'a-one.txt')?.querySelector('.upload-state').textContent";
    await poll(async () => ((await program.page.executeSync(firstState)) === 'Uploaded' ? true : undefined), 'her first file to be answered');
    assert.equal(await statusText(), 'Uploading 1 of 3: a-one.txt', 'her batch waits for her');
    await signInThroughTheForm(program, 'bob@tessarindle.test');
    assert.equal(await program.secondStart([file('b-one.txt')]), 0);
    await bobSeesHisFileAlone();
    assert.deepEqual(uploads().slice(before).map((r) => [r.files[0].filename, r.user]),
      [['a-one.txt', 'ada@tessarindle.test'], ['b-one.txt', 'bob@tessarindle.test']]);
  });

  it('all of them go up when the same user signs in again, the rest at once', async () => {
    const { program, backend } = world;
    const before = uploaded().length;
    await adaSignedOutDuringHerFirstUpload('tray');
    backend.release('POST', '/api/v1/files/upload');
    await signInThroughTheForm(program, 'ada@tessarindle.test');
    await program.waitForText('#status-text', '3 FILES UPLOADED');
    assert.deepEqual(uploaded().slice(before), ['a-one.txt', 'a-two.txt', 'a-three.txt'].map((n) => [n, 'ada@tessarindle.test']));
    // a-two and a-three keep the rows that showed them to her as not
    // uploaded when she came back after Bob's sign-in in the test before.
    assert.deepEqual(await rows(program.page), [['a-two.txt', 'Uploaded'], ['a-three.txt', 'Uploaded'], ['a-one.txt', 'Uploaded']]);
  });
});
