// Wakes whoever waits for something to change: `next()` gives a promise that
// settles at the following `notify()`.
export function createSignal() {
  let wake = () => {};
  let next = null;
  return {
    next() {
      next ??= new Promise((resolve) => {
        wake = resolve;
      });
      return next;
    },
    notify() {
      next = null;
      wake();
      wake = () => {};
    },
  };
}
