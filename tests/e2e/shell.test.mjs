// The desktop shell end to end: the real app under Xvfb, driven through WebKitWebDriver.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { App, LOMIRA_BIN, LOMIRA_TEST_UPDATES_BIN, task } from './harness.mjs';

const TASKS = [task('task_1', '备份数据库'), task('task_2', '清理日志', { category: '运维' })];

describe('main window and command bridge', () => {
  let app;
  before(async () => { app = await App.start({ tasks: TASKS }); });
  after(async () => { await app?.quit(); });

  test('opens one 1300x800 window labelled main, titled lomira, on the main page', async () => {
    assert.equal(await app.driver.getTitle(), '项目任务管理器');
    const rect = await app.driver.manage().window().getRect();
    assert.deepEqual([rect.width, rect.height], [1300, 800]);
    assert.equal((await app.driver.getAllWindowHandles()).length, 1);
    const main = await app.page("return lomira.window.getByLabel('main')");
    assert.deepEqual(main.ok, { label: 'main', title: 'lomira' });
    if (process.env.DISPLAY) {
      const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^lomira$'], { encoding: 'utf8' })
        .trim().split('\n');
      assert.equal(ids.length, 1);
      const geometry = execFileSync('xdotool', ['getwindowgeometry', ids[0]], { encoding: 'utf8' });
      assert.match(geometry, /Geometry: 1300x800/);
    }
  });

  test('the page modules load and draw the tasks read through the bridge', async () => {
    await app.waitFor(async () => (await app.text('#task-list')).includes('清理日志'), 'task rows');
    assert.match(await app.text('#task-list'), /备份数据库[\s\S]*清理日志/);
    // Every script file of the pages loads with its imports.
    const scripts = fs.readdirSync(path.join(path.dirname(new URL(import.meta.url).pathname), '../../src')).filter((name) => name.endsWith('.js'));
    const loaded = await app.page('return Promise.all(args[0].map((name) => import(`./${name}`).then(() => name, (e) => `${name}: ${e}`)));', scripts);
    assert.deepEqual(loaded.ok, scripts);
  });

  test('a command answers with its JSON result', async () => {
    const result = await app.invoke('get_tasks');
    assert.deepEqual(result.ok.map((t) => [t.id, t.name, t.category]),
      [['task_1', '备份数据库', '默认'], ['task_2', '清理日志', '运维']]);
  });

  test('a failing command rejects with its error text, and nothing changes', async () => {
    const result = await app.invoke('delete_task', { identifier: 'task_1' });
    assert.equal(result.error,
      'invalid args `id` for command `delete_task`: command delete_task missing required key id');
    assert.equal((await app.invoke('get_tasks')).ok.length, 2);
    const missing = await app.invoke('delete_task', { id: 'task_9' });
    assert.equal(missing.error, 'Task with id task_9 not found');
  });

  test('an unknown command is refused by name', async () => {
    assert.deepEqual(await app.invoke('format_disk', {}), { error: 'Command format_disk not found' });
  });

  test('a rejection is the error text itself, not an Error object', async () => {
    const kind = await app.page("try { await lomira.invoke('nope'); } catch (e) { return typeof e; }");
    assert.equal(kind.ok, 'string');
  });

  test('page files: query ignored, content types set, unknown paths refused, no escape', async () => {
    // The pages' policy allows no fetch: files are loaded the way pages load them. A module
    // script runs only when served as JavaScript, a style sheet applies only when served as CSS.
    const result = await app.page(`
      const sheet = (href) => new Promise((resolve) => {
        const link = Object.assign(document.createElement('link'), { rel: 'stylesheet', href });
        link.onload = () => resolve(link.sheet.cssRules.length > 0 ? 'applied' : 'empty');
        link.onerror = () => resolve('failed');
        document.head.append(link);
      });
      return {
        page: [document.contentType, document.characterSet],
        module: await import('./main.js').then(() => 'loaded', () => 'failed'),
        sheet: await sheet('styles.css?x=1'),
        script: await sheet('main.js?x=1'),
        missing: await sheet('missing.css'),
        escape: await sheet('%2e%2e/CMakeLists.txt'),
      };`);
    assert.deepEqual(result.ok, {
      page: ['text/html', 'UTF-8'], module: 'loaded', sheet: 'applied', script: 'failed', missing: 'failed', escape: 'failed',
    });
  });
});

