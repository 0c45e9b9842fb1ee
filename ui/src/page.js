// Puts the page together: its state, elements, view, upload queue and
// controller on the given document, shell and clock, then starts it.
import { createController } from './controller.js';
import { findElements } from './elements.js';
import { createPageState } from './page_state.js';
import { createSignal } from './signal.js';
import { createUploadQueue } from './upload_queue.js';
import { createView } from './view.js';

export function startPage({ document, version, shell, clock }) {
  const el = findElements(document);
  const state = createPageState();
  const view = createView(el, state);
  // Told whenever the shown user, a Sign Out, a graph change or the upload
  // on its way changes.
  const changes = createSignal();
  const queue = createUploadQueue({ state, view, invoke: shell.invoke, openFileDialog: shell.openFileDialog, changes, ...clock });
  const controller = createController({ el, state, view, invoke: shell.invoke, queue, changes, version });

  controller.attach();
  queue.attach(el.dropZone);
  // Requested without waiting for the shell to confirm: the handlers hear
  // every event from now on. A refused subscription leaves the page working.
  for (const [event, handler] of Object.entries(controller.events)) {
    shell.listen(event, handler).catch((error) => console.error(`listening to ${event}:`, error));
  }
  shell.onDragDropEvent(queue.onDragDrop).catch((error) => console.error('drag and drop:', error));

  return { state, started: controller.start() };
}
