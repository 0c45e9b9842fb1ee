// The page's controller: the start, sign-in, the workspace with its graph
// selector, the settings menu, and the native events that change the screen.
import { errorMessage } from './errors.js';

const sessionExpired = 'Your session has expired. Please sign in again.';
const star = ' \u2605';

export function createController({ el, state, view, invoke, queue, version }) {
  // The graph the page shows as chosen: the active one, else the first
  // default, else the first; it stays on the page.
  function chooseGraph(graphs, active) {
    if (active?.id) return active.id;
    return (graphs.find((g) => g.is_default) ?? graphs[0])?.id ?? null;
  }

  async function loadGraphs() {
    const listed = await invoke('list_graphs');
    const graphs = Array.isArray(listed) ? listed : [];
    const active = await invoke('get_active_graph');
    state.activeGraphId = chooseGraph(graphs, active);
    const document = el.graphSelector.ownerDocument;
    el.graphSelector.replaceChildren(
      ...graphs.map((graph) => {
        const option = document.createElement('option');
        option.value = graph.id;
        option.textContent = graph.is_default ? `${graph.label}${star}` : graph.label;
        option.selected = graph.id === state.activeGraphId;
        return option;
      }),
    );
    el.graphSelector.disabled = graphs.length <= 1;
    view.setStatus(graphs.length > 0 ? 'Ready' : 'No graphs found');
  }

  async function loadWorkspace() {
    await loadGraphs();
    view.showWorkspace();
    view.setReady();
  }

  // Everything the page does once it is signed in and shows the workspace.
  async function enterWorkspace() {
    await loadWorkspace();
    await queue.processOpenedFiles();
    await queue.processQueue();
  }

  async function fillSavedEmail() {
    let saved = '';
    try {
      saved = (await invoke('saved_email')) ?? '';
    } catch {
      // no saved address
    }
    if (typeof saved === 'string' && saved !== '') el.email.value = saved;
  }

  async function start() {
    view.setReady();
    try {
      if ((await invoke('check_session')) != null) {
        await enterWorkspace();
        return;
      }
      await fillSavedEmail();
      view.showLogin('', { atStart: true });
    } catch (error) {
      await fillSavedEmail();
      view.showLogin(errorMessage(error), { atStart: true });
    }
  }

  function setSignInBusy(busy) {
    el.signIn.disabled = busy;
    el.signIn.textContent = busy ? 'Signing In...' : 'Sign In';
  }

  async function signIn(event) {
    event.preventDefault();
    view.setLoginInfo('Signing in...');
    setSignInBusy(true);
    try {
      await invoke('login', { email: el.email.value, password: el.password.value });
      view.setLoginInfo('Loading your workspace...');
      await enterWorkspace();
      el.password.value = '';
      view.setLoginError('');
    } catch (error) {
      view.showLogin(errorMessage(error) || 'Sign in failed. Please try again.');
      el.password.focus();
    } finally {
      setSignInBusy(false);
    }
  }

  async function changeGraph() {
    const graphId = el.graphSelector.value;
    state.activeGraphId = graphId;
    try {
      await invoke('set_active_graph', { graphId });
    } catch {
      return; // the selector keeps the choice; nothing is shown
    }
    const chosen = el.graphSelector.options[el.graphSelector.selectedIndex];
    view.setStatus(`Using ${chosen ? chosen.textContent : 'selected graph'}`);
  }

  function togglePassword() {
    const shown = el.password.type === 'text';
    el.password.type = shown ? 'password' : 'text';
    el.togglePassword.setAttribute('aria-label', shown ? 'Show password' : 'Hide password');
  }

  function showAbout() {
    el.settingsMenu.hidden = true;
    view.setStatus(`Tessarindle ${version}`);
  }

  async function signOut() {
    el.settingsMenu.hidden = true;
    try {
      await invoke('logout');
    } catch {
      return; // the workspace stays
    }
    view.showLogin();
  }

  function onUploadStatus({ payload }) {
    const { kind, filename, message } = payload ?? {};
    if (kind === 'complete') view.setStatus(`${filename ?? ''} uploaded`);
    else if (kind === 'failed') view.setStatus(message || `Failed: ${filename ?? ''}`);
  }

  function attach() {
    el.loginForm.addEventListener('submit', signIn);
    el.graphSelector.addEventListener('change', changeGraph);
    el.togglePassword.addEventListener('click', togglePassword);
    el.menuButton.addEventListener('click', () => {
      el.settingsMenu.hidden = !el.settingsMenu.hidden;
    });
    el.aboutButton.addEventListener('click', showAbout);
    el.signOutButton.addEventListener('click', signOut);
  }

  const events = {
    'upload-status': onUploadStatus,
    'auth-required': () => view.showLogin(sessionExpired),
    'opened-files-ready': () => queue.processOpenedFiles(),
  };

  return { attach, events, start, loadGraphs, loadWorkspace };
}
