// The random walk over the page's events (page_walk.mjs), seeded, and the
// sequences it found, each kept as a plain test. PAGE_WALK_SEQUENCES sets how
// many seeds run (1 to that number); a failing seed is printed with its
// sequence and the shortest sequence of it that still fails the same way, to
// replay with runSequence.
import assert from 'node:assert/strict';
import { availableParallelism } from 'node:os';
import { test } from 'node:test';
import { Worker } from 'node:worker_threads';
import { runSequence } from './page_walk.mjs';

const open = (restore, late = false) => ({ do: 'open', restore, late });
const signIn = (user, timing = 'early') => ({ do: 'signIn', user, right: true, timing });

const found = [
  ['files dropped on the sign-in screen, Ada signed in and out, then Bob signs in: hers are shown to her',
    [open(null, true), { do: 'drop', names: ['f1.txt', 'f2.txt', 'f3.txt'] }, signIn('ada', 'signedInEarly'),
      { do: 'answerLogin' }, { do: 'menuSignOut', late: false }, signIn('bob', 'signedInEarly')]],
  ['Ada\'s batch while her Sign Out and the tray\'s are on their way and Bob signs in: nothing of hers goes up under him',
    [open('ada'), { do: 'pick', names: ['f1.txt', 'f2.txt'] }, { do: 'menuSignOut', late: true },
      { do: 'traySignOut', later: false }, signIn('bob', 'late'), { do: 'traySignOut', later: false }]],
  ['files handed over on the sign-in screen, Bob picks Work and signs out and in again: they go to Work',
    [open('ada'), { do: 'menuSignOut', late: false }, { do: 'handOver', names: ['f1.txt', 'z2.zip', 'f3.txt'] },
      signIn('bob', 'late'), { do: 'answerLogin' }, { do: 'changeGraph', late: true }, { do: 'menuSignOut', late: false },
      { do: 'traySignOut', later: true }, signIn('bob', 'signedInEarly'), { do: 'deliverTray' }]],
  ['a file of Bob\'s failing while he is signed out, Ada signing in: Bob is told of it',
    [open(null), signIn('bob'), { do: 'handOver', names: ['f3.txt', 'z4.zip', 'f5.txt'] },
      { do: 'traySignOut', later: false }, signIn('ada', 'late'), { do: 'answerUpload', outcome: 'empty' }]],
  ['the last file of Bob\'s batch failing while he is signed out, the batch over: Bob is told of it',
    [open(null), signIn('ada'), { do: 'drop', names: ['f1.txt', 'f2.txt', 'f3.txt'] }, { do: 'menuSignOut', late: false },
      { do: 'drop', names: ['f4.txt', 'f5.txt', 'f6.txt'] }, signIn('bob'), { do: 'answerUpload', outcome: 'ok' },
      { do: 'answerUpload', outcome: 'ok' }, { do: 'answerUpload', outcome: 'ok' }, { do: 'menuSignOut', late: false },
      { do: 'answerUpload', outcome: 'empty' }]],
];

for (const [name, events] of found) {
  test(`found by the walk: ${name}`, async () => {
    assert.deepEqual(await runSequence(events), []);
  });
}

// The seeds are shared out among threads of their own, as the page's
// machine allows.
test('a random walk: every file goes up under its user into the graph shown, or its user is told', async () => {
  const count = Number(process.env.PAGE_WALK_SEQUENCES ?? 2000);
  const threads = Math.max(1, Math.min(availableParallelism(), 4));
  const failures = await Promise.all(
    Array.from({ length: threads }, (_, i) => {
      const worker = new Worker(new URL('./page_walk_worker.mjs', import.meta.url), {
        workerData: { first: i + 1, step: threads, count },
      });
      return new Promise((resolve, reject) => {
        worker.once('message', resolve);
        worker.once('error', reject);
      });
    }),
  );
  const failure = failures.find((f) => f !== null);
  if (failure) {
    const { seed, problem, events, shortest, gives } = failure;
    assert.fail(
      `seed ${seed}: ${problem}\nsequence: ${JSON.stringify(events)}\n` +
        `shortest: ${JSON.stringify(shortest)}\n  gives: ${gives.join('; ')}`,
    );
  }
});
