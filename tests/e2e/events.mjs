// The program's own log events, as a test waits for them.
import assert from 'node:assert/strict';
import { poll } from './poll.mjs';

// Waits until the sandbox's program events since the `from`-th are
// `expected`, and shows the difference when they never become it.
export async function eventsSince(sandbox, from, expected) {
  const same = () => JSON.stringify(sandbox.events().slice(from)) === JSON.stringify(expected);
  try {
    await poll(() => (same() ? true : undefined), 'the log lines', 10_000);
  } catch {
    assert.deepEqual(sandbox.events().slice(from), expected);
  }
}
