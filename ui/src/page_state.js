// What the page keeps while it lives; nothing of it outlasts the page.
export function createPageState() {
  return {
    activeGraphId: null, // the graph the selector shows as chosen
    appReady: false, // the workspace is up
    signInGeneration: 0, // moved by every sign-out, expiry and start of a sign-in or restore
    userId: null, // the user signed in, null when nobody
    lastUserId: null, // the user signed in last, whose uploads the list shows
    signInAnswer: null, // settles when the sign-in or restore under way has its answer
    batch: null, // the batch running, with its owner (upload_queue.js)
    processingOpenedFiles: false, // a drain of the opened files is running
    drainAgain: false, // opened files were announced during the drain
    queuedPaths: [], // {path, owner} waiting for the next batch, each pair once
    uploadRows: new Map(), // path -> its row in the upload list
  };
}
