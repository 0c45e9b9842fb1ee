// The upload queue: drops, the dialog and opened files become batches that
// are expanded, uploaded one file at a time with rows, counts and a status
// line, and retried 15, 30, 60 and 120 s after a failure, on fake time.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { baseName } from '../src/base_name.js';
import { dialogOptions } from '../src/upload_queue.js';
import { acceptedTypes, deferred, drop, openPage, openSignedIn, ready, settle, statusLog } from './page_harness.mjs';

const networkError = { type: 'Network', message: "Can't reach Tessarindle. Check your internet connection." };
const tooLarge = { type: 'Upload', filename: 'big.pdf', message: 'This file is too large.', recoverable: false };
const notFound = (path) => ({ type: 'File', message: 'File not found. It may have been moved or deleted.', path });

test('baseName: the last component after "/" or "\\", else the whole path', () => {
  const cases = [
    ['/home/ada/report.pdf', 'report.pdf'],
    ['C:\\Users\\ada\\notes.txt', 'notes.txt'],
    ['C:\\Users/ada\\mixed/x.md', 'x.md'],
    ['/home/ada/folder/', '/home/ada/folder/'],
    ['plain.csv', 'plain.csv'],
  ];
  for (const [path, name] of cases) assert.equal(baseName(path), name, path);
});

describe('one batch', () => {
  test('one file: rows, counts, status and zone from start to "Uploaded", ready again after 3 s', async () => {
    const page = await openSignedIn();
    const statuses = statusLog(page);
    const upload = deferred();
    page.shell.answers.upload_file = () => upload.promise;
    await drop(page, ['/docs/report.pdf']);
    assert.deepEqual(page.shell.called('expand_upload_paths'), [{ paths: ['/docs/report.pdf'] }]);
    assert.deepEqual(page.zone(), ['uploading', 'Uploading 1 of 1', 'report.pdf']);
    assert.deepEqual(page.rows(), [['report.pdf', 'uploading', 'Uploading']]);
    assert.equal(page.text('upload-count'), '1');
    assert.deepEqual(page.shell.called('upload_file'), [{ filePath: '/docs/report.pdf', windowVisible: true }]);

    upload.resolve({});
    await settle();
    assert.deepEqual(page.rows(), [['report.pdf', 'complete', 'Uploaded']]);
    assert.deepEqual(page.zone(), ['success', 'Uploaded', 'Processing in Tessarindle']);
    assert.deepEqual(statuses, ['Uploading 1 of 1: report.pdf', '1 file uploaded']);
    assert.equal(page.state.batch, null);
    await page.clock.advance(2_999);
    assert.equal(page.zone()[0], 'success');
    await page.clock.advance(1);
    assert.deepEqual(page.zone(), ready);
    assert.deepEqual(page.rows(), [['report.pdf', 'complete', 'Uploaded']], 'rows stay after the batch');
  });

  test('three files: "3 files uploaded" in both places', async () => {
    const page = await openSignedIn();
    await drop(page, ['/a.pdf', '/b.png', '/c.txt']);
    assert.deepEqual(page.zone(), ['success', '3 files uploaded', 'Processing in Tessarindle']);
    assert.equal(page.text('status-text'), '3 files uploaded');
    assert.deepEqual(page.shell.called('upload_file').map((a) => a.filePath), ['/a.pdf', '/b.png', '/c.txt']);
  });

  test('a zip is uploaded as the files expanded from it, shown "Preparing files" meanwhile', async () => {
    const expanding = deferred();
    const page = await openSignedIn((answers) => { answers.expand_upload_paths = () => expanding.promise; });
    await drop(page, ['/in/archive.zip']);
    assert.deepEqual(page.zone(), ['uploading', 'Preparing files', 'ZIP files will be expanded first']);
    expanding.resolve(['/tmp/x/one.md', '/tmp/x/sub/two.png']);
    await settle();
    assert.deepEqual(page.rows(), [['one.md', 'complete', 'Uploaded'], ['two.png', 'complete', 'Uploaded']]);
    assert.equal(page.text('upload-count'), '2');
  });

  test('two files of three fail with file errors: at once, each row with its message', async () => {
    const page = await openSignedIn((answers) => {
      answers.upload_file = ({ filePath }) => {
        if (filePath === '/ok.pdf') return {};
        throw filePath === '/gone.pdf' ? notFound(filePath) : { type: 'File', message: '', path: filePath };
      };
    });
    const statuses = statusLog(page);
    await drop(page, ['/gone.pdf', '/ok.pdf', '/empty.pdf']);
    assert.deepEqual(page.rows(), [
      ['gone.pdf', 'failed', 'File not found. It may have been moved or deleted.'],
      ['ok.pdf', 'complete', 'Uploaded'],
      ['empty.pdf', 'failed', 'Failed'],
    ]);
    assert.deepEqual(statuses, [
      'Uploading 1 of 3: gone.pdf',
      'File not found. It may have been moved or deleted.',
      'Uploading 2 of 3: ok.pdf',
      'Uploading 3 of 3: empty.pdf',
      'Failed: empty.pdf',
      '1 uploaded, 2 failed',
    ]);
    assert.deepEqual(page.zone(), ['error', '2 failed', '1 uploaded']);
    assert.deepEqual(page.clock.sleeps, []);
    await page.clock.advance(4_999);
    assert.equal(page.zone()[0], 'error');
    await page.clock.advance(1);
    assert.deepEqual(page.zone(), ready);
  });

  test('expansion refused: "Could not prepare files" with the message, nothing uploaded, old rows gone', async () => {
    const page = await openSignedIn();
    await drop(page, ['/first.pdf']);
    page.shell.answers.expand_upload_paths = () => { throw { type: 'File', message: "Couldn't open this ZIP file.", path: '/bad.zip' }; };
    await drop(page, ['/bad.zip', '/fine.pdf']);
    assert.deepEqual(page.zone(), ['error', 'Could not prepare files', "Couldn't open this ZIP file."]);
    assert.equal(page.text('status-text'), "Couldn't open this ZIP file.");
    assert.deepEqual(page.rows(), []);
    assert.equal(page.text('upload-count'), '0');
    assert.equal(page.shell.called('upload_file').length, 1);
    assert.equal(page.state.batch, null);
  });

  test('a batch that throws ends as failed, and the next paths upload', async (t) => {
    t.mock.method(console, 'error', () => {});
    const page = await openSignedIn((answers) => { answers.expand_upload_paths = () => ['/a.pdf', 42, '/b.pdf']; });
    await drop(page, ['/odd.zip']);
    assert.equal(page.state.batch, null);
    assert.deepEqual(page.zone(), ['error', '3 failed', '0 uploaded']);
    assert.equal(page.text('status-text'), '0 uploaded, 3 failed');
    assert.equal(console.error.mock.callCount(), 1);
    await page.clock.advance(5_000);
    assert.deepEqual(page.zone(), ready);

    page.shell.answers.expand_upload_paths = ({ paths }) => paths;
    await drop(page, ['/next.pdf']);
    assert.deepEqual(page.zone(), ['success', 'Uploaded', 'Processing in Tessarindle']);
    assert.deepEqual(page.shell.called('upload_file').map((a) => a.filePath), ['/next.pdf']);
  });

  test('an expansion with no files: "No files found", which stays', async () => {
    const page = await openSignedIn((answers) => { answers.expand_upload_paths = () => []; });
    await drop(page, ['/only-folders.zip']);
    assert.deepEqual(page.zone(), ['error', 'No files found', 'The selected ZIP did not contain uploadable files']);
    assert.equal(page.text('status-text'), 'No files found');
    await page.clock.advance(60_000);
    assert.equal(page.zone()[1], 'No files found');
  });
});

