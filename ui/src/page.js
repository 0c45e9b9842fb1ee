// Puts the page together: its state, elements, view, upload queue and
// controller on the given document, shell and clock, then starts it.
import { createController } from './controller.js';
import { findElements } from './elements.js';
import { createPageState } from './page_state.js';
import { createUploadQueue } from './upload_queue.js';
import { createView } from './view.js';

export function startPage({ document, version, shell, clock }) {
  const el = findElements(document);
  const state = createPageState();
  const view = createView(el, state);
  const queue = createUploadQueue({ state, view, invoke: shell.invoke, openFileDialog: shell.openFileDialog, ...clock });
  const controller = createController({ el, state, view, invoke: shell.invoke, queue, version });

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
