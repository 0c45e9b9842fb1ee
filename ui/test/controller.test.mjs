// The page's start, sign-in, workspace, graph selector, menu and the native
// events that change the screen, on the real markup.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { acceptedTypes, deferred, graphs, openPage, openSignedIn, settle } from './page_harness.mjs';

const expired = 'Your session has expired. Please sign in again.';

// Which screen shows, the message line as [hidden, kind, text], and the focus.
function screen(page) {
  const line = page.byId('login-error');
  return {
    login: !page.byId('login-view').hidden,
    workspace: !page.byId('drop-view').hidden,
    message: [line.hidden, line.dataset.kind ?? null, line.textContent],
  };
}

const options = (page) =>
  [...page.byId('graph-selector').options].map((o) => [o.value, o.textContent, o.selected]);

describe('start', () => {
  test('no session and no saved address: the sign-in screen, message hidden, focus on the e-mail field', async () => {
    const page = await openPage();
    assert.deepEqual(screen(page), { login: true, workspace: false, message: [true, 'error', ''] });
    assert.equal(page.focused(), 'email');
    assert.deepEqual(page.zone(), ['ready', 'Drop files here', acceptedTypes]);
    assert.deepEqual(page.shell.calls.map((c) => c.cmd), ['check_session', 'saved_email']);
    assert.equal(page.state.appReady, false);
  });

  test('a saved address replaces what was typed and puts the focus on the password', async () => {
    const checking = deferred();
    const page = await openPage((answers) => {
      answers.check_session = () => checking.promise;
      answers.saved_email = () => 'saved@example.com';
    });
    page.byId('email').value = 'typed@example.com';
    checking.resolve(null);
    await settle();
    assert.equal(page.byId('email').value, 'saved@example.com');
    assert.equal(page.focused(), 'password');
  });

  test('typing into the form before the start is done: the focus stays where the user types', async () => {
    for (const field of ['email', 'password']) {
      const checking = deferred();
      const page = await openPage((answers) => { answers.check_session = () => checking.promise; });
      page.byId(field).focus();
      page.byId(field).value = 'newcomer@te';
      checking.resolve(null);
      await settle();
      assert.equal(page.focused(), field);
      assert.equal(page.byId(field).value, 'newcomer@te');
    }
  });

  test('a restored session: the workspace, then the opened files are drained', async () => {
    const page = await openSignedIn();
    assert.deepEqual(screen(page), { login: false, workspace: true, message: [true, null, ''] });
    assert.deepEqual(page.shell.calls.map((c) => c.cmd), ['check_session', 'list_graphs', 'get_active_graph', 'drain_opened_files']);
    assert.equal(page.state.appReady, true);
    assert.equal(page.text('status-text'), 'Ready');
    assert.equal(page.byId('email').value, '', 'the saved address is read only without a session');
  });

  const failures = [
    ['check_session rejects', (a) => { a.check_session = () => { throw { type: 'Internal', message: "Couldn't read the saved sign-in." }; }; }, "Couldn't read the saved sign-in."],
    ['list_graphs rejects', (a) => {
      a.check_session = () => ({ email: 'ada@example.com', user_id: 'u-1' });
      a.list_graphs = () => { throw { type: 'Graph', message: "Couldn't load your graphs." }; };
    }, "Couldn't load your graphs."],
    ['get_active_graph rejects with a bare text', (a) => {
      a.check_session = () => ({ email: 'ada@example.com', user_id: 'u-1' });
      a.get_active_graph = () => Promise.reject('command get_active_graph not found');
    }, 'command get_active_graph not found'],
  ];
  for (const [name, arrange, message] of failures) {
    test(`${name}: the sign-in screen with the message and the saved address`, async () => {
      const page = await openPage((answers) => {
        arrange(answers);
        answers.saved_email = () => 'saved@example.com';
      });
      assert.deepEqual(screen(page), { login: true, workspace: false, message: [false, 'error', message] });
      assert.equal(page.byId('email').value, 'saved@example.com');
      assert.equal(page.focused(), 'password');
    });
  }

  test('a failing saved_email counts as no saved address', async () => {
    const page = await openPage((answers) => {
      answers.check_session = () => { throw { type: 'Internal', message: 'Could not decrypt.' }; };
      answers.saved_email = () => { throw { type: 'Internal', message: 'Could not decrypt.' }; };
    });
    assert.deepEqual(screen(page).message, [false, 'error', 'Could not decrypt.']);
    assert.equal(page.byId('email').value, '');
    assert.equal(page.focused(), 'email');
  });
});

