// The main page end to end: the real app and its native commands, driven as a user would.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { App, task } from './harness.mjs';

const rowText = (app) => app.text('#task-list');
const row = (id, part = '') => `#task-list tr[data-id="${id}"] ${part}`.trim();
const stored = async (app, id) => (await app.invoke('get_tasks')).ok.find((t) => t.id === id);

async function waitForRows(app, predicate, what) {
  return app.waitFor(async () => predicate(await rowText(app)), what);
}

describe('an empty store', () => {
  let app;
  before(async () => { app = await App.start(); });
  after(async () => { await app?.quit(); });

  test('shows "没有找到任务", and refresh warns that the list is empty', async () => {
    await waitForRows(app, (text) => text === '没有找到任务', 'the empty row');
    await app.click('#refresh-btn');
    const box = await app.waitForDialog((d) => d.title === '刷新提示');
    assert.equal(box.text, '从后端获取到空的任务列表');
    assert.equal(box.kind, 'warning');
    await app.answerDialog(box.id, { button: box.buttons[0] });
  });

  test('the form checks its fields, one alert each, and stays open', async () => {
    await app.click('#add-task-btn');
    assert.equal(await app.text('#form-title'), '添加计划任务');
    const cases = [
      [{ name: '', command: 'echo 1' }, '请填写必填字段！'],
      [{ name: 'a', command: '' }, '请填写必填字段！'],
      [{ name: 'a', command: 'echo 1', hours: '24' }, '小时必须是0-23之间的数字'],
      [{ name: 'a', command: 'echo 1', hours: '' }, '小时必须是0-23之间的数字'],
      [{ name: 'a', command: 'echo 1', minutes: '60' }, '分钟必须是0-59之间的数字'],
      [{ name: 'a', command: 'echo 1', minutes: '-1' }, '分钟必须是0-59之间的数字'],
    ];
    for (const [fields, message] of cases) {
      await app.type('#task-name', fields.name);
      await app.type('#task-command', fields.command);
      await app.type('#schedule-hours', fields.hours ?? '9');
      await app.type('#schedule-minutes', fields.minutes ?? '30');
      await app.click('#save-btn');
      await app.closeAlert(message);
      assert.ok(await app.driver.findElement(By.id('task-form-view')).isDisplayed(), `form stays after ${message}`);
    }
    assert.deepEqual((await app.invoke('get_tasks')).ok, []);

    // A count of 0 switches "定期执行" off as soon as the box loses focus, and ticking it again is refused.
    await app.click('#task-periodic-mode');
    await app.type('#schedule-count', '0');
    await app.click('#task-name');
    await app.closeAlert('执行次数为0时不能开启定期执行');
    assert.equal(await app.driver.findElement(By.id('task-periodic-mode')).isSelected(), false);
    await app.click('#task-periodic-mode');
    await app.closeAlert('执行次数为0时不能开启定期执行');
    assert.equal(await app.driver.findElement(By.id('task-periodic-mode')).isSelected(), false);
    await app.click('#cancel-btn');
  });

  test('a task added through the form appears at the end of the list and in the store', async () => {
    await app.click('#add-task-btn');
    await app.type('#task-name', '夜间备份');
    await app.type('#task-type', '运维');
    await app.type('#task-command', 'echo backup');
    await app.type('#task-terminate-command', 'echo stop');
    const type = await app.driver.findElement(By.id('schedule-type'));
    await type.findElement(By.css('option[value="interval"]')).click();
    await app.type('#schedule-days', '1');
    await app.type('#schedule-hours', '7');
    await app.type('#schedule-minutes', '5');
    await app.type('#schedule-count', '3');
    await app.click('#task-periodic-mode');
    await app.click('#save-btn');
    await waitForRows(app, (text) => text.includes('夜间备份'), 'the new row');
    const [added] = (await app.invoke('get_tasks')).ok;
    assert.equal(added.status, '运行');
    assert.deepEqual(added.schedule, {
      type: 'interval', time: '07:05', days: 1, hours: 7, minutes: 5, count: 3, remaining_count: 3,
    });
    assert.equal(added.terminate_command, 'echo stop');
    assert.equal(added.terminal_mode, true);
    assert.equal(added.is_running, false);
    assert.equal(added.user, await app.page('return lomira.settings.taskUser').then((r) => r.ok));
    // The list shows the store's stamps: the creation time as the last run, the store's next run.
    const shown = await app.page(`const m = await import('./schedule.js');
      return [m.formatDateTime(args[0]), m.formatDateTime(args[1])];`, added.last_run_time, added.next_run_time);
    await app.waitFor(async () => (await app.text(row(added.id, 'td:nth-child(7)'))) === shown.ok[1], 'the next run');
    const texts = (await app.page('return [...document.querySelectorAll(args[0])].map((c) => c.innerText.trim())',
      `${row(added.id)} td`)).ok;
    assert.deepEqual(texts.slice(1, 7), ['夜间备份', '运维', '开启', '间隔1865分钟 剩余3次', ...shown.ok]);
    assert.deepEqual(texts[7].split(/\s+/), ['启动', '终止', '编辑', '日志', '删除']);
  });
});