describe('background commands', () => {
  let app;
  let server;
  const held = [];
  before(async () => {
    // Holds every request until the test lets it go: the app's update checks go here.
    server = http.createServer((request, response) => { held.push(response); });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const key = fs.readFileSync(new URL('../../native/tests/fixtures/test-only-update-key/test-only-minisign.pub',
      import.meta.url));
    app = await App.start({
      tasks: TASKS,
      binary: LOMIRA_TEST_UPDATES_BIN,
      env: {
        LOMIRA_TEST_UPDATE_CHECK_URL: `http://127.0.0.1:${server.address().port}/lomira/api/check-update/`,
        LOMIRA_TEST_UPDATE_PUBKEY: key.toString('base64'),
      },
    });
  });
  after(async () => {
    server?.closeAllConnections();
    server?.close();
    await app?.quit();
  });

  test('a dispatch command answers while a background one is pending', async () => {
    await app.startInPage('check', 'return lomira.invoke("check_update", {});');
    await app.waitFor(async () => held.length > 0, 'the update check at the server');
    const tasks = await app.invoke('get_tasks');
    assert.equal(tasks.ok.length, 2);
    assert.deepEqual(await app.driver.executeScript('return window.__e2e.check'), { pending: true });
    const answer = () => { for (const response of held.splice(0)) response.writeHead(204).end(); };
    answer();
    const timer = setInterval(answer, 100);
    try {
      const check = await app.outcome('check');
      assert.equal(check.ok.update_available, false);
    } finally {
      clearInterval(timer);
    }
  });
});

describe('dialogs', () => {
  let app;
  before(async () => { app = await App.start(); });
  after(async () => { await app?.quit(); });

  test('confirm shows its title, kind, text and labels and resolves with the answer', async () => {
    for (const [button, expected] of [['删除', true], ['取消', false]]) {
      await app.startInPage('confirm', `return lomira.dialog.confirm('确定要删除任务 "A" 吗？',
        { title: '删除确认', kind: 'warning', okLabel: '删除', cancelLabel: '取消' });`);
      const dialog = await app.waitForDialog((d) => d.type === 'confirm');
      assert.equal(dialog.title, '删除确认');
      assert.equal(dialog.kind, 'warning');
      assert.equal(dialog.text, '确定要删除任务 "A" 吗？');
      assert.deepEqual(dialog.buttons, ['删除', '取消']);
      await app.answerDialog(dialog.id, { button });
      assert.deepEqual(await app.outcome('confirm'), { ok: expected });
      assert.deepEqual(await app.dialogs(), []);
    }
  });

  test('alert is a native box the page does not wait for; confirm is awaited', async () => {
    const returned = await app.driver.executeScript("return [alert('任务已保存'), confirm('继续？') instanceof Promise]");
    assert.deepEqual(returned, [null, true]);
    const alertBox = await app.waitForDialog((d) => d.text === '任务已保存');
    assert.equal(alertBox.type, 'message');
    await app.answerDialog(alertBox.id, { button: '确定' });
    const confirmBox = await app.waitForDialog((d) => d.text === '继续？');
    await app.answerDialog(confirmBox.id, { button: '确定' });
    await app.waitFor(async () => (await app.dialogs()).length === 0, 'dialogs closed');
  });

  test('message resolves once closed; a wrong button is refused', async () => {
    await app.startInPage('message', "return lomira.dialog.message('成功导入任务！', { title: '导入成功', kind: 'info' });");
    const dialog = await app.waitForDialog((d) => d.type === 'message');
    assert.deepEqual([dialog.title, dialog.kind], ['导入成功', 'info']);
    await assert.rejects(app.answerDialog(dialog.id, { button: '取消' }), /no button/);
    await app.answerDialog(dialog.id, { button: '确定' });
    assert.deepEqual(await app.outcome('message'), { ok: null });
  });

  test('save and open dialogs resolve to the chosen path, or null when cancelled', async () => {
    await app.startInPage('save', `return lomira.dialog.save({ filters: [{ name: 'JSON', extensions: ['json'] }],
      defaultPath: 'tasks_export.json' });`);
    const save = await app.waitForDialog((d) => d.type === 'save');
    assert.deepEqual(save.filters, [{ name: 'JSON', extensions: ['json'] }]);
    assert.equal(save.defaultPath, 'tasks_export.json');
    await app.answerDialog(save.id, { path: '/tmp/out.json' });
    assert.deepEqual(await app.outcome('save'), { ok: '/tmp/out.json' });

    await app.startInPage('open', "return lomira.dialog.open({ filters: [{ name: 'JSON', extensions: ['json'] }] });");
    const open = await app.waitForDialog((d) => d.type === 'open');
    await app.answerDialog(open.id, { path: null });
    assert.deepEqual(await app.outcome('open'), { ok: null });
  });
});

