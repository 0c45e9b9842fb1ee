// One batch: one user's paths, expanded natively (zip archives unpacked),
// then uploaded one file at a time, a failed file tried again after 15, 30,
// 60 and 120 s.
//
// A batch belongs to its owner, the user whose paths it holds, and sends an
// upload only while that user's workspace shows, no Sign Out is on its way
// and no graph change waits for its answer: each upload goes to the graph the
// selector shows. While the sign-in screen is up it waits; when its owner
// comes back it goes on, and a retry that failed for want of a session goes
// at once. Once another user signs in it ends: it makes no further call and
// writes nothing more on the page, and the paths it has not finished are
// kept to be shown to its owner. One upload is on its way at a time, across
// batches too: the next batch's first upload waits for an ended batch's last
// answer.
import { baseName } from './base_name.js';
import { readError } from './errors.js';
import { signedOutText } from './left_behind.js';
import { createSignal } from './signal.js';

const retryDelays = [15_000, 30_000, 60_000, 120_000];

const retryPhrases = ['too many uploads', 'waiting a moment', 'try again', 'interrupted', "can't reach"];

export function isRetryable(error) {
  const { message, recoverable, type } = readError(error);
  if (recoverable || type === 'Upload' || type === 'Network') return true;
  const lower = message.toLowerCase();
  return retryPhrases.some((phrase) => lower.includes(phrase));
}

// What the row of a failed file says.
const failedText = (error) => readError(error).message || 'Failed';

// The end states of a batch go back to ready after this long.
const successShownMs = 3_000;
const failureShownMs = 5_000;

function newBatch(owner, paths) {
  return {
    owner,
    graphId: null, // the graph it goes on into when its owner comes back
    zone: null, // what it last showed in the drop zone, and in the status line
    status: 'Preparing files',
    ended: false,
    returns: 0, // how often its owner came back to it
    nudges: createSignal(), // wakes its sleep on its end and on its owner's return
    unfinished: new Set(paths), // neither uploaded nor failed yet
    sending: null, // the path whose upload is on its way
  };
}

