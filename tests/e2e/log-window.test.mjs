// The log window end to end: opened from a task's row, showing, reloading and clearing the
// task's log, and starting and stopping the task from it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { App, task } from './harness.mjs';

const BACKUP_SCRIPT = 'echo 开始备份; for i in $(seq 1 40); do echo "复制文件 $i/40: /var/backups/db-$i.sql"; done; '
  + 'sleep 1; echo 备份完成';

const TASKS = [
  task('task_1', '备份数据库', { command: BACKUP_SCRIPT, terminate_command: 'echo 已停止备份' }),
  task('task_2', '清理日志'),
  task('task_3', '未保存的任务'),
  task('task 4', '手工编辑的任务'),
];

// The rule the window writes sizes by, to compare with what it shows.
function formatFileSize(size) {
  if (size === 0) return '0 B';
  const units = ['B', 'KB', 'MB', 'GB'];
  let unit = 0;
  while (unit < units.length - 1 && size >= 1024 ** (unit + 1)) unit += 1;
  return `${parseFloat((size / 1024 ** unit).toFixed(2))} ${units[unit]}`;
}

async function rowButton(app, id, label) {
  const row = await app.driver.findElement(By.css(`#task-list tr[data-id="${id}"]`));
  for (const button of await row.findElements(By.css('button'))) {
    if ((await button.getText()) === label) return button;
  }
  throw new Error(`no ${label} button in the row of ${id}`);
}

// An element's text exactly as set (the driver's getText trims it, and leaves out text in
// boxes that cut it off with an ellipsis).
const textOf = (app, id) => app.driver.executeScript('return document.getElementById(arguments[0]).textContent', id);
const logText = (app) => textOf(app, 'log-content-display');