describe('sign-in', () => {
  test('signs in with the fields as typed, shows the workspace and empties the password', async () => {
    const login = deferred();
    const page = await openPage((answers) => { answers.login = () => login.promise; });
    page.byId('email').value = 'Ada@Example.com';
    page.byId('password').value = ' secret ';
    page.byId('sign-in').click();
    await settle();
    assert.deepEqual(screen(page).message, [false, 'info', 'Signing in...']);
    assert.deepEqual([page.byId('sign-in').disabled, page.text('sign-in')], [true, 'Signing In...']);
    assert.deepEqual(page.shell.called('login'), [{ email: 'Ada@Example.com', password: ' secret ' }]);

    login.resolve({ email: 'ada@example.com', user_id: 'u-1' });
    await settle();
    assert.deepEqual(screen(page), { login: false, workspace: true, message: [true, 'error', ''] });
    assert.equal(page.byId('password').value, '');
    assert.deepEqual([page.byId('sign-in').disabled, page.text('sign-in')], [false, 'Sign In']);
    assert.deepEqual(page.shell.calls.map((c) => c.cmd).slice(2), ['login', 'list_graphs', 'get_active_graph', 'drain_opened_files']);
  });

  test('shows "Loading your workspace..." while the graphs load', async () => {
    const listing = deferred();
    const page = await openPage((answers) => { answers.list_graphs = () => listing.promise; });
    await page.signIn();
    assert.deepEqual(screen(page).message, [false, 'info', 'Loading your workspace...']);
    listing.resolve([graphs.main]);
    await settle();
    assert.equal(screen(page).workspace, true);
  });

  const failures = [
    ['a wrong password', { type: 'Auth', message: 'Incorrect email or password.', recoverable: false }, 'Incorrect email or password.'],
    ['an empty message', { type: 'Auth', message: '', recoverable: false }, 'Sign in failed. Please try again.'],
    ['a bare text of the shell', 'invalid args `email` for command `login`', 'invalid args `email` for command `login`'],
  ];
  for (const [name, error, shown] of failures) {
    test(`${name}: "${shown}" in the error colour, the password kept and focused`, async () => {
      const page = await openPage((answers) => { answers.login = () => Promise.reject(error); });
      await page.signIn('ada@example.com', 'wrong');
      assert.deepEqual(screen(page), { login: true, workspace: false, message: [false, 'error', shown] });
      assert.equal(page.byId('password').value, 'wrong');
      assert.equal(page.focused(), 'password');
      assert.deepEqual([page.byId('sign-in').disabled, page.text('sign-in')], [false, 'Sign In']);
    });
  }

  test('a graph list failing after sign-in keeps the sign-in screen with its message', async () => {
    const page = await openPage((answers) => {
      answers.list_graphs = () => { throw { type: 'Graph', message: "Couldn't load your graphs." }; };
    });
    await page.signIn();
    assert.deepEqual(screen(page), { login: true, workspace: false, message: [false, 'error', "Couldn't load your graphs."] });
  });

  test('the form\'s own validation keeps empty fields and a malformed address from signing in', async () => {
    const page = await openPage();
    for (const [email, password] of [['', 'pw'], ['not-an-address', 'pw'], ['ada@example.com', '']]) await page.signIn(email, password);
    assert.deepEqual(page.shell.called('login'), []);
    assert.deepEqual(screen(page).message, [true, 'error', '']);
  });

  test('the eye button shows and hides the password', async () => {
    const page = await openPage();
    const eye = page.byId('toggle-password');
    eye.click();
    assert.deepEqual([page.byId('password').type, eye.getAttribute('aria-label')], ['text', 'Hide password']);
    eye.click();
    assert.deepEqual([page.byId('password').type, eye.getAttribute('aria-label')], ['password', 'Show password']);
  });

  test('the show-password icon follows the state', async () => {
    const page = await openPage();
    const eye = page.byId('toggle-password');
    // [password type, label, the icons shown]
    const look = () => [
      page.byId('password').type,
      eye.getAttribute('aria-label'),
      [...eye.querySelectorAll('svg')].filter((icon) => !icon.hasAttribute('hidden')).map((icon) => icon.dataset.eye),
    ];
    const hidden = ['password', 'Show password', ['open']];
    const shown = ['text', 'Hide password', ['crossed']];
    assert.deepEqual(look(), hidden);
    for (const expected of [shown, hidden, shown]) {
      eye.click();
      assert.deepEqual(look(), expected);
    }
  });
});

