// The command line as Linux programs have it: --help and --version answer
// and end, an unknown option is refused with status 2, and "--" ends the
// options so that a file whose name begins with "-" can be given. The first
// three start no window and reach no running one, whether a window runs or
// not.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import path from 'node:path';
import { describe, it } from 'node:test';
import { writePdf } from './fixtures.mjs';
import { programBinary } from './paths.mjs';
import { runningProgram } from './running_program.mjs';
import { makeSandbox } from './sandbox.mjs';
import { startSessionBus } from './session_bus.mjs';

// The program run to its end with `args` in the folder `cwd`: its exit code
// and what it wrote. A start that does not end (a window) is killed after
// 30 s and so fails the test.
async function runToEnd(args, { env, cwd }) {
  const child = spawn(programBinary, args, { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  const output = { stdout: '', stderr: '' };
  for (const stream of ['stdout', 'stderr']) child[stream].setEncoding('utf8').on('data', (text) => (output[stream] += text));
  const timer = setTimeout(() => child.kill('SIGKILL'), 30_000);
  const [code, signal] = await once(child, 'close');
  clearTimeout(timer);
  return { code, signal, ...output };
}

// Each start that ends at once: its arguments and what it answers.
const answering = [
  {
    args: ['--help'],
    code: 0,
    stdout: (text) => {
      assert.match(text, /^Usage: tessarindle \[OPTION\]\.\.\. \[FILE\]\.\.\.\n/);
      for (const option of ['--help', '--version', '--  ']) assert.ok(text.includes(`  ${option}`), option);
    },
    stderr: '',
  },
  { args: ['--version'], code: 0, stdout: 'Tessarindle 1.0.0\n', stderr: '' },
  { args: ['--bogus'], code: 2, stdout: '', stderr: "tessarindle: unknown option '--bogus' (see tessarindle --help)\n" },
];

function assertAnswer(answer, expected) {
  assert.deepEqual([answer.code, answer.signal], [expected.code, null]);
  if (typeof expected.stdout === 'function') {
    expected.stdout(answer.stdout);
  } else {
    assert.equal(answer.stdout, expected.stdout);
  }
  assert.equal(answer.stderr, expected.stderr);
}

// The upload rows as the screen shows them: [name, state].
async function rows(page) {
  const names = await page.texts('#upload-list .upload-name');
  const states = await page.texts('#upload-list .upload-state');
  return names.map((name, i) => [name, states[i]]);
}

function handOvers(sandbox) {
  return sandbox.events().filter((line) => line.startsWith('INFO opened_files_added'));
}

function sentNames(backend) {
  return backend.requests().filter((r) => r.path === '/api/v1/files/upload').map((r) => r.files[0].filename);
}

describe('the command line, as a first start', () => {
  for (const expected of answering) {
    it(`${expected.args.join(' ')} answers and ends before any window or log`, async () => {
      const sandbox = makeSandbox();
      const bus = await startSessionBus();
      try {
        const env = { ...sandbox.env, DBUS_SESSION_BUS_ADDRESS: bus.address };
        assertAnswer(await runToEnd(expected.args, { env, cwd: sandbox.dirs.files }), expected);
        assert.deepEqual(sandbox.logLines(), []);
      } finally {
        await bus.stop();
        sandbox.remove();
      }
    });
  }

  describe('-- before a file whose name begins with "-"', () => {
    const world = runningProgram({
      beforeStart: ({ sandbox }) => writePdf(path.join(sandbox.dirs.files, '-x.pdf'), 'Dash'),
      args: () => ['--', '-x.pdf'],
      cwd: (sandbox) => sandbox.dirs.files,
    });

    it('opens the file', async () => {
      await world.program.signIn('ada@tessarindle.test');
      await world.program.waitForText('#status-text', '1 FILE UPLOADED');
      assert.deepEqual(await rows(world.program.page), [['-x.pdf', 'Uploaded']]);
      assert.deepEqual(sentNames(world.backend), ['-x.pdf']);
      assert.deepEqual(handOvers(world.sandbox), ['INFO opened_files_added count=1 from="command_line"']);
    });
  });
});

describe('the command line, while a window runs', () => {
  const world = runningProgram({
    beforeStart: ({ sandbox }) => writePdf(path.join(sandbox.dirs.files, '-x.pdf'), 'Dash'),
  });
  const start = (args) => runToEnd(args, {
    env: { ...world.sandbox.env, TESSARINDLE_API_BASE_URL: world.backend.baseUrl },
    cwd: world.sandbox.dirs.files,
  });

  it('--help, --version and an unknown option answer without handing anything over; -- -x.pdf hands the file', async () => {
    await world.program.signIn('ada@tessarindle.test');
    await world.program.waitForShown('#drop-view');
    for (const expected of answering) assertAnswer(await start(expected.args), expected);
    // The hand-over after them comes in after anything they had handed over.
    assert.deepEqual(await start(['--', '-x.pdf']), { code: 0, signal: null, stdout: '', stderr: '' });
    await world.program.waitForText('#status-text', '1 FILE UPLOADED');
    assert.deepEqual(await rows(world.program.page), [['-x.pdf', 'Uploaded']]);
    assert.deepEqual(sentNames(world.backend), ['-x.pdf']);
    assert.deepEqual(handOvers(world.sandbox), ['INFO opened_files_added count=1 from="another_start"']);
  });
});