describe('retries', () => {
  test('a file failing retryably five times: 15, 30, 60 and 120 s, then failed with the fifth message', async () => {
    let attempts = 0;
    const page = await openSignedIn((answers) => {
      answers.upload_file = () => {
        attempts += 1;
        throw { ...tooLarge, message: `${tooLarge.message} (${attempts})` };
      };
    });
    const statuses = statusLog(page);
    const rowTexts = [];
    await drop(page, ['/big.pdf']);
    rowTexts.push(page.rows()[0][2]);
    for (const delay of [15_000, 30_000, 60_000, 120_000]) {
      await page.clock.advance(delay - 1);
      assert.equal(attempts, rowTexts.length, `not before ${delay} ms`);
      await page.clock.advance(1);
      rowTexts.push(page.rows()[0][2]);
    }
    assert.equal(attempts, 5);
    assert.deepEqual(page.clock.sleeps, [15_000, 30_000, 60_000, 120_000]);
    assert.deepEqual(rowTexts, ['Delayed', 'Queued', 'Queued', 'Queued', 'This file is too large. (5)']);
    assert.deepEqual(page.rows()[0].slice(0, 2), ['big.pdf', 'failed']);
    assert.deepEqual(statuses.slice(0, 3), ['Uploading 1 of 1: big.pdf', 'Delayed big.pdf; retrying in 15s', 'Waiting 15s before retrying delayed uploads']);
    assert.ok(statuses.includes('Delayed big.pdf; retrying in 120s'));
    assert.deepEqual(statuses.slice(-2), ['This file is too large. (5)', '0 uploaded, 1 failed']);
    assert.deepEqual(page.zone(), ['error', '1 failed', '0 uploaded']);
  });

  test('a delayed first file waits while the second is uploaded, then comes back as 2 of 2', async () => {
    let failFirst = true;
    const page = await openSignedIn((answers) => {
      answers.upload_file = ({ filePath }) => {
        if (filePath === '/a.pdf' && failFirst) {
          failFirst = false;
          throw networkError;
        }
        return {};
      };
    });
    const statuses = statusLog(page);
    page.shell.answers.upload_file = ((inner) => async (args) => {
      if (args.filePath === '/b.pdf') await page.clock.sleep(2_500);  // the second upload takes 2.5 s
      return inner(args);
    })(page.shell.answers.upload_file);
    await drop(page, ['/a.pdf', '/b.pdf']);
    assert.deepEqual(page.rows(), [['a.pdf', 'delayed', 'Delayed'], ['b.pdf', 'uploading', 'Uploading']]);
    assert.deepEqual(page.zone(), ['uploading', 'Uploading 1 of 2', 'b.pdf']);
    await page.clock.advance(2_500);
    assert.deepEqual(statuses, [
      'Uploading 1 of 2: a.pdf',
      'Delayed a.pdf; retrying in 15s',
      'Uploading 1 of 2: b.pdf',
      'Waiting 13s before retrying delayed uploads',
    ]);
    await page.clock.advance(12_500);
    assert.deepEqual(statuses.slice(4), ['Uploading 2 of 2: a.pdf', '2 files uploaded']);
    assert.deepEqual(page.rows(), [['a.pdf', 'complete', 'Uploaded'], ['b.pdf', 'complete', 'Uploaded']]);
  });
});

