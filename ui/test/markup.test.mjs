// The page's markup as it stands before the script runs.

import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { describe, test } from 'node:test';
import { JSDOM } from 'jsdom';

const html = await readFile(new URL('../index.html', import.meta.url), 'utf8');
const { document } = new JSDOM(html).window;
const byId = (id) => document.getElementById(id);

const acceptedTypes =
  'pdf, docx, doc, txt, md, csv, xlsx, pptx, html, epub, png, jpg, jpeg, gif, webp, svg, tiff, mp3, wav, m4a, mp4, mov, webm, zip';

describe('document', () => {
  test('declares language, character set, viewport and title', () => {
    assert.equal(document.documentElement.lang, 'en');
    assert.equal(document.querySelector('meta[charset]').getAttribute('charset'), 'UTF-8');
    assert.equal(document.querySelector('meta[name="viewport"]').content, 'width=device-width, initial-scale=1.0');
    assert.equal(document.title, 'Tessarindle');
  });

  test('loads one module script and one style sheet, both crossorigin', () => {
    const scripts = document.querySelectorAll('script');
    assert.equal(scripts.length, 1);
    assert.equal(scripts[0].type, 'module');
    assert.equal(scripts[0].getAttribute('crossorigin'), '');
    assert.ok(scripts[0].getAttribute('src'));
    const sheets = document.querySelectorAll('link[rel="stylesheet"]');
    assert.equal(sheets.length, 1);
    assert.equal(sheets[0].getAttribute('crossorigin'), '');
  });

  test('needs nothing inline: no script text, no style element or attribute, no handler attribute', () => {
    for (const script of document.querySelectorAll('script')) assert.equal(script.textContent.trim(), '');
    assert.equal(document.querySelectorAll('style').length, 0);
    assert.equal(document.querySelectorAll('[style]').length, 0);
    for (const element of document.querySelectorAll('*')) {
      for (const { name } of element.attributes) assert.ok(!name.startsWith('on'), `${element.tagName} ${name}`);
    }
  });

  test('holds both screens in one live region', () => {
    const app = document.querySelector('body > main');
    assert.equal(app.id, 'app');
    assert.equal(app.getAttribute('aria-live'), 'polite');
    const views = [...app.children];
    assert.deepEqual(views.map((v) => [v.tagName, v.id, v.className]), [
      ['SECTION', 'login-view', 'view'],
      ['SECTION', 'drop-view', 'view'],
    ]);
  });

  test('draws its five icons with round strokes only, the eye in two states', () => {
    const icons = document.querySelectorAll('svg');
    assert.equal(icons.length, 6);
    assert.deepEqual([...byId('toggle-password').children].map((icon) => [icon.dataset.eye, icon.hasAttribute('hidden')]), [
      ['open', false],
      ['crossed', true],
    ]);
    for (const icon of icons) {
      assert.equal(icon.getAttribute('fill'), 'none');
      assert.equal(icon.getAttribute('stroke'), 'currentColor');
      assert.equal(icon.getAttribute('stroke-linecap'), 'round');
      assert.equal(icon.getAttribute('stroke-linejoin'), 'round');
      for (const part of icon.querySelectorAll('*')) {
        assert.ok(['path', 'circle'].includes(part.tagName), part.tagName);
        assert.ok(!part.hasAttribute('fill') && !part.hasAttribute('stroke'));
      }
    }
  });
});

