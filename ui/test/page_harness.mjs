// The page on its real markup in jsdom, with a scripted shell in place of the
// native side and a clock that moves only when a test moves it.
import { readFile } from 'node:fs/promises';
import { JSDOM } from 'jsdom';
import { startPage } from '../src/page.js';

export const pageHtml = (await readFile(new URL('../index.html', import.meta.url), 'utf8')).replace(/<script[^>]*><\/script>/, '');

// Lets every promise chain that waits on no timer run to its end.
export const settle = () => new Promise((resolve) => setImmediate(resolve));

// A promise the test resolves or rejects when it wants the answer to arrive.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const graphs = {
  work: { id: 'g-work', label: 'Work', is_default: false, node_count: 12 },
  main: { id: 'g-main', label: 'Main', is_default: true, node_count: 3 },
  builtIn: { id: 'default', label: 'Default', is_default: true, node_count: null },
};

export const uploadResult = (path) => ({
  file_id: 'f-1', filename: path, size_bytes: 1, status: 'processing', graph_id: 'g-main', node_key: 'n-1',
});

// The native side of a signed-out program with two graphs and no saved
// address. `answers[cmd]` takes the call's arguments and gives the value;
// it throws (or returns a rejected promise) to reject the call.
function defaultAnswers() {
  return {
    check_session: () => null,
    saved_email: () => null,
    login: ({ email }) => ({ email, user_id: 'u-1' }),
    logout: () => null,
    list_graphs: () => [graphs.work, graphs.main],
    get_active_graph: () => null,
    set_active_graph: () => null,
    drain_opened_files: () => [],
    expand_upload_paths: ({ paths }) => paths,
    upload_file: ({ filePath }) => uploadResult(filePath),
    'plugin:dialog|open': () => null,
  };
}

function fakeShell() {
  const calls = [];
  const answers = defaultAnswers();
  const listeners = new Map();
  let dragHandler = () => {};
  const invoke = async (cmd, args = {}) => {
    calls.push({ cmd, args });
    const answer = answers[cmd];
    if (!answer) throw `command ${cmd} not found`;
    return answer(args);
  };
  return {
    calls,
    answers,
    // The commands called so far, by name.
    called: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    emit: (event, payload) => listeners.get(event)?.({ event, id: 1, payload }),
    drag: (type, paths = []) => dragHandler({ payload: { type, paths, position: { x: 10, y: 10 } } }),
    page: {
      invoke,
      listen: async (event, handler) => {
        listeners.set(event, handler);
        return () => listeners.delete(event);
      },
      openFileDialog: (options) => invoke('plugin:dialog|open', { options }),
      onDragDropEvent: async (handler) => {
        dragHandler = handler;
        return () => {};
      },
    },
  };
}

export function fakeClock() {
  let time = 1_000_000;
  let order = 0;
  const timers = [];
  const clock = {
    sleeps: [], // the length of every sleep, in order
    now: () => time,
    timersLeft: () => timers.length,
    later: (ms, run) => timers.push({ at: time + ms, order: order++, run }),
    sleep: (ms) => {
      clock.sleeps.push(ms);
      return new Promise((resolve) => clock.later(ms, resolve));
    },
    // Moves the time on by `ms`, running each timer that comes due on the way.
    async advance(ms) {
      const end = time + ms;
      for (;;) {
        await settle();
        timers.sort((a, b) => a.at - b.at || a.order - b.order);
        if (timers.length === 0 || timers[0].at > end) break;
        const next = timers.shift();
        time = next.at;
        next.run();
      }
      time = end;
      await settle();
    },
  };
  return clock;
}

// A page, not yet started: `arrange` may change the native answers first.
export async function openPage(arrange = () => {}) {
  const { window } = new JSDOM(pageHtml);
  const shell = fakeShell();
  const clock = fakeClock();
  arrange(shell.answers);
  const { state, started } = startPage({
    document: window.document,
    version: '1.0.0',
    shell: shell.page,
    clock: { now: clock.now, sleep: clock.sleep, later: clock.later },
  });
  await settle();
  const byId = (id) => window.document.getElementById(id);
  return {
    window,
    document: window.document,
    shell,
    clock,
    state,
    started, // the start sequence; it may be waiting on a deferred answer
    byId,
    text: (id) => byId(id).textContent,
    // The drop zone as [state, title, subtitle]; the icon's state must match.
    zone() {
      const zone = byId('drop-zone');
      if (byId('drop-icon').dataset.state !== zone.dataset.state) throw new Error('drop icon and zone disagree');
      return [zone.dataset.state, byId('drop-title').textContent, byId('drop-subtitle').textContent];
    },
    // The upload rows as [name, data-status, state text].
    rows: () =>
      [...window.document.querySelectorAll('#upload-list .upload-row')].map((row) => [
        row.querySelector('.upload-name').textContent,
        row.dataset.status,
        row.querySelector('.upload-state').textContent,
      ]),
    focused: () => window.document.activeElement?.id,
    async signIn(email = 'ada@example.com', password = 'pw') {
      byId('email').value = email;
      byId('password').value = password;
      byId('sign-in').click();
      await settle();
    },
  };
}

// A page signed in at start (the session restored), on the workspace.
export function openSignedIn(arrange = () => {}) {
  return openPage((answers) => {
    answers.check_session = () => ({ email: 'ada@example.com', user_id: 'u-1' });
    arrange(answers);
  });
}

export const acceptedTypes =
  'pdf, docx, doc, txt, md, csv, xlsx, pptx, html, epub, png, jpg, jpeg, gif, webp, svg, tiff, mp3, wav, m4a, mp4, mov, webm, zip';
// The drop zone at rest, as [state, title, subtitle].
export const ready = ['ready', 'Drop files here', acceptedTypes];

// Records every text the status line takes, also those replaced at once.
export function statusLog(page) {
  const seen = [];
  new page.window.MutationObserver((records) => {
    for (const record of records) for (const node of record.addedNodes) seen.push(node.textContent);
  }).observe(page.byId('status-text'), { childList: true });
  return seen;
}

// Files dropped on the window, as the shell's drag-and-drop notifications tell it.
export async function drop(page, paths) {
  page.shell.drag('enter', paths);
  page.shell.drag('over');
  page.shell.drag('drop', paths);
  await settle();
}