describe('the queue', () => {
  test('paths dropped before sign-in wait, each once, and are uploaded right after it', async () => {
    const page = await openPage();
    await drop(page, ['/a.pdf', '/b.pdf']);
    await drop(page, ['/b.pdf', '/c.pdf']);
    assert.deepEqual(page.state.queuedPaths, ['/a.pdf', '/b.pdf', '/c.pdf'].map((path) => ({ path, owner: null })));
    assert.equal(page.shell.called('expand_upload_paths').length, 0);
    await page.signIn();
    assert.deepEqual(page.shell.called('expand_upload_paths'), [{ paths: ['/a.pdf', '/b.pdf', '/c.pdf'] }]);
    assert.equal(page.text('status-text'), '3 files uploaded');
    assert.deepEqual(page.state.queuedPaths, []);
  });

  test('opened files drained at sign-in join what was dropped, in one batch', async () => {
    const page = await openPage((answers) => { answers.drain_opened_files = () => ['/opened.pdf', '/dropped.pdf']; });
    await drop(page, ['/dropped.pdf']);
    await page.signIn();
    assert.deepEqual(page.shell.called('expand_upload_paths'), [{ paths: ['/dropped.pdf', '/opened.pdf'] }]);
  });

  test('files dropped during a batch form the next one as soon as it ends; its rows replace the old', async () => {
    const upload = deferred();
    const page = await openSignedIn((answers) => { answers.upload_file = () => upload.promise; });
    await drop(page, ['/first.pdf']);
    await drop(page, ['/second.pdf', '/first.pdf']);
    assert.deepEqual(page.shell.called('expand_upload_paths').length, 1);
    assert.deepEqual(page.zone(), ['active', 'Release to upload', 'Files will go to the selected graph'], 'a drag shows even during a batch');
    page.shell.answers.upload_file = () => ({});
    upload.resolve({});
    await settle();
    assert.deepEqual(page.shell.called('expand_upload_paths').map((a) => a.paths), [['/first.pdf'], ['/second.pdf', '/first.pdf']]);
    assert.deepEqual(page.rows().map((r) => r[0]), ['second.pdf', 'first.pdf']);
  });

  test('"auth-required" during a batch shows the sign-in screen at once; the batch waits for its user and goes on', async () => {
    const upload = deferred();
    const page = await openSignedIn((answers) => { answers.upload_file = () => upload.promise; });
    await drop(page, ['/a.pdf', '/b.pdf']);
    page.shell.emit('auth-required', null);
    assert.equal(page.byId('login-view').hidden, false);
    assert.equal(page.byId('login-error').textContent, 'Your session has expired. Please sign in again.');
    page.shell.answers.upload_file = () => ({});
    upload.resolve({});
    await page.clock.advance(300_000);
    assert.deepEqual(page.shell.called('upload_file').map((a) => a.filePath), ['/a.pdf'], 'nothing is sent while signed out');
    page.shell.answers.login = ({ email }) => ({ email, user_id: 'u-1' });
    await page.signIn();
    assert.deepEqual(page.shell.called('upload_file').map((a) => a.filePath), ['/a.pdf', '/b.pdf']);
    assert.deepEqual(page.zone(), ['success', '2 files uploaded', 'Processing in Tessarindle']);
  });

  test('a return to ready that comes due during a later batch leaves that batch its zone', async () => {
    const page = await openSignedIn();
    await drop(page, ['/a.pdf']);
    assert.equal(page.zone()[0], 'success');
    await page.clock.advance(1_000);
    const upload = deferred();
    page.shell.answers.upload_file = () => upload.promise;
    await drop(page, ['/b.pdf']);
    await page.clock.advance(2_500);
    assert.deepEqual(page.zone(), ['uploading', 'Uploading 1 of 1', 'b.pdf']);
    upload.resolve({});
    await page.clock.advance(2_999);
    assert.equal(page.zone()[0], 'success');
    await page.clock.advance(1);
    assert.deepEqual(page.zone(), ready);
  });

  test('a failed drain: "Could not open files" with the message', async () => {
    const page = await openSignedIn();
    page.shell.answers.drain_opened_files = () => { throw { type: 'Internal', message: 'State lock failed' }; };
    page.shell.emit('opened-files-ready', null);
    await settle();
    assert.deepEqual(page.zone(), ['error', 'Could not open files', 'State lock failed']);
    assert.equal(page.text('status-text'), 'State lock failed');
    assert.equal(page.state.processingOpenedFiles, false);
  });

  test('"opened-files-ready" during a drain: one more drain when it ends, however often it came', async () => {
    const page = await openSignedIn();
    const draining = deferred();
    const answers = [() => draining.promise, () => ['/y.pdf']];
    page.shell.answers.drain_opened_files = () => answers.shift()();
    page.shell.emit('opened-files-ready', null);
    page.shell.emit('opened-files-ready', null);
    page.shell.emit('opened-files-ready', null);
    draining.reject({ type: 'Internal', message: 'State lock failed' });
    await settle();
    assert.equal(page.shell.called('drain_opened_files').length, 3, 'one at start, one for the event, one more');
    assert.deepEqual(page.shell.called('expand_upload_paths'), [{ paths: ['/y.pdf'] }]);
    assert.equal(page.state.processingOpenedFiles, false);
  });
});

