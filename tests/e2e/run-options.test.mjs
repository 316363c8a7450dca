// How a task's script runs, end to end: the form's advanced part (time limit, working folder,
// environment, retries) saved, shown again and checked; "终止" for a task without a stop script
// while a run of it goes on.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { App, task } from './harness.mjs';

const row = (id, part = '') => `#task-list tr[data-id="${id}"] ${part}`.trim();
const storedFile = (app) => JSON.parse(app.readDataFile('commands.json'));
const advancedOpen = async (app) => (await app.page("return document.getElementById('advanced-options').open")).ok;
const value = async (app, id) => (await app.page('return document.getElementById(args[0]).value', id)).ok;

// The driver types no line breaks into a text area: a text of several lines is put in as a paste would.
async function setLines(app, id, text) {
  await app.page(`const box = document.getElementById(args[0]);
    box.value = args[1];
    box.dispatchEvent(new Event('input', { bubbles: true }));`, id, text);
}

async function openAdvanced(app) {
  if (!(await advancedOpen(app))) await app.click('#advanced-options > summary');
}

describe('the form\'s advanced part', () => {
  let app;
  before(async () => { app = await App.start({ tasks: [task('old', '旧任务')] }); });
  after(async () => { await app?.quit(); });

  test('its fields are saved, left out when empty, and shown again on edit', async () => {
    await app.click('#add-task-btn');
    assert.equal(await advancedOpen(app), false, 'closed while nothing in it is set');
    await app.type('#task-name', '带选项的任务');
    await app.type('#task-command', 'echo "$GREETING"');
    await openAdvanced(app);
    await app.type('#task-timeout', '90');
    await app.type('#task-cwd', '/tmp');
    await setLines(app, 'task-env', 'GREETING=hello  world\n\nQUOTED="a b" \'c\'\nEQ=x=y=');
    await app.type('#task-retry-count', '2');
    await app.type('#task-retry-delay', '15');
    await app.screenshot('form-advanced-light');
    await app.click('#save-btn');
    await app.waitFor(async () => (await app.text('#task-list')).includes('带选项的任务'), 'the new row');

    const [old, added] = storedFile(app);
    assert.equal(added.timeout_sec, 90);
    assert.equal(added.cwd, '/tmp');
    assert.deepEqual(added.env, { GREETING: 'hello  world', QUOTED: '"a b" \'c\'', EQ: 'x=y=' });
    assert.deepEqual(added.retries, { count: 2, delay_sec: 15 });
    for (const key of ['timeout_sec', 'cwd', 'env', 'retries']) assert.ok(!(key in old), `${key} left out of a task without it`);

    await app.click(row(added.id, '.edit-btn'));
    assert.equal(await app.text('#form-title'), '编辑计划任务');
    assert.equal(await advancedOpen(app), true, 'open when something in it is set');
    assert.deepEqual(await Promise.all(['task-timeout', 'task-cwd', 'task-env', 'task-retry-count', 'task-retry-delay']
      .map((id) => value(app, id))), ['90', '/tmp', 'GREETING=hello  world\nQUOTED="a b" \'c\'\nEQ=x=y=', '2', '15']);

    // Emptied, the keys go from the file again; what was not touched stays.
    await app.type('#task-timeout', '');
    await app.type('#task-env', '');
    await app.type('#task-retry-count', '0');
    await app.click('#save-btn');
    await app.waitFor(async () => !('env' in storedFile(app)[1]), 'the emptied options saved');
    const saved = storedFile(app)[1];
    for (const key of ['timeout_sec', 'env', 'retries']) assert.ok(!(key in saved), `${key} left out`);
    assert.equal(saved.cwd, '/tmp');

    await app.click(row('old', '.edit-btn'));
    assert.equal(await advancedOpen(app), false);
    await app.click('#cancel-btn');
  });

  test('what it refuses is named in an alert, the bad line quoted, and the form stays open', async () => {
    await app.click('#add-task-btn');
    await app.type('#task-name', '不会保存');
    await app.type('#task-command', 'echo 1');
    await openAdvanced(app);
    const cases = [
      [{ env: 'GOOD=1\nBAD NAME=1' }, '环境变量名只能由字母、数字和下划线组成，且不能以数字开头：“BAD NAME=1”'],
      [{ env: '9LIVES=1' }, '环境变量名只能由字母、数字和下划线组成，且不能以数字开头：“9LIVES=1”'],
      [{ env: 'NOEQUALS' }, '环境变量应写成 NAME=value：“NOEQUALS”'],
      [{ env: 'LOMIRA_VERSION=9' }, 'LOMIRA_ 开头的环境变量由应用设置，不能修改：“LOMIRA_VERSION=9”'],
      [{ env: 'A=1\nA=2' }, '环境变量重复：“A=2”'],
      [{ timeout: '0' }, '超时必须是正整数（秒）'],
      [{ timeout: '1.5' }, '超时必须是正整数（秒）'],
      [{ count: '11' }, '重试次数必须是0-10之间的数字'],
      [{ delay: '-1' }, '重试间隔必须是非负整数（秒）'],
    ];
    for (const [fields, message] of cases) {
      await setLines(app, 'task-env', fields.env ?? '');
      await app.type('#task-timeout', fields.timeout ?? '');
      await app.type('#task-retry-count', fields.count ?? '0');
      await app.type('#task-retry-delay', fields.delay ?? '60');
      await app.click('#save-btn');
      await app.closeAlert(message);
      assert.ok(await app.driver.findElement(By.id('task-form-view')).isDisplayed(), `form stays after ${message}`);
    }
    assert.equal((await app.invoke('get_tasks')).ok.length, 2);
    await app.click('#cancel-btn');
  });
});

