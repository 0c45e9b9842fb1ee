// A command of the test's tools (xdotool, xprop, import, gdbus), run to its
// end. One that has not ended within a minute is killed and fails its test,
// so that a tool stuck on the display or the bus names itself instead of
// holding the test until the runner's limit.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const execFileAsync = promisify(execFile);

export function run(file, args, options = {}) {
  return execFileAsync(file, args, { timeout: 60_000, killSignal: 'SIGKILL', ...options });
}