describe('log window', () => {
  let app;
  let main;
  before(async () => {
    app = await App.start({ tasks: TASKS });
    main = await app.driver.getWindowHandle();
    await app.waitFor(() => app.driver.executeScript("return document.querySelectorAll('#task-list tr[data-id]').length === 4"),
      'task rows');
  });
  after(async () => { await app?.quit(); });

  // Opens the log window of `id` from its row and switches the driver to it.
  async function openLog(id) {
    await app.driver.switchTo().window(main);
    await (await rowButton(app, id, '日志')).click();
    await app.switchToWindow(`log-${id}`);
    await app.waitForPage('log-viewer.html');
  }

  test('a task that never ran shows the store\'s text as its log, 32 B, from a titled 800x600 window', async () => {
    await openLog('task_2');
    await app.waitFor(async () => (await textOf(app, 'log-title')) === '查看 [清理日志] 日志', 'the heading');
    assert.equal(await logText(app), 'No log file found for this task.');
    assert.equal(await textOf(app, 'log-size'), '32 B');
    assert.equal(await textOf(app, 'log-path-display'), 'logs/task_2.log');
    assert.equal(await app.driver.getTitle(), '日志查看器');
    assert.deepEqual((await app.page("return lomira.window.getByLabel('log-task_2')")).ok,
      { label: 'log-task_2', title: '日志 - 清理日志' });
    const rect = await app.driver.manage().window().getRect();
    assert.deepEqual([rect.width, rect.height], [800, 600]);

    const start = await app.driver.findElement(By.id('start-task-btn'));
    const stop = await app.driver.findElement(By.id('terminate-task-btn'));
    assert.deepEqual([await start.isEnabled(), await start.getAttribute('title')], [true, '启动任务']);
    assert.deepEqual([await stop.isEnabled(), await stop.getAttribute('title')], [false, '没有设置终止指令']);
    assert.ok(!fs.existsSync(path.join(app.dataDir, 'logs/task_2.log')), 'opening created no log file');
  });

  test('sizes are written in B, KB, MB and GB with at most two decimals; text is counted in UTF-8 bytes', async () => {
    await app.switchToWindow('log-task_2');
    const sizes = [[0, '0 B'], [32, '32 B'], [1023, '1023 B'], [1024, '1 KB'], [1025, '1 KB'], [1536, '1.5 KB'],
      [1048575, '1024 KB'], [1048576, '1 MB'], [10.5 * 1024 ** 2, '10.5 MB'], [1234567890, '1.15 GB'], [5 * 1024 ** 4, '5120 GB']];
    const texts = ['', 'abc', 'é', '日志', '😀', '\ud83d', 'a\udc00b', `${'行'.repeat(1000)}😀\n`];
    const result = await app.page(`
      const { formatFileSize, utf8Length } = await import('./log-viewer.js');
      return [args[0].map(([size]) => formatFileSize(size)), args[1].map((text) => utf8Length(text))];`, sizes, texts);
    assert.deepEqual(result.ok[0], sizes.map(([, text]) => text));
    assert.deepEqual(result.ok[1], texts.map((text) => Buffer.byteLength(text)));
  });

  test('an existing empty log shows 暂无日志 and 0 B', async () => {
    fs.writeFileSync(path.join(app.dataDir, 'logs/task_3.log'), '');
    await openLog('task_3');
    await app.waitFor(async () => (await textOf(app, 'log-size')) === '0 B', 'the size');
    assert.equal(await logText(app), '暂无日志');
  });

  test('starting from the window shows the log at once and follows the run to its end', async () => {
    await openLog('task_1');
    await app.waitFor(async () => (await logText(app)) === 'No log file found for this task.', 'the first text');
    await app.click('#start-task-btn');
    await app.waitFor(async () => (await logText(app)).includes('开始执行，刷新查看日志'), 'the reloaded log');
    const atOnce = await logText(app);
    assert.match(atOnce, /^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] 开始执行，刷新查看日志\n\[[^\]]+\] 执行命令: echo 开始备份;/);
    assert.ok(!atOnce.includes('\n备份完成\n'), 'the script sleeps before its last line');

    // The window follows the run: once the script has ended it shows the whole file, and
    // 刷新日志 reads the same.
    const file = path.join(app.dataDir, 'logs/task_1.log');
    await app.waitFor(() => fs.readFileSync(file, 'utf8').includes('-'.repeat(40)), 'the run to end');
    await app.waitFor(async () => (await logText(app)) === fs.readFileSync(file, 'utf8'), 'the followed log');

    await app.click('#refresh-log-btn');
    await app.waitFor(async () => (await logText(app)).includes('命令执行完成 (返回码: 0)'), 'the refreshed log');
    const content = fs.readFileSync(file, 'utf8');
    assert.equal(await logText(app), content);
    assert.equal(await textOf(app, 'log-size'), formatFileSize(Buffer.byteLength(content)));
    assert.match(content, /复制文件 40\/40: \/var\/backups\/db-40\.sql\n备份完成\n/);
    await app.screenshot('log-window-with-output');

    // The run went through the run command alone, which stamped it; a start by hand leaves the
    // counted runs to the schedule, as it does from the list.
    const stored = (await app.invoke('get_tasks')).ok.find((t) => t.id === 'task_1');
    assert.equal(stored.schedule.remaining_count, 1);
    assert.match(stored.last_run_time, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  });

  test('终止任务 runs the stop script and shows the log with its output', async () => {
    await app.switchToWindow('log-task_1');
    const stop = await app.driver.findElement(By.id('terminate-task-btn'));
    assert.deepEqual([await stop.isEnabled(), await stop.getAttribute('title')], [true, '执行终止指令']);
    await stop.click();
    await app.waitFor(async () => (await logText(app)).includes('执行命令: echo 已停止备份'), 'the stop in the log');
    await app.waitFor(async () => {
      await app.click('#refresh-log-btn');
      return /\n已停止备份\n/.test(await logText(app));
    }, 'the stop script\'s output');
  });

  test('a second 日志 click brings the open window forward without reloading it', async () => {
    await app.switchToWindow('log-task_1');
    const shown = await logText(app);
    fs.appendFileSync(path.join(app.dataDir, 'logs/task_1.log'), '之后追加的一行\n');
    const handles = await app.driver.getAllWindowHandles();
    await app.driver.switchTo().window(main);
    await (await rowButton(app, 'task_1', '日志')).click();
    await app.switchToWindow('log-task_1');
    await app.waitFor(() => app.driver.executeScript('return document.hasFocus()'), 'the focus');
    assert.deepEqual(await app.driver.getAllWindowHandles(), handles);
    assert.equal(await logText(app), shown);
  });

  test('清空日志 empties the file and shows 日志已清空 and 0 B', async () => {
    await app.switchToWindow('log-task_1');
    await app.click('#clear-log-btn');
    await app.waitFor(async () => (await logText(app)) === '日志已清空', 'the cleared text');
    assert.equal(await textOf(app, 'log-size'), '0 B');
    assert.equal(app.readDataFile('logs/task_1.log'), '');
    await app.click('#refresh-log-btn');
    await app.waitFor(async () => (await logText(app)) === '暂无日志', 'the empty log');
    assert.equal(await textOf(app, 'log-size'), '0 B');
  });

  test('a task deleted after its window opened gives the commands\' errors in alerts', async () => {
    await openLog('task_3');
    assert.deepEqual(await app.invoke('delete_task', { id: 'task_3' }), { ok: null });
    await app.click('#start-task-btn');
    const alertBox = await app.waitForDialog((d) => d.text.startsWith('执行任务失败: '));
    assert.equal(alertBox.text, '执行任务失败: Task with id task_3 not found');
    await app.answerDialog(alertBox.id, { button: '确定' });
  });

  test('an id that can\'t make a window label gives 打开日志窗口失败', async () => {
    await app.driver.switchTo().window(main);
    await (await rowButton(app, 'task 4', '日志')).click();
    const alertBox = await app.waitForDialog((d) => d.text === '打开日志窗口失败');
    await app.answerDialog(alertBox.id, { button: '确定' });
  });

  test('without a known task id the window says so', async () => {
    for (const [label, url, expected] of [
      ['log-none', 'log-viewer.html', '错误：未提供任务ID'],
      ['log-gone', 'log-viewer.html?taskId=task_99', '错误：未找到指定任务'],
    ]) {
      await app.driver.switchTo().window(main);
      const created = await app.page('return lomira.window.create(args[0], { url: args[1], title: args[0] })', label, url);
      assert.deepEqual(created.ok, { label });
      await app.switchToWindow(label);
      await app.waitFor(async () => (await logText(app)) === expected, expected);
      assert.equal(await textOf(app, 'log-title'), '查看 [任务名称] 日志');
      assert.equal(await textOf(app, 'log-size'), '0B');
    }
  });
});

