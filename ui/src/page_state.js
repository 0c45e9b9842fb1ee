// What the page keeps while it lives; nothing of it outlasts the page.
export function createPageState() {
  return {
    activeGraphId: null, // the graph the selector shows as chosen
    appReady: false, // the workspace is up
    uploading: false, // a batch is running
    processingOpenedFiles: false, // a drain of the opened files is running
    drainAgain: false, // opened files were announced during the drain
    queuedPaths: [], // waiting for the next batch, each path once
    uploadRows: new Map(), // path -> its row in the upload list
  };
}