describe('a list of tasks', () => {
  const soon = new Date(Date.now() + 3 * 3600000);
  const time = `${String(soon.getHours()).padStart(2, '0')}:${String(soon.getMinutes()).padStart(2, '0')}`;
  const tasks = [
    task('task_1', '备份数据库', { command: 'echo DB-DUMP', category: '数据', terminate_command: 'echo stopped-1' }),
    task('task_2', '清理日志', { category: '运维', schedule: { type: 'N天', time, days: 2, hours: 0, minutes: 0, count: 5, remaining_count: 3 } }),
    task('task_3', '<img src=x onerror=alert(1)>', { category: '运维' }),
    task('task_4', '间隔同步', {
      status: '运行',
      schedule: { type: 'interval', time: '00:00', days: 0, hours: 2, minutes: 0 },
      next_run_time: new Date(Date.now() + 90 * 60000).toISOString(),
    }),
    task('task_5', '用完的任务', {
      status: '运行', schedule: { type: 'weekly', time: '10:00', days: 2, hours: 10, minutes: 0, count: 2, remaining_count: 0 },
    }),
  ];
  let app;
  before(async () => { app = await App.start({ tasks }); });
  after(async () => { await app?.quit(); });

  test('draws one row per task in store order, markup in a name shown as text', async () => {
    await waitForRows(app, (text) => text.includes('间隔同步'), 'the rows');
    const names = await app.page("return [...document.querySelectorAll('#task-list td.name-cell')].map((c) => c.innerText.trim())");
    assert.deepEqual(names.ok,
      ['备份数据库', '清理日志', '<img src=x onerror=alert(1)>', '间隔同步', '用完的任务']);
    assert.equal((await app.driver.findElements(By.css('#task-list img'))).length, 0);
    assert.deepEqual(await app.dialogs(), []);
    // A row without a stop script can't be stopped.
    assert.equal(await (await app.driver.findElement(By.css(row('task_2', '.terminate-btn')))).isEnabled(), false);
    assert.equal(await (await app.driver.findElement(By.css(row('task_2', '.terminate-btn')))).getAttribute('title'),
      '没有设置终止指令');
  });

  test('an enabled task whose runs are used up is switched off by the scheduler, and its form says so', async () => {
    await app.waitFor(async () => (await app.text(row('task_5', '.status-btn'))) === '关闭', 'switched off');
    assert.equal((await stored(app, 'task_5')).status, '停止');
    await app.click(row('task_5', '.edit-btn'));
    assert.equal(await app.driver.findElement(By.id('task-periodic-mode')).isSelected(), false);
    assert.equal(await app.driver.findElement(By.id('schedule-count')).getAttribute('value'), '0');
    await app.click('#task-periodic-mode');
    await app.closeAlert('执行次数为0时不能开启定期执行');
    await app.click('#cancel-btn');
  });

  test('an interval task whose next run is ahead is not written back by a load', async () => {
    const before = fs.statSync(path.join(app.dataDir, 'commands.json')).mtimeMs;
    const next = (await stored(app, 'task_4')).next_run_time;
    await app.click('#refresh-btn');
    await app.page("return (await import('./main.js')).getTasks().then(() => null)");
    assert.equal((await stored(app, 'task_4')).next_run_time, next);
    assert.equal(fs.statSync(path.join(app.dataDir, 'commands.json')).mtimeMs, before);
  });

  test('the category select filters, and search is case-insensitive within the category', async () => {
    const options = await app.driver.findElements(By.css('#category-select option'));
    assert.deepEqual(await Promise.all(options.map((o) => o.getText())), ['全部', '数据', '运维', '默认']);
    await (await app.driver.findElement(By.css('#category-select option[value="运维"]'))).click();
    await waitForRows(app, (text) => !text.includes('备份数据库') && text.includes('清理日志'), 'filtered rows');
    await app.type('#search-input', 'IMG');
    await app.click('#search-btn');
    await waitForRows(app, (text) => !text.includes('清理日志') && text.includes('<img'), 'search in category');
    await app.type('#search-input', 'db-dump');
    await app.click('#search-btn');
    await waitForRows(app, (text) => text === '没有找到任务', 'nothing in 运维');
    await (await app.driver.findElement(By.css('#category-select option[value="all"]'))).click();
    await app.type('#search-input', 'db-dump');
    await app.driver.findElement(By.id('search-input')).sendKeys(Key.ENTER);
    await waitForRows(app, (text) => text.includes('备份数据库') && !text.includes('清理日志'), 'found by script');
    await app.type('#search-input', '');
    await app.driver.findElement(By.id('search-input')).sendKeys('x', Key.BACK_SPACE);
    await waitForRows(app, (text) => text.includes('清理日志'), 'unfiltered again');
  });

  test('the status button toggles the stored status', async () => {
    await app.click(row('task_1', '.status-btn'));
    await app.waitFor(async () => (await app.text(row('task_1', '.status-btn'))) === '开启', 'switched on');
    assert.equal((await stored(app, 'task_1')).status, '运行');
    await app.click(row('task_1', '.status-btn'));
    await app.waitFor(async () => (await app.text(row('task_1', '.status-btn'))) === '关闭', 'switched off');
    assert.equal((await stored(app, 'task_1')).status, '停止');
  });

  test('editing takes the count from the remaining runs and saves it as both counts', async () => {
    await app.click(row('task_2', '.edit-btn'));
    assert.equal(await app.text('#form-title'), '编辑计划任务');
    const value = (id) => app.driver.findElement(By.id(id)).getAttribute('value');
    assert.deepEqual(await Promise.all(['task-name', 'schedule-type', 'schedule-days', 'schedule-hours',
      'schedule-minutes', 'schedule-count'].map(value)), ['清理日志', 'N天', '2', String(soon.getHours()),
      String(soon.getMinutes()), '3']);
    await app.click('#save-btn');
    await app.waitFor(async () => (await stored(app, 'task_2')).schedule.count === 3, 'saved');
    const saved = await stored(app, 'task_2');
    assert.equal(saved.schedule.remaining_count, 3);
    assert.equal(saved.schedule.time, time);
  });

  test('"启动" runs the task in the background and its log holds the output', async () => {
    await app.click(row('task_1', '.execute-btn'));
    const log = await app.waitFor(async () => {
      const text = (await app.invoke('get_task_log', { id: 'task_1' })).ok;
      return text.includes('命令执行完成') && text;
    }, 'the run in the log');
    assert.match(log, /DB-DUMP/);
    const after = await stored(app, 'task_1');
    // The store stamps the run as it starts it; the page writes nothing back.
    assert.match(after.last_run_time, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    assert.equal(after.is_running, true);
    // A start from the list does not use up a run.
    assert.equal(after.schedule.remaining_count, 1);
  });

  test('"终止" runs the stop script and marks the task stopped', async () => {
    await app.click(row('task_1', '.terminate-btn'));
    await app.waitFor(async () => (await app.invoke('get_task_log', { id: 'task_1' })).ok.includes('stopped-1'),
      'the stop in the log');
    await app.waitFor(async () => (await stored(app, 'task_1')).is_running === false, 'no longer running');
    // The disabled stop button of task_2 does nothing.
    await app.click(row('task_2', '.terminate-btn')).catch(() => {});
    assert.deepEqual(await app.dialogs(), []);
  });

  test('deleting asks first: "取消" keeps the task, "删除" removes it and its row', async () => {
    for (const [answer, remains] of [['取消', true], ['删除', false]]) {
      await app.click(row('task_3', '.delete-btn'));
      const box = await app.waitForDialog((d) => d.type === 'confirm');
      assert.deepEqual([box.title, box.kind, box.text], ['删除确认', 'warning', '确定要删除任务 "<img src=x onerror=alert(1)>" 吗？']);
      await app.answerDialog(box.id, { button: answer });
      await app.waitFor(async () => (await rowText(app)).includes('<img') === remains, `after ${answer}`);
      assert.equal(!!(await stored(app, 'task_3')), remains);
    }
  });
});

describe('the native scheduler', () => {
  const pad = (n) => String(n).padStart(2, '0');
  // The store's time texts: next runs with their offset, last runs in local time.
  const storeText = (ms) => {
    const d = new Date(ms);
    const offset = -d.getTimezoneOffset();
    const sign = offset >= 0 ? '+' : '-';
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}:` +
      `${pad(d.getSeconds())}${sign}${pad(Math.floor(Math.abs(offset) / 60))}${pad(Math.abs(offset) % 60)}`;
  };
  const localText = (ms) => storeText(ms).slice(0, 19).replace('T', ' ');
  const every10 = { type: 'interval', time: '00:00', days: 0, hours: 0, minutes: 10 };
  let app;
  let due;
  before(async () => {
    // Due on a whole second at least 5 s ahead of the app's start.
    due = Math.ceil((Date.now() + 6000) / 1000) * 1000;
    app = await App.start({
      tasks: [
        task('task_1', '五秒后', { status: '运行', command: 'echo run-task_1', schedule: every10, next_run_time: storeText(due) }),
        task('task_2', '最后一次', {
          status: '运行', command: 'echo run-task_2', next_run_time: storeText(due),
          schedule: { ...every10, count: 2, remaining_count: 1 },
        }),
        task('task_3', '极长间隔', {
          status: '运行', schedule: { type: 'interval', time: '00:00', days: 100000000, hours: 0, minutes: 0 },
        }),
      ],
    });
    await waitForRows(app, (text) => text.includes('极长间隔'), 'the rows');
  });
  after(async () => { await app?.quit(); });

  const runs = async (id) => ((await app.invoke('get_task_log', { id })).ok.match(/命令执行完成/g) || []).length;

  test('a task due 5 s ahead runs once within 1 s of its time, and the list follows without a refresh', async () => {
    assert.ok(due - Date.now() > 2000, 'started in time');
    await app.waitFor(async () => (await runs('task_1')) === 1, 'the run', 20000);
    const ran = await stored(app, 'task_1');
    // Stamped at its time: the second it was due, or the next one at the latest.
    assert.ok([localText(due), localText(due + 1000)].includes(ran.last_run_time), ran.last_run_time);
    // The next run counts from the occurrence, not from when it ran.
    assert.equal(ran.next_run_time, storeText(due + 600000));
    const shown = await app.page(`const m = await import('./schedule.js');
      return [m.formatDateTime(args[0]), m.formatDateTime(args[1])];`, ran.last_run_time, ran.next_run_time);
    await app.waitFor(async () => (await app.text(row('task_1', 'td:nth-child(6)'))) === shown.ok[0] &&
      (await app.text(row('task_1', 'td:nth-child(7)'))) === shown.ok[1], 'the list shows the new times');

    // The counted task ran its last run and is switched off; the list says so.
    const last = await stored(app, 'task_2');
    assert.deepEqual([last.status, last.schedule.remaining_count], ['停止', 0]);
    await app.waitFor(async () => (await app.text(row('task_2', '.status-btn'))) === '关闭', 'switched off in the list');
    assert.equal(await app.text(row('task_2', '.schedule-cell')), '间隔10分钟 执行完毕');

    // Nothing runs twice.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    assert.deepEqual([await runs('task_1'), await runs('task_2')], [1, 1]);
  });

  test('a task with a huge interval is listed and scheduled far ahead without stopping the others', async () => {
    const far = await stored(app, 'task_3');
    assert.match(far.next_run_time, /^9999-12-3\d/);
    assert.match(await app.text(row('task_3', 'td:nth-child(7)')), /^9999\/12\/3\d/);
    assert.deepEqual(await app.dialogs(), []);
  });

  test('a change from elsewhere redraws the list, keeping the search and the ticks', async () => {
    await app.type('#search-input', '极长');
    await app.driver.findElement(By.id('search-input')).sendKeys(Key.ENTER);
    await waitForRows(app, (text) => !text.includes('五秒后'), 'the search');
    await app.click(row('task_3', 'input.task-check'));
    // Another window switches the task off through the command table.
    await app.page("return lomira.invoke('toggle_task_status', { id: 'task_3' })");
    await app.waitFor(async () => (await app.text(row('task_3', '.status-btn'))) === '关闭', 'the toggle shown');
    assert.equal(await app.driver.findElement(By.css(row('task_3', 'input.task-check'))).isSelected(), true);
    assert.equal(await app.driver.findElement(By.id('search-input')).getAttribute('value'), '极长');
    assert.equal((await rowText(app)).includes('五秒后'), false);
  });
});

describe('schedules and time texts in the page (Europe/Berlin)', () => {
  let app;
  before(async () => { app = await App.start({ env: { TZ: 'Europe/Berlin' } }); });
  after(async () => { await app?.quit(); });

  const inPage = (body) => app.page(`const m = await import('./schedule.js'); ${body}`).then((r) => {
    if (r.error) throw new Error(r.error);
    return r.ok;
  });

  test('the three time-text forms name the same instant, and are shown in local time', async () => {
    const texts = ['2027-03-28T07:00:00.000Z', '2027-03-28T09:00:00+0200', '2027-03-28 09:00:00'];
    const result = await inPage(`return ${JSON.stringify(texts)}.map((t) => [m.parseTimeText(t), m.formatDateTime(t)]);`);
    assert.deepEqual(result, texts.map(() => [Date.parse(texts[0]), '2027/03/28 09:00:00']));
    assert.deepEqual(await inPage("return [m.parseTimeText('soon'), m.formatDateTime(''), m.formatDateTime('x')];"),
      [null, '', '']);
  });

  test('schedule texts', async () => {
    const cases = [
      [{ type: 'daily', time: '09:05', count: 1 }, '每天09:05 执行一次'],
      [{ type: 'weekly', time: '09:30', days: 3, count: 4 }, '每周3的09:30 执行4次'],
      [{ type: 'monthly', time: '08:00', days: 15, count: 0 }, '每月15日08:00 执行完毕'],
      [{ type: 'N天', time: '07:00', days: 2, count: 5, remaining_count: 2 }, '每2天的07:00 剩余2次'],
      [{ type: 'N天', time: '07:00', days: 2, count: 5, remaining_count: 0 }, '每2天的07:00 执行完毕'],
      [{ type: 'interval', days: 1, hours: 2, minutes: 5 }, '间隔1565分钟 无限执行'],
      [{ type: '', time: '07:00' }, '每07:00 无限执行'],
    ];
    assert.deepEqual(await inPage(`return ${JSON.stringify(cases.map((c) => c[0]))}.map(m.getScheduleText);`),
      cases.map((c) => c[1]));
  });

  test('the form shows the next run the store then stores', async () => {
    for (const [type, days, hours, minutes] of [['weekly', '3', '9', '30'], ['monthly', '31', '6', '0'], ['N天', '3', '0', '1']]) {
      await app.click('#add-task-btn');
      await app.type('#task-name', `预览 ${type}`);
      await app.type('#task-command', 'echo preview');
      await app.driver.findElement(By.css(`#schedule-type option[value="${type}"]`)).click();
      await app.type('#schedule-days', days);
      await app.type('#schedule-hours', hours);
      await app.type('#schedule-minutes', minutes);
      await app.click('#task-name');
      const preview = await app.waitFor(async () => {
        const text = await app.text('#next-run-preview');
        return text.startsWith('下次执行时间：') && text;
      }, 'the preview');
      await app.click('#save-btn');
      const added = await app.waitFor(async () => (await app.invoke('get_tasks')).ok.find((t) => t.name === `预览 ${type}`),
        'the saved task');
      const shown = (await inPage(`return m.formatDateTime(${JSON.stringify(added.next_run_time)});`));
      assert.equal(preview.replace('下次执行时间：', '').replace('（开启定期执行后生效）', ''), shown, type);
    }
  });

  test('a time the form refuses is named in the preview', async () => {
    await app.click('#add-task-btn');
    await app.type('#schedule-hours', '24');
    await app.click('#task-name');
    await app.waitFor(async () => (await app.text('#next-run-preview')) === '小时必须是0-23之间的数字', 'the refusal');
    await app.click('#cancel-btn');
  });
});

