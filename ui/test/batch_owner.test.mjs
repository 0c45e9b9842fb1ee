// Files keep the user they were handed over for: a batch waits while its
// user is signed out and goes on when they come back, into the graph it was
// going to; once another user signs in it ends at once, and what it had not
// finished is shown to its user at their next sign-in.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { baseName } from '../src/base_name.js';
import { deferred, drop, graphs, openPage, ready, settle, statusLog } from './page_harness.mjs';

const signInAgain = { type: 'Auth', message: 'Please sign in again.', recoverable: true };
const networkError = { type: 'Network', message: "Can't reach Tessarindle. Check your internet connection." };

const wrongPassword = { type: 'Auth', message: 'Incorrect email or password.', recoverable: false };
const notUploaded = (name) => [name, 'failed', 'Not uploaded: you were signed out'];
const complete = (name) => [name, 'complete', 'Uploaded'];
const names = (from, to, prefix = 'a') => Array.from({ length: to - from + 1 }, (_, i) => `${prefix}-${from + i}.txt`);

// The native side as the page's commands meet it: `login` signs its user in
// ("wrong" is a wrong password) with no graph list loaded and no graph
// active, as a sign-out leaves it; the tray's Sign Out signs out and tells
// the page; an upload takes the session and the active graph at its start
// (loading the list when none is loaded), refused when nobody is signed in.
function nativeSide(page) {
  const ids = { 'ada@example.com': 'u-a', 'bob@example.com': 'u-b' };
  const held = new Map(); // file name -> a pause before the upload answers
  const native = {
    user: null,
    list: [],
    active: null,
    uploads: [], // [file name, the user it went up under, its graph]
    // [file name, user] of each upload that went up.
    sent: () => native.uploads.map(([name, user]) => [name, user]),
    hold(name) {
      const pause = deferred();
      held.set(name, pause);
      return pause;
    },
    signIn(user) {
      Object.assign(native, { user, list: [], active: null });
    },
    traySignOut() {
      native.signIn(null);
      page.shell.emit('auth-required', null);
    },
  };
  const { answers } = page.shell;
  const listed = (id) => native.list.some((graph) => graph.id === id);
  answers.login = ({ email, password }) => {
    if (password === 'wrong') throw wrongPassword;
    native.signIn(ids[email]);
    return { email, user_id: native.user };
  };
  answers.logout = () => {
    native.signIn(null);
    return null;
  };
  answers.list_graphs = () => {
    if (native.user === null) throw signInAgain;
    native.list = [graphs.work, graphs.main];
    if (!listed(native.active)) native.active = graphs.main.id;
    return native.list;
  };
  answers.get_active_graph = () => native.list.find((graph) => graph.id === native.active) ?? null;
  answers.set_active_graph = ({ graphId }) => {
    if (!listed(graphId)) throw { type: 'Graph', message: 'The selected graph no longer exists. Switched to default.' };
    native.active = graphId;
    return null;
  };
  answers.upload_file = async ({ filePath }) => {
    const { user } = native;
    const name = baseName(filePath);
    if (user === null) throw signInAgain;
    if (native.active === null) answers.list_graphs();
    const graph = native.active;
    await held.get(name)?.promise;
    native.uploads.push([name, user, graph]);
    return {};
  };
  return native;
}

async function menuSignOut(page) {
  page.byId('menu-button').click();
  page.byId('sign-out-button').click();
  await settle();
}

async function chooseGraph(page, id) {
  const selector = page.byId('graph-selector');
  selector.value = id;
  selector.dispatchEvent(new page.window.Event('change'));
  await settle();
}

const screenOf = (page) => ({ rows: page.rows(), count: page.text('upload-count'), status: page.text('status-text') });

