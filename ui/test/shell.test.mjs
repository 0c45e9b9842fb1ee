// The shell's page interface against a fake script-message bridge.

import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import { JSDOM } from 'jsdom';

globalThis.window = new JSDOM('<!doctype html>').window;
const { invoke, listen, openFileDialog, onDragDropEvent } = await import('../src/shell.js');

// The native side: records every message and answers through `answer`,
// which gives an envelope object (sent back as JSON text) or throws.
let sent;
let answer;
let nextId;

function reply(message) {
  if (message.cmd === 'plugin:event|listen') return { ok: true, value: nextId++ };
  if (message.cmd === 'plugin:event|unlisten') return { ok: true, value: null };
  return answer(message);
}

beforeEach(() => {
  sent = [];
  nextId = 1;
  answer = () => ({ ok: true, value: null });
  window.webkit = {
    messageHandlers: {
      tessarindle: {
        postMessage(message) {
          sent.push(message);
          return Promise.resolve(reply(message)).then(JSON.stringify);
        },
      },
    },
  };
});

function dispatch(name, payload) {
  window.__TESSARINDLE_IPC__.dispatch(name, payload);
}

async function rejection(promise) {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  assert.fail('expected a rejection');
}

describe('invoke', () => {
  test('posts the command with its arguments and resolves with the value', async () => {
    answer = () => ({ ok: true, value: { email: 'a@b.c', user_id: 'u1' } });
    assert.deepEqual(await invoke('login', { email: 'a@b.c', password: 'pw' }), { email: 'a@b.c', user_id: 'u1' });
    assert.deepEqual(await invoke('check_session'), { email: 'a@b.c', user_id: 'u1' });
    assert.deepEqual(sent, [
      { cmd: 'login', args: { email: 'a@b.c', password: 'pw' } },
      { cmd: 'check_session', args: {} },
    ]);
  });

  test('rejects with the error exactly as the native side gives it', async () => {
    const errors = [
      { type: 'Auth', message: 'Incorrect email or password.', recoverable: false },
      'Command nope not found',
      null,
    ];
    for (const error of errors) {
      answer = () => ({ ok: false, error });
      assert.deepEqual(await rejection(invoke('login')), error);
    }
  });

  test('rejects with the message text when the bridge itself fails', async () => {
    const bridges = [
      ['throws', () => { throw new Error('bridge gone'); }, 'bridge gone'],
      ['rejects', () => Promise.reject(new Error('reply dropped')), 'reply dropped'],
      ['rejects with text', () => Promise.reject('no handler'), 'no handler'],
      ['answers no JSON', () => Promise.resolve('{oops'), null],
    ];
    for (const [name, postMessage, text] of bridges) {
      window.webkit.messageHandlers.tessarindle.postMessage = postMessage;
      const error = await rejection(invoke('check_session'));
      assert.equal(typeof error, 'string', name);
      if (text !== null) assert.equal(error, text, name);
    }
    delete window.webkit;
    assert.equal(typeof (await rejection(invoke('check_session'))), 'string', 'no bridge');
  });
});