describe('elements', () => {
  // id, tag, attributes, text ('' for none)
  const elements = [
    ['login-form', 'FORM', { class: 'login-form' }, null],
    ['email', 'INPUT', { name: 'email', type: 'email', placeholder: 'Email', autocomplete: 'email', required: '' }, ''],
    ['password', 'INPUT', { name: 'password', type: 'password', placeholder: 'Password', autocomplete: 'current-password', required: '' }, ''],
    ['toggle-password', 'BUTTON', { class: 'password-toggle', type: 'button', 'aria-label': 'Show password' }, ''],
    ['sign-in', 'BUTTON', { class: 'primary-button', type: 'submit' }, 'Sign In'],
    ['login-error', 'P', { class: 'error-text', hidden: '' }, ''],
    ['graph-selector', 'SELECT', { 'aria-label': 'Active graph' }, ''],
    ['drop-zone', 'BUTTON', { class: 'drop-zone', type: 'button', 'aria-label': 'Drop files here' }, null],
    ['drop-icon', 'SPAN', { class: 'drop-icon', 'aria-hidden': 'true' }, ''],
    ['drop-title', 'STRONG', {}, 'Drop files here'],
    ['drop-subtitle', 'SPAN', {}, acceptedTypes],
    ['upload-list-panel', 'SECTION', { class: 'upload-list-panel', 'aria-label': 'Upload status' }, null],
    ['upload-count', 'SPAN', {}, '0'],
    ['upload-list', 'DIV', { class: 'upload-list' }, ''],
    ['status-text', 'SPAN', {}, 'Ready'],
    ['menu-button', 'BUTTON', { class: 'settings-button', type: 'button', 'aria-label': 'Settings' }, ''],
    ['settings-menu', 'DIV', { class: 'settings-menu', hidden: '' }, null],
    ['about-button', 'BUTTON', { type: 'button' }, 'About'],
    ['sign-out-button', 'BUTTON', { type: 'button' }, 'Sign Out'],
  ];

  for (const [id, tag, attributes, text] of elements) {
    test(`#${id}`, () => {
      const element = byId(id);
      assert.ok(element, 'missing');
      assert.equal(element.tagName, tag);
      for (const [name, value] of Object.entries(attributes)) assert.equal(element.getAttribute(name), value, name);
      if (text !== null) assert.equal(element.textContent.trim(), text);
    });
  }

  test('at load: sign-in shown, workspace and menu hidden, no graph options', () => {
    assert.equal(byId('login-view').hidden, false);
    assert.equal(byId('drop-view').hidden, true);
    assert.equal(byId('settings-menu').hidden, true);
    assert.equal(byId('login-error').hidden, true);
    assert.equal(byId('graph-selector').options.length, 0);
    assert.equal(byId('upload-list').children.length, 0);
  });

  test('the sign-in stack holds the logo and the form in order', () => {
    const stack = document.querySelector('#login-view > .login-stack');
    assert.deepEqual([...stack.children].map((c) => c.className), ['brand-lockup', 'login-form']);
    const lockup = stack.querySelector('.brand-lockup');
    assert.equal(lockup.getAttribute('aria-hidden'), 'true');
    const logo = lockup.querySelector('img.brand-logo');
    assert.equal(logo.alt, 'Tessarindle');
    assert.match(logo.getAttribute('src'), /tessarindle_logo/);
    const form = byId('login-form');
    assert.deepEqual([...form.children].map((c) => c.id || c.className), ['email', 'password-row', 'sign-in', 'login-error']);
    assert.deepEqual([...form.querySelector('.password-row').children].map((c) => c.id), ['password', 'toggle-password']);
  });

  test('the site link opens the web application in a new browsing context', () => {
    const link = document.querySelector('#login-view > a.site-link');
    assert.equal(link.getAttribute('href'), 'https://app.tessarindle.com');
    assert.equal(link.target, '_blank');
    assert.equal(link.rel, 'noreferrer');
    assert.deepEqual([...link.children].map((c) => c.tagName.toLowerCase()), ['span', 'svg']);
    assert.equal(link.querySelector('span').textContent, 'app.tessarindle.com');
  });

  test('the workspace holds graph area, drop zone, uploads and status bar in order', () => {
    const parts = [...byId('drop-view').children].map((c) => `${c.tagName.toLowerCase()}.${c.className}`);
    assert.deepEqual(parts, ['header.graph-area', 'button.drop-zone', 'section.upload-list-panel', 'footer.statusbar']);

    const label = document.querySelector('.graph-area > label.graph-label');
    assert.equal(label.htmlFor, 'graph-selector');
    assert.equal(label.textContent, 'Memory Graph');
    const shell = document.querySelector('.graph-area > .select-shell');
    assert.deepEqual([...shell.children].map((c) => c.id || c.getAttribute('class')), ['graph-selector', 'select-chevron']);
    assert.equal(shell.querySelector('svg').getAttribute('aria-hidden'), 'true');

    assert.deepEqual([...byId('drop-zone').children].map((c) => c.id), ['drop-icon', 'drop-title', 'drop-subtitle']);
    assert.deepEqual(
      [...document.querySelector('.upload-list-head').children].map((c) => c.textContent),
      ['Uploads', '0'],
    );
    const status = document.querySelector('.statusbar > .status-copy');
    assert.deepEqual([...status.children].map((c) => c.className || c.id), ['status-label', 'status-text']);
    assert.equal(status.querySelector('.status-label').textContent, 'Status');
    assert.deepEqual(
      [...document.querySelector('.statusbar').children].map((c) => c.className),
      ['status-copy', 'settings-button', 'settings-menu'],
    );
  });
});
