// One sandbox, one demo backend and one program for the tests of a file:
// started before the first test, ended after the last.
import { after, before } from 'node:test';
import { startDemoBackend } from './demo_backend.mjs';
import { startProgram } from './program.mjs';
import { makeSandbox } from './sandbox.mjs';

export function runningProgram() {
  const world = {};
  before(async () => {
    world.sandbox = makeSandbox();
    world.backend = await startDemoBackend();
    world.program = await startProgram(world.sandbox, world.backend);
  });
  after(async () => {
    await world.program?.end();
    await world.backend?.stop();
    world.sandbox?.remove();
  });
  return world;
}