describe('drop zone and dialog', () => {
  test('the window\'s drags: over makes it active, leaving makes it ready unless a batch runs', async () => {
    const page = await openSignedIn();
    page.shell.drag('enter', ['/a.pdf']);
    assert.deepEqual(page.zone(), ready);
    page.shell.drag('over');
    assert.deepEqual(page.zone(), ['active', 'Release to upload', 'Files will go to the selected graph']);
    page.shell.drag('leave');
    assert.deepEqual(page.zone(), ready);
    page.shell.drag('drop');
    await settle();
    assert.equal(page.shell.called('expand_upload_paths').length, 0, 'a drop without paths');
  });

  test('the zone\'s own drag events', async () => {
    const page = await openSignedIn();
    const zone = page.byId('drop-zone');
    const over = new page.window.Event('dragover', { cancelable: true });
    zone.dispatchEvent(over);
    assert.equal(over.defaultPrevented, true);
    assert.equal(page.zone()[0], 'active');
    zone.dispatchEvent(new page.window.Event('dragleave'));
    assert.deepEqual(page.zone(), ready);
  });

  test('a click opens the dialog with its fixed options and uploads what was chosen', async () => {
    const page = await openSignedIn((answers) => { answers['plugin:dialog|open'] = () => '/picked/one.docx'; });
    page.byId('drop-zone').click();
    await settle();
    assert.deepEqual(page.shell.called('plugin:dialog|open'), [{ options: dialogOptions }]);
    assert.deepEqual(dialogOptions, {
      multiple: true,
      directory: false,
      filters: [{
        name: 'Documents and archives',
        extensions: acceptedTypes.split(', '),
      }],
    });
    assert.deepEqual(page.rows(), [['one.docx', 'complete', 'Uploaded']]);
  });

  test('a cancelled or failing dialog changes nothing; a click during a batch opens none', async () => {
    for (const answer of [() => null, () => { throw 'plugin:dialog|open not allowed'; }]) {
      const page = await openSignedIn((answers) => { answers['plugin:dialog|open'] = answer; });
      page.byId('drop-zone').click();
      await settle();
      assert.deepEqual([page.zone(), page.text('status-text'), page.rows()], [ready, 'Ready', []]);
    }
    const upload = deferred();
    const page = await openSignedIn((answers) => { answers.upload_file = () => upload.promise; });
    await drop(page, ['/a.pdf']);
    page.byId('drop-zone').click();
    await settle();
    assert.equal(page.shell.called('plugin:dialog|open').length, 0);
    upload.resolve({});
  });
});
