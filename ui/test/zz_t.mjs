import { runSequence, sequenceOf } from './page_walk.mjs';
for (const len of [0, 30]) {
  const t = performance.now();
  for (let seed = 1; seed <= 300; seed++) await runSequence(sequenceOf(seed, len));
  console.log(len, ((performance.now() - t) / 300).toFixed(2), 'ms/seq');
}