describe('files keep their user', () => {
  // Ada hands over three files, the first upload paused; the tray signs her
  // out; then Bob or Ada signs in, and the time passes the first retry.
  const cases = [
    ['in the batch, Bob signs in: it ends, none of it on his screen', [], 'bob@example.com',
      [['a-one.txt', 'u-a']], [], 'Ready'],
    ['in the queue, Bob signs in: none of them on his screen', ['/a-two.txt', '/a-three.txt'], 'bob@example.com',
      [['a-one.txt', 'u-a']], [], 'Ready'],
    ['in the batch, Ada signs in again: the rest go up, her rows kept', [], 'ada@example.com',
      [['a-one.txt', 'u-a'], ['a-two.txt', 'u-a'], ['a-three.txt', 'u-a']],
      [complete('a-one.txt'), complete('a-two.txt'), complete('a-three.txt')], '3 files uploaded'],
    ['in the queue, Ada signs in again: they go up', ['/a-two.txt', '/a-three.txt'], 'ada@example.com',
      [['a-one.txt', 'u-a'], ['a-two.txt', 'u-a'], ['a-three.txt', 'u-a']],
      [complete('a-two.txt'), complete('a-three.txt')], '2 files uploaded'],
  ];
  for (const [name, queued, next, uploads, rows, status] of cases) {
    test(name, async () => {
      const page = await openPage();
      const native = nativeSide(page);
      const first = native.hold('a-one.txt');
      await page.signIn('ada@example.com');
      const batch = ['/a-one.txt', '/a-two.txt', '/a-three.txt'].filter((path) => !queued.includes(path));
      await drop(page, batch);
      await drop(page, queued);
      native.traySignOut();
      first.resolve();
      await settle();
      await page.signIn(next, 'pw2');
      await page.clock.advance(15_000);
      assert.deepEqual(native.sent(), uploads);
      assert.deepEqual(page.rows(), rows);
      assert.equal(page.text('upload-count'), String(rows.length));
      assert.equal(page.text('status-text'), status);
    });
  }

  // Ada's batch of two, signed out by the tray during the first upload;
  // the next login's answer then waits for `answering`. The native side signs
  // that user in when the call comes (`signsInAtOnce`) or only as it answers.
  async function signedOutMidBatch({ signsInAtOnce }) {
    const page = await openPage();
    const native = nativeSide(page);
    const first = native.hold('a-one.txt');
    await page.signIn('ada@example.com');
    await drop(page, ['/a-one.txt', '/a-two.txt']);
    native.traySignOut();
    first.resolve();
    await settle();
    const answering = deferred();
    const login = page.shell.answers.login;
    page.shell.answers.login = async (args) => {
      const user = signsInAtOnce ? login(args) : undefined;
      await answering.promise;
      return user ?? login(args);
    };
    return { page, native, answering };
  }

  test('nothing of a batch is sent while a sign-in is answered natively but not yet on the page', async () => {
    const { page, native, answering } = await signedOutMidBatch({ signsInAtOnce: true });
    await page.signIn('bob@example.com');
    await page.clock.advance(15_000);
    assert.equal(page.shell.called('upload_file').length, 1, 'a-two is not sent under Bob');
    answering.resolve();
    await settle();
    assert.deepEqual(native.sent(), [['a-one.txt', 'u-a']]);
    assert.equal(page.shell.called('upload_file').length, 1, 'nor after Bob\'s answer');
    assert.deepEqual(page.rows(), []);
  });

  test('a sign-in answered after a sign-out that overtook it on the page: the batch waits, and goes on when Ada comes back', async () => {
    const { page, native, answering } = await signedOutMidBatch({ signsInAtOnce: false });
    await page.signIn('bob@example.com', 'pw2');
    native.traySignOut();
    answering.resolve();
    await settle();
    assert.equal(page.byId('login-view').hidden, false);
    await page.clock.advance(15_000);
    assert.equal(page.shell.called('upload_file').length, 1);
    page.shell.answers.login = ({ email }) => {
      native.signIn('u-a');
      return { email, user_id: 'u-a' };
    };
    await page.signIn('ada@example.com', 'pw');
    assert.deepEqual(native.sent(), [['a-one.txt', 'u-a'], ['a-two.txt', 'u-a']]);
    assert.deepEqual(page.rows(), [complete('a-one.txt'), complete('a-two.txt')]);
  });

  test('a path waits once per owner; paths taken while nobody was signed in go to the next user', async () => {
    const page = await openPage();
    const native = nativeSide(page);
    const first = native.hold('a-one.txt');
    await page.signIn('ada@example.com');
    await drop(page, ['/a-one.txt']);
    await drop(page, ['/x.txt', '/x.txt']);
    native.traySignOut();
    await drop(page, ['/x.txt', '/y.txt', '/x.txt']);
    assert.deepEqual(page.state.queuedPaths, [{ path: '/x.txt', owner: 'u-a' }, { path: '/x.txt', owner: null }, { path: '/y.txt', owner: null }]);
    first.resolve();
    await settle();
    await page.signIn('bob@example.com', 'pw2');
    assert.deepEqual(page.shell.called('expand_upload_paths').map((a) => a.paths), [['/a-one.txt'], ['/x.txt', '/y.txt']]);
    assert.deepEqual(native.sent(), [['a-one.txt', 'u-a'], ['x.txt', 'u-b'], ['y.txt', 'u-b']]);
  });
});

