// The program under test, started by WebKitWebDriver with a sandbox's
// environment and driven through the page's own bridge: commands go to the
// raw script message handler and come back as the shell's JSON envelope.
import fs from 'node:fs';
import { programBinary } from './paths.mjs';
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

export async function startProgram(sandbox, backend) {
  const driver = await startDriver({ ...sandbox.env, TESSARINDLE_AUTOMATION: '1', TESSARINDLE_API_BASE_URL: backend.baseUrl });
  let session;

  async function open() {
    session = await driver.newSession(programBinary);
    await poll(async () => (await session.executeSync(PAGE_READY)) || undefined, 'the page to load');
  }

  try {
    await open();
  } catch (failure) {
    driver.stop();
    throw failure;
  }

  return {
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