describe('"终止" without a stop script', () => {
  let app;
  before(async () => {
    app = await App.start({
      tasks: [task('long', '长时间任务', { command: 'sleep 60 & sleep 60' }),
        task('scripted', '有终止指令', { command: 'sleep 60', terminate_command: 'echo 停止' })],
    });
  });
  after(async () => {
    await app?.page("return lomira.invoke('terminate_task', { id: 'scripted' })").catch(() => {});
    await app?.quit();
  });

  const stopButton = async (id) => (await app.page(`const b = document.querySelector(args[0]);
    return [b.disabled, b.title];`, row(id, '.terminate-btn'))).ok;

  test('is enabled while a run goes on, ends that run, and the run is recorded as stopped', async () => {
    assert.deepEqual(await stopButton('long'), [true, '没有设置终止指令']);
    assert.deepEqual(await stopButton('scripted'), [false, '执行终止指令']);

    await app.click(row('long', '.execute-btn'));
    await app.waitFor(async () => !(await stopButton('long'))[0], '"终止" enabled during the run');
    assert.match((await stopButton('long'))[1], /^结束本次后台运行/);
    await app.click(row('long', '.terminate-btn'));
    await app.waitFor(async () => (await app.page('return document.querySelector(args[0])?.dataset.lastResult',
      row('long'))).ok === 'stopped', 'the run ended and marked stopped', 20000);
    assert.deepEqual(await stopButton('long'), [true, '没有设置终止指令']);
    assert.equal(await app.text(row('long', '.result-mark')), '■');

    const [run] = (await app.invoke('get_task_runs', { id: 'long', limit: 5 })).ok;
    assert.equal(run.result, 'stopped');
    assert.equal(run.signal, 15);
    const log = app.readDataFile('logs/long.log');
    assert.match(log, /已终止本次运行\n[^]*命令执行完成 \(返回码: -1\)\n-{40}\n$/);
    assert.equal((await app.invoke('get_tasks')).ok.find((t) => t.id === 'long').is_running, false);

    // With nothing under way, the command fails with its text, as before.
    const refused = await app.invoke('terminate_task', { id: 'long' });
    assert.equal(refused.error, 'Task with id long has no terminate command');
  });
});
