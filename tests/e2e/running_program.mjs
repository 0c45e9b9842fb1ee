// One sandbox with its own session bus, one demo backend and one program for
// the tests of a file: started before the first test, ended after the last.
// `args` go on the program's command line, or `typed` is that command line
// as a terminal's shell takes it, and `cwd` is the folder it starts in
// (startProgram); `beforeStart` runs once the bus is up, before the program
// starts.
import { after, before } from 'node:test';
import { startDemoBackend } from './demo_backend.mjs';
import { startProgram } from './program.mjs';
import { makeSandbox } from './sandbox.mjs';
import { startSessionBus } from './session_bus.mjs';

export function runningProgram({
  args = () => [],
  typed = () => undefined,
  cwd = () => undefined,
  beforeStart = async () => {},
} = {}) {
  const world = {};
  before(async () => {
    world.sandbox = makeSandbox();
    world.bus = await startSessionBus();
    world.sandbox.env.DBUS_SESSION_BUS_ADDRESS = world.bus.address;
    world.backend = await startDemoBackend();
    await beforeStart(world);
    world.program = await startProgram(world.sandbox, world.backend, args(world.sandbox), {
      typed: typed(world.sandbox),
      cwd: cwd(world.sandbox),
    });
  });
  after(async () => {
    await world.program?.end();
    await world.backend?.stop();
    await world.bus?.stop();
    world.sandbox?.remove();
  });
  return world;
}