describe('log window with a large log', () => {
  let app;
  before(async () => { app = await App.start({ tasks: [task('task_big', '大日志'), task('task_long', '长日志')] }); });
  after(async () => { await app?.quit(); });

  test('a long log is shown whole, lines and characters intact, with its UTF-8 size', async () => {
    // Long lines, lines of multi-byte characters and a character outside the BMP, about 600 KB.
    const lines = Array.from({ length: 6000 }, (_, i) => (i % 100 === 7 ? `长行 ${'x'.repeat(20000)} 😀 ${i}`
      : `[2025-03-01 09:30:05] 第 ${i} 行：复制文件 /var/backups/数据库-${i}.sql 😀`));
    const content = `${lines.join('\n')}\n`;
    fs.writeFileSync(path.join(app.dataDir, 'logs/task_long.log'), content);
    await (await rowButton(app, 'task_long', '日志')).click();
    await app.switchToWindow('log-task_long');
    await app.waitFor(async () => (await textOf(app, 'log-size')) === formatFileSize(Buffer.byteLength(content)), 'the size');
    assert.equal(await logText(app), content);
    // Every line is drawn on lines of its own: no piece boundary splits one.
    const pieces = await app.driver.executeScript(
      "return [...document.getElementById('log-content-display').children].map((piece) => piece.textContent)");
    assert.ok(pieces.length > 1);
    assert.ok(pieces.every((piece) => piece.endsWith('\n')));
    assert.equal(pieces.join(''), content);
    await app.switchToWindow('main');
  });

  test('shows the last part with a first line saying how much was left out, and the file size', async () => {
    const line = `${'日志行 '.repeat(10)}\n`;
    const size = 5 * 1024 * 1024;
    const count = Math.ceil(size / Buffer.byteLength(line));
    fs.writeFileSync(path.join(app.dataDir, 'logs/task_big.log'), `${line.repeat(count - 1)}最后一行\n`);
    const fileSize = fs.statSync(path.join(app.dataDir, 'logs/task_big.log')).size;

    await app.switchToWindow('main');
    await (await rowButton(app, 'task_big', '日志')).click();
    await app.switchToWindow('log-task_big');
    // The text is laid out a few pieces per task: wait for the last one.
    await app.waitFor(async () => (await logText(app)).endsWith('最后一行\n'), 'the shortened log laid out');
    const shown = await logText(app);
    const first = shown.slice(0, shown.indexOf('\n'));
    assert.match(first, /^\[日志较大，仅显示最后 [\d.]+ [KM]?B，前 [\d.]+ [KM]?B 未显示\]$/);
    assert.equal(await textOf(app, 'log-size'), formatFileSize(fileSize));
  });

  test('a read that finishes after a clear started later never paints over 日志已清空', async () => {
    // The read of a 5 MB log's last 4 MiB takes longer on its worker thread than the clear on
    // another, so the read started first comes back last.
    const file = path.join(app.dataDir, 'logs/task_big.log');
    const line = `${'日志行 '.repeat(10)}\n`;
    const big = line.repeat(Math.ceil((5 * 1024 * 1024) / Buffer.byteLength(line)));
    fs.writeFileSync(file, big);
    await app.switchToWindow('main');
    await (await rowButton(app, 'task_big', '日志')).click();
    await app.switchToWindow('log-task_big');
    await app.waitForPage('log-viewer.html');
    await app.waitFor(async () => (await logText(app)).startsWith('[日志较大'), 'the log shown');
    for (let round = 0; round < 3; ++round) {
      fs.writeFileSync(file, big);
      await app.driver.executeScript(`document.getElementById('refresh-log-btn').click();
        document.getElementById('clear-log-btn').click();`);
      await app.waitFor(async () => fs.statSync(file).size === 0, 'the file cleared');
      // Both answers are in once a read started after them has been answered.
      await app.driver.executeAsyncScript(`const done = arguments[0];
        lomira.invoke('get_task_log_tail', { id: 'task_big' }).then(() => setTimeout(done, 300));`);
      assert.equal(await logText(app), '日志已清空', `round ${round}`);
      assert.equal(await textOf(app, 'log-size'), '0 B');
    }
    await app.switchToWindow('main');
  });
});