describe('appearance', () => {
  const names = ['每日数据库备份', '清理临时文件', '同步代码仓库到远程服务器并发送通知邮件给所有相关的开发人员和测试人员以及项目经理',
    '重启服务', '生成周报', '检查磁盘空间', '更新依赖', '压缩日志'];
  const tasks = names.map((name, i) => task(`task_${i + 1}`, name, {
    category: ['运维', '数据', '开发'][i % 3],
    status: i % 2 ? '停止' : '运行',
    terminate_command: i % 3 ? 'pkill -f job' : undefined,
    schedule: [
      { type: 'N天', time: '02:30', days: 1, hours: 2, minutes: 30 },
      { type: 'weekly', time: '09:30', days: 3, hours: 9, minutes: 30, count: 4, remaining_count: 2 },
      { type: 'monthly', time: '08:00', days: 1, hours: 8, minutes: 0, count: 1 },
      { type: 'interval', time: '00:00', days: 0, hours: 6, minutes: 0 },
    ][i % 4],
    last_run_time: i % 4 ? `2026-12-1${i} 0${i}:05:00` : '',
  }));

  for (const [scheme, env] of [['light', {}], ['dark', { GTK_THEME: 'Adwaita:dark' }]]) {
    test(`the list and the form in the ${scheme} appearance`, async () => {
      const app = await App.start({ tasks, env });
      try {
        await waitForRows(app, (text) => text.includes('压缩日志'), 'the rows');
        const dark = await app.page("return matchMedia('(prefers-color-scheme: dark)').matches");
        assert.equal(dark.ok, scheme === 'dark');
        await app.screenshot(`main-${scheme}`);
        await app.click(row('task_2', '.edit-btn'));
        await app.screenshot(`form-${scheme}`);
      } finally {
        await app.quit();
      }
    });
  }
});

