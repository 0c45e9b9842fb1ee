// What the page keeps while it lives; nothing of it outlasts the page.
export function createPageState() {
  return {
    activeGraphId: null, // the graph the selector shows as chosen
    graphChange: null, // settles when the graph change on its way has its answer
    appReady: false, // the workspace is up
    signInGeneration: 0, // moved by every sign-out, expiry and start of a sign-in or restore
    userId: null, // the user whose workspace shows; null while the sign-in screen does
    signingOut: false, // the settings menu's Sign Out is on its way
    lastUserId: null, // the user whose uploads the list shows
    batch: null, // the batch running, with its owner (upload_batch.js)
    uploadOwner: null, // the owner of the upload on its way, of a running or an ended batch; null when none
    processingOpenedFiles: false, // a drain of the opened files is running
    drainAgain: false, // opened files were announced during the drain
    queuedPaths: [], // {path, owner} waiting for the next batch, each pair once
    leftBehind: new Map(), // user -> Map of path -> why it was not uploaded (left_behind.js)
    unseenFailures: new Map(), // path -> text of a failed row its user was away for
    keepRows: false, // the next batch keeps the rows shown (paths left behind)
    uploadRows: new Map(), // path -> its row in the upload list
  };
}
