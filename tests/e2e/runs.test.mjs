// Runs on record end to end: the list marks each task's last result, and the log window lists
// the task's runs and follows a running one's output live.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { App, task } from './harness.mjs';

const row = (id, part = '') => `#task-list tr[data-id="${id}"] ${part}`.trim();
const logText = (app) => app.driver.executeScript("return document.getElementById('log-content-display').textContent");

async function runAndWait(app, id, result) {
  await app.page('return lomira.invoke(args[0], { id: args[1] })', 'execute_task', id);
  return app.waitFor(async () => (await app.page(
    'return document.querySelector(args[0])?.dataset.lastResult ?? null', row(id))).ok === result, `${id} ${result}`);
}

describe('run results', () => {
  const tasks = [
    task('ok', '每日备份', { command: 'echo 备份完成' }),
    task('failed', '同步报表', { command: 'echo 连接失败 >&2; exit 3' }),
    task('running', '长时间任务', { command: 'sleep 30' }),
    task('never', '从未运行'),
    task('follow', '逐行输出', { command: 'for i in 1 2 3 4 5 6 7 8; do echo "第 $i 行"; sleep 0.4; done; seq 1 60' }),
  ];
  let app;
  before(async () => { app = await App.start({ tasks }); });
  after(async () => {
    await app?.page("return lomira.invoke('delete_task', { id: 'running' })").catch(() => {});
    await app?.quit();
  });

  test('each row marks its last result with a symbol and says it in a tooltip', async () => {
    await runAndWait(app, 'ok', 'ok');
    await runAndWait(app, 'failed', 'failed');
    await runAndWait(app, 'running', 'running');
    const marks = (await app.page(`return [...document.querySelectorAll('#task-list tr')].map((tr) => {
      const mark = tr.querySelector('.result-mark');
      return [tr.dataset.id, tr.dataset.lastResult ?? null, mark?.textContent ?? null, mark?.title ?? null];
    });`)).ok;
    const byId = Object.fromEntries(marks.map(([id, ...rest]) => [id, rest]));
    assert.deepEqual(byId.ok.slice(0, 2), ['ok', '✓']);
    assert.match(byId.ok[2], /^上次运行：成功，用时 \d+\.\d 秒，\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    assert.deepEqual(byId.failed.slice(0, 2), ['failed', '✕']);
    assert.match(byId.failed[2], /^上次运行：失败（退出码 3），用时 \d+\.\d 秒，/);
    assert.deepEqual(byId.running.slice(0, 2), ['running', '●']);
    assert.match(byId.running[2], /^正在运行，开始于 /);
    assert.deepEqual(byId.never, [null, null, null]);
    // The name is still the cell's text and tooltip.
    assert.equal(await app.driver.findElement(By.css(row('failed', 'td.name-cell'))).getAttribute('title'), '同步报表');
    await app.screenshot('runs-list-light');
  });

  test('the log window lists the runs and follows a running one until it ends', async () => {
    await app.click(row('follow', '.log-btn'));
    await app.switchToWindow('log-follow');
    await app.waitForPage('log-viewer.html');
    await app.waitFor(async () => (await app.text('#run-strip')) === '暂无运行记录', 'no runs yet');
    await app.click('#start-task-btn');
    // Lines come in while the script still runs, without 刷新日志.
    await app.waitFor(async () => (await logText(app)).includes('第 2 行'), 'live output');
    assert.ok(!(await logText(app)).includes('第 8 行'), 'the script is still running');
    assert.equal(await app.page("return document.querySelector('.run-item').dataset.result").then((r) => r.ok), 'running');
    await app.waitFor(async () => (await logText(app)).includes('命令执行完成 (返回码: 0)'), 'the end', 20000);
    await app.waitFor(async () => (await app.page(
      "return document.querySelector('.run-item').dataset.result")).ok === 'ok', 'the strip shows the result');
    assert.equal((await app.page("return document.getElementById('log-content-display').classList.contains('following')")).ok,
      false);
    // The text is the file's, once: nothing doubled by the follow.
    assert.equal((await logText(app)).match(/第 8 行/g).length, 1);

    // A second run: choosing the first one scrolls back to where it began.
    await app.click('#start-task-btn');
    await app.waitFor(async () => ((await logText(app)).match(/命令执行完成/g) || []).length === 2, 'the second run', 20000);
    await app.waitFor(async () => (await app.driver.findElements(By.css('.run-item'))).length === 2, 'two runs');
    const items = await app.driver.findElements(By.css('.run-item'));
    await items[1].click();
    const top = (await app.page(`const d = document.getElementById('log-content-display');
      return [d.scrollTop, d.scrollHeight - d.clientHeight];`)).ok;
    assert.ok(top[0] < top[1], 'scrolled up from the end');
    assert.equal(await items[1].getAttribute('aria-selected'), 'true');
    await app.screenshot('log-window-runs-light');
  });
});

describe('run results in the dark appearance', () => {
  test('marks and the run strip read in dark', async () => {
    const app = await App.start({
      tasks: [task('ok', '每日备份', { command: 'echo 完成' }), task('failed', '同步报表', { command: 'exit 1' })],
      env: { GTK_THEME: 'Adwaita:dark' },
    });
    try {
      await runAndWait(app, 'ok', 'ok');
      await runAndWait(app, 'failed', 'failed');
      await app.screenshot('runs-list-dark');
      await app.click(row('failed', '.log-btn'));
      await app.switchToWindow('log-failed');
      await app.waitForPage('log-viewer.html');
      await app.waitFor(async () => (await app.driver.findElements(By.css('.run-item'))).length === 1, 'the run');
      await app.screenshot('log-window-runs-dark');
    } finally {
      await app.quit();
    }
  });
});