describe('graph selector', () => {
  const cases = [
    ['one graph: shown, selector disabled', [graphs.work], null, [['g-work', 'Work', true]], true, 'g-work'],
    ['two graphs, none active: the default chosen', [graphs.work, graphs.main], null,
      [['g-work', 'Work', false], ['g-main', 'Main ★', true]], false, 'g-main'],
    ['no default: the first', [graphs.work, { ...graphs.main, id: 'g-2', is_default: false }], null,
      [['g-work', 'Work', true], ['g-2', 'Main', false]], false, 'g-work'],
    ['the active graph wins', [graphs.work, graphs.main], graphs.work,
      [['g-work', 'Work', true], ['g-main', 'Main ★', false]], false, 'g-work'],
    ['the built-in default graph', [graphs.builtIn], graphs.builtIn, [['default', 'Default ★', true]], true, 'default'],
    ['an active id missing from the list: the first shows, the active id is kept', [graphs.work, graphs.main],
      { ...graphs.work, id: 'gone' }, [['g-work', 'Work', true], ['g-main', 'Main ★', false]], false, 'gone'],
  ];
  for (const [name, list, active, expected, disabled, chosen] of cases) {
    test(name, async () => {
      const page = await openSignedIn((answers) => {
        answers.list_graphs = () => list;
        answers.get_active_graph = () => active;
      });
      assert.deepEqual(options(page), expected);
      assert.equal(page.byId('graph-selector').disabled, disabled);
      assert.equal(page.state.activeGraphId, chosen);
      assert.equal(page.text('status-text'), 'Ready');
    });
  }

  test('an empty list: no options, disabled, "No graphs found", the workspace shown', async () => {
    const page = await openSignedIn((answers) => { answers.list_graphs = () => []; });
    assert.deepEqual(options(page), []);
    assert.equal(page.byId('graph-selector').disabled, true);
    assert.equal(page.text('status-text'), 'No graphs found');
    assert.equal(screen(page).workspace, true);
    assert.equal(page.state.activeGraphId, null);
  });

  test('choosing a graph tells the native side and shows "Using" with the option text, star included', async () => {
    const page = await openSignedIn((answers) => { answers.get_active_graph = () => graphs.work; });
    const selector = page.byId('graph-selector');
    selector.value = 'g-main';
    selector.dispatchEvent(new page.window.Event('change'));
    await settle();
    assert.deepEqual(page.shell.called('set_active_graph'), [{ graphId: 'g-main' }]);
    assert.equal(page.state.activeGraphId, 'g-main');
    assert.equal(page.text('status-text'), 'Using Main ★');
  });

  test('a refused choice shows nothing and keeps the new choice', async () => {
    const page = await openSignedIn((answers) => {
      answers.set_active_graph = () => { throw { type: 'Graph', message: 'The selected graph no longer exists. Switched to default.' }; };
    });
    const selector = page.byId('graph-selector');
    selector.value = 'g-work';
    selector.dispatchEvent(new page.window.Event('change'));
    await settle();
    assert.equal(page.state.activeGraphId, 'g-work');
    assert.equal(selector.value, 'g-work');
    assert.equal(page.text('status-text'), 'Ready');
    assert.equal(page.shell.called('list_graphs').length, 1, 'not reloaded');
  });
});

