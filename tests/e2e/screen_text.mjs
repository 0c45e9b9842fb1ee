// The text a window shows, read off the screen: its picture is kept in
// `shot`, and read three times as large and in grey by tesseract; the lines
// read, trimmed, empty ones left out.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { run } from './command.mjs';
import { poll } from './poll.mjs';

export async function textOnScreen(window, shot) {
  fs.mkdirSync(path.dirname(shot), { recursive: true });
  await run('import', ['-window', window, shot]);
  const { stdout: readable } = await run('convert', [shot, '-resize', '300%', '-colorspace', 'Gray', 'png:-'], {
    encoding: 'buffer',
    maxBuffer: 64 * 1024 * 1024,
  });
  const read = await new Promise((resolve, reject) => {
    // On one thread: its OpenMP threads, spinning for each other, take
    // minutes instead of seconds on a machine busy on every core.
    const env = { ...process.env, OMP_THREAD_LIMIT: '1' };
    const child = execFile('tesseract', ['-', '-'], { timeout: 60_000, env }, (error, out) => (error ? reject(error) : resolve(out)));
    child.stdin.end(readable);
  });
  return read.split('\n').map((line) => line.trim()).filter(Boolean);
}

// The lines read once one of them holds `expected`: the window has drawn
// what the test waits for.
export function textOnScreenOnceShown(window, shot, expected) {
  return poll(async () => {
    const lines = await textOnScreen(window, shot);
    return lines.some((line) => line.includes(expected)) ? lines : undefined;
  }, `"${expected}" on the screen`);
}