describe('windows', () => {
  let app;
  before(async () => { app = await App.start({ tasks: TASKS }); });
  after(async () => { await app?.quit(); });

  test('a log window is created, found, focused and may use the bridge', async () => {
    const created = await app.page(`return lomira.window.create('log-task_1', { url: 'log-viewer.html?taskId=task_1',
      title: '日志 - 备份数据库', width: 800, height: 600, resizable: true, center: true });`);
    assert.deepEqual(created.ok, { label: 'log-task_1' });
    const found = await app.page("return lomira.window.getByLabel('log-task_1')");
    assert.deepEqual(found.ok, { label: 'log-task_1', title: '日志 - 备份数据库' });
    assert.deepEqual(await app.page("return lomira.window.setFocus('log-task_1')"), { ok: null });
    assert.deepEqual(await app.page("return lomira.window.getByLabel('log-none')"), { ok: null });

    const main = await app.driver.getWindowHandle();
    await app.switchToWindow('log-task_1');
    await app.waitForPage('log-viewer.html');
    assert.equal(await app.driver.getCurrentUrl(), 'lomira://localhost/log-viewer.html?taskId=task_1');
    const rect = await app.driver.manage().window().getRect();
    assert.deepEqual([rect.width, rect.height], [800, 600]);
    await app.waitFor(async () => (await app.text('#log-title')) === '查看 [备份数据库] 日志', 'log heading');
    assert.equal((await app.invoke('get_tasks')).ok.length, 2);
    await app.driver.switchTo().window(main);
  });

  test('a second window with the same label, or a bad label, is refused and reported', async () => {
    const result = await app.page(`
      const events = [];
      window.addEventListener('lomira:window-error', (e) => events.push(e.detail));
      const outcomes = [];
      for (const label of ['log-task_1', 'log task']) {
        try { await lomira.window.create(label, { url: 'log-viewer.html' }); outcomes.push('created'); }
        catch (error) { outcomes.push(error); }
      }
      return { outcomes, events };`);
    assert.equal(result.ok.outcomes[0], 'a window labelled `log-task_1` already exists');
    assert.match(result.ok.outcomes[1], /may only hold letters, digits/);
    assert.deepEqual(result.ok.events.map((e) => e.label), ['log-task_1', 'log task']);
  });

  test('a window may not be closed from script', async () => {
    const handles = await app.driver.getAllWindowHandles();
    await app.switchToWindow('log-task_1');
    await app.driver.executeScript('window.close()');
    assert.equal((await app.invoke('get_tasks')).ok.length, 2);  // the page still answers
    assert.deepEqual(await app.driver.getAllWindowHandles(), handles);
    await app.switchToWindow('main');
  });

  test('a window with another label gets neither the bridge nor the services', async () => {
    const before = (await app.driver.getAllWindowHandles()).length;
    const created = await app.page("return lomira.window.create('settings', { url: 'log-viewer.html' })");
    assert.deepEqual(created.ok, { label: 'settings' });
    await app.waitFor(async () => (await app.driver.getAllWindowHandles()).length === before + 1, 'the new window');
    for (const handle of await app.driver.getAllWindowHandles()) {
      await app.driver.switchTo().window(handle);
      const state = await app.driver.executeScript(
        "return [document.readyState, typeof window.lomira, Boolean(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lomira)]");
      if (state[1] === 'undefined') {
        assert.deepEqual(state, [state[0], 'undefined', false]);
        await app.switchToWindow('main');
        return;
      }
    }
    assert.fail('no window without the bridge');
  });
});

