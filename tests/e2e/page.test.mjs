// The page in the real window, used as a user uses it: signing in through
// the form, choosing a graph, uploading files handed over by a second start
// of the program and one chosen in the file dialog, reading the rows, the
// count and the status line, and signing out from the menu.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { PNG, writeLegacyZip, writePdf, writeZip } from './fixtures.mjs';
import { artifactsDir } from './paths.mjs';
import { runningProgram } from './running_program.mjs';

const notFound = 'File not found. It may have been moved or deleted.';

// The upload rows as the screen shows them: [name, state].
async function rows(page) {
  const names = await page.texts('#upload-list .upload-name');
  const states = await page.texts('#upload-list .upload-state');
  return names.map((name, i) => [name, states[i]]);
}

// Signs in through the form, then waits for the status line to read `status`.
async function signInUntil(program, email, status) {
  await program.signIn(email);
  await program.waitForText('#status-text', status);
}

// The names of the files the backend was sent, in order.
function sentNames(backend) {
  return backend.requests().filter((r) => r.path === '/api/v1/files/upload').map((r) => r.files[0].filename);
}

describe('the page, used as a user uses it', () => {
  const world = runningProgram();
  const file = (name) => path.join(world.sandbox.dirs.files, name);
  const uploads = () => world.backend.requests().filter((r) => r.path === '/api/v1/files/upload');

  it('signs in through the form and shows the workspace with its graphs', async () => {
    const { page } = world.program;
    assert.equal(await page.displayed('#login-view'), true);
    await world.program.signIn('ada@tessarindle.test', 'correct horse');
    await world.program.waitForShown('#drop-view');
    assert.equal(await page.displayed('#login-view'), false);
    assert.deepEqual(await page.texts('#graph-selector option'), ['Work', 'Main ★']);
    assert.equal(await page.executeSync('return document.getElementById("graph-selector").value'), 'g-main');
    assert.equal(await page.text('#status-text'), 'READY');
    assert.equal(await page.text('#drop-title'), 'Drop files here');
  });

  it('switches to another graph', async () => {
    await world.program.page.choose('#graph-selector', 'Work');
    await world.program.waitForText('#status-text', 'USING WORK');
  });

  it('uploads the files a second start hands over, into the chosen graph, row by row', async () => {
    writePdf(file('report.pdf'), 'Quarterly report');
    writeZip(file('bundle.zip'), { 'notes.txt': 'inside', 'img/logo.png': PNG });
    const started = Date.now();
    // A relative path, made absolute by the starting process; and a path that is no file.
    assert.equal(await world.program.secondStart(['report.pdf', file('bundle.zip'), file('missing.pdf')]), 0);
    assert.ok(Date.now() - started < 10_000, 'the second start ends within seconds');

    const { page } = world.program;
    await world.program.waitForText('#status-text', '3 UPLOADED, 1 FAILED');
    assert.deepEqual(await rows(page), [
      ['report.pdf', 'Uploaded'],
      ['notes.txt', 'Uploaded'],
      ['logo.png', 'Uploaded'],
      ['missing.pdf', notFound],
    ]);
    assert.equal(await page.text('#upload-count'), '4');
    assert.equal(await page.text('#drop-title'), '1 failed');
    assert.equal(await page.text('#drop-subtitle'), '3 uploaded');
    assert.deepEqual(
      uploads().map((u) => [u.files[0].filename, u.graph_id]),
      [['report.pdf', 'g-work'], ['notes.txt', 'g-work'], ['logo.png', 'g-work']],
    );
    fs.mkdirSync(artifactsDir, { recursive: true });
    fs.writeFileSync(path.join(artifactsDir, 'e2e-workspace-failed.png'), await world.program.screenshot());
    // The zone goes back to ready 5 s after a batch with failures.
    await world.program.waitForText('#drop-title', 'Drop files here');
  });

  it('uploads a file chosen in the file dialog; the rows of the last batch make way', async () => {
    fs.writeFileSync(file('plan.md'), '# Plan\n\nShip it.\n');
    await world.program.page.click('#drop-zone');
    await world.program.chooseInFileDialog(file('plan.md'));
    await world.program.waitForText('#status-text', '1 FILE UPLOADED');
    assert.deepEqual(await rows(world.program.page), [['plan.md', 'Uploaded']]);
    assert.equal(await world.program.page.text('#drop-title'), 'Uploaded');
    assert.equal(await world.program.page.text('#drop-subtitle'), 'Processing in Tessarindle');
    assert.equal(uploads().at(-1).files[0].filename, 'plan.md');

    fs.writeFileSync(path.join(artifactsDir, 'e2e-workspace.png'), await world.program.screenshot());
  });

  it('signs out from the settings menu', async () => {
    const { page } = world.program;
    await page.click('#menu-button');
    assert.equal(await page.displayed('#settings-menu'), true);
    await page.click('#sign-out-button');
    await world.program.waitForShown('#login-view');
    assert.equal(await page.displayed('#login-error'), false);
    assert.equal(await world.program.fieldValue('email'), 'ada@tessarindle.test');
    assert.equal(world.backend.requests().at(-1).path, '/api/v1/auth/logout');
  });
});