describe('a long list, windowed', () => {
  const COUNT = 10000;
  let app;
  before(async () => {
    app = await App.start({
      tasks: Array.from({ length: COUNT }, (_, i) => task(`task_${i + 1}`, `任务 ${i + 1}`, {
        category: i % 2 ? '奇' : '偶',
      })),
    });
    await waitForRows(app, (text) => text.includes('任务 2'), 'the first rows');
  });
  after(async () => { await app?.quit(); });

  // The drawn rows: [task id, aria-rowindex], and the table's aria-rowcount.
  const drawn = async () => (await app.page(`return {
    rows: [...document.querySelectorAll('#task-list tr[data-id]')].map((r) => [r.dataset.id, Number(r.getAttribute('aria-rowindex'))]),
    count: Number(document.querySelector('.task-table table').getAttribute('aria-rowcount')),
  };`)).ok;
  const header = async () => (await app.page(`const box = document.getElementById('select-all');
    return box.indeterminate ? 'mixed' : box.checked ? 'all' : 'none';`)).ok;
  const tick = (id) => app.click(`${row(id)} input.task-check`);
  const search = async (text) => {
    await app.type('#search-input', text);
    await app.driver.findElement(By.id('search-input')).sendKeys(Key.ENTER);
  };

  test('only a screenful and a margin of rows are in the document, each with its position', async () => {
    const { rows, count } = await drawn();
    assert.equal(count, COUNT + 1);
    assert.ok(rows.length > 10 && rows.length < 80, `${rows.length} rows drawn`);
    assert.deepEqual(rows.slice(0, 3), [['task_1', 2], ['task_2', 3], ['task_3', 4]]);
    rows.forEach(([, index], i) => assert.equal(index, i + 2));
  });

  test('the last row is reached by scrolling, and its actions work there', async () => {
    await app.page("const box = document.querySelector('.task-table'); box.scrollTop = box.scrollHeight;");
    await app.waitFor(async () => (await drawn()).rows.some(([id]) => id === `task_${COUNT}`), 'the last row');
    const { rows } = await drawn();
    assert.deepEqual(rows.at(-1), [`task_${COUNT}`, COUNT + 1]);
    assert.ok(rows.length < 80, `${rows.length} rows drawn`);
    const seen = await app.page(`const r = document.querySelector(args[0]).getBoundingClientRect();
      const box = document.querySelector('.task-table').getBoundingClientRect();
      return r.top >= box.top && r.bottom <= box.bottom + 1;`, row(`task_${COUNT}`));
    assert.equal(seen.ok, true, 'the last row is in view');
    await app.screenshot('main-10000-end');
    await app.click(row(`task_${COUNT}`, '.edit-btn'));
    assert.equal(await app.driver.findElement(By.id('task-name')).getAttribute('value'), `任务 ${COUNT}`);
    await app.click('#cancel-btn');
    // The list is where it was after the form; a row further up is found by scrolling back.
    await app.scrollToRow('task_9950');
    await app.click(row('task_9950', '.status-btn'));
    await app.waitFor(async () => (await stored(app, 'task_9950')).status === '运行', 'switched on');
    await app.waitFor(async () => (await app.text(row('task_9950', '.status-btn'))) === '开启', 'shown on');
  });

  test('"全选" ticks every row the search shows, drawn or not, and export writes them all', async () => {
    await search('任务 99');
    // 任务 99, 990–999, 9900–9999.
    await app.waitFor(async () => (await drawn()).count === 112, 'the search');
    assert.equal(await header(), 'none');
    await app.click('#select-all');
    assert.equal(await header(), 'all');
    const file = path.join(app.home, 'ticked.json');
    await app.click('#export-btn');
    const save = await app.waitForDialog((d) => d.type === 'save');
    await app.answerDialog(save.id, { path: file });
    await app.closeAlert('成功导出 111 个任务！');
    const exported = JSON.parse(fs.readFileSync(file, 'utf8'));
    const ids = (exported.tasks ?? exported).map((t) => t.id);
    assert.equal(ids.length, 111);
    assert.ok(ids.includes('task_99') && ids.includes('task_9999') && !ids.includes('task_9'));

    // One row unticked: the header is mixed; ticking it again makes it whole.
    await app.scrollToRow('task_995');
    await tick('task_995');
    assert.equal(await header(), 'mixed');
    await tick('task_995');
    assert.equal(await header(), 'all');
    // Clicking the header again unticks them all.
    await app.click('#select-all');
    assert.equal(await header(), 'none');
    await app.click('#select-all');

    // Without the search the 111 ticks remain among 10,000: mixed; with a category, its share.
    await search('');
    await app.waitFor(async () => (await drawn()).count === COUNT + 1, 'the whole list');
    assert.equal(await header(), 'mixed');
    await app.scrollToRow('task_99');
    assert.equal(await app.driver.findElement(By.css(row('task_99', 'input.task-check'))).isSelected(), true);
    assert.equal(await app.driver.findElement(By.css(row('task_98', 'input.task-check'))).isSelected(), false);
    await (await app.driver.findElement(By.css('#category-select option[value="偶"]'))).click();
    await app.waitFor(async () => (await drawn()).count === COUNT / 2 + 1, 'one category');
    assert.equal(await header(), 'mixed');
    await (await app.driver.findElement(By.css('#category-select option[value="all"]'))).click();
  });
});