describe('a file taken while the sign-in screen shows goes to whoever signs in next', () => {
  // Each leaves the sign-in screen up after an answer that names Ada; then a
  // file comes, and Bob signs in. `restore` holds the start's restore.
  const heldLogin = (page) => {
    const answering = deferred();
    const answer = page.shell.answers.login;
    page.shell.answers.login = (args) => answering.promise.then(() => answer(args));
    return () => {
      page.shell.answers.login = answer;
      answering.resolve();
    };
  };
  const restoreAda = async (page, native, restore) => {
    native.signIn('u-a');
    restore.resolve({ email: 'ada@example.com', user_id: 'u-a' });
    await settle();
  };
  const cases = [
    ['Ada\'s restore answering after Bob pressed Sign In', {
      async before(page, native, restore) {
        const answerBob = heldLogin(page);
        await page.signIn('bob@example.com');
        await restoreAda(page, native, restore);
        return answerBob;
      },
      after: async (page, answerBob) => {
        answerBob();
        await settle();
      },
    }],
    ['Ada\'s restore answering after Bob\'s wrong password', {
      async before(page, native, restore) {
        await page.signIn('bob@example.com', 'wrong');
        await restoreAda(page, native, restore);
      },
      after: (page) => page.signIn('bob@example.com', 'right'),
    }],
    ['Ada\'s sign-in answering after the tray\'s Sign Out overtook it', {
      async before(page, native, restore) {
        restore.resolve(null);
        await settle();
        const answerAda = heldLogin(page);
        await page.signIn('ada@example.com');
        native.traySignOut();
        answerAda();
        await settle();
      },
      after: (page) => page.signIn('bob@example.com'),
    }],
    ['Ada\'s sign-in whose graphs failed to load', {
      async before(page, native, restore) {
        restore.resolve(null);
        await settle();
        const list = page.shell.answers.list_graphs;
        page.shell.answers.list_graphs = () => { throw { type: 'Graph', message: "Couldn't load your graphs." }; };
        await page.signIn('ada@example.com');
        assert.equal(page.text('login-error'), "Couldn't load your graphs.");
        page.shell.answers.list_graphs = list;
      },
      after: (page) => page.signIn('bob@example.com'),
    }],
  ];
  for (const [name, { before, after }] of cases) {
    for (const how of ['dropped', 'handed over']) {
      test(`${name}: a file ${how} then goes up under Bob`, async () => {
        const restore = deferred();
        const page = await openPage((answers) => { answers.check_session = () => restore.promise; });
        const native = nativeSide(page);
        const step = await before(page, native, restore);
        assert.equal(page.byId('login-view').hidden, false);
        if (how === 'dropped') await drop(page, ['/x.txt']);
        else {
          page.shell.answers.drain_opened_files = () => ['/x.txt'];
          page.shell.emit('opened-files-ready', null);
          await settle();
          page.shell.answers.drain_opened_files = () => [];
        }
        await after(page, step);
        assert.deepEqual(native.uploads, [['x.txt', 'u-b', 'g-main']]);
        assert.deepEqual(screenOf(page), { rows: [complete('x.txt')], count: '1', status: '1 file uploaded' });
      });
    }
  }
});

