// Plays the walk's seeds first, first + step, ... up to count in a thread of
// its own, and posts the first that fails, shortened, or null.
import { parentPort, workerData } from 'node:worker_threads';
import { runSequence, sequenceOf, shrink } from './page_walk.mjs';

const { first, step, count } = workerData;
let failure = null;
for (let seed = first; seed <= count && failure === null; seed += step) {
  const events = sequenceOf(seed);
  const problems = await runSequence(events);
  if (problems.length > 0) {
    const shortest = await shrink(events);
    failure = { seed, problem: problems[0], events, shortest, gives: await runSequence(shortest) };
  }
}
parentPort.postMessage(failure);
