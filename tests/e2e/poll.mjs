// Waiting for a condition in the world outside the test: the probe is asked
// again every 100 ms until it gives a value other than undefined; an error
// it throws ends the wait. The deadline is there only for a hung program.
import { setTimeout as sleep } from 'node:timers/promises';

export async function poll(probe, what, deadlineMs = 60_000) {
  const end = Date.now() + deadlineMs;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await sleep(100);
  }
}
