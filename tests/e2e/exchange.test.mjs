// Export, import and feedback from the main page's header, through the native file dialogs.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { App, task } from './harness.mjs';

const tick = (app, id) => app.click(`#task-list tr[data-id="${id}"] input.task-check`);
const today = () => {
  const d = new Date();
  return `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, '0')}${String(d.getDate()).padStart(2, '0')}`;
};

describe('export, import and feedback', () => {
  let app;
  before(async () => {
    app = await App.start({
      tasks: [task('task_1', '备份数据库'), task('task_2', 'a/b:c', { category: '运维' }), task('task_3', '清理日志')],
    });
    await app.waitFor(async () => (await app.text('#task-list')).includes('清理日志'), 'the rows');
  });
  after(async () => { await app?.quit(); });

  test('export with nothing ticked says so and opens no dialog', async () => {
    await app.click('#export-btn');
    await app.closeAlert('请选择要导出的任务');
    assert.deepEqual(await app.dialogs(), []);
  });

  test('one ticked task is offered under its name with unsafe characters replaced; a cancel shows nothing', async () => {
    await tick(app, 'task_2');
    // Started from the page, so the test sees the export finish after the cancel.
    await app.startInPage('export', "await (await import('./exchange.js')).exportTasksToFile();");
    const save = await app.waitForDialog((d) => d.type === 'save');
    assert.equal(path.basename(save.defaultPath), `a_b_c_linux_${today()}.json`);
    await app.answerDialog(save.id, { path: null });
    assert.deepEqual(await app.outcome('export'), { ok: null });
    assert.deepEqual(await app.dialogs(), []);
    await tick(app, 'task_2');
  });

  test('two ticked tasks exported and imported back come in with new ids and de-duplicated names', async () => {
    const file = path.join(app.home, 'export.json');
    await tick(app, 'task_1');
    await tick(app, 'task_3');
    await app.click('#export-btn');
    const save = await app.waitForDialog((d) => d.type === 'save');
    assert.equal(path.basename(save.defaultPath), `tasks_export_linux_${today()}.json`);
    await app.answerDialog(save.id, { path: file });
    await app.closeAlert('成功导出 2 个任务！');
    assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')).map((t) => t.name), ['备份数据库', '清理日志']);

    await app.click('#import-btn');
    const open = await app.waitForDialog((d) => d.type === 'open');
    await app.answerDialog(open.id, { path: file });
    const done = await app.waitForDialog((d) => d.type === 'message' && d.title === '导入成功');
    assert.deepEqual([done.text, done.kind], ['成功导入任务！当前共有 5 个任务', 'info']);
    await app.answerDialog(done.id, { button: done.buttons[0] });
    const tasks = (await app.invoke('get_tasks')).ok;
    assert.deepEqual(tasks.map((t) => t.name), ['备份数据库', 'a/b:c', '清理日志', '备份数据库 (1)', '清理日志 (1)']);
    assert.equal(new Set(tasks.map((t) => t.id)).size, 5);
    await app.waitFor(async () => (await app.text('#task-list')).includes('清理日志 (1)'), 'the imported rows');
  });

  test('a file that is not a task file shows "导入错误" and changes nothing; a cancel shows nothing', async () => {
    const before = app.readDataFile('commands.json');
    const bad = path.join(app.home, 'bad.json');
    fs.writeFileSync(bad, '{"not": "a task list"}');
    await app.click('#import-btn');
    const open = await app.waitForDialog((d) => d.type === 'open');
    await app.answerDialog(open.id, { path: bad });
    const error = await app.waitForDialog((d) => d.type === 'message' && d.title === '导入错误');
    assert.equal(error.kind, 'error');
    assert.match(error.text, /^导入任务失败: /);
    await app.answerDialog(error.id, { button: error.buttons[0] });
    assert.equal(app.readDataFile('commands.json'), before);

    await app.startInPage('import', "await (await import('./exchange.js')).importTasksFromFile(() => {});");
    const again = await app.waitForDialog((d) => d.type === 'open');
    await app.answerDialog(again.id, { path: null });
    assert.deepEqual(await app.outcome('import'), { ok: null });
    assert.deepEqual(await app.dialogs(), []);
    assert.equal(app.readDataFile('commands.json'), before);
  });

  test('feedback shows the contact the build was configured with', async () => {
    const settings = fs.readFileSync(path.join(path.dirname(new URL(import.meta.url).pathname), '../../cmake/settings.cmake'), 'utf8');
    const contact = /set\(LOMIRA_FEEDBACK_CONTACT "([^"]*)"/.exec(settings)[1];
    await app.click('#feedback-btn');
    const box = await app.waitForDialog((d) => d.title === '联系我们');
    assert.deepEqual([box.text, box.kind], [`添加微信：${contact}，\n反馈您的问题和产品建议。`, 'info']);
    await app.answerDialog(box.id, { button: box.buttons[0] });
  });
});