describe('log window in the dark appearance', () => {
  let app;
  before(async () => {
    app = await App.start({ tasks: [task('task_1', '备份数据库')], env: { GTK_THEME: 'Adwaita:dark' } });
    const lines = Array.from({ length: 60 }, (_, i) => `[2025-03-01 09:30:${String(i).padStart(2, '0')}] 复制文件 ${i + 1}/60`);
    fs.writeFileSync(path.join(app.dataDir, 'logs/task_1.log'), `${lines.join('\n')}\n`);
  });
  after(async () => { await app?.quit(); });

  test('the log area is darker still, with light text', async (t) => {
    if (!(await app.driver.executeScript("return matchMedia('(prefers-color-scheme: dark)').matches"))) {
      t.skip('the web view does not follow the dark GTK theme here');
      return;
    }
    await app.click('#task-list button.log-btn');
    await app.switchToWindow('log-task_1');
    await app.waitFor(async () => (await logText(app)).includes('复制文件 60/60'), 'the log');
    const colours = await app.driver.executeScript(`
      const style = getComputedStyle(document.getElementById('log-content-display'));
      return [style.backgroundColor, style.color];`);
    assert.deepEqual(colours, ['rgb(10, 10, 10)', 'rgb(240, 240, 240)']);
    await app.screenshot('log-window-dark');
  });
});
