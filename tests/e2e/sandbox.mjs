// A fresh set of private folders for one test: home, application data, the
// XDG folders and the temporary folder, and the environment that points the
// program at them (plus the display and session bus of the test run).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export function makeSandbox() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tessarindle-e2e-'));
  const dirs = {};
  for (const name of ['home', 'appdata', 'data', 'cache', 'config', 'runtime', 'tmp', 'files']) {
    dirs[name] = path.join(root, name);
    fs.mkdirSync(dirs[name], { mode: 0o700 });
  }
  const env = {
    HOME: dirs.home,
    APPDATA: dirs.appdata,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_CONFIG_HOME: dirs.config,
    XDG_RUNTIME_DIR: dirs.runtime,
    TMPDIR: dirs.tmp,
  };
  for (const inherited of ['PATH', 'DISPLAY', 'DBUS_SESSION_BUS_ADDRESS']) {
    if (process.env[inherited] !== undefined) env[inherited] = process.env[inherited];
  }
  return {
    root,
    dirs,
    env,
    logFile: path.join(dirs.home, 'Library', 'Logs', 'Tessarindle', 'tessarindle.log'),
    logLines() {
      return fs.existsSync(this.logFile) ? fs.readFileSync(this.logFile, 'utf8').split('\n').filter(Boolean) : [];
    },
    // The names of the sealed secret files the program keeps.
    secretFiles() {
      const folder = path.join(dirs.appdata, 'Tessarindle', 'credentials');
      return fs.existsSync(folder) ? fs.readdirSync(folder).sort() : [];
    },
    // The program's own events in the log, without their times: INFO and WARN
    // lines with a message code (or the restore line's field), not what the
    // libraries under it report.
    events() {
      return this.logLines()
        .map((line) => line.slice(line.indexOf(' ') + 1).trimStart())
        .filter((line) => /^(INFO|WARN) ([a-z][a-z_]*|event="[a-z_]+")( |$)/.test(line));
    },
    remove() {
      fs.rmSync(root, { recursive: true, force: true, maxRetries: 10 });
    },
  };
}
