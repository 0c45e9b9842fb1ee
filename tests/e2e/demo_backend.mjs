// The demo backend as a child process: its first output line is its base
// URL, each further line one answered request. It ends when its standard
// input closes, so it cannot outlive the test process.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import readline from 'node:readline';
import { demoBackendBinary } from './paths.mjs';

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
  lines.on('line', (line) => requests.push(JSON.parse(line)));
  return {
    baseUrl,
    // Every answered request so far: {method, path, status, bearer, graph_id, files}.
    requests: () => [...requests],
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = once(child, 'exit');
      child.stdin.end();
      await exited;
    },
  };
}
