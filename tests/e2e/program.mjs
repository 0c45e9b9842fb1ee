// The program under test, started by WebKitWebDriver with a sandbox's
// environment. A test acts on it as a user does (`page`: typing, clicking,
// reading the screen; `chooseInFileDialog`; `secondStart`), or through the
// page's own bridge: commands go to the raw script message handler and come
// back as the shell's JSON envelope.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import { programBinary } from './paths.mjs';
import { tool, windowsWhere } from './plain_program.mjs';
import { poll } from './poll.mjs';
import { startDriver } from './webdriver.mjs';

const PAGE_READY = `return document.readyState === 'complete' && typeof window.__TESSARINDLE_IPC__ === 'object';`;

const INVOKE = `
const [cmd, args, done] = arguments;
window.webkit.messageHandlers.tessarindle.postMessage({ cmd, args }).then(
  (reply) => done({ reply }),
  (failure) => done({ threw: String(failure) }));`;

// Puts a recorder in front of the page's event dispatch (or in its place,
// when the page has none), so that every event the shell delivers is kept.
const RECORD_EVENTS = `
if (!window.__e2eEvents) {
  const page = window.__TESSARINDLE_IPC__;
  const events = [];
  window.__TESSARINDLE_IPC__ = Object.freeze({
    dispatch(name, payload) {
      events.push({ name, payload });
      return page?.dispatch(name, payload);
    },
  });
  window.__e2eEvents = events;
}`;

// Resolves once the web fonts are in and two frames have been drawn since.
const SETTLED = `
const done = arguments[0];
document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`;

const EVENTS = `return (window.__e2eEvents ?? []).filter((e) => e.name === arguments[0]).map((e) => e.payload);`;

// The live processes whose parent is `parent` (a zombie counts as ended).
function childrenOf(parent) {
  const children = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;  // ended while looking
    }
    const [state, ppid] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(ppid) === parent && state !== 'Z') children.push(Number(entry));
  }
  return children;
}

const xdotool = (...args) => tool('xdotool', ...args);

// The program's open file dialogs: GTK names their role.
function fileDialogs(pid) {
  return windowsWhere(pid, 'WM_WINDOW_ROLE', '"GtkFileChooserDialog"');
}

// `args` go on the program's command line as they are; `typed`, in their
// place, is the rest of a command line as typed in a terminal, whose words
// the shell expands: only a pattern such as caf?.txt reaches a name that is
// not UTF-8, which no string here can hold. The program starts in the folder
// `cwd` (the test's own, when not given); its standard error goes to the
// test's own, or to `stderr` (a file descriptor).
export async function startProgram(sandbox, backend, args = [], { typed, cwd, stderr } = {}) {
  const env = { ...sandbox.env, TESSARINDLE_API_BASE_URL: backend.baseUrl };
  const driver = await startDriver({ ...env, TESSARINDLE_AUTOMATION: '1' }, { cwd, stderr });
  let session;

  async function open() {
    session = typed === undefined
      ? await driver.newSession(programBinary, args)
      : await driver.newSession('/bin/sh', ['-c', `exec "$0" ${typed}`, programBinary]);
    await poll(async () => (await session.executeSync(PAGE_READY)) || undefined, 'the page to load');
  }

  try {
    await open();
  } catch (failure) {
    driver.stop();
    throw failure;
  }

  const pid = () => {
    const [program] = childrenOf(driver.pid);
    if (program === undefined) throw new Error('the program is not running');
    return program;
  };

  return {
    pid,

    // The window as a user meets it: click, type, choose, text, texts, displayed.
    get page() {
      return session;
    },

    // Types the address and the password into the sign-in form and presses
    // "Sign in", as a user does; what follows is the caller's to wait for.
    async signIn(email, password = 'pw') {
      await session.type('#email', email);
      await session.type('#password', password);
      await session.click('#sign-in');
    },

    // The value of the form field with the id `id`.
    fieldValue(id) {
      return session.executeSync(`return document.getElementById(${JSON.stringify(id)}).value`);
    },

    // Waits until the text of `css` on the screen is `expected`.
    waitForText(css, expected) {
      return poll(async () => ((await session.text(css)) === expected ? true : undefined), `${css} to read "${expected}"`);
    },

    // Waits until the element `css` is shown on the screen.
    waitForShown(css) {
      return poll(async () => (await session.displayed(css)) || undefined, `${css} to show`);
    },

    // Chooses one file in the open file dialog, as a user does with the keyboard.
    async chooseInFileDialog(path) {
      const [dialog] = await poll(async () => {
        const windows = await fileDialogs(pid());
        return windows.length > 0 ? windows : undefined;
      }, 'the file dialog');
      await xdotool('windowactivate', '--sync', dialog);
      await xdotool('key', '--clearmodifiers', 'ctrl+l');
      await xdotool('type', '--delay', '20', path);
      // Return once the location's completion has settled.
      await new Promise((resolve) => setTimeout(resolve, 1_000));
      await xdotool('key', 'Return');
      await poll(async () => ((await fileDialogs(pid())).length === 0 ? true : undefined), 'the file dialog to close');
    },

    // The program started again, with `paths` on its command line, as a file
    // manager does; resolves with its exit code.
    async secondStart(paths, { cwd = sandbox.dirs.files } = {}) {
      const child = spawn(programBinary, paths, { env, cwd, stdio: ['ignore', 'ignore', 'inherit'] });
      const timer = setTimeout(() => child.kill('SIGKILL'), 30_000);
      const [code, signal] = await once(child, 'exit');
      clearTimeout(timer);
      if (signal !== null) throw new Error(`the second start ended by ${signal}`);
      return code;
    },

    // The shell's answer: {ok: true, value} or {ok: false, error}.
    async call(cmd, args = {}) {
      const answer = await session.executeAsync(INVOKE, cmd, args);
      if ('threw' in answer) throw new Error(`the bridge refused the message: ${answer.threw}`);
      return JSON.parse(answer.reply);
    },

    // Subscribes to the event the way the page does and records what arrives.
    async recordEvents(event) {
      await session.executeSync(RECORD_EVENTS);
      const subscribed = await this.call('plugin:event|listen', { event });
      if (!subscribed.ok) throw new Error(`listening to ${event} was refused: ${JSON.stringify(subscribed.error)}`);
    },

    // The payloads of the recorded events of that name, once `count` have come.
    waitForEvents(event, count) {
      return poll(async () => {
        const payloads = await session.executeSync(EVENTS, event);
        return payloads.length >= count ? payloads : undefined;
      }, `${count} "${event}" events`);
    },

    // The view as drawn once it has settled, as PNG bytes.
    async screenshot() {
      await session.executeAsync(SETTLED);
      return session.screenshot();
    },

    // Ends the program the way a finished session does, then starts it again
    // on the same folders.
    async restart() {
      await session.delete();
      await poll(() => (childrenOf(driver.pid).length === 0 ? true : undefined), 'the program to end');
      await open();
    },

    async end() {
      try {
        await session?.delete();
      } finally {
        driver.stop();
      }
    },
  };
}
