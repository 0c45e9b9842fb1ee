// The demo backend as a child process: its first output line is its base
// URL, each further line one answered request, or what became of a route
// that a test holds. It ends when its standard input closes, so it cannot
// outlive the test process.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import readline from 'node:readline';
import { demoBackendBinary } from './paths.mjs';
import { poll } from './poll.mjs';

export async function startDemoBackend() {
  const child = spawn(demoBackendBinary, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const requests = [];
  const listening = new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`the demo backend ended with ${code} before listening`)));
    lines.once('line', resolve);
  });
  const baseUrl = await listening;
  const holding = [];
  const held = [];
  lines.on('line', (line) => {
    const entry = JSON.parse(line);
    if ('holding' in entry) holding.push(entry.holding);
    else if ('held' in entry) held.push(entry.held);
    else requests.push(entry);
  });
  const count = (list, route) => list.filter((r) => r === route).length;
  return {
    baseUrl,
    // Every answered request so far: {method, path, status, bearer, user,
    // graph_id, files}, `user` being the e-mail the bearer token was issued to.
    requests: () => [...requests],

    // Makes the next request on the route wait until release(); resolves
    // once the backend has taken it, with a function that waits for that
    // request to arrive.
    async hold(method, path) {
      const route = `${method} ${path}`;
      const before = count(holding, route);  // held requests come in the order of their holds
      child.stdin.write(`hold ${route}\n`);
      await poll(() => (count(holding, route) > before ? true : undefined), `the backend to hold ${route}`);
      return () => poll(() => (count(held, route) > before ? true : undefined), `a request on ${route} to be held`);
    },

    // Lets the oldest held request on the route be answered.
    release(method, path) {
      child.stdin.write(`release ${method} ${path}\n`);
    },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = once(child, 'exit');
      child.stdin.end();
      await exited;
    },
  };
}
