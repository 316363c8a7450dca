// @ts-check
// What the buttons of a task's row do. Each action goes through a native command and then
// reloads the list; a failure ends in the page's usual alert.
import { errorText, guarded, invoke, reportFailure } from './bridge.js';
import { findTask, loadTasks } from './task-list.js';
import { canStop } from './schedule.js';

// Runs a row's command, then reloads the list; a failure is alerted with `failed` before it.
async function commandThenReload(/** @type {'toggle_task_status' | 'execute_task' | 'terminate_task'} */ command,
  /** @type {string} */ id, /** @type {string} */ failed) {
  try {
    await invoke(command, { id });
  } catch (error) {
    reportFailure(failed, error);
    return;
  }
  await loadTasks();
}

export const toggleTaskStatus = (/** @type {string} */ id) => commandThenReload('toggle_task_status', id, '切换任务状态失败');

// The store stamps the run (last and next run, running, the count) as it starts it.
export const executeTask = (/** @type {string} */ id) => commandThenReload('execute_task', id, '执行任务失败');

export async function terminateTask(/** @type {string} */ id) {
  const task = findTask(id);
  if (!task) {
    reportFailure('终止任务失败', '任务不存在');
    return;
  }
  if (!canStop(task)) {
    alert('该任务没有设置终止指令，无法终止');
    return;
  }
  await commandThenReload('terminate_task', id, '终止任务失败');
}

export async function confirmDelete(/** @type {Task} */ task) {
  const confirmed = await window.lomira.dialog.confirm(`确定要删除任务 "${task.name}" 吗？`,
    { title: '删除确认', kind: 'warning', okLabel: '删除', cancelLabel: '取消' });
  if (confirmed) await deleteTask(task.id);
}

export async function deleteTask(/** @type {string} */ id) {
  try {
    await invoke('delete_task', { id });
  } catch (error) {
    console.error('删除任务失败:', error);
    try {
      await window.lomira.dialog.message(`删除任务失败: ${errorText(error)}`, { title: '删除错误', kind: 'error' });
    } catch (dialogError) {
      reportFailure('删除任务出错', dialogError);
    }
    return;
  }
  await loadTasks();
}

/** Opens the task's log window, or brings it to the front when it is open. */
export async function viewTaskLog(/** @type {Task} */ task) {
  const label = `log-${task.id}`;
  try {
    if (await window.lomira.window.getByLabel(label)) {
      await window.lomira.window.setFocus(label);
      return;
    }
    await window.lomira.window.create(label, {
      url: `log-viewer.html?taskId=${encodeURIComponent(task.id)}`,
      title: `日志 - ${task.name}`,
      width: 800,
      height: 600,
      resizable: true,
      center: true,
    });
  } catch (error) {
    console.error('日志窗口创建失败:', error);
    alert('打开日志窗口失败');
  }
}

/**
 * The row buttons' actions; `edit` is the form's.
 * @param {(task: Task) => void} edit
 * @returns {(action: import('./task-table.js').RowAction, task: Task) => void}
 */
export function rowActions(edit) {
  /** @type {Record<import('./task-table.js').RowAction, (task: Task) => unknown>} */
  const actions = {
    toggle: (task) => toggleTaskStatus(task.id),
    execute: (task) => executeTask(task.id),
    terminate: (task) => terminateTask(task.id),
    edit,
    log: viewTaskLog,
    delete: confirmDelete,
  };
  const run = guarded('操作失败',
    (/** @type {import('./task-table.js').RowAction} */ action, /** @type {Task} */ task) => actions[action](task));
  return (action, task) => { void run(action, task); };
}
