// Moving files: paths from drops, the file-open dialog and the files the
// desktop opened us with wait in a queue until the page can upload; then
// each user's paths go up as one batch (upload_batch.js).
//
// Each path keeps its owner: the user whose workspace shows when the page
// takes it, or, while the sign-in screen shows, whoever's workspace shows
// next. Once another user signs in, the paths of the user before, queued or
// in a batch not yet finished, are kept to be shown to that user when they
// sign in again (left_behind.js); no other user ever sees them.
//
// Everything outside the page's logic comes in as a parameter: `invoke` for
// native commands, `openFileDialog`, and the clock (`now`, `sleep`, and
// `later` for a call that is not waited for).
import { createBatches } from './upload_batch.js';
import { readError } from './errors.js';
import { createLeftBehind } from './left_behind.js';

const extensions = [
  'pdf', 'docx', 'doc', 'txt', 'md', 'csv', 'xlsx', 'pptx', 'html', 'epub', 'png', 'jpg',
  'jpeg', 'gif', 'webp', 'svg', 'tiff', 'mp3', 'wav', 'm4a', 'mp4', 'mov', 'webm', 'zip',
];

export const dialogOptions = Object.freeze({
  multiple: true,
  directory: false,
  filters: [{ name: 'Documents and archives', extensions }],
});

export function createUploadQueue({ state, view, invoke, openFileDialog, changes, now, sleep, later }) {
  const leftBehind = createLeftBehind({ state, view });
  const batches = createBatches({ state, view, invoke, changes, leftBehind, now, sleep, later });

  function enqueue(path, owner) {
    if (!state.queuedPaths.some((entry) => entry.path === path && entry.owner === owner)) {
      state.queuedPaths.push({ path, owner });
    }
  }

  function queuePaths(paths, owner) {
    for (const path of paths) enqueue(path, owner);
    processQueue();
  }

  // `user` is signed in now: another user's batch ends, and that user's
  // queued paths are kept for them.
  function signedIn(user) {
    if (state.batch !== null && state.batch.owner !== user) batches.end(state.batch);
    const others = state.queuedPaths.filter((entry) => entry.owner !== null && entry.owner !== user);
    state.queuedPaths = state.queuedPaths.filter((entry) => !others.includes(entry));
    for (const { path, owner } of others) leftBehind.add(owner, [path]);
  }

  // `user`'s workspace shows: the list shows their rows alone, the paths
  // taken while nobody's did are theirs, their batch goes on, and they see
  // what was left behind.
  function shown(user) {
    if (user === state.lastUserId) leftBehind.seen();
    else {
      leftBehind.clearList();
      state.keepRows = false;
      state.lastUserId = user;
    }
    for (const entry of state.queuedPaths.splice(0)) enqueue(entry.path, entry.owner ?? user);
    if (state.batch?.owner === user) batches.comeBack(state.batch);
    leftBehind.show(user);
  }

  // The shown user is leaving: their batch will go on into the graph the
  // selector shows now.
  function leaving() {
    if (state.batch !== null && state.batch.owner === state.userId) state.batch.graphId = state.activeGraphId;
  }

  // The graph `user`'s batch goes on into, or null.
  const graphToResume = (user) => (state.batch?.owner === user ? state.batch.graphId : null);

  // Whether the page may show what the upload on its way reports: not when
  // it is another user's than the one shown.
  const showsUploads = () => state.uploadOwner === null || state.uploadOwner === state.userId;

  // A batch takes the shown user's paths.
  async function processQueue() {
    if (!state.appReady || state.batch !== null || !view.workspaceShown()) return;
    const owner = state.userId;
    const paths = state.queuedPaths.filter((entry) => entry.owner === owner).map((entry) => entry.path);
    if (paths.length === 0) return;
    state.queuedPaths = state.queuedPaths.filter((entry) => entry.owner !== owner);
    await uploadBatch(paths, owner);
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

  // Uploads the paths of one owner, or queues them when no batch of theirs
  // can start now.
  async function uploadBatch(paths, owner) {
    if (paths.length === 0) return;
    if (!state.appReady || !view.workspaceShown() || state.batch !== null || owner !== state.userId) {
      queuePaths(paths, owner);
      return;
    }
    await batches.run(paths, owner);
  }

  const active = () => view.setDropZone('active', 'Release to upload', 'Files will go to the selected graph');
  const leave = () => {
    if (state.batch === null) view.setReady();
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
    queuePaths, signedIn, shown, leaving, graphToResume, showsUploads, processQueue, processOpenedFiles, pickFiles,
    uploadBatch, onDragDrop, attach,
  };
}