describe('listen', () => {
  test('delivers events of its name with the listener id until unlistened', async () => {
    const seen = [];
    const other = [];
    const unlisten = await listen('upload-status', (event) => seen.push(event));
    const unlistenOther = await listen('auth-required', (event) => other.push(event));
    assert.deepEqual(sent[0], { cmd: 'plugin:event|listen', args: { event: 'upload-status' } });

    dispatch('upload-status', { kind: 'complete', filename: 'a.pdf', message: null });
    assert.deepEqual(seen, [{ event: 'upload-status', id: 1, payload: { kind: 'complete', filename: 'a.pdf', message: null } }]);
    assert.deepEqual(other, []);

    await unlisten();
    assert.deepEqual(sent.at(-1), { cmd: 'plugin:event|unlisten', args: { event: 'upload-status', id: 1 } });
    dispatch('upload-status', { kind: 'failed' });
    assert.equal(seen.length, 1);
    await unlistenOther();
  });

  test('hears events sent before the native side confirms', async () => {
    let confirm;
    window.webkit.messageHandlers.tessarindle.postMessage = (message) => {
      sent.push(message);
      return new Promise((resolve) => { confirm = () => resolve(JSON.stringify({ ok: true, value: 7 })); });
    };
    const seen = [];
    const listening = listen('opened-files-ready', (event) => seen.push(event.payload));
    dispatch('opened-files-ready', null);
    confirm();
    const unlisten = await listening;
    dispatch('opened-files-ready', 'second');
    assert.deepEqual(seen, [null, 'second']);
    window.webkit.messageHandlers.tessarindle.postMessage = () => Promise.resolve('{"ok":true,"value":null}');
    await unlisten();
  });

  test('drops the handler and rejects when the native side refuses', async () => {
    window.webkit.messageHandlers.tessarindle.postMessage = () =>
      Promise.resolve(JSON.stringify({ ok: false, error: 'plugin:event|listen not allowed' }));
    const seen = [];
    assert.equal(await rejection(listen('upload-status', (event) => seen.push(event))), 'plugin:event|listen not allowed');
    dispatch('upload-status', {});
    assert.deepEqual(seen, []);
  });

  test('one failing handler does not keep the event from the others', async (t) => {
    t.mock.method(console, 'error', () => {});
    const seen = [];
    const first = await listen('auth-required', () => { throw new Error('broken handler'); });
    const second = await listen('auth-required', (event) => seen.push(event.payload));
    dispatch('auth-required', null);
    assert.deepEqual(seen, [null]);
    assert.equal(console.error.mock.callCount(), 1);
    await first();
    await second();
  });
});

test('openFileDialog asks the dialog plugin and gives back its answer', async () => {
  const options = { multiple: true, directory: false, filters: [{ name: 'Documents and archives', extensions: ['pdf', 'zip'] }] };
  for (const result of [['/a.pdf', '/b.zip'], '/a.pdf', null]) {
    answer = () => ({ ok: true, value: result });
    assert.deepEqual(await openFileDialog(options), result);
  }
  assert.deepEqual(sent[0], { cmd: 'plugin:dialog|open', args: { options } });
});

describe('onDragDropEvent', () => {
  const names = ['tessarindle://drag-enter', 'tessarindle://drag-over', 'tessarindle://drag-drop', 'tessarindle://drag-leave'];

  test('maps the four native events and unlistens all of them', async () => {
    const seen = [];
    const unlisten = await onDragDropEvent((event) => seen.push(event));
    assert.deepEqual(sent.map((m) => m.args.event).sort(), [...names].sort());

    dispatch('tessarindle://drag-enter', { paths: ['/a.pdf'], position: { x: 1, y: 2 } });
    dispatch('tessarindle://drag-over', { position: { x: 3, y: 4 } });
    dispatch('tessarindle://drag-drop', { paths: ['/a.pdf', '/b.zip'], position: { x: 5, y: 6 } });
    dispatch('tessarindle://drag-leave', null);
    assert.deepEqual(seen, [
      { payload: { type: 'enter', paths: ['/a.pdf'], position: { x: 1, y: 2 } } },
      { payload: { type: 'over', paths: [], position: { x: 3, y: 4 } } },
      { payload: { type: 'drop', paths: ['/a.pdf', '/b.zip'], position: { x: 5, y: 6 } } },
      { payload: { type: 'leave', paths: [], position: null } },
    ]);

    sent = [];
    await unlisten();
    assert.deepEqual(
      sent.map((m) => [m.cmd, m.args.event]).sort(),
      names.map((name) => ['plugin:event|unlisten', name]).sort(),
    );
    for (const name of names) dispatch(name, { paths: ['/late'], position: { x: 0, y: 0 } });
    assert.equal(seen.length, 4);
  });

  test('rejects when one subscription is refused, and the others keep delivering', async () => {
    const post = window.webkit.messageHandlers.tessarindle.postMessage;
    window.webkit.messageHandlers.tessarindle.postMessage = (message) =>
      message.cmd === 'plugin:event|listen' && message.args.event === 'tessarindle://drag-drop'
        ? Promise.resolve(JSON.stringify({ ok: false, error: 'refused' }))
        : post(message);
    const seen = [];
    assert.equal(await rejection(onDragDropEvent((event) => seen.push(event.payload.type))), 'refused');
    assert.equal(sent.filter((m) => m.cmd === 'plugin:event|unlisten').length, 0);
    for (const name of names) dispatch(name, null);
    assert.deepEqual(seen, ['enter', 'over', 'leave']);
  });
});
