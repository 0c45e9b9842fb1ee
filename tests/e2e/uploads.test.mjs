// A batch as the page sends it: the paths expanded (zip archives unpacked),
// then each file uploaded into the active graph with its status events.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { startDemoBackend } from './demo_backend.mjs';
import { PNG, writePdf, writeZip } from './fixtures.mjs';
import { poll } from './poll.mjs';
import { startProgram } from './program.mjs';
import { runningProgram } from './running_program.mjs';
import { makeSandbox } from './sandbox.mjs';
import { startSessionBus } from './session_bus.mjs';

describe('expanding and uploading a batch of files', () => {
  const world = runningProgram();
  let file;

  before(async () => {
    file = (name) => path.join(world.sandbox.dirs.files, name);
    const login = await world.program.call('login', { email: 'uploader@tessarindle.test', password: 'pw' });
    assert.equal(login.ok, true);
    await world.program.recordEvents('upload-status');
  });

  it('passes files through and replaces an archive by the files inside it', async () => {
    writePdf(file('a.pdf'), 'a');
    fs.writeFileSync(file('c.txt'), 'c');
    writeZip(file('b.zip'), { 'x.txt': 'inside x', 'sub/y.png': PNG });

    const { ok, value } = await world.program.call('expand_upload_paths', { paths: [file('a.pdf'), file('b.zip'), file('c.txt')] });
    assert.equal(ok, true);
    const folder = path.dirname(value[1]);
    assert.equal(path.dirname(folder), path.join(world.sandbox.dirs.tmp, 'tessarindle-uploads'));
    assert.match(path.basename(folder), /^b-\d+$/);
    assert.deepEqual(value, [file('a.pdf'), `${folder}/x.txt`, `${folder}/sub/y.png`, file('c.txt')]);
    assert.equal(fs.readFileSync(value[1], 'utf8'), 'inside x');
    assert.deepEqual(fs.readFileSync(value[2]), PNG);
  });

  it('uploads a pdf into the active graph, announcing its start and completion', async () => {
    writePdf(file('report.pdf'), 'Quarterly report');
    const size = fs.statSync(file('report.pdf')).size;

    assert.deepEqual(await world.program.call('upload_file', { filePath: file('report.pdf'), windowVisible: true }), {
      ok: true,
      value: { file_id: 'f-2', filename: 'report.pdf', size_bytes: size, status: 'processing', graph_id: 'g-main', node_key: 'n-2' },
    });
    assert.deepEqual(await world.program.waitForEvents('upload-status', 2), [
      { kind: 'started', filename: 'report.pdf', message: null },
      { kind: 'complete', filename: 'report.pdf', message: null },
    ]);
    const uploads = world.backend.requests().filter((r) => r.path === '/api/v1/files/upload');
    assert.deepEqual(uploads, [
      {
        method: 'POST',
        path: '/api/v1/files/upload',
        status: 200,
        bearer: true,
        user: 'uploader@tessarindle.test',
        graph_id: 'g-main',
        files: [{ field: 'file', filename: 'report.pdf', content_type: 'application/pdf', size }],
      },
    ]);
  });

  it('reports a file it refuses as failed, without sending it', async () => {
    fs.writeFileSync(file('notes.rtf'), '{\\rtf1 notes}');
    const message = ".rtf files aren't supported. Try PDF, DOCX, or images.";

    assert.deepEqual(await world.program.call('upload_file', { filePath: file('notes.rtf'), windowVisible: true }), {
      ok: false,
      error: { message, path: file('notes.rtf'), type: 'File' },
    });
    assert.deepEqual((await world.program.waitForEvents('upload-status', 4)).slice(2), [
      { kind: 'started', filename: 'notes.rtf', message: null },
      { kind: 'failed', filename: 'notes.rtf', message },
    ]);
    assert.equal(world.backend.requests().filter((r) => r.path === '/api/v1/files/upload').length, 1);
  });
});

// The same user in two sessions (a second seat, ssh -X): two programs on two
// session buses, one temporary folder.
describe('expansion folders of a window in another session', () => {
  const world = {};
  before(async () => {
    world.sandbox = makeSandbox();
    world.buses = [await startSessionBus(), await startSessionBus()];
    world.backend = await startDemoBackend();
  });
  after(async () => {
    for (const program of world.programs ?? []) await program.end();
    await world.backend?.stop();
    for (const bus of world.buses ?? []) await bus.stop();
    world.sandbox?.remove();
  });
  const start = async (bus) => {
    const program = await startProgram({ ...world.sandbox, env: { ...world.sandbox.env, DBUS_SESSION_BUS_ADDRESS: bus.address } }, world.backend);
    (world.programs ??= []).push(program);
    return program;
  };
  const end = async (program) => {
    world.programs.splice(world.programs.indexOf(program), 1);
    await program.end();
  };

  it('stay while it runs, even once every file in the uploads folder is removed, and go at the next start once no window runs', async () => {
    const uploads = path.join(world.sandbox.dirs.tmp, 'tessarindle-uploads');
    const archive = path.join(world.sandbox.dirs.files, 'photos.zip');
    writeZip(archive, { 'a.txt': 'a' });
    const first = await start(world.buses[0]);
    const { ok, value } = await first.call('expand_upload_paths', { paths: [archive] });
    assert.equal(ok, true);
    const folder = path.dirname(value[0]);
    // A cleaner of the temporary folder, or the user tidying up: no file there may carry the window's hold.
    for (const entry of fs.readdirSync(uploads, { withFileTypes: true })) {
      if (!entry.isDirectory()) fs.rmSync(path.join(uploads, entry.name));
    }

    const second = await start(world.buses[1]);
    // Its start-up, which decides before the page loads, has had time to remove it.
    await sleep(1_000);
    assert.equal(fs.readFileSync(path.join(folder, 'a.txt'), 'utf8'), 'a');
    await end(second);
    await end(first);

    await start(world.buses[1]);
    await poll(() => (fs.existsSync(folder) ? undefined : true), 'the earlier folder to be removed');
    assert.deepEqual(fs.readdirSync(uploads), []);
  });
});
