// Drives the real lomira binary through WebKitWebDriver: each App is one WebDriver session,
// one app process with its own temporary HOME and data directory.
//
// Environment: LOMIRA_BIN (the app binary), LOMIRA_WEBDRIVER_URL (a running WebKitWebDriver,
// default http://127.0.0.1:4444). scripts/test.sh sets both and starts Xvfb and the driver.
import { Builder, By } from 'selenium-webdriver';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const LOMIRA_BIN = process.env.LOMIRA_BIN || path.join(root, 'build/native/src/shell/lomira');
// The app with its update settings read from the environment (see native/tests/test_updates_app.cpp).
export const LOMIRA_TEST_UPDATES_BIN = process.env.LOMIRA_TEST_UPDATES_BIN
  || path.join(root, 'build/native/tests/lomira-test-updates');
// Where the end-to-end run leaves its screenshots.
export const SCREENSHOT_DIR = path.join(root, 'build/screenshots');
const DRIVER_URL = process.env.LOMIRA_WEBDRIVER_URL || 'http://127.0.0.1:4444';
const TIMEOUT = 20000;

// A task record as commands.json stores it.
export function task(id, name, extra = {}) {
  return {
    id, name, command: `echo ${id}`, category: '默认',
    schedule: { type: 'daily', time: '09:00', hours: 9, minutes: 0, count: 1, remaining_count: 1 },
    status: '停止', last_run_time: '', user: 'tester',
    terminal_mode: false, is_running: false, windows_use_powershell: false, ...extra,
  };
}

export class App {
  constructor(driver, home, binary = LOMIRA_BIN, env = {}) {
    this.driver = driver;
    this.home = home;
    this.binary = binary;
    this.env = env;
    this.dataDir = path.join(home, 'data', 'lomira');
  }

