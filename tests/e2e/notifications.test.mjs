// Notifications end to end: a scheduled run that fails tells the desktop once, with a
// "查看日志" action; the next run that succeeds tells it the task recovered, replacing the
// failure; the action opens the task's log window. The desktop is a private session bus the
// test starts, with a stand-in notification service on it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { App, task } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// A bus of the test's own: dbus-daemon prints its address, then serves until killed.
async function startBus() {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    daemon.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    daemon.on('exit', (code) => reject(new Error(`dbus-daemon ended (${code})`)));
  });
  return { daemon, address };
}

const pad = (n) => String(n).padStart(2, '0');
const storeText = (ms) => {
  const d = new Date(ms);
  const offset = -d.getTimezoneOffset();
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}:` +
    `${pad(d.getSeconds())}${offset >= 0 ? '+' : '-'}${pad(Math.floor(Math.abs(offset) / 60))}${pad(Math.abs(offset) % 60)}`;
};

describe('notifications', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lomira-notify-'));
  const recordFile = path.join(dir, 'notifications.jsonl');
  let bus;
  let service;
  let app;
  const shown = () => (fs.existsSync(recordFile) ? fs.readFileSync(recordFile, 'utf8') : '')
    .split('\n').filter(Boolean).map((line) => JSON.parse(line));

  before(async () => {
    bus = await startBus();
    service = spawn('/usr/bin/python3', [path.join(here, 'notification_daemon.py'), recordFile],
      { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address }, stdio: 'inherit' });
    for (let i = 0; i < 100 && !shown().some((n) => n.ready); i += 1) await new Promise((r) => setTimeout(r, 100));
    assert.ok(shown().some((n) => n.ready), 'the stand-in service owns its name');
    // Due 50 s ago: the first run fails at once (a late wake-up), the next one, counted from
    // that occurrence, comes a few seconds later and succeeds.
    const flaky = 'if [ -e "$HOME/fixed" ]; then echo 恢复; else touch "$HOME/fixed"; echo 连接失败 >&2; exit 2; fi';
    app = await App.start({
      env: { DBUS_SESSION_BUS_ADDRESS: bus.address },
      tasks: [task('flaky', '同步报表', {
        status: '运行', command: flaky, next_run_time: storeText(Date.now() - 50000),
        schedule: { type: 'interval', time: '00:00', days: 0, hours: 0, minutes: 1 },
      })],
    });
  });
  after(async () => {
    await app?.quit().catch(() => {});  // its window is closed by the last test
    service?.kill('SIGTERM');
    bus?.daemon.kill('SIGTERM');
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('a failure, then its recovery, one notification each, the second replacing the first', async () => {
    const failure = await app.waitFor(() => shown().find((n) => n.summary?.startsWith('任务失败')), 'the failure', 30000);
    assert.equal(failure.summary, '任务失败：同步报表');
    assert.match(failure.body, /^退出码 2 · 用时 \d+\.\d 秒$/);
    assert.deepEqual(failure.actions, ['view', '查看日志']);
    assert.equal(failure.replaces, 0);
    const recovery = await app.waitFor(() => shown().find((n) => n.summary?.startsWith('任务已恢复')), 'the recovery', 30000);
    assert.equal(recovery.summary, '任务已恢复：同步报表');
    assert.match(recovery.body, /^退出码 0 · /);
    assert.equal(recovery.replaces, failure.id);
    assert.equal(shown().filter((n) => n.summary).length, 2);
    const runs = (await app.invoke('get_task_runs', { id: 'flaky', limit: 5 })).ok;
    assert.deepEqual(runs.map((r) => [r.trigger, r.result]), [['schedule', 'ok'], ['schedule', 'failed']]);
  });

  test('"查看日志" opens the task\'s log window', async () => {
    service.kill('SIGUSR1');
    await app.switchToWindow('log-flaky');
    await app.waitForPage('log-viewer.html');
    await app.waitFor(async () => (await app.text('#log-title')) === '查看 [同步报表] 日志', 'the log window');
  });

  test('closing the window while the core stays says so once, with how to quit', async () => {
    await app.closeWindow();
    const notice = await app.waitFor(() => shown().find((n) => n.summary === 'lomira 仍在后台运行'), 'the notice', 30000);
    assert.equal(notice.body, '定时任务照常执行；完全退出请运行 lomira --quit');
    assert.deepEqual(notice.actions, []);
  });
});
