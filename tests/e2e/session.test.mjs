// Signing in through the page against the demo backend, and the saved
// sign-in across restarts of the program on the same folders.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { runningProgram } from './running_program.mjs';

describe('signing in and the saved sign-in across restarts', () => {
  const world = runningProgram();

  const routes = () => world.backend.requests().map((r) => `${r.method} ${r.path}`);
  const field = (id) => world.program.page.executeSync(`return document.getElementById(${JSON.stringify(id)}).value`);

  it('signs in with the address as typed; the native side keeps the one the service gave', async () => {
    const { page } = world.program;
    await page.type('#email', 'NewComer@Tessarindle.test');
    await page.type('#password', 'secret pw');
    await page.click('#sign-in');
    await world.program.waitForShown('#drop-view');
    assert.deepEqual(routes(), ['POST /api/v1/auth/login', 'GET /api/v1/graphs']);
    assert.deepEqual(await world.program.call('saved_email'), { ok: true, value: 'newcomer@tessarindle.test' });
  });

  it('after a restart the workspace comes back without signing in', async () => {
    await world.program.restart();
    await world.program.waitForShown('#drop-view');
    assert.deepEqual(routes().slice(2), ['POST /api/v1/auth/refresh', 'GET /api/v1/graphs']);
    assert.equal(await field('email'), '', 'the saved address is read only when no session came back');
  });

  it('signs out for good: after a restart the sign-in screen, with nothing remembered', async () => {
    await world.program.page.click('#menu-button');
    await world.program.page.click('#sign-out-button');
    await world.program.waitForShown('#login-view');
    const logout = world.backend.requests().at(-1);
    assert.deepEqual([logout.method, logout.path, logout.bearer], ['POST', '/api/v1/auth/logout', true]);

    await world.program.restart();
    await world.program.waitForShown('#login-view');
    assert.equal(await field('email'), '');
    assert.equal(routes().length, 5, 'nothing restored, nothing sent');
  });

  it('ended each session the way a closed window ends the program', () => {
    const closes = world.sandbox.logLines().filter((line) => line.endsWith(' INFO main_window_closed_exiting'));
    assert.equal(closes.length, 2);
  });
});