describe('settings menu', () => {
  test('the gear opens and closes the menu; About closes it and shows the version', async () => {
    const page = await openSignedIn();
    const menu = page.byId('settings-menu');
    page.byId('menu-button').click();
    assert.equal(menu.hidden, false);
    page.byId('app').click();
    assert.equal(menu.hidden, false, 'a click elsewhere leaves it open');
    page.byId('menu-button').click();
    assert.equal(menu.hidden, true);
    page.byId('menu-button').click();
    page.byId('about-button').click();
    assert.equal(menu.hidden, true);
    assert.equal(page.text('status-text'), 'Tessarindle 1.0.0');
  });

  test('Sign Out shows the sign-in screen without a message, keeps the e-mail; the next user sees none of the uploads', async () => {
    const page = await openPage();
    await page.signIn('ada@example.com');
    page.shell.drag('drop', ['/a.pdf']);
    await settle();
    assert.equal(page.text('upload-count'), '1');
    page.byId('menu-button').click();
    page.byId('sign-out-button').click();
    await settle();
    assert.equal(page.byId('settings-menu').hidden, true);
    assert.deepEqual(page.shell.called('logout'), [{}]);
    assert.deepEqual(screen(page), { login: true, workspace: false, message: [true, 'error', ''] });
    assert.equal(page.state.appReady, false);
    assert.equal(page.state.userId, null);
    assert.equal(page.byId('email').value, 'ada@example.com');
    page.shell.answers.login = ({ email }) => ({ email, user_id: 'u-2' });
    await page.signIn('bob@example.com');
    assert.deepEqual([page.document.querySelectorAll('.upload-row').length, page.text('upload-count')], [0, '0']);
  });

  test('a failed sign-out leaves the workspace, its uploads and its user', async () => {
    const page = await openSignedIn((answers) => { answers.logout = () => Promise.reject('bridge gone'); });
    page.shell.drag('drop', ['/a.pdf']);
    await settle();
    page.byId('menu-button').click();
    page.byId('sign-out-button').click();
    await settle();
    assert.deepEqual(screen(page), { login: false, workspace: true, message: [true, null, ''] });
    assert.equal(page.text('upload-count'), '1');
    assert.equal(page.state.userId, 'u-1');
  });
});

describe('native events', () => {
  test('"upload-status" writes completions and failures to the status line', async () => {
    const page = await openSignedIn();
    const cases = [
      [{ kind: 'complete', filename: 'a.pdf', message: null }, 'a.pdf uploaded'],
      [{ kind: 'failed', filename: 'b.pdf', message: 'Upload interrupted.' }, 'Upload interrupted.'],
      [{ kind: 'failed', filename: 'c.pdf', message: null }, 'Failed: c.pdf'],
      [{ kind: 'started', filename: 'd.pdf', message: null }, 'Failed: c.pdf'],
      [null, 'Failed: c.pdf'],
    ];
    for (const [payload, status] of cases) {
      page.shell.emit('upload-status', payload);
      assert.equal(page.text('status-text'), status, JSON.stringify(payload));
    }
  });

  test('"auth-required" brings the sign-in screen with its message, on either screen', async () => {
    const page = await openSignedIn();
    page.shell.emit('auth-required', null);
    assert.deepEqual(screen(page), { login: true, workspace: false, message: [false, 'error', expired] });
    page.byId('login-error').textContent = 'something else';
    page.shell.emit('auth-required', null);
    assert.deepEqual(screen(page).message, [false, 'error', expired]);
  });

  test("the tray's Sign Out shows the sign-in screen without the expiry text, and an expiry shows it", async () => {
    const cases = [
      [{ reason: 'signed_out' }, [true, 'error', '']],
      [null, [false, 'error', expired]],
      [{}, [false, 'error', expired]],
      [{ reason: 'expired' }, [false, 'error', expired]],
      ['signed_out', [false, 'error', expired]],
    ];
    for (const [payload, message] of cases) {
      const page = await openSignedIn();
      page.shell.emit('auth-required', payload);
      assert.deepEqual(screen(page), { login: true, workspace: false, message }, JSON.stringify(payload));
      assert.equal(page.focused(), 'email', JSON.stringify(payload));
    }
  });

  test('"opened-files-ready" drains the opened files', async () => {
    const page = await openPage();
    page.shell.emit('opened-files-ready', null);
    await settle();
    assert.equal(page.shell.called('drain_opened_files').length, 1);
  });
});