describe('sorting and redraws', () => {
  const tasks = [
    task('task_1', 'delta', { command: 'true', status: '运行', category: 'x', last_run_time: '2026-12-01 08:00:00' }),
    task('task_2', 'Alpha', { command: 'true', category: 'x', last_run_time: '2026-12-03 08:00:00' }),
    task('task_3', 'charlie', { command: 'true', category: 'y', last_run_time: '2026-12-02 08:00:00' }),
    task('task_4', 'bravo', { command: 'true', status: '运行', category: 'x', last_run_time: '2026-11-30 08:00:00' }),
    task('task_5', 'echo', { command: 'true', category: 'x', last_run_time: '2026-11-29 08:00:00' }),
  ];
  let app;
  before(async () => {
    app = await App.start({ tasks });
    await waitForRows(app, (text) => text.includes('echo'), 'the rows');
  });
  after(async () => { await app?.quit(); });

  const order = async () => (await app.page(
    "return [...document.querySelectorAll('#task-list tr[data-id]')].map((r) => r.dataset.id)")).ok;
  const sortState = async () => (await app.page(
    "return [...document.querySelectorAll('th[data-sort]')].map((h) => h.getAttribute('aria-sort'))")).ok;
  const sortBy = (key) => app.click(`th[data-sort="${key}"] button`);

  test('"▼" sorts by name, by 定期 and by last run; a second click reverses; the store keeps its order', async () => {
    const cases = [
      ['name', ['task_2', 'task_4', 'task_3', 'task_1', 'task_5'], ['ascending', 'none', 'none']],
      ['name', ['task_5', 'task_1', 'task_3', 'task_4', 'task_2'], ['descending', 'none', 'none']],
      // Switched on first, ties in the store's order either way.
      ['status', ['task_1', 'task_4', 'task_2', 'task_3', 'task_5'], ['none', 'ascending', 'none']],
      ['status', ['task_2', 'task_3', 'task_5', 'task_1', 'task_4'], ['none', 'descending', 'none']],
      // The latest run first.
      ['lastRun', ['task_2', 'task_3', 'task_1', 'task_4', 'task_5'], ['none', 'none', 'ascending']],
      ['lastRun', ['task_5', 'task_4', 'task_1', 'task_3', 'task_2'], ['none', 'none', 'descending']],
    ];
    for (const [key, ids, state] of cases) {
      await sortBy(key);
      assert.deepEqual(await order(), ids, key);
      assert.deepEqual(await sortState(), state, key);
    }
    assert.deepEqual((await app.invoke('get_tasks')).ok.map((t) => t.id), tasks.map((t) => t.id));
  });

  test('a redraw from outside or after a deletion keeps the sort, category, search and ticks', async () => {
    await sortBy('name');
    await (await app.driver.findElement(By.css('#category-select option[value="x"]'))).click();
    await app.type('#search-input', 'A');
    await app.driver.findElement(By.id('search-input')).sendKeys(Key.ENTER);
    // x, with an "a" in the name: Alpha, bravo, delta.
    await app.waitFor(async () => (await order()).join() === 'task_2,task_4,task_1', 'filtered');
    await app.click(row('task_4', 'input.task-check'));
    const kept = async (ids) => {
      assert.deepEqual(await order(), ids);
      assert.equal(await app.driver.findElement(By.id('category-select')).getAttribute('value'), 'x');
      assert.equal(await app.driver.findElement(By.id('search-input')).getAttribute('value'), 'A');
      assert.equal(await app.driver.findElement(By.css(row('task_4', 'input.task-check'))).isSelected(), true);
      assert.deepEqual(await sortState(), ['ascending', 'none', 'none']);
    };
    // Another window renames a task: the event's redraw sorts it in.
    const renamed = { ...(await stored(app, 'task_1')), name: 'aardvark' };
    await app.page("return lomira.invoke('update_task', { id: 'task_1', task: args[0] }).then(() => null)", renamed);
    await app.waitFor(async () => (await order()).join() === 'task_1,task_2,task_4', 'the event redraw');
    await kept(['task_1', 'task_2', 'task_4']);
    // A deletion from the row.
    await app.click(row('task_2', '.delete-btn'));
    const box = await app.waitForDialog((d) => d.type === 'confirm');
    await app.answerDialog(box.id, { button: '删除' });
    await app.waitFor(async () => (await order()).join() === 'task_1,task_4', 'the deletion');
    await kept(['task_1', 'task_4']);
  });
});

