// The app with its window closed: the core goes on running and logging scripts and runs the
// schedule; a new window shows what happened meanwhile; a second `lomira` brings the open
// window forward instead of opening another.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { App, task } from './harness.mjs';

const logOf = (app, id) => {
  try {
    return fs.readFileSync(path.join(app.dataDir, 'logs', `${id}.log`), 'utf8');
  } catch {
    return '';
  }
};
const runsOf = (app, id) => {
  try {
    return fs.readFileSync(path.join(app.dataDir, 'logs', `${id}.runs.jsonl`), 'utf8').trim().split('\n')
      .map((line) => JSON.parse(line));
  } catch {
    return [];
  }
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const lastResultInList = async (app, id) => (await app.page(
  'return document.querySelector(args[0])?.dataset.lastResult ?? null', `#task-list tr[data-id="${id}"]`)).ok;

describe('the core with the window closed', () => {
  test('a run under way when the window closes is logged to its completion line', async () => {
    const first = await App.start({
      tasks: [task('long', '逐行输出', { command: 'for i in 1 2 3 4 5 6; do echo "第 $i 行"; sleep 0.4; done' })],
    });
    let second;
    try {
      await first.page("return lomira.invoke('execute_task', { id: 'long' })");
      await first.waitFor(async () => logOf(first, 'long').includes('第 1 行'), 'the first line');
      await first.closeWindow();
      await first.waitFor(async () => logOf(first, 'long').includes('命令执行完成 (返回码: 0)'), 'the completion line');
      const log = logOf(first, 'long');
      for (let i = 1; i <= 6; ++i) assert.match(log, new RegExp(`第 ${i} 行`));

      second = await App.start({ home: first.home });
      await second.waitFor(async () => (await lastResultInList(second, 'long')) === 'ok', 'the result in a new window');
    } finally {
      await (second ?? first).quit();
    }
  });

  test('a task due while no window is open runs once, and a second lomira raises the open window', async () => {
    const due = new Date(Date.now() + 10000);
    const first = await App.start({
      tasks: [task('due', '定时任务', {
        status: '运行', command: 'echo 按时执行', next_run_time: due.toISOString().replace(/\.\d+Z$/, '+0000'),
      })],
    });
    let second;
    try {
      // A second start while the window is open brings it forward and ends.
      const again = spawnSync(first.binary, [], { env: first.appEnv(), encoding: 'utf8', timeout: 30000 });
      assert.equal(again.status, 0, again.stderr);
      assert.match(again.stdout, /\[信息\] 窗口已打开，已将其带到前面/);

      await first.closeWindow();
      await sleep(Math.max(0, due - Date.now()) + 3000);
      assert.match(logOf(first, 'due'), /按时执行/);
      const runs = runsOf(first, 'due').filter((line) => line.trigger);
      assert.deepEqual(runs.map((line) => line.trigger), ['schedule']);

      second = await App.start({ home: first.home });
      await second.waitFor(async () => (await lastResultInList(second, 'due')) === 'ok', 'the scheduled run in the list');
      const [listed] = (await second.invoke('get_tasks')).ok;
      assert.notEqual(listed.last_run_time, '');
    } finally {
      await (second ?? first).quit();
    }
  });

  test('a window whose core was killed starts the next one and its calls go on', async () => {
    const app = await App.start({ tasks: [task('one', '一个任务')] });
    try {
      const core = execFileSync('pgrep', ['-f', '-n', 'lomira-core$'], { encoding: 'utf8' }).trim().split('\n')
        .map(Number).find((pid) => fs.readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`HOME=${app.home}`));
      assert.ok(core, 'the core of this app');
      process.kill(core, 'SIGKILL');
      const listed = await app.invoke('get_tasks');
      assert.deepEqual(listed.ok.map((t) => t.id), ['one']);
      assert.match(fs.readFileSync(path.join(app.dataDir, 'core.log'), 'utf8'), /后台服务已启动[\s\S]*后台服务已启动/);
    } finally {
      await app.quit();
    }
  });
});
