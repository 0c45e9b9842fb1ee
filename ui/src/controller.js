// The page's controller: the start, sign-in, the workspace with its graph
// selector, the settings menu, and the native events that change the screen.
//
// The sign-in generation moves on every sign-out, expiry and start of a
// sign-in or restore. A flow that finds it moved after an await stops there:
// it belongs to a sign-in that has ended or been overtaken, and the screen,
// the selector and the queue belong to the newer one.
import { errorMessage } from './errors.js';

const sessionExpired = 'Your session has expired. Please sign in again.';
const star = ' \u2605';

export function createController({ el, state, view, invoke, queue, version }) {
  function nextGeneration() {
    state.signInGeneration += 1;
    return state.signInGeneration;
  }

  const current = (generation) => state.signInGeneration === generation;

  function signedOut() {
    nextGeneration();
    state.userId = null;
  }

  // The user a sign-in or restore answered with becomes the one signed in.
  // Another user's batch ends, and the list, which shows one user's uploads,
  // loses their rows.
  function adoptUser({ user_id: userId }) {
    state.userId = userId;
    queue.handOver(userId);
    if (userId !== state.lastUserId) view.clearUploadList();
    state.lastUserId = userId;
  }

  // Asks for the signed-in user (`login` or `check_session`). Until the
  // answer has come and been adopted, uploads wait before they compare
  // owners: natively the user may have changed already.
  function askForUser(command, args, generation) {
    const answered = invoke(command, args).then((user) => {
      if (user == null) return user;
      if (current(generation)) adoptUser(user);
      // Overtaken by a sign-out that came before the native side signed
      // this user in: nobody is shown signed in, yet uploads would go to
      // this user, so they compare owners with this user.
      else if (state.userId === null) state.userId = user.user_id;
      return user;
    });
    const settled = answered
      .catch(() => {})
      .finally(() => {
        if (state.signInAnswer === settled) state.signInAnswer = null;
      });
    state.signInAnswer = settled;
    return answered;
  }

  // The graph the page shows as chosen: the active one, else the first
  // default, else the first; it stays on the page.
  function chooseGraph(graphs, active) {
    if (active?.id) return active.id;
    return (graphs.find((g) => g.is_default) ?? graphs[0])?.id ?? null;
  }

  // True once the graphs are shown; false when the generation moved while
  // they loaded.
  async function loadGraphs() {
    const generation = state.signInGeneration;
    const listed = await invoke('list_graphs');
    if (!current(generation)) return false;
    const graphs = Array.isArray(listed) ? listed : [];
    const active = await invoke('get_active_graph');
    if (!current(generation)) return false;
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
    return true;
  }

  // True once the workspace shows; false as loadGraphs. A batch of the user
  // that is still running shows its zone and status again.
  async function loadWorkspace() {
    if (!(await loadGraphs())) return false;
    view.showWorkspace();
    view.setReady();
    queue.showBatch();
    return true;
  }

  // What the page does once the workspace shows.
  async function drainAndUpload(generation) {
    await queue.processOpenedFiles();
    if (current(generation)) await queue.processQueue();
  }

  // False when the generation moved meanwhile: nothing is filled in.
  async function fillSavedEmail(generation) {
    let saved = '';
    try {
      saved = (await invoke('saved_email')) ?? '';
    } catch {
      // no saved address
    }
    if (!current(generation)) return false;
    if (typeof saved === 'string' && saved !== '') el.email.value = saved;
    return true;
  }

  async function start() {
    view.setReady();
    const generation = nextGeneration();
    let message = '';
    try {
      if ((await askForUser('check_session', {}, generation)) != null) {
        if (current(generation) && (await loadWorkspace())) await drainAndUpload(generation);
        return;
      }
    } catch (error) {
      message = errorMessage(error);
    }
    if (current(generation) && (await fillSavedEmail(generation))) view.showLogin(message, { atStart: true });
  }

  function setSignInBusy(busy) {
    el.signIn.disabled = busy;
    el.signIn.textContent = busy ? 'Signing In...' : 'Sign In';
  }

  // The form is busy until the workspace shows or the sign-in fails or is
  // overtaken; the opened files and the queue then run apart from it.
  async function signIn(event) {
    event.preventDefault();
    const generation = nextGeneration();
    view.setLoginInfo('Signing in...');
    setSignInBusy(true);
    try {
      await askForUser('login', { email: el.email.value, password: el.password.value }, generation);
      if (!current(generation)) return;
      view.setLoginInfo('Loading your workspace...');
      if (!(await loadWorkspace())) return;
      el.password.value = '';
      view.setLoginError('');
    } catch (error) {
      if (!current(generation)) return;
      view.showLogin(errorMessage(error) || 'Sign in failed. Please try again.');
      el.password.focus();
      return;
    } finally {
      setSignInBusy(false);
    }
    drainAndUpload(generation);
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

  // The icon shows what a click does, as the label says: an open eye shows
  // the password, a crossed one hides it.
  function togglePassword() {
    const shown = el.password.type === 'text';
    el.password.type = shown ? 'password' : 'text';
    el.togglePassword.setAttribute('aria-label', shown ? 'Show password' : 'Hide password');
    for (const icon of el.togglePassword.querySelectorAll('[data-eye]')) {
      icon.toggleAttribute('hidden', (icon.dataset.eye === 'open') !== shown);
    }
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
    signedOut();
    view.showLogin();
  }

  // What the uploads under way report, unless they are another user's.
  function onUploadStatus({ payload }) {
    if (!queue.showsUploads()) return;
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
    // A sign-out from the tray says so; anything else is an expired session.
    'auth-required': ({ payload }) => {
      signedOut();
      view.showLogin(payload?.reason === 'signed_out' ? '' : sessionExpired);
    },
    'opened-files-ready': () => queue.processOpenedFiles(),
  };

  return { attach, events, start, loadGraphs, loadWorkspace };
}
