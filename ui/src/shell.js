// The page's side of the desktop shell: native commands, named events, the
// file-open dialog and the window's file drag-and-drop.
//
// A command goes out as a script message with a reply; the reply is JSON
// text, {"ok":true,"value":...} or {"ok":false,"error":...}. Events come in
// as calls of window.__TESSARINDLE_IPC__.dispatch(name, payload).

const listeners = new Map(); // event name -> Set of {handler, id}

function messageText(failure) {
  return failure instanceof Error ? failure.message : String(failure);
}

export async function invoke(cmd, args = {}) {
  let envelope;
  try {
    const reply = await window.webkit.messageHandlers.tessarindle.postMessage({ cmd, args });
    envelope = JSON.parse(reply);
  } catch (failure) {
    throw messageText(failure);
  }
  if (envelope.ok) return envelope.value;
  throw envelope.error;
}

function dispatch(name, payload) {
  for (const entry of [...(listeners.get(name) ?? [])]) {
    try {
      entry.handler({ event: name, id: entry.id, payload });
    } catch (failure) {
      console.error(failure);
    }
  }
}

window.__TESSARINDLE_IPC__ = Object.freeze({ dispatch });

function drop(event, entry) {
  const entries = listeners.get(event);
  entries?.delete(entry);
  if (entries?.size === 0) listeners.delete(event);
}

// Registers the handler at once, so that no event sent after this call is
// missed, and resolves with the function that ends the subscription.
export async function listen(event, handler) {
  const entry = { handler, id: undefined };
  if (!listeners.has(event)) listeners.set(event, new Set());
  listeners.get(event).add(entry);
  try {
    entry.id = await invoke('plugin:event|listen', { event });
  } catch (error) {
    drop(event, entry);
    throw error;
  }
  return () => {
    drop(event, entry);
    return invoke('plugin:event|unlisten', { event, id: entry.id });
  };
}

// Resolves with an array of paths, one path, or null when cancelled.
export function openFileDialog(options) {
  return invoke('plugin:dialog|open', { options });
}

const dragEvents = [
  ['tessarindle://drag-enter', 'enter'],
  ['tessarindle://drag-over', 'over'],
  ['tessarindle://drag-drop', 'drop'],
  ['tessarindle://drag-leave', 'leave'],
];

// The handler gets {payload: {type, paths, position}} for every drag event of
// the window; paths is empty and position null where the event has none.
// Resolves with one function that ends all four subscriptions; when one of
// them is refused, the promise rejects and the others keep running.
export async function onDragDropEvent(handler) {
  const results = await Promise.allSettled(
    dragEvents.map(([event, type]) =>
      listen(event, ({ payload }) =>
        handler({ payload: { type, paths: payload?.paths ?? [], position: payload?.position ?? null } }),
      ),
    ),
  );
  const unlistens = results.filter((r) => r.status === 'fulfilled').map((r) => r.value);
  const refused = results.find((r) => r.status === 'rejected');
  if (refused) throw refused.reason;
  return () => Promise.all(unlistens.map((unlisten) => unlisten())).then(() => undefined);
}