describe('flows that a sign-out or a newer sign-in overtakes', () => {
  // A sign-in or the restore held at one answer while "auth-required" comes;
  // the answer then arrives, or fails.
  const held = [
    ['a sign-in', 'login'],
    ['a sign-in', 'list_graphs'],
    ['a sign-in', 'get_active_graph'],
    ['the restore', 'list_graphs'],
    ['the restore', 'get_active_graph'],
  ];
  for (const [flow, command] of held) {
    for (const fails of [false, true]) {
      test(`${flow} whose ${command} answers ${fails ? 'with a failure ' : ''}after "auth-required": no workspace, nothing changed`, async () => {
        const answer = deferred();
        const page = await openPage((answers) => {
          if (flow === 'the restore') answers.check_session = () => ({ email: 'ada@example.com', user_id: 'u-1' });
          answers[command] = () => answer.promise;
        });
        if (flow === 'a sign-in') await page.signIn('ada@example.com', 'pw');
        page.byId('status-text').textContent = 'before';
        page.shell.emit('auth-required', null);
        if (fails) answer.reject({ type: 'Graph', message: "Couldn't load your graphs." });
        else answer.resolve(command === 'login' ? { email: 'ada@example.com', user_id: 'u-1' } : command === 'list_graphs' ? [graphs.work, graphs.main] : null);
        await settle();
        assert.deepEqual(screen(page), { login: true, workspace: false, message: [false, 'error', expired] });
        assert.deepEqual([options(page), page.text('status-text'), page.state.appReady], [[], 'before', false]);
        assert.deepEqual(page.shell.called('drain_opened_files'), []);
        assert.equal(page.state.userId, null, 'no workspace is shown, so nobody owns what the page takes');
        assert.deepEqual([page.byId('sign-in').disabled, page.text('sign-in')], [false, 'Sign In']);
        if (flow === 'a sign-in') assert.equal(page.byId('password').value, 'pw');
      });
    }
  }

  // The restore held at one answer while Bob signs in through the form.
  const restoreAnswers = [
    ['a session', 'check_session', () => ({ email: 'ada@example.com', user_id: 'u-a' })],
    ['no session', 'check_session', () => null],
    ['a failure', 'check_session', () => { throw { type: 'Auth', message: expired, recoverable: true }; }],
    ['the saved address', 'saved_email', () => 'ada@example.com'],
  ];
  for (const [name, command, answer] of restoreAnswers) {
    test(`a restore answering ${name} after another user signed in leaves that user's workspace`, async () => {
      const held = deferred();
      const page = await openPage((answers) => {
        answers.saved_email = () => 'ada@example.com';
        answers[command] = () => held.promise;
        answers.login = ({ email }) => ({ email, user_id: 'u-b' });
      });
      await page.signIn('bob@example.com');
      assert.equal(screen(page).workspace, true);
      held.resolve(Promise.resolve().then(answer));
      await settle();
      assert.deepEqual(screen(page), { login: false, workspace: true, message: [true, 'error', ''] });
      assert.equal(page.byId('email').value, 'bob@example.com');
      assert.equal(page.shell.called('saved_email').length, command === 'saved_email' ? 1 : 0);
      assert.equal(page.shell.called('list_graphs').length, 1);
      assert.equal(page.state.userId, 'u-b');
    });
  }

  test('a sign-out during the batch a sign-in started: the form is free at once and keeps what is typed next', async () => {
    const upload = deferred();
    const page = await openPage((answers) => { answers.upload_file = () => upload.promise; });
    page.shell.drag('drop', ['/a.pdf']);
    await page.signIn('ada@example.com', 'first');
    assert.deepEqual(page.shell.called('upload_file').map((a) => a.filePath), ['/a.pdf']);
    assert.deepEqual([page.byId('sign-in').disabled, page.text('sign-in'), page.byId('password').value], [false, 'Sign In', '']);

    page.shell.emit('auth-required', null);
    page.byId('password').value = 'typed next';
    page.shell.answers.upload_file = () => { throw { type: 'Auth', message: 'Please sign in again.', recoverable: true }; };
    upload.reject({ type: 'Auth', message: 'Please sign in again.', recoverable: true });
    await page.clock.advance(15_000 + 30_000 + 60_000 + 120_000);
    assert.equal(page.state.batch?.owner, 'u-1', 'the batch waits for its user');
    assert.deepEqual([page.byId('sign-in').disabled, page.text('sign-in'), page.byId('password').value], [false, 'Sign In', 'typed next']);
    assert.deepEqual(screen(page).message, [false, 'error', expired]);
  });
});
