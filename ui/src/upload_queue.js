// Moving files: paths from drops, the file-open dialog and the files the
// desktop opened us with wait in a queue until the page can upload; each
// batch is expanded natively (zip archives unpacked), then uploaded one file
// at a time, and a failed file is tried again after 15, 30, 60 and 120 s.
//
// Each path keeps its owner: the user signed in when the page took it, or,
// when nobody was, the next user to sign in. A batch holds one owner's paths
// and belongs to that user: once another user has signed in it ends at once,
// makes no further call and writes nothing more on the page, and the owner's
// paths still queued are dropped. The call it had on its way is answered and
// its answer dropped; the next user's batch starts once that has come.
//
// Everything outside the page's logic comes in as a parameter: `invoke` for
// native commands, `openFileDialog`, and the clock (`now`, `sleep`, and
// `later` for a call that is not waited for).
import { baseName } from './base_name.js';
import { readError } from './errors.js';

export const retryDelays = [15_000, 30_000, 60_000, 120_000];

const extensions = [
  'pdf', 'docx', 'doc', 'txt', 'md', 'csv', 'xlsx', 'pptx', 'html', 'epub', 'png', 'jpg',
  'jpeg', 'gif', 'webp', 'svg', 'tiff', 'mp3', 'wav', 'm4a', 'mp4', 'mov', 'webm', 'zip',
];

export const dialogOptions = Object.freeze({
  multiple: true,
  directory: false,
  filters: [{ name: 'Documents and archives', extensions }],
});

const retryPhrases = ['too many uploads', 'waiting a moment', 'try again', 'interrupted', "can't reach"];

export function isRetryable(error) {
  const { message, recoverable, type } = readError(error);
  if (recoverable || type === 'Upload' || type === 'Network') return true;
  const lower = message.toLowerCase();
  return retryPhrases.some((phrase) => lower.includes(phrase));
}

// The end states of a batch go back to ready after this long.
const successShownMs = 3_000;
const failureShownMs = 5_000;

// The batch running: its owner, what it last showed in the drop zone and the
// status line, and whether it has ended because another user signed in.
function newBatch(owner) {
  let wake;
  const batch = {
    owner,
    zone: null,
    status: '',
    ended: false,
    // Settles when the batch ends, so that a sleep until a retry wakes.
    whenEnded: new Promise((resolve) => {
      wake = resolve;
    }),
    end() {
      batch.ended = true;
      wake();
    },
  };
  return batch;
}

