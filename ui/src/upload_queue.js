// Moving files: paths from drops, the file-open dialog and the files the
// desktop opened us with wait in a queue until the page can upload; each
// batch is expanded natively (zip archives unpacked), then uploaded one file
// at a time, and a failed file is tried again after 15, 30, 60 and 120 s.
//
// Each path keeps its owner: the user signed in when the page took it, or,
// when nobody was, the next user to sign in. A file goes up only under its
// owner; once another user has signed in it fails instead.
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

export const signedOutMessage = 'Signed out before this file was uploaded.';

// The end states of a batch go back to ready after this long.
const successShownMs = 3_000;
const failureShownMs = 5_000;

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

  // The paths taken while nobody was signed in go to the user who now is.
  function claimPaths(owner) {
    for (const entry of state.queuedPaths.splice(0)) enqueue(entry.path, entry.owner ?? owner);
  }

  // A batch takes the paths of the first path's owner; the others wait for
  // the next one.
  async function processQueue() {
    if (!state.appReady || state.uploading || !view.workspaceShown() || state.queuedPaths.length === 0) return;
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
    if (state.uploading) return;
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

  // Expands the batch's paths natively; null when that failed or gave nothing
  // (the zone then says why).
  async function expand(paths) {
    let files;
    try {
      files = await invoke('expand_upload_paths', { paths });
    } catch (error) {
      const { message } = readError(error);
      view.setDropZone('error', 'Could not prepare files', message);
      view.setStatus(message || 'Could not prepare files');
      return null;
    }
    if (!Array.isArray(files) || files.length === 0) {
      view.setDropZone('error', 'No files found', 'The selected ZIP did not contain uploadable files');
      view.setStatus('No files found');
      return null;
    }
    return files;
  }

  // Uploads the paths of one owner.
  async function uploadBatch(paths, owner) {
    if (paths.length === 0) return;
    if (!state.appReady || !view.workspaceShown() || state.uploading) {
      queuePaths(paths, owner);
      return;
    }
    state.uploading = true;
    const counts = { total: 0, uploaded: 0, failed: 0 };
    let ran;
    try {
      ran = await uploadEach(paths, owner, counts);
    } catch (error) {
      // A fault of the page itself, such as an answer of a shape it does not
      // expect: the batch ends as failed for every file it did not upload.
      console.error('upload batch:', error);
      counts.failed = Math.max(counts.total - counts.uploaded, 1);
      ran = true;
    }
    state.uploading = false;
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

  // Expands the batch and uploads its files, counting in `counts`; false
  // when it ended before any upload (the zone then says why).
  async function uploadEach(paths, owner, counts) {
    view.clearUploadList();
    view.setDropZone('uploading', 'Preparing files', 'ZIP files will be expanded first');

    const files = await expand(paths);
    if (files === null) return false;
    const total = files.length;
    counts.total = total;
    for (const file of files) view.setUploadRow(file, 'queued', 'Queued');
    view.setDropZone('uploading', `Uploading 0 of ${total}`, 'Please keep the app open');

    const delaysUsed = new Map();
    const finished = new Set();
    const fail = (path, message) => {
      counts.failed += 1;
      finished.add(path);
      view.setUploadRow(path, 'failed', message || 'Failed');
      view.setStatus(message || `Failed: ${baseName(path)}`);
    };
    const work = files.map((path) => ({ path, retryAt: 0 }));
    while (work.length > 0) {
      work.sort((a, b) => a.retryAt - b.retryAt);
      const item = work.shift();
      const { path } = item;
      if (!finished.has(path) && (await ownerReplaced(owner))) {
        fail(path, signedOutMessage);
        continue;
      }
      const wait = item.retryAt - now();
      if (wait > 0) {
        view.setStatus(`Waiting ${Math.ceil(wait / 1000)}s before retrying delayed uploads`);
        await sleep(wait);
        work.unshift(item); // its turn again, the owner checked anew
        continue;
      }
      if (finished.has(path)) continue;

      const name = baseName(path);
      const k = Math.min(counts.uploaded + counts.failed + 1, total);
      view.setStatus(`Uploading ${k} of ${total}: ${name}`);
      view.setDropZone('uploading', `Uploading ${k} of ${total}`, name);
      view.setUploadRow(path, 'uploading', 'Uploading');
      try {
        await invoke('upload_file', { filePath: path, windowVisible: true });
        counts.uploaded += 1;
        finished.add(path);
        view.setUploadRow(path, 'complete', 'Uploaded');
      } catch (error) {
        const { message } = readError(error);
        const used = delaysUsed.get(path) ?? 0;
        if (isRetryable(error) && used < retryDelays.length) {
          const delay = retryDelays[used];
          delaysUsed.set(path, used + 1);
          view.setUploadRow(path, 'delayed', used === 0 ? 'Delayed' : 'Queued');
          view.setStatus(`Delayed ${name}; retrying in ${delay / 1000}s`);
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
    if (!state.uploading) ready();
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

  return { queuePaths, claimPaths, processQueue, processOpenedFiles, pickFiles, uploadBatch, onDragDrop, attach };
}
