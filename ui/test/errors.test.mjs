// Reading the rejections of native commands, and which of them the upload
// queue tries again.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { errorMessage, readError } from '../src/errors.js';
import { isRetryable } from '../src/upload_batch.js';

const read = (message, recoverable = false, type = '') => ({ message, recoverable, type });

test('readError reads every shape a rejection comes in', () => {
  const cases = [
    ['null', null, read('')],
    ['undefined', undefined, read('')],
    ['an Auth error', { type: 'Auth', message: 'Incorrect email or password.', recoverable: false }, read('Incorrect email or password.', false, 'Auth')],
    ['a recoverable Upload error', { filename: 'a.pdf', message: 'Too many uploads.', recoverable: true, type: 'Upload' }, read('Too many uploads.', true, 'Upload')],
    ['recoverable only when true', { message: 'm', recoverable: 'yes' }, read('m')],
    ['detail with a message', { detail: { message: 'inner' } }, read('inner')],
    ['detail as text', { detail: 'plain detail' }, read('plain detail')],
    ['an empty message falls through to the detail', { message: '', detail: 'the detail' }, read('the detail')],
    ['an object with nothing to say', { type: 'Graph' }, read('', false, 'Graph')],
    ['an Error thrown in the page', new TypeError('broken'), read('broken')],
    ['JSON text of an error object', '{"type":"Network","message":"Can\'t reach Tessarindle."}', read("Can't reach Tessarindle.", false, 'Network')],
    ['JSON text without a message keeps the whole text', '{"type":"Internal"}', read('{"type":"Internal"}', false, 'Internal')],
    ['a bare text of the shell', 'command Login not found', read('command Login not found')],
    ['a quoted bare text', '"invalid args `graphId`"', read('invalid args `graphId`')],
    ['a text with one stray quote', '"half quoted', read('half quoted')],
    ['JSON null as text', 'null', read('null')],
    ['a number', 42, read('42')],
  ];
  for (const [name, error, expected] of cases) assert.deepEqual(readError(error), expected, name);
  assert.equal(errorMessage({ message: 'only the message' }), 'only the message');
});

test('isRetryable: recoverable, Upload and Network errors and messages that ask to try again', () => {
  const cases = [
    [{ type: 'Upload', message: 'This file is too large for the server.', recoverable: false }, true],
    [{ type: 'Network', message: 'x' }, true],
    [{ type: 'Auth', message: 'Please sign in again.', recoverable: true }, true],
    [{ type: 'Internal', message: 'Upload INTERRUPTED midway' }, true],
    [{ type: 'Internal', message: "Can't reach the service" }, true],
    ['Please wait: too many uploads', true],
    [{ detail: 'Try again later' }, true],
    [{ type: 'Graph', message: 'Waiting a moment helps' }, true],
    [{ type: 'File', message: 'File not found. It may have been moved or deleted.', path: '/a.pdf' }, false],
    [{ type: 'Graph', message: 'No graph selected.' }, false],
    [{ type: 'Internal', message: 'State lock failed' }, false],
    [null, false],
  ];
  for (const [error, expected] of cases) assert.equal(isRetryable(error), expected, JSON.stringify(error));
});
