// What the page shows: the two screens, the message line, the status line,
// the drop zone and the upload rows.
import { baseName } from './base_name.js';

export const acceptedTypes =
  'pdf, docx, doc, txt, md, csv, xlsx, pptx, html, epub, png, jpg, jpeg, gif, webp, svg, tiff, mp3, wav, m4a, mp4, mov, webm, zip';

export function createView(el, state) {
  const document = el.uploadList.ownerDocument;
  let dropZoneChanges = 0;

  // The row last set stays in view, also when the list's height changes
  // with the drop zone's text above it. (A page without layout, as in the
  // page's tests, has neither.)
  let shownRow = null;
  const reveal = () => shownRow?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  const { ResizeObserver } = document.defaultView;
  if (ResizeObserver) new ResizeObserver(reveal).observe(el.uploadList);

  function setMessage(text, kind) {
    el.loginError.textContent = text;
    el.loginError.hidden = text === '';
    el.loginError.dataset.kind = kind;
  }

  function setDropZone(dropState, title, subtitle) {
    dropZoneChanges += 1;
    el.dropZone.dataset.state = dropState;
    el.dropIcon.dataset.state = dropState;
    el.dropTitle.textContent = title;
    el.dropSubtitle.textContent = subtitle;
  }

  function span(className, text) {
    const element = document.createElement('span');
    element.className = className;
    if (text !== undefined) element.textContent = text;
    return element;
  }

  function newRow(path) {
    const row = document.createElement('div');
    row.className = 'upload-row';
    const dot = span('upload-dot');
    dot.setAttribute('aria-hidden', 'true');
    row.append(dot, span('upload-name', baseName(path)), span('upload-state'));
    el.uploadList.append(row);
    state.uploadRows.set(path, row);
    el.uploadCount.textContent = String(state.uploadRows.size);
    return row;
  }

  return {
    setLoginError: (text) => setMessage(text, 'error'),
    setLoginInfo: (text) => setMessage(text, 'info'),

    // `atStart`: the screen that the start ends on. A user who is already
    // typing into one of its fields by then keeps typing there.
    showLogin(message = '', { atStart = false } = {}) {
      state.appReady = false;
      el.dropView.hidden = true;
      el.loginView.hidden = false;
      setMessage(message, 'error');
      const typing = atStart && (document.activeElement === el.email || document.activeElement === el.password);
      if (!typing) (el.email.value !== '' ? el.password : el.email).focus();
    },

    showWorkspace() {
      el.loginView.hidden = true;
      el.dropView.hidden = false;
      state.appReady = true;
    },

    workspaceShown: () => !el.dropView.hidden,

    setStatus(text) {
      el.statusText.textContent = text;
    },

    setDropZone,

    // Tells whether the drop zone was set again since an earlier reading.
    dropZoneMark: () => dropZoneChanges,

    setReady: () => setDropZone('ready', 'Drop files here', acceptedTypes),

    setUploadRow(path, status, text) {
      const row = state.uploadRows.get(path) ?? newRow(path);
      row.dataset.status = status;
      row.querySelector('.upload-state').textContent = text || status;
      shownRow = row;
      reveal();
    },

    clearUploadList() {
      shownRow = null;
      state.uploadRows.clear();
      el.uploadList.replaceChildren();
      el.uploadCount.textContent = '0';
    },
  };
}