// `changes` tells when who is shown, a Sign Out, a graph change or the
// upload on its way has changed; `leftBehind` keeps an ended batch's paths.
export function createBatches({ state, view, invoke, changes, leftBehind, now, sleep, later }) {
  // Shows an end state, and ready again after `ms` unless something else
  // (a later batch, a drag, a failed drain) has set the zone meanwhile.
  function showEnd(dropState, title, subtitle, ms) {
    view.setDropZone(dropState, title, subtitle);
    const mark = view.dropZoneMark();
    later(ms, () => {
      if (view.dropZoneMark() === mark) view.setReady();
    });
  }

  // Another user has signed in: the batch ends, its rows go with it and its
  // owner is told later of what it had not finished, and of the failures
  // they were away for.
  function end(batch) {
    batch.ended = true;
    if (state.batch === batch) state.batch = null;
    leftBehind.add(batch.owner, [...batch.unfinished].filter((path) => path !== batch.sending));
    batch.nudges.notify();
    leftBehind.clearList();
  }

  // The owner is back: the batch shows again what it was doing, and a retry
  // that waits for the owner goes at once.
  function comeBack(batch) {
    batch.returns += 1;
    if (batch.zone !== null) view.setDropZone(...batch.zone);
    view.setStatus(batch.status);
    batch.nudges.notify();
  }

  const mayUpload = (batch) =>
    state.userId === batch.owner && !state.signingOut && state.graphChange === null && state.uploadOwner === null;

  // False when the batch ended while it waited.
  async function turn(batch) {
    while (!batch.ended && !mayUpload(batch)) await Promise.race([changes.next(), batch.nudges.next()]);
    return !batch.ended;
  }

  // What a batch shows in the drop zone and the status line, remembered for
  // its owner's return; nothing once it has ended.
  function batchView(batch) {
    return {
      setDropZone(...zone) {
        if (batch.ended) return;
        batch.zone = zone;
        view.setDropZone(...zone);
      },
      setStatus(text) {
        if (batch.ended) return;
        batch.status = text;
        view.setStatus(text);
      },
    };
  }

  // Expands the batch's paths natively; null when that failed or gave nothing
  // (the zone then says why), or when the batch ended meanwhile.
  async function expand(paths, batch, shown) {
    let files;
    try {
      files = await invoke('expand_upload_paths', { paths });
    } catch (error) {
      const { message } = readError(error);
      batch.unfinished.clear();
      shown.setDropZone('error', 'Could not prepare files', message);
      shown.setStatus(message || 'Could not prepare files');
      return null;
    }
    if (batch.ended) return null;
    batch.unfinished = new Set(Array.isArray(files) ? files : []);
    if (batch.unfinished.size === 0) {
      shown.setDropZone('error', 'No files found', 'The selected ZIP did not contain uploadable files');
      shown.setStatus('No files found');
      return null;
    }
    return files;
  }

  // Sends one upload; null when it went up, else its error. The batch's
  // owner is the owner of the call on its way.
  async function send(batch, path) {
    batch.sending = path;
    state.uploadOwner = batch.owner;
    const failure = await invoke('upload_file', { filePath: path, windowVisible: true }).then(
      () => null,
      (error) => ({ error }),
    );
    state.uploadOwner = null;
    batch.sending = null;
    changes.notify();
    return failure;
  }

  // Expands the batch and uploads its files, counting in `counts`; false
  // when it ended before any upload (the zone then says why) or when another
  // user's sign-in ended it. After every answer it checks that it has not
  // ended before it writes anything.
  async function uploadEach(paths, batch, counts) {
    const shown = batchView(batch);
    if (state.keepRows) state.keepRows = false;
    else view.clearUploadList();
    shown.setDropZone('uploading', 'Preparing files', 'ZIP files will be expanded first');

    const files = await expand(paths, batch, shown);
    if (files === null) return false;
    const total = files.length;
    counts.total = total;
    for (const file of files) view.setUploadRow(file, 'queued', 'Queued');
    shown.setDropZone('uploading', `Uploading 0 of ${total}`, 'Please keep the app open');

    const delaysUsed = new Map();
    const finish = (path) => batch.unfinished.delete(path);
    // Items that failed for want of a session carry the count of returns at
    // their failure; the owner's next return makes them due at once.
    const work = files.map((path) => ({ path, retryAt: 0, untilReturn: Infinity }));
    while (work.length > 0) {
      for (const item of work) {
        if (item.untilReturn < batch.returns) Object.assign(item, { retryAt: 0, untilReturn: Infinity });
      }
      work.sort((a, b) => a.retryAt - b.retryAt);
      const [item] = work;
      const { path } = item;
      if (!batch.unfinished.has(path)) {
        work.shift(); // it stands twice in the list, and is done
        continue;
      }
      const wait = item.retryAt - now();
      if (wait > 0) {
        shown.setStatus(`Waiting ${Math.ceil(wait / 1000)}s before retrying delayed uploads`);
        await Promise.race([sleep(wait), batch.nudges.next()]);
        if (batch.ended) return false;
        continue;
      }
      if (!(await turn(batch))) return false;
      work.shift();

      const name = baseName(path);
      const k = Math.min(counts.uploaded + counts.failed + 1, total);
      shown.setStatus(`Uploading ${k} of ${total}: ${name}`);
      shown.setDropZone('uploading', `Uploading ${k} of ${total}`, name);
      view.setUploadRow(path, 'uploading', 'Uploading');
      const failure = await send(batch, path);
      if (batch.ended) {
        if (failure !== null) leftBehind.add(batch.owner, [path], isRetryable(failure.error) ? signedOutText : failedText(failure.error));
        return false;
      }
      if (failure === null) {
        counts.uploaded += 1;
        finish(path);
        view.setUploadRow(path, 'complete', 'Uploaded');
        continue;
      }
      const { error } = failure;
      const { message, type } = readError(error);
      const used = delaysUsed.get(path) ?? 0;
      if (isRetryable(error) && used < retryDelays.length) {
        const delay = retryDelays[used];
        delaysUsed.set(path, used + 1);
        const signedOut = type === 'Auth' || state.userId !== batch.owner;
        view.setUploadRow(path, 'delayed', used === 0 ? 'Delayed' : 'Queued');
        shown.setStatus(`Delayed ${name}; retrying in ${delay / 1000}s`);
        work.push({ path, retryAt: now() + delay, untilReturn: signedOut ? batch.returns : Infinity });
      } else {
        counts.failed += 1;
        finish(path);
        if (state.userId !== batch.owner) leftBehind.failedAway(path, failedText(error));
        view.setUploadRow(path, 'failed', failedText(error));
        shown.setStatus(message || `Failed: ${name}`);
      }
    }
    return true;
  }

  // Uploads the paths of one owner as one batch, to its end.
  async function run(paths, owner) {
    const batch = newBatch(owner, paths);
    state.batch = batch;
    const counts = { total: 0, uploaded: 0, failed: 0 };
    let ran;
    try {
      ran = await uploadEach(paths, batch, counts);
    } catch (error) {
      // A fault of the page itself, such as an answer of a shape it does not
      // expect: the batch ends as failed for every file it did not upload.
      console.error('upload batch:', error);
      counts.failed = Math.max(counts.total - counts.uploaded, 1);
      ran = !batch.ended;
    }
    if (state.batch === batch) state.batch = null;
    if (!ran) return;

    const { total, uploaded, failed } = counts;
    if (failed > 0) {
      showEnd('error', `${failed} failed`, `${uploaded} uploaded`, failureShownMs);
      view.setStatus(`${uploaded} uploaded, ${failed} failed`);
    } else {
      showEnd('success', total === 1 ? 'Uploaded' : `${total} files uploaded`, 'Processing in Tessarindle', successShownMs);
      view.setStatus(total === 1 ? '1 file uploaded' : `${total} files uploaded`);
    }
  }

  return { run, end, comeBack };
}