describe('a batch ends with its user', () => {
  // Ada's batch of three: the first upload held at the native side while she
  // signs out, through the page's menu or the tray.
  async function adaSignedOutMidUpload(via) {
    const page = await openPage();
    const native = nativeSide(page);
    const first = native.hold('a-one.txt');
    await page.signIn('ada@example.com');
    await drop(page, ['/a-one.txt', '/a-two.txt', '/a-three.txt']);
    if (via === 'tray') native.traySignOut();
    else await menuSignOut(page);
    return { page, native, first };
  }

  for (const via of ['menu', 'tray']) {
    test(`signed out by the ${via}, Bob signs in during Ada's upload: nothing of her batch after it, her answer dropped`, async () => {
      const { page, native, first } = await adaSignedOutMidUpload(via);
      const status = statusLog(page);
      await page.signIn('bob@example.com', 'pw2');
      const zone = page.zone();
      page.shell.emit('upload-status', { kind: 'complete', filename: 'a-one.txt', message: null });
      first.resolve();
      await settle();
      await page.clock.advance(120_000);
      assert.deepEqual(native.sent(), [['a-one.txt', 'u-a']]);
      assert.equal(page.shell.called('upload_file').length, 1, 'no further attempt of hers');
      assert.deepEqual([page.rows(), page.text('upload-count')], [[], '0']);
      assert.deepEqual(page.zone(), zone);
      assert.deepEqual(zone, ready);
      assert.deepEqual(status, ['Ready'], 'the status line took nothing of hers');
    });

    test(`signed out by the ${via}, Ada signs in again: her batch goes on, rows, zone and status agreeing`, async () => {
      const { page, native, first } = await adaSignedOutMidUpload(via);
      await page.signIn('ada@example.com', 'pw');
      assert.deepEqual(page.rows(), [['a-one.txt', 'uploading', 'Uploading'], ['a-two.txt', 'queued', 'Queued'], ['a-three.txt', 'queued', 'Queued']]);
      assert.deepEqual(page.zone(), ['uploading', 'Uploading 1 of 3', 'a-one.txt']);
      assert.equal(page.text('status-text'), 'Uploading 1 of 3: a-one.txt');
      page.shell.emit('upload-status', { kind: 'complete', filename: 'a-one.txt', message: null });
      assert.equal(page.text('status-text'), 'a-one.txt uploaded', 'her own events show again');
      first.resolve();
      await settle();
      assert.deepEqual(native.sent().map(([name]) => name), ['a-one.txt', 'a-two.txt', 'a-three.txt']);
      assert.equal(page.text('status-text'), '3 files uploaded');
    });
  }

  test('a sleeping retry of Ada\'s is woken by Bob\'s sign-in, and his dropped file starts at once', async () => {
    const page = await openPage();
    const native = nativeSide(page);
    const first = native.hold('a-one.txt');
    await page.signIn('ada@example.com');
    await drop(page, ['/a-one.txt']);
    first.reject(networkError);
    await settle();
    assert.match(page.text('status-text'), /^Waiting 15s before retrying/);
    native.traySignOut();
    await page.signIn('bob@example.com', 'pw2');
    await drop(page, ['/b-one.txt']);
    assert.deepEqual(native.sent(), [['b-one.txt', 'u-b']]);
    assert.deepEqual(page.rows(), [complete('b-one.txt')]);
    assert.deepEqual(page.zone(), ['success', 'Uploaded', 'Processing in Tessarindle']);
    assert.equal(page.text('status-text'), '1 file uploaded');
    assert.deepEqual(page.clock.sleeps, [15_000], 'her sleep was not slept again');
  });
});

describe('what another user left unfinished is shown to that user alone', () => {
  // Ada drops 20 files and is signed out while the 7th is on its way; Bob
  // signs in and out; Ada signs in again.
  async function twentyFiles({ seventh }) {
    const page = await openPage();
    const native = nativeSide(page);
    const held = native.hold('a-7.txt');
    await page.signIn('ada@example.com');
    await drop(page, names(1, 20).map((name) => `/${name}`));
    await menuSignOut(page);
    await page.signIn('bob@example.com');
    assert.deepEqual(screenOf(page), { rows: [], count: '0', status: 'Ready' });
    if (seventh === 'fails') held.reject(signInAgain);
    else held.resolve();
    await settle();
    assert.deepEqual(screenOf(page), { rows: [], count: '0', status: 'Ready' }, 'Bob sees none of hers');
    await menuSignOut(page);
    await page.signIn('ada@example.com');
    return { page, native };
  }

  test('the 7th failing after Bob signed in: Ada sees the 14 as not uploaded, counted in the status line', async () => {
    const { page, native } = await twentyFiles({ seventh: 'fails' });
    assert.deepEqual(native.sent().map(([name]) => name), names(1, 6));
    assert.deepEqual(screenOf(page), {
      rows: [...names(8, 20), 'a-7.txt'].map(notUploaded),
      count: '14',
      status: '14 files not uploaded: you were signed out',
    });
  });

  test('the 7th going up: Ada sees the 13 others; her next batch keeps them in the list', async () => {
    const { page, native } = await twentyFiles({ seventh: 'goes up' });
    assert.deepEqual(native.sent().map(([name]) => name), names(1, 7));
    assert.deepEqual(screenOf(page), { rows: names(8, 20).map(notUploaded), count: '13', status: '13 files not uploaded: you were signed out' });
    await drop(page, ['/a-21.txt']);
    assert.deepEqual(page.rows(), [...names(8, 20).map(notUploaded), complete('a-21.txt')]);
    await drop(page, ['/a-22.txt']);
    assert.deepEqual(page.rows(), [complete('a-22.txt')], 'the batch after clears them, as any batch does');
  });

  test('paths Ada left in the queue: shown to her as not uploaded, and one file told in the singular', async () => {
    const page = await openPage();
    const native = nativeSide(page);
    const first = native.hold('a-1.txt');
    await page.signIn('ada@example.com');
    await drop(page, ['/a-1.txt']);
    await drop(page, ['/a-2.txt']);
    native.traySignOut();
    await page.signIn('bob@example.com');
    first.resolve();
    await settle();
    await menuSignOut(page);
    await page.signIn('ada@example.com');
    assert.deepEqual(native.sent(), [['a-1.txt', 'u-a']]);
    assert.deepEqual(screenOf(page), { rows: [notUploaded('a-2.txt')], count: '1', status: '1 file not uploaded: you were signed out' });
  });
});

