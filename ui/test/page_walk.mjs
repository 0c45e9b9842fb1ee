// A random walk over what can happen to the page: the restore and sign-ins
// answered early or late, right and wrong passwords, graph loads that fail,
// graph changes, Sign Out from the menu and from the tray, files dropped,
// handed over and picked, upload answers, and the clock.
//
// A model of the native side answers the page's commands and keeps who is
// signed in, the graph list and the active graph, as the program does. The
// walk keeps its own account of whose workspace shows, and from it the owner
// of every file the page takes: that user, or while the sign-in screen shows,
// the next user whose workspace shows. After a sequence, once everything is
// answered and the clock has run out, each owner with files not yet settled
// signs in again; then every file must have gone up under its owner into the
// graph the selector showed when it was sent, or have been shown to its owner
// in a failed row.
import { JSDOM } from 'jsdom';
import { baseName } from '../src/base_name.js';
import { startPage } from '../src/page.js';
import { fakeClock, pageHtml, settle } from './page_harness.mjs';

const users = {
  ada: { email: 'ada@example.com', id: 'u-a', password: 'pa' },
  bob: { email: 'bob@example.com', id: 'u-b', password: 'pb' },
};

const graphList = [
  { id: 'g-work', label: 'Work', is_default: false, node_count: null },
  { id: 'g-main', label: 'Main', is_default: true, node_count: null },
];
const defaultGraph = 'g-main';

const errors = {
  signInAgain: { type: 'Auth', message: 'Please sign in again.', recoverable: true },
  wrongPassword: { type: 'Auth', message: 'Incorrect email or password.', recoverable: false },
  graphs: { type: 'Graph', message: "Couldn't load your graphs." },
  graphGone: { type: 'Graph', message: 'The selected graph no longer exists. Switched to default.' },
  network: { type: 'Network', message: "Can't reach Tessarindle. Check your internet connection." },
  empty: (path) => ({ type: 'File', message: 'This file is empty.', path }),
};

// A zip expands into two files named after it.
const expanded = (name) => (name.endsWith('.zip') ? [1, 2].map((n) => `${name.slice(0, -4)}-${n}.txt`) : [name]);

const { window } = new JSDOM(pageHtml);
const pristine = window.document.body.cloneNode(true);

