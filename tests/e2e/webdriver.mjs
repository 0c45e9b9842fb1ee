// WebKitWebDriver and the W3C WebDriver protocol it speaks: JSON over HTTP.
// The driver passes its own environment to the program it starts, so each
// driver is started with the environment its program should get.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import net from 'node:net';
import { poll } from './poll.mjs';

async function freePort() {
  const server = net.createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path}: HTTP ${status} ${value?.error ?? ''} ${value?.message ?? ''}`.trim());
    this.error = value?.error;
  }
}

// Longer than any script may run (the session's script time-out): a driver
// or program that has stopped answering fails the request instead of holding
// the test until the runner's limit.
const ANSWER_LIMIT_MS = 180_000;

async function request(base, method, path, body) {
  let response;
  let value;
  try {
    response = await fetch(base + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(ANSWER_LIMIT_MS),
    });
    ({ value } = await response.json());
  } catch (failure) {
    if (failure.name !== 'TimeoutError') throw failure;
    throw new Error(`${method} ${path}: no answer from WebKitWebDriver within ${ANSWER_LIMIT_MS / 1000} s`);
  }
  if (!response.ok) throw new WebDriverError(method, path, response.status, value);
  return value;
}

// The key under which WebDriver names an element.
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  #command(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  // Runs the body of a function in the page; `arguments` holds args.
  executeSync(script, ...args) {
    return this.#command('POST', '/execute/sync', { script, args });
  }

  // As executeSync; the script ends by calling its last argument with the result.
  executeAsync(script, ...args) {
    return this.#command('POST', '/execute/async', { script, args });
  }

  // The element matching a CSS selector (the first one); fails when none does.
  async element(css) {
    const found = await this.#command('POST', '/element', { using: 'css selector', value: css });
    return found[ELEMENT];
  }

  // A user's click in the middle of the element.
  async click(css) {
    await this.#command('POST', `/element/${await this.element(css)}/click`, {});
  }

  // Keys typed into the element, after it is emptied.
  async type(css, text) {
    const element = await this.element(css);
    await this.#command('POST', `/element/${element}/clear`, {});
    await this.#command('POST', `/element/${element}/value`, { text });
  }

  // Picks the option of a select element with the given visible text.
  async choose(css, label) {
    const options = await this.#command('POST', `/element/${await this.element(css)}/elements`, { using: 'css selector', value: 'option' });
    for (const option of options) {
      if ((await this.#command('GET', `/element/${option[ELEMENT]}/property/textContent`)) === label) {
        await this.#command('POST', `/element/${option[ELEMENT]}/click`, {});
        return;
      }
    }
    throw new Error(`no option ${label} in ${css}`);
  }

  // The text as the screen shows it (after text-transform): the rendered
  // text of the first element matching the selector, or of every one.
  text(css) {
    return this.executeSync('return document.querySelector(arguments[0])?.innerText ?? null', css);
  }

  texts(css) {
    return this.executeSync('return [...document.querySelectorAll(arguments[0])].map((e) => e.innerText)', css);
  }

  async displayed(css) {
    return this.#command('GET', `/element/${await this.element(css)}/displayed`);
  }

  // The window's content as PNG bytes.
  async screenshot() {
    return Buffer.from(await this.#command('GET', '/screenshot'), 'base64');
  }

  delete() {
    return this.#command('DELETE', '');
  }
}

// A driver in a process group of its own, so that ending the group also ends
// the program it started, should a session not end cleanly. The program
// starts in the driver's folder, `cwd`, and writes to the driver's standard
// error: the test's own, or `stderr` (a file descriptor).
export async function startDriver(env, { cwd, stderr = 'inherit' } = {}) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, cwd, detached: true, stdio: ['ignore', 'ignore', stderr] });
  const base = `http://127.0.0.1:${port}`;
  await poll(async () => {
    if (child.exitCode !== null || child.signalCode !== null) throw new Error('WebKitWebDriver ended');
    const status = await request(base, 'GET', '/status').catch(() => undefined);  // not listening yet
    return status?.ready || undefined;
  }, 'WebKitWebDriver to be ready');
  return {
    pid: child.pid,
    async newSession(binary, args = []) {
      const { sessionId } = await request(base, 'POST', '/session', {
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': { binary, args },
            timeouts: { script: 60_000 },
          },
        },
      });
      return new Session(base, sessionId);
    },
    stop() {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // the group is gone already
      }
    },
  };
}