describe('interleaved actions', () => {
  let app;
  before(async () => {
    app = await App.start({
      tasks: [task('task_1', '周报', {
        status: '运行', last_run_time: '2026-12-01 08:00:00',
        schedule: { type: 'N天', time: '23:59', days: 7, hours: 23, minutes: 59, count: 5, remaining_count: 3 },
      })],
    });
    await waitForRows(app, (text) => text.includes('周报'), 'the row');
  });
  after(async () => { await app?.quit(); });

  test('a form left open while the task runs and changes saves only what was edited', async () => {
    await app.click(row('task_1', '.edit-btn'));
    // While the form is open: a start stamps the run, a run uses one count, a toggle switches
    // the task off.
    await app.page("return lomira.invoke('execute_task', { id: 'task_1' }).then(() => null)");
    const ran = await stored(app, 'task_1');
    assert.notEqual(ran.last_run_time, '2026-12-01 08:00:00');
    await app.page(`const [t] = (await lomira.invoke('get_tasks')).filter((x) => x.id === 'task_1');
      t.schedule.remaining_count = 2;
      await lomira.invoke('update_task', { id: 'task_1', task: t });
      await lomira.invoke('toggle_task_status', { id: 'task_1' });`);
    await app.type('#task-name', '周报（新）');
    await app.type('#task-command', 'echo weekly');
    await app.click('#save-btn');
    await app.waitFor(async () => (await stored(app, 'task_1')).name === '周报（新）', 'saved');
    const saved = await stored(app, 'task_1');
    assert.equal(saved.command, 'echo weekly');
    assert.equal(saved.last_run_time, ran.last_run_time);
    assert.deepEqual([saved.status, saved.schedule.remaining_count, saved.schedule.count], ['停止', 2, 2]);

    // Edited fields of the schedule and status are the form's.
    await app.click(row('task_1', '.edit-btn'));
    await app.type('#schedule-count', '4');
    await app.click('#task-periodic-mode');
    await app.type('#schedule-hours', '7');
    await app.click('#save-btn');
    await app.waitFor(async () => (await stored(app, 'task_1')).schedule.hours === 7, 'saved again');
    const again = await stored(app, 'task_1');
    assert.deepEqual([again.status, again.schedule.remaining_count, again.schedule.count, again.schedule.time],
      ['运行', 4, 4, '07:59']);
  });

  test('a form saved for a task deleted meanwhile ends in an alert, and the page stays usable', async () => {
    await app.click(row('task_1', '.edit-btn'));
    await app.page("return lomira.invoke('delete_task', { id: 'task_1' }).then(() => null)");
    await app.type('#task-name', '已删除');
    await app.click('#save-btn');
    await app.closeAlert((text) => text.startsWith('更新任务失败: '));
    assert.deepEqual((await app.invoke('get_tasks')).ok, []);
    await waitForRows(app, (text) => text === '没有找到任务', 'the empty list');
    assert.equal(await app.driver.findElement(By.id('add-task-btn')).isEnabled(), true);
  });
});