  // Starts the app on a fresh data directory, optionally holding `tasks` in commands.json,
  // and waits for its main page. The app finds a stand-in `xdg-open` first on its PATH, which
  // only records what it was asked to open (read with `opened()`). `env` adds variables to the
  // app's environment (TZ, GTK_THEME, …); `binary` starts the app from another path than
  // LOMIRA_BIN (a copy of it); `home` opens a new window on the home (and data) of an app whose
  // window was closed with `closeWindow()`.
  static async start({ tasks, env = {}, binary = LOMIRA_BIN, home: reused } = {}) {
    const home = reused || fs.mkdtempSync(path.join(os.tmpdir(), 'lomira-e2e-'));
    const dataDir = path.join(home, 'data', 'lomira');
    fs.mkdirSync(dataDir, { recursive: true });
    if (tasks) fs.writeFileSync(path.join(dataDir, 'commands.json'), JSON.stringify(tasks, null, 2));
    const bin = path.join(home, 'bin');
    if (!reused) {
      fs.mkdirSync(bin);
      fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${path.join(home, 'opened.txt')}'\n`,
        { mode: 0o755 });
    }
    // The driver starts `binary` with `args`; env sets the app's HOME, data and configuration
    // directories (the settings view writes its autostart entry in the latter).
    const capabilities = {
      browserName: 'lomira',
      'webkitgtk:browserOptions': {
        binary: '/usr/bin/env',
        args: [`HOME=${home}`, `XDG_DATA_HOME=${path.join(home, 'data')}`, `XDG_CONFIG_HOME=${path.join(home, '.config')}`,
          `PATH=${bin}:${process.env.PATH}`,
          ...Object.entries(env).map(([key, value]) => `${key}=${value}`), binary, '--automation'],
      },
    };
    let driver;
    try {
      driver = await new Builder().usingServer(DRIVER_URL).withCapabilities(capabilities).build();
    } catch (error) {
      fs.rmSync(home, { recursive: true, force: true });
      throw error;
    }
    const app = new App(driver, home, binary, env);
    await app.waitForPage('index.html');
    return app;
  }

  // Closes the window as a user does, leaving the core (and the home) as they are.
  async closeWindow() {
    await this.driver.quit();
  }

  async quit() {
    try {
      await this.driver.quit();
    } finally {
      // The core outlives the window while a task is switched on: each test ends its own.
      this.quitCore();
      fs.rmSync(this.home, { recursive: true, force: true });
    }
  }

  // The environment the app runs in: its home, data directory and PATH, with `env` added.
  appEnv(extra = {}) {
    return { ...process.env, HOME: this.home, XDG_DATA_HOME: path.join(this.home, 'data'),
      XDG_CONFIG_HOME: path.join(this.home, '.config'), PATH: `${path.join(this.home, 'bin')}:${process.env.PATH}`,
      ...this.env, ...extra };
  }

  // `lomira --quit` for this app's data: ends its core (and windows); what it printed.
  quitCore() {
    try {
      return execFileSync(this.binary, ['--quit'], { env: this.appEnv(), encoding: 'utf8', timeout: 20000 });
    } catch (error) {
      return String(error.stdout || error.message);
    }
  }

  // Waits until `condition` (async) returns a truthy value, which it returns.
  async waitFor(condition, message = 'condition', timeout = TIMEOUT) {
    return this.driver.wait(async () => {
      try {
        return await condition();
      } catch {
        return false;
      }
    }, timeout, `timed out waiting for ${message}`);
  }

  // Waits until the current window shows the page `file` with its script interface ready.
  async waitForPage(file) {
    await this.waitFor(async () => {
      const url = await this.driver.getCurrentUrl();
      if (!new URL(url).pathname.endsWith(`/${file}`)) return false;
      return this.driver.executeScript("return document.readyState === 'complete' && typeof window.lomira === 'object'");
    }, `page ${file}`);
  }

  // Calls a command through the page's bridge: {ok: result} or {error: text}.
  async invoke(command, args = {}) {
    return this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.lomira.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (error) => done({ error }));`,
      command, args);
  }

  // Runs an async page expression (a function body using `lomira`, returning a promise) and
  // returns {ok} or {error}.
  async page(body, ...args) {
    return this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1)))
         .then((ok) => done({ ok: ok === undefined ? null : ok }), (error) => done({ error: String(error) }));`,
      ...args);
  }

  // Starts an async page expression without waiting; its outcome is read with `outcome(key)`.
  async startInPage(key, body, ...args) {
    await this.driver.executeScript(
      `const key = arguments[0];
       window.__e2e = window.__e2e || {};
       window.__e2e[key] = { pending: true };
       (async (...args) => { ${body} })(...Array.from(arguments).slice(1))
         .then((ok) => { window.__e2e[key] = { ok: ok === undefined ? null : ok }; },
               (error) => { window.__e2e[key] = { error: String(error) }; });`,
      key, ...args);
  }

  async outcome(key) {
    return this.waitFor(async () => {
      const state = await this.driver.executeScript('return window.__e2e && window.__e2e[arguments[0]]', key);
      return state && !state.pending ? state : false;
    }, `outcome ${key}`);
  }

  async click(css) {
    await (await this.driver.findElement(By.css(css))).click();
  }

  async type(css, text) {
    const element = await this.driver.findElement(By.css(css));
    await element.clear();
    if (text !== '') await element.sendKeys(text);
  }

  // The element's rendered text. (WebKit's driver reports no text at all for an element whose
  // text is cut with an ellipsis, so this reads innerText instead of the driver's element text.)
  async text(css) {
    const element = await this.driver.findElement(By.css(css));
    return (await this.driver.executeScript('return arguments[0].innerText', element)).trim();
  }

  // Scrolls the task table a screenful at a time (down from where it is, then up), as a user
  // does, until the row of task `id` is drawn, and brings it to the middle of the view.
  // Returns the row's CSS selector; fails when no row of that task is shown.
  async scrollToRow(id) {
    const found = await this.page(`
      const box = document.querySelector('.task-table');
      const find = () => document.querySelector('#task-list tr[data-id="' + CSS.escape(args[0]) + '"]');
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
      const from = box.scrollTop;
      for (const step of [1, -1]) {
        box.scrollTop = from;
        await frame();
        for (;;) {
          const row = find();
          if (row) {
            row.scrollIntoView({ block: 'center' });
            await frame();
            return true;
          }
          const before = box.scrollTop;
          box.scrollTop += step * box.clientHeight;
          if (box.scrollTop === before) break;
          await frame();
        }
      }
      return false;`, id);
    if (found.error || !found.ok) throw new Error(`no row of ${id} in the table: ${found.error ?? 'not shown'}`);
    return `#task-list tr[data-id="${id}"]`;
  }

  // Native dialogs open now (automation mode lists them): [{id, type, kind, title, text, buttons}].
  async dialogs() {
    const result = await this.page('return lomira.automation.dialogs();');
    if (result.error) throw new Error(result.error);
    return result.ok;
  }

  // Waits for an open dialog matching `predicate` and returns it.
  async waitForDialog(predicate = () => true) {
    return this.waitFor(async () => (await this.dialogs()).find(predicate), 'a dialog');
  }

  // Answers a dialog: {button: label} for message and confirm boxes, {path} (or {path: null}
  // to cancel) for file dialogs.
  async answerDialog(id, answer) {
    const result = await this.page('return lomira.automation.answer(...args);', id, answer);
    if (result.error) throw new Error(result.error);
  }

  // Waits for a message box (an alert) whose text matches, closes it, and returns its text.
  async closeAlert(match = () => true) {
    const test = typeof match === 'string' ? (text) => text === match : match;
    const box = await this.waitForDialog((d) => d.type === 'message' && test(d.text));
    await this.answerDialog(box.id, { button: box.buttons[0] });
    return box;
  }

  // Saves what the current window shows as SCREENSHOT_DIR/{name}.png.
  async screenshot(name) {
    const dir = SCREENSHOT_DIR;
    fs.mkdirSync(dir, { recursive: true });
    // Let the page paint what it last drew.
    await this.page('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
    await this.driver.sleep(200);
    // The driver's screenshot waits for the page's next painted update, and the app draws
    // without the GPU compositor, where a page with nothing to repaint paints none: meanwhile a
    // transparent pixel is repainted every frame.
    await this.driver.executeScript(`const mark = document.createElement('div');
      mark.id = 'e2e-repaint';
      mark.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;pointer-events:none';
      document.documentElement.append(mark);
      let on = false;
      const tick = () => {
        if (!mark.isConnected) return;
        on = !on;
        mark.style.backgroundColor = on ? 'rgba(0, 0, 0, 0)' : 'rgba(255, 255, 255, 0)';
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);`);
    try {
      fs.writeFileSync(path.join(dir, `${name}.png`), await this.driver.takeScreenshot(), 'base64');
    } finally {
      await this.driver.executeScript("document.getElementById('e2e-repaint')?.remove()");
    }
  }

  // Switches the driver to the window with this label and waits for its page.
  async switchToWindow(label) {
    return this.waitFor(async () => {
      for (const handle of await this.driver.getAllWindowHandles()) {
        await this.driver.switchTo().window(handle);
        const current = await this.driver.executeScript('return window.lomira ? window.lomira.window.label : null');
        if (current === label) return handle;
      }
      return false;
    }, `window ${label}`);
  }

  // What the app handed to the system's opener, one address a line.
  opened() {
    const file = path.join(this.home, 'opened.txt');
    return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
  }

  readDataFile(relative) {
    return fs.readFileSync(path.join(this.dataDir, relative), 'utf8');
  }
}
