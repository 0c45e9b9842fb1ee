// Signing in against the demo backend, and the saved sign-in across restarts
// of the program on the same folders.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { runningProgram } from './running_program.mjs';

const user = { email: 'newcomer@tessarindle.test', user_id: 'u-demo' };
const work = { id: 'g-work', label: 'Work', is_default: false, node_count: 12 };
const main = { id: 'g-main', label: 'Main', is_default: true, node_count: 3 };

describe('signing in and the saved sign-in across restarts', () => {
  const world = runningProgram();

  const routes = () => world.backend.requests().map((r) => `${r.method} ${r.path}`);

  it('signs in, lists the graphs and makes the default one active', async () => {
    assert.deepEqual(await world.program.call('login', { email: '  NewComer@Tessarindle.test ', password: 'secret pw' }), {
      ok: true,
      value: user,
    });
    assert.deepEqual(await world.program.call('list_graphs'), { ok: true, value: [work, main] });
    assert.deepEqual(await world.program.call('get_active_graph'), { ok: true, value: main });
    assert.deepEqual(routes(), ['POST /api/v1/auth/login', 'GET /api/v1/graphs']);
  });

  it('restores the session after a restart with the saved refresh token, without signing in', async () => {
    await world.program.restart();
    assert.deepEqual(await world.program.call('check_session'), { ok: true, value: user });
    assert.deepEqual(await world.program.call('saved_email'), { ok: true, value: user.email });
    assert.deepEqual(routes().slice(2), ['POST /api/v1/auth/refresh']);
    // A fresh start holds no graph until the list is loaded again.
    assert.deepEqual(await world.program.call('get_active_graph'), { ok: true, value: null });
  });

  it('signs out for good: after a restart nothing is restored or remembered', async () => {
    assert.deepEqual(await world.program.call('logout'), { ok: true, value: null });
    const logout = world.backend.requests().at(-1);
    assert.deepEqual([logout.method, logout.path, logout.bearer], ['POST', '/api/v1/auth/logout', true]);

    await world.program.restart();
    assert.deepEqual(await world.program.call('check_session'), { ok: true, value: null });
    assert.deepEqual(await world.program.call('saved_email'), { ok: true, value: null });
    assert.deepEqual(routes().slice(3), ['POST /api/v1/auth/logout']);
  });

  it('ended each session the way a closed window ends the program', () => {
    const closes = world.sandbox.logLines().filter((line) => line.endsWith(' INFO main_window_closed_exiting'));
    assert.equal(closes.length, 2);
  });
});