describe('other origins', () => {
  let app;
  let server;
  const requests = [];
  before(async () => {
    app = await App.start({ tasks: TASKS });
    // A page of another origin that tries the bridge directly and reports what it got.
    server = http.createServer((request, response) => {
      requests.push(request.url);
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end(`<!DOCTYPE html><script>
        const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lomira;
        const report = (outcome) => parent.postMessage({ outcome }, '*');
        if (!handler) report('no handler');
        else handler.postMessage(JSON.stringify({ kind: 'command', name: 'get_tasks', args: {} }))
          .then((text) => report(text), (e) => report('rejected: ' + e));
      </script>`);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  });
  after(async () => {
    server?.closeAllConnections();
    server?.close();
    await app?.quit();
  });

  test('a frame inside the page has no bridge: its messages are refused', async () => {
    const result = await app.page(`
      const frame = document.createElement('iframe');
      const loaded = new Promise((resolve) => frame.addEventListener('load', resolve));
      frame.src = 'log-viewer.html';
      document.body.append(frame);
      await loaded;
      const handler = frame.contentWindow.webkit.messageHandlers.lomira;
      const answer = await handler.postMessage(JSON.stringify({ kind: 'command', name: 'get_tasks', args: {} }));
      return [typeof frame.contentWindow.lomira, answer];`);
    assert.deepEqual(result.ok, ['undefined', '{"error":"the bridge answers only the application\'s own pages"}']);
  });

  test('a frame of another origin never gets the tasks', async () => {
    const url = `http://127.0.0.1:${server.address().port}/frame.html`;
    const result = await app.page(`
      const outcome = new Promise((resolve) => {
        window.addEventListener('message', (e) => resolve(e.data.outcome));
        setTimeout(() => resolve('not loaded'), 3000);
      });
      const frame = document.createElement('iframe');
      frame.src = args[0];
      document.body.append(frame);
      return outcome;`, url);
    if (result.ok === 'not loaded') assert.ok(!requests.includes('/frame.html'), 'the frame loaded but never answered');
    else assert.ok(['no handler', '{"error":"the bridge answers only the application\'s own pages"}'].includes(result.ok),
      String(result.ok));
  });

  test('the window refuses to navigate to another address', async () => {
    const url = `http://127.0.0.1:${server.address().port}/top.html`;
    await app.driver.executeScript('location.href = arguments[0]', url);
    // The page must still be the application's and answer, after any navigation had time to start.
    assert.equal((await app.invoke('get_tasks')).ok.length, 2);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.match(await app.driver.getCurrentUrl(), /^lomira:\/\/localhost\/index\.html/);
    assert.ok(!requests.includes('/top.html'), 'the other address was loaded');
  });
});

describe('opener', () => {
  let app;
  before(async () => { app = await App.start(); });
  after(async () => { await app?.quit(); });

  test('links to other origins that open a new target go to the system handler', async () => {
    await app.driver.executeScript(`
      for (const [id, href, target] of [['same', 'index.html', '_blank'], ['file', 'file:///etc/passwd', '_blank'],
                                        ['web', 'https://example.com/help', '_blank'], ['mail', 'mailto:help@example.com', '_blank']]) {
        const link = document.createElement('a');
        Object.assign(link, { id, href, target, textContent: id });
        document.body.append(link, document.createElement('br'));
      }`);
    for (const id of ['same', 'file', 'web', 'mail']) await app.click(`#${id}`);
    await app.waitFor(() => app.opened().length === 2, 'the opener');
    assert.deepEqual(app.opened(), ['https://example.com/help', 'mailto:help@example.com']);
    assert.equal((await app.driver.getAllWindowHandles()).length, 1);
    assert.match(await app.driver.getCurrentUrl(), /^lomira:\/\/localhost\/index\.html/);
  });

  test('the page may not hand other kinds of address to the opener', async () => {
    const result = await app.page("return lomira.opener.openUrl('file:///etc/passwd')");
    assert.equal(result.error, 'only web, mail and telephone addresses are opened');
  });
});

// The process of this app: the lomira executable whose HOME is the app's own.
function appProcess(app) {
  const exe = fs.realpathSync(LOMIRA_BIN);
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (fs.readlinkSync(`/proc/${pid}/exe`) !== exe) continue;
      if (!fs.readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`HOME=${app.home}`)) continue;
      return { pid: Number(pid), cmdline: fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1') };
    } catch {
      // the process ended while it was looked at
    }
  }
  return null;
}