// Plays one sequence of events on a fresh page; gives what went wrong.
export async function runSequence([opening, ...events]) {
  const { document } = window;
  document.body.replaceWith(pristine.cloneNode(true));
  const byId = (id) => document.getElementById(id);
  const problems = [];
  const problem = (text) => problems.push(text);
  const clock = fakeClock();

  // The native side.
  const native = {
    user: null,
    generation: 0, // moved by every sign-in and sign-out
    list: [],
    active: null,
    opened: [],
    graphsFail: false,
    slowExpansions: false,
    uploads: [], // {name, user, graph}
    // Answers held back, each a function the walk calls to give it.
    held: { restore: [], login: [], logout: [], graph: [], expansion: [], upload: [], tray: [] },
  };
  const plans = { login: null, logoutLate: false, graphLate: false, pick: null };
  const hold = (queue, answer) =>
    new Promise((resolve, reject) => {
      queue.push((...args) => {
        try {
          resolve(answer(...args));
        } catch (error) {
          reject(error);
        }
      });
    });
  function signInNatively(id) {
    native.user = id;
    native.generation += 1;
    native.list = [];
    native.active = null;
  }
  function signOutNatively() {
    native.user = null;
    native.generation += 1;
    native.list = [];
    native.active = null;
  }
  const listed = (id) => native.list.some((graph) => graph.id === id);

  // The walk's account of the files and of the screen.
  const taken = []; // {name, owner: user id, or null until someone's workspace shows, files}
  const told = new Set(); // "name user" for every failed row shown to that user
  let shown = null; // the user whose workspace shows
  const ownerOf = (name) => taken.find((item) => item.files.includes(name) || item.name === name)?.owner;
  function take(names) {
    for (const name of names) taken.push({ name, owner: shown, files: expanded(name) });
  }

  function observeScreen() {
    const visible = !byId('drop-view').hidden;
    if (!visible) {
      shown = null;
      return;
    }
    if (shown !== null) return;
    shown = native.user;
    if (shown === null) problem('a workspace shows while nobody is signed in');
    for (const item of taken) if (item.owner === null) item.owner = shown;
    for (const row of byId('upload-list').children) noteRow(row);
  }

  // A row the shown user sees: theirs alone, and if failed, they are told.
  function noteRow(row) {
    const name = row.querySelector('.upload-name').textContent;
    if (ownerOf(name) !== shown) problem(`${shown} is shown the row of ${name}, which is ${ownerOf(name)}'s`);
    if (row.dataset.status === 'failed') told.add(`${name} ${shown}`);
  }

  const commands = {
    check_session() {
      const { restore, late } = opening;
      const generation = native.generation;
      const answer = () => {
        if (restore === null || native.generation !== generation) return null;
        const user = users[restore];
        signInNatively(user.id);
        return { email: user.email, user_id: user.id };
      };
      return late ? hold(native.held.restore, answer) : answer();
    },
    saved_email: () => null,
    login({ email, password }) {
      const timing = plans.login ?? 'early';
      plans.login = null;
      const user = Object.values(users).find((u) => u.email === email);
      const right = user?.password === password;
      const signIn = () => {
        if (right) signInNatively(user.id);
      };
      const answer = () => {
        if (!right) throw errors.wrongPassword;
        return { email, user_id: user.id };
      };
      if (timing === 'early') {
        signIn();
        return answer();
      }
      if (timing === 'signedInEarly') signIn();
      return hold(native.held.login, () => {
        if (timing === 'late') signIn();
        return answer();
      });
    },
    logout() {
      signOutNatively();
      const late = plans.logoutLate;
      plans.logoutLate = false;
      return late ? hold(native.held.logout, () => null) : null;
    },
    list_graphs() {
      if (native.user === null) throw errors.signInAgain;
      if (native.graphsFail) throw errors.graphs;
      native.list = graphList;
      if (!listed(native.active)) native.active = defaultGraph;
      return graphList;
    },
    get_active_graph: () => native.list.find((graph) => graph.id === native.active) ?? null,
    set_active_graph({ graphId }) {
      const late = plans.graphLate;
      plans.graphLate = false;
      let refused = null;
      if (listed(graphId)) native.active = graphId;
      else {
        native.active = listed(defaultGraph) ? defaultGraph : null;
        refused = errors.graphGone;
      }
      const answer = () => {
        if (refused) throw refused;
        return null;
      };
      return late ? hold(native.held.graph, answer) : answer();
    },
    drain_opened_files: () => native.opened.splice(0),
    expand_upload_paths({ paths }) {
      const files = paths.map((path) => expanded(baseName(path)).map((name) => `/files/${name}`)).flat();
      return native.slowExpansions ? hold(native.held.expansion, () => files) : files;
    },
    upload_file({ filePath }) {
      const name = baseName(filePath);
      if (native.held.upload.length > 0) problem(`${name} sent while another upload was on its way`);
      const owner = ownerOf(name);
      const { user } = native;
      if (owner === null || owner === undefined) problem(`${name} sent without an owner`);
      if (user !== null && user !== owner) problem(`${name} of ${owner} sent while ${user} is signed in`);
      let graph = null;
      let noGraphs = false;
      if (user !== null) {
        if (native.list.length === 0 || native.active === null) {
          if (native.graphsFail) noGraphs = true;
          else commands.list_graphs();
        }
        graph = native.active;
        const selected = byId('graph-selector').value;
        if (!noGraphs && selected !== graph) problem(`${name} went to ${graph} while the selector showed ${selected}`);
      }
      return hold(native.held.upload, (outcome = 'ok') => {
        if (user === null) throw errors.signInAgain;
        if (noGraphs) throw errors.graphs;
        if (outcome === 'network') throw errors.network;
        if (outcome === 'empty') throw errors.empty(filePath);
        native.uploads.push({ name, user, graph });
        return { file_id: 'f', filename: name, size_bytes: 1, status: 'processing', graph_id: graph, node_key: 'n' };
      });
    },
  };

  const listeners = new Map();
  let dragHandler = () => {};
  const shell = {
    invoke: async (cmd, args = {}) => commands[cmd](args),
    listen: async (event, handler) => {
      listeners.set(event, handler);
      return () => {};
    },
    openFileDialog: async () => {
      const names = plans.pick;
      plans.pick = null;
      take(names);
      return names.map((name) => `/picked/${name}`);
    },
    onDragDropEvent: async (handler) => {
      dragHandler = handler;
      return () => {};
    },
  };
  const emit = (event, payload) => listeners.get(event)?.({ event, id: 1, payload });
  const drag = (type, paths = []) => dragHandler({ payload: { type, paths, position: { x: 1, y: 1 } } });

  // Who is shown, as the screens change; then every row that the workspace
  // shows, however briefly: each row gets its data-status as it is set.
  const screenWatch = new window.MutationObserver(observeScreen);
  screenWatch.observe(byId('drop-view'), { attributes: true, attributeFilter: ['hidden'] });
  const rowWatch = new window.MutationObserver((records) => {
    observeScreen();
    if (shown !== null) for (const record of records) noteRow(record.target);
  });
  rowWatch.observe(byId('upload-list'), { subtree: true, attributes: true, attributeFilter: ['data-status'] });

  const visible = (id) => !byId(id).hidden;
  function signIn(user, password, timing) {
    if (!visible('login-view') || byId('sign-in').disabled) return;
    plans.login = timing;
    byId('email').value = users[user].email;
    byId('password').value = password;
    byId('sign-in').click();
  }
  function menuSignOut(late) {
    if (!visible('drop-view')) return;
    plans.logoutLate = late;
    byId('menu-button').click();
    if (byId('settings-menu').hidden) byId('menu-button').click();
    byId('sign-out-button').click();
  }
  const answer = (queue, ...args) => native.held[queue].shift()?.(...args);

  const steps = {
    answerRestore: () => answer('restore'),
    signIn: ({ user, right, timing }) => signIn(user, right ? users[user].password : 'wrong', timing),
    answerLogin: () => answer('login'),
    graphLoads: ({ fail }) => {
      native.graphsFail = fail;
    },
    changeGraph: ({ late }) => {
      const selector = byId('graph-selector');
      if (!visible('drop-view') || selector.disabled) return;
      plans.graphLate = late;
      selector.selectedIndex = (selector.selectedIndex + 1) % selector.options.length;
      selector.dispatchEvent(new window.Event('change'));
    },
    answerGraph: () => answer('graph'),
    menuSignOut: ({ late }) => menuSignOut(late),
    answerLogout: () => answer('logout'),
    traySignOut: ({ later }) => {
      signOutNatively();
      if (later) native.held.tray.push(() => emit('auth-required', null));
      else emit('auth-required', null);
    },
    deliverTray: () => answer('tray'),
    drop: ({ names }) => {
      take(names);
      const paths = names.map((name) => `/dropped/${name}`);
      drag('enter', paths);
      drag('over');
      drag('drop', paths);
    },
    drag: () => {
      drag('over');
      drag('leave');
    },
    handOver: ({ names }) => {
      take(names);
      native.opened.push(...names.map((name) => `/opened/${name}`));
      emit('opened-files-ready', null);
    },
    pick: ({ names }) => {
      if (!visible('drop-view')) return;
      plans.pick = names;
      byId('drop-zone').click();
    },
    slowExpansions: ({ on }) => {
      native.slowExpansions = on;
    },
    answerExpansion: () => answer('expansion'),
    answerUpload: ({ outcome }) => answer('upload', outcome),
    clock: ({ ms }) => clock.advance(ms),
  };

  // Everything answered (uploads succeed), every timer run.
  async function quiesce() {
    for (let round = 0; round < 500; round += 1) {
      await settle();
      const queue = Object.keys(native.held).find((name) => native.held[name].length > 0);
      if (queue) answer(queue);
      else if (clock.timersLeft() > 0) await clock.advance(150_000);
      else return;
      observeScreen();
    }
    problem('the page does not come to rest');
  }

  const settled = (item) =>
    told.has(`${item.name} ${item.owner}`) ||
    item.files.every((name) => told.has(`${name} ${item.owner}`) || native.uploads.some((u) => u.name === name && u.user === item.owner));

  // Each owner with files not yet settled comes back; files taken on the
  // sign-in screen with nobody after go to Ada.
  async function comeBack() {
    for (let round = 0; round < 6; round += 1) {
      await quiesce();
      const waiting = taken.find((item) => !settled(item));
      if (!waiting) return;
      const id = waiting.owner ?? users.ada.id;
      if (shown === id) break;
      const user = Object.keys(users).find((name) => users[name].id === id);
      menuSignOut(false);
      await settle();
      observeScreen();
      native.graphsFail = false;
      signIn(user, users[user].password, 'early');
      await settle();
      observeScreen();
    }
    for (const item of taken.filter((i) => !settled(i))) problem(`${item.name} of ${item.owner} neither went up nor was shown as failed`);
  }

  startPage({ document, version: '1.0.0', shell, clock: { now: clock.now, sleep: clock.sleep, later: clock.later } });
  await settle();
  observeScreen();
  for (const event of events) {
    await steps[event.do](event);
    await settle();
    observeScreen();
  }
  await comeBack();
  observeScreen();
  const zone = byId('drop-zone').dataset.state;
  if (shown !== null && !['ready', 'success', 'error'].includes(zone)) problem(`the zone is left "${zone}"`);
  screenWatch.disconnect();
  rowWatch.disconnect();
  return problems;
}

