// The page's controller: the start, sign-in, the workspace with its graph
// selector, the settings menu, and the native events that change the screen.
//
// The sign-in generation moves on every sign-out, expiry and start of a
// sign-in or restore. A flow that finds it moved after an await stops there:
// it belongs to a sign-in that has ended or been overtaken, and the screen,
// the selector and the queue belong to the newer one.
//
// `state.userId` is the user whose workspace shows, and null while the
// sign-in screen does: it is the owner of every path the page takes, and
// uploads go only under it. `changes` is told whenever it changes.
import { errorMessage } from './errors.js';

const sessionExpired = 'Your session has expired. Please sign in again.';
const star = ' \u2605';

export function createController({ el, state, view, invoke, queue, changes, version }) {
  function nextGeneration() {
    state.signInGeneration += 1;
    return state.signInGeneration;
  }

  const current = (generation) => state.signInGeneration === generation;

  // The shown user leaves the workspace, for the sign-in screen.
  function signedOut(message) {
    queue.leaving();
    nextGeneration();
    state.userId = null;
    changes.notify();
    view.showLogin(message);
  }

  // Asks for the signed-in user (`login` or `check_session`). The user a
  // current answer names is signed in natively from then on: another user's
  // batch and queued paths are set aside at once.
  async function askForUser(command, args, generation) {
    const user = await invoke(command, args);
    if (user != null && current(generation)) queue.signedIn(user.user_id);
    return user;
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

  // Makes a graph active natively; false when that was refused. Uploads
  // wait for the answer, so that none goes to a graph the selector does not
  // show.
  async function setActiveGraph(graphId) {
    state.activeGraphId = graphId;
    const answered = invoke('set_active_graph', { graphId }).then(
      () => true,
      () => false,
    );
    state.graphChange = answered;
    const done = await answered;
    if (state.graphChange === answered) {
      state.graphChange = null;
      changes.notify();
    }
    return done;
  }

  // A batch of the user's that goes on goes into the graph it was going to,
  // when that is still listed. False when the generation moved meanwhile.
  async function resumeGraph(user, generation) {
    const graphId = queue.graphToResume(user);
    const option = [...el.graphSelector.options].find((o) => o.value === graphId);
    if (graphId === null || graphId === state.activeGraphId || option === undefined) return true;
    option.selected = true;
    const done = await setActiveGraph(graphId);
    if (!current(generation)) return false;
    // Refused: the selector shows again what the native side holds.
    return done || loadGraphs();
  }

  // True once `user`'s workspace shows; false as loadGraphs. A batch of the
  // user's that is still running shows its zone and status again and goes on.
  async function loadWorkspace(user) {
    const generation = state.signInGeneration;
    if (!(await loadGraphs()) || !(await resumeGraph(user, generation))) return false;
    view.showWorkspace();
    view.setReady();
    state.userId = user;
    queue.shown(user);
    changes.notify();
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
      const user = await askForUser('check_session', {}, generation);
      if (user != null) {
        if (current(generation) && (await loadWorkspace(user.user_id))) await drainAndUpload(generation);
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
      const user = await askForUser('login', { email: el.email.value, password: el.password.value }, generation);
      if (!current(generation)) return;
      view.setLoginInfo('Loading your workspace...');
      if (!(await loadWorkspace(user.user_id))) return;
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
    // Refused: the selector keeps the choice, and nothing is shown.
    if (!(await setActiveGraph(el.graphSelector.value))) return;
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

  // No upload starts while the sign-out is on its way. Refused, the
  // workspace stays; overtaken by "auth-required", the sign-in screen shows.
  async function signOut() {
    el.settingsMenu.hidden = true;
    const generation = state.signInGeneration;
    state.signingOut = true;
    let done = true;
    try {
      await invoke('logout');
    } catch {
      done = false;
    }
    state.signingOut = false;
    changes.notify();
    if (done && current(generation)) signedOut();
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
    'auth-required': ({ payload }) => signedOut(payload?.reason === 'signed_out' ? '' : sessionExpired),
    'opened-files-ready': () => queue.processOpenedFiles(),
  };

  return { attach, events, start };
}