describe('restart', () => {
  test('an update install with restart starts the same executable again with the same arguments', async () => {
    const app = await App.start();
    const before = appProcess(app);
    // The core stays; it notes each window that connects to it.
    const coreLog = path.join(app.dataDir, 'core.log');
    const windowsConnected = () => (fs.readFileSync(coreLog, 'utf8').match(/\[信息\] 窗口已连接/g) || []).length;
    try {
      assert.ok(before, 'the app process');
      assert.equal(windowsConnected(), 1);
      const update = path.join(app.home, 'update.txt');
      fs.writeFileSync(update, 'not a package');
      await app.startInPage('install', 'return lomira.invoke(args[0], args[1])', 'install_app_update',
        { updatePath: update, autoRestart: true });
      // The restart comes five seconds after the call.
      await app.waitFor(async () => windowsConnected() === 2, 'a new start-up', 30000);
      const after = appProcess(app);
      assert.ok(after, 'the restarted app process');
      assert.equal(after.pid, before.pid);  // the process is replaced by the executable started anew
      assert.equal(after.cmdline, before.cmdline);
      assert.deepEqual(app.opened(), []);  // nothing was handed to the opener for a .txt file
    } finally {
      const running = appProcess(app);
      if (running) process.kill(running.pid, 'SIGKILL');
      await Promise.race([app.quit().catch(() => {}), new Promise((resolve) => setTimeout(resolve, 10000))]);
    }
  });

  test('a restart after an update starts the program now at the path the app was started by, once the runs under way are logged', async () => {
    // The app runs from a copy, which the update then replaces.
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lomira-e2e-installed-'));
    const installed = path.join(dir, 'lomira');
    fs.copyFileSync(fs.realpathSync(LOMIRA_BIN), installed);
    fs.chmodSync(installed, 0o755);
    // The window starts the core installed beside it.
    fs.copyFileSync(fs.realpathSync(`${LOMIRA_BIN}-core`), `${installed}-core`);
    fs.chmodSync(`${installed}-core`, 0o755);
    const go = path.join(dir, 'go');
    const script = `echo begin; i=0; while [ ! -e '${go}' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done; echo end`;
    const app = await App.start({ binary: installed, tasks: [task('task_1', '长任务', { command: script })] });
    try {
      const record = path.join(dir, 'restarted');
      const fresh = path.join(dir, 'lomira.new');
      fs.writeFileSync(fresh, `#!/bin/sh\nprintf '%s\\n' "$0" "$@" > '${record}'\n`, { mode: 0o755 });
      fs.renameSync(fresh, installed);

      const log = path.join(app.dataDir, 'logs', 'task_1.log');
      assert.ok('ok' in await app.invoke('execute_task', { id: 'task_1' }));
      await app.waitFor(async () => fs.readFileSync(log, 'utf8').includes('\nbegin\n'), 'the run under way');
      const update = path.join(app.home, 'update.txt');
      fs.writeFileSync(update, 'not a package');
      await app.startInPage('install', 'return lomira.invoke(args[0], args[1])', 'install_app_update',
        { updatePath: update, autoRestart: true });
      // Well past the five seconds before a restart, it still waits for the run.
      await new Promise((resolve) => setTimeout(resolve, 8000));
      assert.equal(fs.existsSync(record), false, 'restarted while a run was under way');
      assert.deepEqual(await app.invoke('get_task_log', { id: 'task_1' }), { ok: fs.readFileSync(log, 'utf8') });

      fs.writeFileSync(go, '');
      await app.waitFor(async () => fs.existsSync(record), 'the restart', 30000);
      assert.deepEqual(fs.readFileSync(record, 'utf8').split('\n'), [installed, '--automation', '']);
      assert.match(fs.readFileSync(log, 'utf8'), /\nbegin\nend\n\[[0-9: -]{19}\] 命令执行完成 \(返回码: 0\)\n-{40}\n$/);
    } finally {
      await Promise.race([app.quit().catch(() => {}), new Promise((resolve) => setTimeout(resolve, 10000))]);
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});
