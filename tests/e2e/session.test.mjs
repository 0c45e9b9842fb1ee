// Signing in through the page against the demo backend, and the saved
// sign-in across restarts of the program on the same folders, on a session
// bus where nothing answers for a keyring: the sealed files alone carry it.
import assert from 'node:assert/strict';
import http from 'node:http';
import { describe, it } from 'node:test';
import { eventsSince } from './events.mjs';
import { poll } from './poll.mjs';
import { startProgram } from './program.mjs';
import { runningProgram } from './running_program.mjs';

const secrets = ['refresh_token', 'user_email', 'user_password'];
const started = ['INFO tessarindle_started version="1.0.0"', 'WARN tray_icon_waiting reason="no StatusNotifierWatcher on the session bus: the tray icon waits for one"'];
const closed = 'INFO main_window_closed_exiting';
const saved = (...names) => names.flatMap((n) => [`INFO credential_manager_secret_saved account="${n}"`, `INFO credential_secret_saved account="${n}"`]);
const workspace = [
  'INFO graphs_response endpoint="/api/v1/graphs" status=200',
  'INFO graphs_parsed endpoint="/api/v1/graphs" count=2',
  'INFO graphs_loaded count=2',
  'INFO opened_files_drained count=0',
];

async function signIn(program, email) {
  await program.signIn(email, 'secret pw');
  await program.waitForShown('#drop-view');
}

describe('signing in and the saved sign-in across restarts', () => {
  const world = runningProgram();

  const routes = () => world.backend.requests().map((r) => `${r.method} ${r.path}`);

  it('signs in with the address as typed; the native side keeps the one the service gave', async () => {
    await signIn(world.program, 'NewComer@Tessarindle.test');
    assert.deepEqual(routes(), ['POST /api/v1/auth/login', 'GET /api/v1/graphs']);
    assert.deepEqual(await world.program.call('saved_email'), { ok: true, value: 'newcomer@tessarindle.test' });
    assert.deepEqual(world.sandbox.secretFiles(), secrets.map((n) => `${n}.bin`));
    await eventsSince(world.sandbox, 0, [
      ...started,
      'INFO login_started email_domain="tessarindle.test"',
      'INFO auth_response source="backend_login" status=200',
      ...saved(...secrets),
      'INFO login_completed',
      ...workspace,
    ]);
  });

  it('after a restart the workspace comes back without signing in', async () => {
    const from = world.sandbox.events().length;
    await world.program.restart();
    await world.program.waitForShown('#drop-view');
    assert.deepEqual(routes().slice(2), ['POST /api/v1/auth/refresh', 'GET /api/v1/graphs']);
    assert.equal(await world.program.fieldValue('email'), '', 'the saved address is read only when no session came back');
    await eventsSince(world.sandbox, from, [
      closed,
      ...started,
      'INFO auth_response source="backend_refresh" status=200',
      ...saved('refresh_token', 'user_email'),
      'INFO event="session_restored"',
      ...workspace,
    ]);
  });

  it('signs out for good: the files are gone, and after a restart the sign-in screen, with nothing remembered', async () => {
    const from = world.sandbox.events().length;
    await world.program.page.click('#menu-button');
    await world.program.page.click('#sign-out-button');
    await world.program.waitForShown('#login-view');
    assert.deepEqual(world.sandbox.secretFiles(), [], 'gone before the sign-in screen shows');
    // The services hear of it afterwards.
    const logout = await poll(() => world.backend.requests().find((r) => r.path === '/api/v1/auth/logout'), 'the sign-out request');
    assert.deepEqual([logout.method, logout.bearer, logout.user], ['POST', true, 'newcomer@tessarindle.test']);

    await world.program.restart();
    await world.program.waitForShown('#login-view');
    assert.equal(await world.program.fieldValue('email'), '');
    assert.equal(routes().length, 5, 'nothing restored, nothing sent');
    await eventsSince(world.sandbox, from, [closed, ...started]);
  });

  it('ended each session the way a closed window ends the program', () => {
    assert.equal(world.sandbox.events().filter((line) => line === closed).length, 2);
  });
});

// A backend that refuses every sign-in and renewal, as it does once the
// account's password changed.
async function startRefusingBackend() {
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push({ method: request.method, path: request.url });
    request.resume();
    response.writeHead(401, { 'Content-Type': 'application/json' });
    response.end('{"detail":"Invalid credentials"}');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    baseUrl: `http://127.0.0.1:${server.address().port}`,
    requests: () => [...requests],
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}

describe('a saved sign-in that the service refuses', () => {
  const world = runningProgram();

  it('is forgotten at the next start: the sign-in screen with nothing remembered', async () => {
    await signIn(world.program, 'moved@tessarindle.test');
    await world.program.end();
    const refusing = await startRefusingBackend();
    try {
      const from = world.sandbox.events().length;
      world.program = await startProgram(world.sandbox, refusing);
      await world.program.waitForShown('#login-view');
      assert.equal(await world.program.fieldValue('email'), '');
      assert.deepEqual(refusing.requests().map((r) => `${r.method} ${r.path}`), ['POST /api/v1/auth/refresh', 'POST /api/v1/auth/login']);
      assert.deepEqual(world.sandbox.secretFiles(), []);
      assert.deepEqual(await world.program.call('check_session'), { ok: true, value: null });
      await eventsSince(world.sandbox, from, [
        ...started,
        'INFO auth_response source="backend_refresh" status=401',
        'WARN auth_rejected source="backend_refresh" status=401 body={"detail":"Invalid credentials"}',
        'WARN session_refresh_failed_trying_saved_login Incorrect email or password.',
        'INFO auth_response source="backend_login" status=401',
        'WARN auth_rejected source="backend_login" status=401 body={"detail":"Invalid credentials"}',
        'WARN saved_login_failed Incorrect email or password.',
      ]);
    } finally {
      await world.program.end();
      world.program = undefined;
      await refusing.stop();
    }
  });
});
