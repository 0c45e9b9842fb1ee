// Paths of a user that were not uploaded because the user was signed out
// and another user signed in before they went up, or that failed while the
// user was away. They wait, for this run of the page, until that user's
// workspace shows again, and then show as failed rows that say why, counted
// in the status line.
export const signedOutText = 'Not uploaded: you were signed out';

export function createLeftBehind({ state, view }) {
  // Shows the user's paths when the workspace is theirs.
  function show(user) {
    const paths = state.leftBehind.get(user);
    if (paths === undefined || state.userId !== user) return;
    state.leftBehind.delete(user);
    for (const [path, text] of paths) view.setUploadRow(path, 'failed', text);
    // The next batch keeps these rows in the list, unless one runs now.
    if (state.batch === null) state.keepRows = true;
    view.setStatus(`${paths.size === 1 ? '1 file' : `${paths.size} files`} not uploaded: you were signed out`);
  }

  // Each path's row shows `text`.
  function add(user, paths, text = signedOutText) {
    if (paths.length === 0) return;
    const kept = state.leftBehind.get(user) ?? new Map();
    for (const path of paths) kept.set(path, text);
    state.leftBehind.set(user, kept);
    show(user);
  }

  // A failed row its user is away for: they see it when they come back to
  // the list, or else are told of it with what was left behind.
  function failedAway(path, text) {
    state.unseenFailures.set(path, text);
  }

  // The user the list shows is shown again, and sees its rows.
  function seen() {
    state.unseenFailures.clear();
  }

  // The list goes, its user's unseen failures kept for them.
  function clearList() {
    for (const [path, text] of state.unseenFailures) add(state.lastUserId, [path], text);
    state.unseenFailures.clear();
    view.clearUploadList();
  }

  return { add, show, failedAway, seen, clearList };
}