describe('files opened before sign-in', () => {
  const world = runningProgram({ args: (sandbox) => [path.join(sandbox.dirs.files, 'first.txt')] });
  const file = (name) => path.join(world.sandbox.dirs.files, name);

  it('wait for sign-in with those a second start hands over, and go up once, in order', async () => {
    for (const name of ['first.txt', 'second.txt', 'third.txt']) fs.writeFileSync(file(name), name);
    assert.equal(await world.program.secondStart([file('second.txt'), file('third.txt')]), 0);
    assert.equal(await world.program.secondStart([]), 0, 'a start without paths only brings the window up');

    await signInUntil(world.program, 'late@tessarindle.test', '3 FILES UPLOADED');
    assert.deepEqual(await rows(world.program.page), [
      ['first.txt', 'Uploaded'],
      ['second.txt', 'Uploaded'],
      ['third.txt', 'Uploaded'],
    ]);
    assert.deepEqual(sentNames(world.backend), ['first.txt', 'second.txt', 'third.txt']);
  });
});

// A name from an old archive or share: "caf\xe9.txt", Latin-1 and not UTF-8.
// The page holds it as text with U+FFFD in place of that byte.
describe('a file whose name is not UTF-8, opened with others', () => {
  const world = runningProgram({
    beforeStart: ({ sandbox }) => {
      fs.writeFileSync(Buffer.concat([Buffer.from(`${sandbox.dirs.files}/caf`), Buffer.from([0xe9]), Buffer.from('.txt')]), 'x');
      writePdf(path.join(sandbox.dirs.files, 'report.pdf'), 'Report');
      fs.writeFileSync(path.join(sandbox.dirs.files, 'notes.txt'), 'notes');
    },
    typed: (sandbox) => ['report.pdf', 'caf?.txt', 'notes.txt'].map((name) => `'${sandbox.dirs.files}/'${name}`).join(' '),
  });

  it('shows on its row that the name is not text, and the others go up', async () => {
    await signInUntil(world.program, 'latin@tessarindle.test', '2 UPLOADED, 1 FAILED');
    assert.deepEqual(await rows(world.program.page), [
      ['report.pdf', 'Uploaded'],
      ['caf\ufffd.txt', "This file's name is not valid UTF-8 text. Rename it to upload it."],
      ['notes.txt', 'Uploaded'],
    ]);
    assert.deepEqual(sentNames(world.backend), ['report.pdf', 'notes.txt']);
    fs.mkdirSync(artifactsDir, { recursive: true });
    fs.writeFileSync(path.join(artifactsDir, 'e2e-name-not-text.png'), await world.program.screenshot());
  });
});

// What Windows' built-in compressor writes: names in code page 437 without
// the UTF-8 flag ("Gr\x94\xe1e" is Größe, "caf\x82" café).
describe('a zip from Windows\' built-in compressor, opened on the command line', () => {
  const archive = (sandbox) => path.join(sandbox.dirs.files, 'Fotos.zip');
  const world = runningProgram({
    beforeStart: ({ sandbox }) => {
      writeLegacyZip(archive(sandbox), [
        [Buffer.from('Ordner/'), ''],
        [Buffer.concat([Buffer.from('Ordner/Gr'), Buffer.from([0x94, 0xe1]), Buffer.from('e.txt')]), 'Größe'],
        [Buffer.concat([Buffer.from('caf'), Buffer.from([0x82]), Buffer.from('.txt')]), 'café'],
      ]);
    },
    args: (sandbox) => [archive(sandbox)],
  });

  it('shows and uploads its files under their real names', async () => {
    await signInUntil(world.program, 'windows@tessarindle.test', '2 FILES UPLOADED');
    assert.deepEqual(await rows(world.program.page), [
      ['Größe.txt', 'Uploaded'],
      ['café.txt', 'Uploaded'],
    ]);
    assert.deepEqual(sentNames(world.backend), ['Größe.txt', 'café.txt']);
    fs.mkdirSync(artifactsDir, { recursive: true });
    fs.writeFileSync(path.join(artifactsDir, 'e2e-zip-legacy-names.png'), await world.program.screenshot());
  });
});