describe('a batch its user comes back to goes on into the graph it was going to', () => {
  // Ada picks Work, drops 20 files and signs out while the 7th is on its way,
  // which fails for want of a session; then she signs in again.
  test('the selector and the native side are back on Work, and the rest go there at once', async () => {
    const page = await openPage();
    const native = nativeSide(page);
    const seventh = native.hold('a-7.txt');
    await page.signIn('ada@example.com');
    await chooseGraph(page, 'g-work');
    await drop(page, names(1, 20).map((name) => `/${name}`));
    await menuSignOut(page);
    seventh.reject(signInAgain);
    await settle();
    native.hold('a-7.txt').resolve();
    await page.signIn('ada@example.com');
    assert.equal(page.byId('graph-selector').value, 'g-work');
    assert.deepEqual(page.shell.called('set_active_graph'), [{ graphId: 'g-work' }, { graphId: 'g-work' }]);
    assert.deepEqual(native.uploads.map(([, , graph]) => graph), Array(20).fill('g-work'));
    assert.deepEqual(native.sent().map(([name]) => name), [...names(1, 6), ...names(8, 20), 'a-7.txt']);
    assert.equal(page.text('status-text'), '20 files uploaded');
    assert.deepEqual(page.clock.sleeps, [], 'the retry that waited for her went at once');
  });

  test('a graph gone from the list: the batch goes on into the graph the selector shows', async () => {
    const page = await openPage();
    const native = nativeSide(page);
    const first = native.hold('a-1.txt');
    await page.signIn('ada@example.com');
    await chooseGraph(page, 'g-work');
    await drop(page, ['/a-1.txt', '/a-2.txt']);
    native.traySignOut();
    const list = page.shell.answers.list_graphs;
    page.shell.answers.list_graphs = () => list().filter((graph) => graph.id !== 'g-work');
    await page.signIn('ada@example.com');
    first.resolve();
    await settle();
    assert.equal(page.byId('graph-selector').value, 'g-main');
    assert.deepEqual(native.uploads.map(([name, , graph]) => [name, graph]), [['a-1.txt', 'g-work'], ['a-2.txt', 'g-main']]);
  });

  test('coming back during a long expansion: the status line says the files are being prepared', async () => {
    const expanding = deferred();
    const page = await openPage((answers) => { answers.expand_upload_paths = () => expanding.promise; });
    const native = nativeSide(page);
    await page.signIn('ada@example.com');
    await drop(page, ['/big.zip']);
    native.traySignOut();
    await page.signIn('ada@example.com');
    assert.deepEqual(page.zone(), ['uploading', 'Preparing files', 'ZIP files will be expanded first']);
    assert.equal(page.text('status-text'), 'Preparing files');
  });
});

describe('an ended batch holds nothing on the next user\'s screen', () => {
  // Ada's big upload is on its way; she signs out, Bob signs in and picks Work.
  test('drag, click and drop answer at once; Bob\'s file shows queued and starts when Ada\'s answer comes', async () => {
    const page = await openPage();
    const native = nativeSide(page);
    const big = native.hold('a-big.pdf');
    await page.signIn('ada@example.com');
    await drop(page, ['/a-big.pdf']);
    await menuSignOut(page);
    await page.signIn('bob@example.com');
    await chooseGraph(page, 'g-work');

    page.shell.drag('over');
    page.shell.drag('leave');
    assert.deepEqual(page.zone(), ready, 'a drag away leaves the zone at rest');
    page.byId('drop-zone').click();
    await settle();
    assert.equal(page.shell.called('plugin:dialog|open').length, 1, 'the chooser opens');

    await drop(page, ['/b-one.txt']);
    assert.deepEqual(page.rows(), [['b-one.txt', 'queued', 'Queued']]);
    assert.deepEqual(page.zone(), ['uploading', 'Uploading 0 of 1', 'Please keep the app open']);
    assert.equal(page.shell.called('upload_file').length, 1, 'one upload at a time');

    big.resolve();
    await settle();
    assert.deepEqual(native.uploads, [['a-big.pdf', 'u-a', 'g-main'], ['b-one.txt', 'u-b', 'g-work']]);
    assert.deepEqual(screenOf(page), { rows: [complete('b-one.txt')], count: '1', status: '1 file uploaded' });
  });
});
