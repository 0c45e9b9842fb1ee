// The page's entry module: the page on the real shell and the wall clock,
// with the program's version (TESSARINDLE_VERSION, set by the page build).
import { startPage } from './page.js';
import { invoke, listen, onDragDropEvent, openFileDialog } from './shell.js';

startPage({
  document,
  version: TESSARINDLE_VERSION,
  shell: { invoke, listen, openFileDialog, onDragDropEvent },
  clock: {
    now: () => Date.now(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    later: (ms, run) => setTimeout(run, ms),
  },
});