export function createUploadQueue({ state, view, invoke, openFileDialog, now, sleep, later }) {
  function ready() {
    view.setReady();
  }

  // Shows an end state, and ready again after `ms` unless something else
  // (a later batch, a drag, a failed drain) has set the zone meanwhile.
  function showEnd(dropState, title, subtitle, ms) {
    view.setDropZone(dropState, title, subtitle);
    const mark = view.dropZoneMark();
    later(ms, () => {
      if (view.dropZoneMark() === mark) ready();
    });
  }

  function enqueue(path, owner) {
    if (!state.queuedPaths.some((entry) => entry.path === path && entry.owner === owner)) {
      state.queuedPaths.push({ path, owner });
    }
  }

  function queuePaths(paths, owner) {
    for (const path of paths) enqueue(path, owner);
    processQueue();
  }

  // Ends the batch for good: its rows, which will not move on, go with it.
  function endBatch(batch) {
    if (batch.ended) return;
    batch.end();
    view.clearUploadList();
  }

  // `owner` is signed in now: the paths taken while nobody was go to them;
  // another user's batch ends and that user's queued paths are dropped.
  function handOver(owner) {
    if (state.batch !== null && state.batch.owner !== owner) endBatch(state.batch);
    for (const entry of state.queuedPaths.splice(0)) {
      if (entry.owner === null || entry.owner === owner) enqueue(entry.path, owner);
    }
  }

  // Whether the page may show what the uploads under way report: not while
  // a batch of another user than the one signed in is still answered.
  const showsUploads = () => state.batch === null || state.batch.owner === state.userId;

  // The running batch's zone and status shown again, as its owner comes back
  // to a workspace that has just been set to ready.
  function showBatch() {
    const { batch } = state;
    if (batch === null || batch.ended || batch.owner !== state.userId) return;
    if (batch.zone !== null) view.setDropZone(...batch.zone);
    view.setStatus(batch.status);
  }

  // A batch takes the paths of the first path's owner; the others wait for
  // the next one.
  async function processQueue() {
    if (!state.appReady || state.batch !== null || !view.workspaceShown() || state.queuedPaths.length === 0) return;
    const { owner } = state.queuedPaths[0];
    const batch = state.queuedPaths.filter((entry) => entry.owner === owner).map((entry) => entry.path);
    state.queuedPaths = state.queuedPaths.filter((entry) => entry.owner !== owner);
    await uploadBatch(batch, owner);
    if (state.queuedPaths.length > 0) processQueue();
  }

  async function drainOnce() {
    try {
      const paths = await invoke('drain_opened_files');
      if (Array.isArray(paths) && paths.length > 0) queuePaths(paths, state.userId);
    } catch (error) {
      const { message } = readError(error);
      view.setDropZone('error', 'Could not open files', message);
      view.setStatus(message || 'Could not open files');
    }
  }

  // Files announced while a drain runs are drained once more after it.
  async function processOpenedFiles() {
    if (state.processingOpenedFiles) {
      state.drainAgain = true;
      return;
    }
    state.processingOpenedFiles = true;
    try {
      do {
        state.drainAgain = false;
        await drainOnce();
      } while (state.drainAgain);
    } finally {
      state.processingOpenedFiles = false;
    }
  }

  // Whether another user than the owner is signed in now. A sign-in or
  // restore whose answer is still on its way may already have changed the
  // user natively, so it is waited for first. With nobody signed in the
  // upload goes ahead: it fails natively and is retried, and goes on should
  // the owner sign in again.
  async function ownerReplaced(owner) {
    while (state.signInAnswer) await state.signInAnswer;
    return state.userId !== null && state.userId !== owner;
  }

  async function pickFiles() {
    if (state.batch !== null) return;
    let chosen;
    try {
      chosen = await openFileDialog(dialogOptions);
    } catch {
      return; // the dialog did not open: nothing to do
    }
    const paths = Array.isArray(chosen) ? chosen : chosen ? [chosen] : [];
    await uploadBatch(paths, state.userId);
    processQueue();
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
      shown.setDropZone('error', 'Could not prepare files', message);
      shown.setStatus(message || 'Could not prepare files');
      return null;
    }
    if (batch.ended) return null;
    if (!Array.isArray(files) || files.length === 0) {
      shown.setDropZone('error', 'No files found', 'The selected ZIP did not contain uploadable files');
      shown.setStatus('No files found');
      return null;
    }
    return files;
  }

  // Uploads the paths of one owner.
  async function uploadBatch(paths, owner) {
    if (paths.length === 0) return;
    if (!state.appReady || !view.workspaceShown() || state.batch !== null) {
      queuePaths(paths, owner);
      return;
    }
    const batch = newBatch(owner);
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
      ran = true;
    }
    state.batch = null;
    if (!ran || batch.ended) return;

    const { total, uploaded, failed } = counts;
    if (failed > 0) {
      showEnd('error', `${failed} failed`, `${uploaded} uploaded`, failureShownMs);
      view.setStatus(`${uploaded} uploaded, ${failed} failed`);
    } else {
      showEnd('success', total === 1 ? 'Uploaded' : `${total} files uploaded`, 'Processing in Tessarindle', successShownMs);
      view.setStatus(total === 1 ? '1 file uploaded' : `${total} files uploaded`);
    }
  }

  // Expands the batch and uploads its files, counting in `counts`; false
  // when it ended before any upload (the zone then says why) or when another
  // user's sign-in ended it. After every answer it checks that it has not
  // ended before it writes anything.
  async function uploadEach(paths, batch, counts) {
    const shown = batchView(batch);
    view.clearUploadList();
    shown.setDropZone('uploading', 'Preparing files', 'ZIP files will be expanded first');

    const files = await expand(paths, batch, shown);
    if (files === null) return false;
    const total = files.length;
    counts.total = total;
    for (const file of files) view.setUploadRow(file, 'queued', 'Queued');
    shown.setDropZone('uploading', `Uploading 0 of ${total}`, 'Please keep the app open');

    const delaysUsed = new Map();
    const finished = new Set();
    const fail = (path, message) => {
      counts.failed += 1;
      finished.add(path);
      view.setUploadRow(path, 'failed', message || 'Failed');
      shown.setStatus(message || `Failed: ${baseName(path)}`);
    };
    const work = files.map((path) => ({ path, retryAt: 0 }));
    while (work.length > 0) {
      work.sort((a, b) => a.retryAt - b.retryAt);
      const item = work.shift();
      const { path } = item;
      if (!finished.has(path) && (await ownerReplaced(batch.owner))) endBatch(batch);
      if (batch.ended) return false;
      const wait = item.retryAt - now();
      if (wait > 0) {
        shown.setStatus(`Waiting ${Math.ceil(wait / 1000)}s before retrying delayed uploads`);
        await Promise.race([sleep(wait), batch.whenEnded]);
        if (batch.ended) return false;
        work.unshift(item); // its turn again, the owner checked anew
        continue;
      }
      if (finished.has(path)) continue;

      const name = baseName(path);
      const k = Math.min(counts.uploaded + counts.failed + 1, total);
      shown.setStatus(`Uploading ${k} of ${total}: ${name}`);
      shown.setDropZone('uploading', `Uploading ${k} of ${total}`, name);
      view.setUploadRow(path, 'uploading', 'Uploading');
      try {
        await invoke('upload_file', { filePath: path, windowVisible: true });
        if (batch.ended) return false;
        counts.uploaded += 1;
        finished.add(path);
        view.setUploadRow(path, 'complete', 'Uploaded');
      } catch (error) {
        if (batch.ended) return false;
        const { message } = readError(error);
        const used = delaysUsed.get(path) ?? 0;
        if (isRetryable(error) && used < retryDelays.length) {
          const delay = retryDelays[used];
          delaysUsed.set(path, used + 1);
          view.setUploadRow(path, 'delayed', used === 0 ? 'Delayed' : 'Queued');
          shown.setStatus(`Delayed ${name}; retrying in ${delay / 1000}s`);
          work.push({ path, retryAt: now() + delay });
        } else {
          fail(path, message);
        }
      }
    }
    return true;
  }

  const active = () => view.setDropZone('active', 'Release to upload', 'Files will go to the selected graph');
  const leave = () => {
    if (state.batch === null) ready();
  };

  // The window's drag-and-drop notifications ({payload: {type, paths}}).
  function onDragDrop({ payload }) {
    if (payload.type === 'over') active();
    else if (payload.type === 'leave') leave();
    else if (payload.type === 'drop') queuePaths(payload.paths ?? [], state.userId);
  }

  // The drop zone's own drag events and its activation.
  function attach(dropZone) {
    dropZone.addEventListener('dragover', (event) => {
      event.preventDefault();
      active();
    });
    dropZone.addEventListener('dragleave', leave);
    dropZone.addEventListener('click', () => pickFiles());
  }

  return {
    queuePaths, handOver, showsUploads, showBatch, processQueue, processOpenedFiles, pickFiles, uploadBatch, onDragDrop,
    attach,
  };
}