// A small, fast, seeded generator (mulberry32).
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The sequence of one seed: the opening (the restore's answer), then events.
export function sequenceOf(seed, length = 30) {
  const rng = random(seed);
  const pick = (list) => list[Math.floor(rng() * list.length)];
  let files = 0;
  const names = () =>
    Array.from({ length: 1 + Math.floor(rng() * 3) }, () => {
      files += 1;
      return rng() < 0.2 ? `z${files}.zip` : `f${files}.txt`;
    });
  const kinds = [
    [3, () => ({ do: 'signIn', user: pick(['ada', 'bob']), right: rng() < 0.8, timing: pick(['early', 'early', 'late', 'signedInEarly']) })],
    [3, () => ({ do: 'answerLogin' })],
    [1, () => ({ do: 'answerRestore' })],
    [1, () => ({ do: 'graphLoads', fail: rng() < 0.5 })],
    [2, () => ({ do: 'changeGraph', late: rng() < 0.5 })],
    [1, () => ({ do: 'answerGraph' })],
    [2, () => ({ do: 'menuSignOut', late: rng() < 0.3 })],
    [1, () => ({ do: 'answerLogout' })],
    [2, () => ({ do: 'traySignOut', later: rng() < 0.5 })],
    [1, () => ({ do: 'deliverTray' })],
    [3, () => ({ do: 'drop', names: names() })],
    [1, () => ({ do: 'drag' })],
    [2, () => ({ do: 'handOver', names: names() })],
    [2, () => ({ do: 'pick', names: names() })],
    [1, () => ({ do: 'slowExpansions', on: rng() < 0.5 })],
    [1, () => ({ do: 'answerExpansion' })],
    [6, () => ({ do: 'answerUpload', outcome: pick(['ok', 'ok', 'network', 'empty']) })],
    [3, () => ({ do: 'clock', ms: pick([1_000, 3_000, 15_000, 60_000, 130_000]) })],
  ];
  const total = kinds.reduce((sum, [weight]) => sum + weight, 0);
  const event = () => {
    let roll = rng() * total;
    for (const [weight, make] of kinds) {
      roll -= weight;
      if (roll < 0) return make();
    }
    return kinds.at(-1)[1]();
  };
  return [{ do: 'open', restore: pick(['ada', null]), late: rng() < 0.5 }, ...Array.from({ length }, event)];
}

// What kind of fault a problem tells of, without its files and users.
export const faultOf = (problem) => problem.replace(/\b[fz]\d+(-\d)?\.(txt|zip)\b/g, 'FILE').replace(/\bu-[ab]\b/g, 'USER');

// The failing sequence with every event left out that it still fails
// without, with a fault of the same kind as its first.
export async function shrink(events) {
  const fault = faultOf((await runSequence(events))[0]);
  const fails = async (sequence) => (await runSequence(sequence)).some((problem) => faultOf(problem) === fault);
  let current = events;
  for (let changed = true; changed; ) {
    changed = false;
    for (let i = current.length - 1; i >= 1; i -= 1) {
      const shorter = current.filter((_, j) => j !== i);
      if (await fails(shorter)) {
        current = shorter;
        changed = true;
      }
    }
  }
  return current;
}
