// The main page: the task list with its filter and row actions, the task form, and the start-up
// that loads the list and follows the native scheduler. Every change goes through a native
// command; the list is redrawn from the store whenever the native side says the tasks changed.
import { clock } from './clock.js';
import { initUpdateChecker } from './UpdateChecker.js';
import { getUserInfo, initUserInfo } from './user_info.js';
import scheduler from './TaskScheduler.js';
import {
  DISABLED, ENABLED, formatDateTime, getScheduleText, isEnabled, isoText, toInt,
} from './schedule.js';

export { formatDateTime, getScheduleText };

let tasks = [];
let currentTask = null;
let currentFilter = 'all';
// The search term last applied (Enter or the search button); '' shows every task.
let appliedSearch = '';
// The ticked rows by task id: kept across redraws.
const ticked = new Set();
let currentView = 'task-list-view';
let elements = {};
let updateChecker = null;

const invoke = (command, args = {}) => window.lomira.invoke(command, args);
const nowIso = () => isoText(clock.now());
const has = (value) => value !== undefined && value !== null;

initUserInfo();

// ---- views -------------------------------------------------------------------------------------

export function showView(viewId) {
  for (const view of document.querySelectorAll('.view')) view.classList.remove('active');
  document.getElementById(viewId).classList.add('active');
  currentView = viewId;
}

// ---- loading the list --------------------------------------------------------------------------

// Loads the list and redraws it. The page writes nothing back: next runs are the store's.
// Never fails: a failed load keeps the old list on screen and returns [].
export async function getTasks({ quiet = false } = {}) {
  let received;
  try {
    received = await invoke('get_tasks');
  } catch (error) {
    console.error('获取任务列表失败:', error);
    if (!quiet) alert(`获取任务列表失败: ${error}`);
    return [];
  }
  const now = clock.now();
  tasks = received.map((task) => ({
    ...task,
    lastRunTime: task.last_run_time || isoText(now),
    nextRunTime: isEnabled(task) ? task.next_run_time || null : null,
  }));
  const ids = new Set(tasks.map((task) => task.id));
  for (const id of ticked) if (!ids.has(id)) ticked.delete(id);
  updateCategorySelect();
  renderTaskList();
  return tasks;
}

// Reloads after the native side says the tasks changed. Events that come while a load is under
// way are answered by one more load after it, so a burst of changes costs at most two.
let reloading = null;
let reloadAgain = false;
export function reloadFromEvent() {
  if (reloading) {
    reloadAgain = true;
    return reloading;
  }
  reloading = (async () => {
    do {
      reloadAgain = false;
      await getTasks({ quiet: true });
    } while (reloadAgain);
  })().finally(() => { reloading = null; });
  return reloading;
}

export async function updateTask(id, task) {
  const copy = { ...task, last_run_time: task.lastRunTime || nowIso() };
  try {
    const result = await invoke('update_task', { id, task: copy });
    await getTasks();
    return result;
  } catch (error) {
    console.error('更新任务失败:', error);
    alert(`更新任务失败: ${error}`);
    return null;
  }
}

export async function addTask(task) {
  const copy = { ...task, last_run_time: task.lastRunTime || nowIso() };
  try {
    const added = await invoke('add_task', { task: copy });
    tasks.push(added);
    renderTaskList();
    return added;
  } catch (error) {
    console.error('添加任务失败:', error);
    alert(`添加任务失败: ${error}`);
    return null;
  }
}

// ---- drawing -----------------------------------------------------------------------------------

function updateCategorySelect() {
  const select = elements.categorySelect;
  const selected = select.value;
  const categories = [...new Set(tasks.map((task) => task.category).filter((c) => c))].sort();
  select.replaceChildren(new Option('全部', 'all'), ...categories.map((c) => new Option(c, c)));
  if (selected === 'all' || categories.includes(selected)) {
    select.value = selected;
  } else {
    select.value = 'all';
    currentFilter = 'all';
  }
}

function visibleTasks() {
  const inCategory = currentFilter === 'all' ? tasks : tasks.filter((task) => task.category === currentFilter);
  if (!appliedSearch) return inCategory;
  return inCategory.filter((task) => String(task.name ?? '').toLowerCase().includes(appliedSearch) ||
    String(task.command ?? '').toLowerCase().includes(appliedSearch));
}

// A long list is drawn a screenful first and the rest in pieces between other work, so a
// redraw never holds the page (and every window sharing its process) for long.
const FIRST_ROWS = 60;
const ROWS_PER_PIECE = 200;
let drawing = 0;
let allDrawn = Promise.resolve();

function rowsOf(list) {
  const rows = document.createDocumentFragment();
  for (const task of list) {
    if (!task.id) {
      console.error('任务缺少ID:', task);
      continue;
    }
    rows.append(taskRow(task));
  }
  return rows;
}

export function renderTaskList(list = visibleTasks()) {
  const body = elements.taskList;
  const generation = ++drawing;
  let finished;
  allDrawn = new Promise((resolve) => { finished = resolve; });
  if (list.length === 0) {
    const row = document.createElement('tr');
    const cell = document.createElement('td');
    cell.colSpan = 8;
    cell.className = 'empty-list';
    cell.textContent = '没有找到任务';
    row.append(cell);
    body.replaceChildren(row);
    finished();
    return;
  }
  body.replaceChildren(rowsOf(list.slice(0, FIRST_ROWS)));
  let drawn = FIRST_ROWS;
  const drawMore = () => {
    // A newer redraw has taken over (and resolves its own promise).
    if (generation !== drawing) return finished();
    if (drawn >= list.length) return finished();
    body.append(rowsOf(list.slice(drawn, drawn + ROWS_PER_PIECE)));
    drawn += ROWS_PER_PIECE;
    return clock.setTimeout(drawMore, 0);
  };
  if (drawn >= list.length) finished();
  else clock.setTimeout(drawMore, 0);
}

// Resolves once every row of the last redraw is in the table.
export const whenDrawn = () => allDrawn;

// One line, cut with an ellipsis; the whole text as the tooltip.
function textCell(text, className) {
  const cell = document.createElement('td');
  const inner = document.createElement('span');
  inner.className = 'cell-text';
  inner.textContent = text;
  cell.title = text;
  cell.append(inner);
  if (className) cell.className = className;
  return cell;
}

// How the last run went, as a mark before the name: a symbol as well as a colour.
const RESULT_MARKS = {
  running: ['●', '正在运行'],
  ok: ['✓', '成功'],
  failed: ['✕', '失败'],
  interrupted: ['!', '中断'],
  unknown: ['?', '结果未知'],
};

function durationText(ms) {
  const seconds = ms / 1000;
  if (seconds < 60) return `${seconds.toFixed(1)} 秒`;
  const whole = Math.round(seconds);
  if (whole < 3600) return `${Math.floor(whole / 60)} 分 ${whole % 60} 秒`;
  return `${Math.floor(whole / 3600)} 小时 ${Math.floor((whole % 3600) / 60)} 分`;
}

// "上次运行：失败（退出码 1），用时 3.2 秒，2026-12-15 02:30:00"
export function lastRunText(result, run) {
  if (!run) return '';
  if (result === 'running') return `正在运行，开始于 ${run.start}`;
  let what = RESULT_MARKS[result]?.[1] ?? result;
  if (result === 'failed') {
    what += run.signal !== undefined ? `（被信号 ${run.signal} 终止）` : `（退出码 ${run.exit_code}）`;
  } else if (result === 'interrupted') {
    what += '（应用结束时仍在运行）';
  } else if (result === 'unknown') {
    what = '在终端窗口中运行，结果未知';
  }
  const took = run.duration_ms !== undefined ? `，用时 ${durationText(run.duration_ms)}` : '';
  return `上次运行：${what}${took}，${run.start}`;
}

function nameCell(task) {
  const cell = textCell(task.name, 'name-cell');
  const mark = RESULT_MARKS[task.last_result];
  if (mark) {
    const badge = document.createElement('span');
    badge.className = `result-mark result-${task.last_result}`;
    badge.textContent = mark[0];
    const text = lastRunText(task.last_result, task.last_run);
    badge.title = text;
    badge.setAttribute('role', 'img');
    badge.setAttribute('aria-label', text);
    cell.querySelector('.cell-text').prepend(badge);
  }
  return cell;
}

function button(text, className, action, title) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = text;
  b.className = className;
  b.dataset.action = action;
  if (title) b.title = title;
  return b;
}

// Row buttons act through one listener on the table body; each row knows its task.
const rowTasks = new WeakMap();
const rowActions = {
  toggle: (task) => toggleTaskStatus(task.id),
  execute: (task) => executeTask(task.id),
  terminate: (task) => terminateTask(task.id),
  edit: (task) => editTask(task),
  log: (task) => viewTaskLog(task),
  delete: (task) => confirmDelete(task),
};

function onRowClick(event) {
  const b = event.target.closest('button[data-action]');
  if (!b || b.disabled) return;
  const task = rowTasks.get(b.closest('tr'));
  if (task) rowActions[b.dataset.action](task);
}

function taskRow(task) {
  const row = document.createElement('tr');
  row.dataset.id = task.id;
  rowTasks.set(row, task);

  const checkCell = document.createElement('td');
  const check = document.createElement('input');
  check.type = 'checkbox';
  check.className = 'task-check';
  check.dataset.id = task.id;
  check.checked = ticked.has(task.id);
  checkCell.append(check);

  const enabled = isEnabled(task);
  const statusCell = document.createElement('td');
  statusCell.append(button(enabled ? '开启' : '关闭', `status-btn ${enabled ? 'status-on' : 'status-off'}`,
    'toggle', '点击切换定期执行状态'));

  const last = task.lastRunTime ? formatDateTime(task.lastRunTime) : '';
  const next = enabled && task.nextRunTime ? formatDateTime(task.nextRunTime) : '';

  const actions = document.createElement('td');
  actions.className = 'action-buttons';
  const canStop = !!task.terminate_command;
  const stop = button('终止', 'terminate-btn', 'terminate', canStop ? '' : '没有设置终止指令');
  stop.disabled = !canStop;
  actions.append(
    button('启动', 'execute-btn', 'execute'),
    stop,
    button('编辑', 'edit-btn', 'edit'),
    button('日志', 'log-btn', 'log'),
    button('删除', 'delete-btn', 'delete'),
  );

  if (task.last_result) row.dataset.lastResult = task.last_result;
  row.append(checkCell, nameCell(task), textCell(task.category, 'category-cell'), statusCell,
    textCell(getScheduleText(task.schedule), 'schedule-cell'), textCell(last || '-', 'time-cell'),
    textCell(next || '-', 'time-cell'), actions);
  return row;
}

function search() {
  appliedSearch = elements.searchInput.value.toLowerCase();
  renderTaskList();
}

// ---- row actions -------------------------------------------------------------------------------

async function toggleTaskStatus(id) {
  try {
    await invoke('toggle_task_status', { id });
    await getTasks();
  } catch (error) {
    console.error('切换任务状态失败:', error);
    alert(`切换任务状态失败: ${error}`);
  }
}

// The store stamps the run (last and next run, running, the count) as it starts it.
export async function executeTask(id) {
  try {
    await invoke('execute_task', { id });
  } catch (error) {
    console.error('执行任务失败:', error);
    alert(`执行任务失败: ${error}`);
    return;
  }
  await getTasks();
}

export async function terminateTask(id) {
  try {
    const task = tasks.find((t) => t.id === id);
    if (!task) throw '任务不存在';
    if (!task.terminate_command) {
      alert('该任务没有设置终止指令，无法终止');
      return;
    }
    await invoke('terminate_task', { id });
    await getTasks();
  } catch (error) {
    console.error('终止任务失败:', error);
    alert(`终止任务失败: ${error}`);
  }
}

const errorText = (error) => (error && error.message) || (error ? String(error) : '') || '未知错误';

async function confirmDelete(task) {
  const confirmed = await window.lomira.dialog.confirm(`确定要删除任务 "${task.name}" 吗？`,
    { title: '删除确认', kind: 'warning', okLabel: '删除', cancelLabel: '取消' });
  if (confirmed) await deleteTask(task.id);
}

export async function deleteTask(id) {
  try {
    await invoke('delete_task', { id });
  } catch (error) {
    console.error('删除任务失败:', error);
    try {
      await window.lomira.dialog.message(`删除任务失败: ${errorText(error)}`, { title: '删除错误', kind: 'error' });
    } catch (dialogError) {
      alert(`删除任务出错: ${dialogError}`);
    }
    return;
  }
  tasks = tasks.filter((task) => task.id !== id);
  renderTaskList();
  clock.setTimeout(() => renderTaskList(), 1000);
}

// ---- log window --------------------------------------------------------------------------------

export async function viewTaskLog(task) {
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

// ---- the form ----------------------------------------------------------------------------------

const isWindows = () => navigator.platform.includes('Win');

function applyPowerShellVisibility() {
  const show = isWindows();
  elements.powerShellOption.classList.toggle('shown', show);
  elements.powerShellOption.hidden = !show;
}

function onScheduleTypeChange() {
  const type = elements.scheduleType.value;
  const days = elements.scheduleDays;
  const clampDays = (max) => {
    days.min = '1';
    days.max = String(max);
    const value = days.value === '' ? 0 : Number(days.value);
    if (!(value >= 1 && value <= max)) days.value = '1';
  };
  days.removeAttribute('max');
  days.min = '1';
  if (type === 'weekly') clampDays(7);
  else if (type === 'monthly') clampDays(31);
  elements.scheduleDaysGroup.hidden = !['interval', 'N天', 'weekly', 'monthly'].includes(type);
  updateNextRunPreview();
}

function warnZeroCount() {
  elements.periodicMode.checked = false;
  alert('执行次数为0时不能开启定期执行');
}

function openAddForm() {
  currentTask = null;
  elements.taskForm.reset();
  elements.taskUser.value = window.lomira.settings.taskUser;
  elements.formTitle.textContent = '添加计划任务';
  showView('task-form-view');
  elements.taskName.focus();
  updateNextRunPreview();
}

export function editTask(task) {
  currentTask = task;
  elements.taskName.value = task.name || '';
  elements.taskCommand.value = task.command || '';
  elements.taskUser.value = task.user || '';
  elements.taskType.value = task.category || '默认';
  elements.terminateCommand.value = task.terminate_command || '';
  elements.terminalMode.checked = !!task.terminal_mode;
  elements.usePowerShell.checked = !!task.windows_use_powershell;
  applyPowerShellVisibility();
  elements.periodicMode.checked = task.status === ENABLED;

  const schedule = task.schedule;
  elements.scheduleType.value = schedule?.type || 'daily';
  let count = 1;
  if (schedule) {
    if (has(schedule.remaining_count)) count = schedule.remaining_count;
    else count = schedule.count ? schedule.count : 0;
  }
  elements.scheduleCount.value = String(count);
  onScheduleTypeChange();

  let hours = 0;
  let minutes = 0;
  let days = 1;
  if (schedule?.type === 'interval') {
    hours = schedule.hours || 0;
    minutes = schedule.minutes || 0;
    days = schedule.days || 0;
  } else if (schedule?.time) {
    const parts = String(schedule.time).split(':');
    if (parts.length === 2) {
      hours = parseInt(parts[0], 10);
      minutes = parseInt(parts[1], 10);
    }
    if (schedule.days) days = schedule.days;
  }
  const number = (value, fallback) => (Number.isInteger(Number(value)) && value !== '' ? String(value) : fallback);
  elements.scheduleHours.value = number(hours, '0');
  elements.scheduleMinutes.value = number(minutes, '0');
  elements.scheduleDays.value = number(days, '1');
  elements.catchUp.checked = schedule?.catch_up === true;
  elements.notify.value = ['always', 'never'].includes(task.notify) ? task.notify : 'failure';

  elements.formTitle.textContent = '编辑计划任务';
  showView('task-form-view');
  updateNextRunPreview();
}

// The schedule the form describes, or the alert text that refuses it.
function formSchedule() {
  const hours = parseInt(elements.scheduleHours.value, 10);
  if (!(hours >= 0 && hours <= 23)) return { error: '小时必须是0-23之间的数字' };
  const minutes = parseInt(elements.scheduleMinutes.value, 10);
  if (!(minutes >= 0 && minutes <= 59)) return { error: '分钟必须是0-59之间的数字' };
  const count = toInt(elements.scheduleCount.value);
  const schedule = {
    type: elements.scheduleType.value,
    time: `${String(hours).padStart(2, '0')}:${String(minutes).padStart(2, '0')}`,
    days: toInt(elements.scheduleDays.value),
    count,
    remaining_count: count,
    hours,
    minutes,
  };
  if (elements.catchUp.checked) schedule.catch_up = true;
  return { schedule };
}

// Shows the next run the store would give the schedule being edited. Answers that come back
// after a newer question are dropped.
let previewAsked = 0;
export async function updateNextRunPreview() {
  const asked = ++previewAsked;
  const { schedule, error } = formSchedule();
  let text;
  let failed = false;
  if (error) {
    text = error;
    failed = true;
  } else {
    try {
      const next = await invoke('preview_next_run', { schedule });
      text = `下次执行时间：${formatDateTime(next) || next}`;
      if (!elements.periodicMode.checked) text += '（开启定期执行后生效）';
    } catch (invokeError) {
      text = `无法计算下次执行时间: ${invokeError}`;
      failed = true;
    }
  }
  if (asked !== previewAsked) return;
  elements.nextRunPreview.textContent = text;
  elements.nextRunPreview.classList.toggle('note-warning', failed);
}

async function saveTask() {
  const name = elements.taskName.value;
  const command = elements.taskCommand.value;
  if (!name || !command) {
    alert('请填写必填字段！');
    return;
  }
  const { schedule, error } = formSchedule();
  if (error) {
    alert(error);
    return;
  }
  const count = schedule.count;
  let periodic = elements.periodicMode.checked;
  if (count === 0 && periodic) {
    periodic = false;
    elements.periodicMode.checked = false;
    alert('执行次数为0时不能开启定期执行，已自动关闭定期执行');
  }
  const task = {
    id: currentTask ? currentTask.id : '',
    name,
    command,
    category: elements.taskType.value || '默认',
    schedule,
    status: periodic ? ENABLED : DISABLED,
    lastRunTime: currentTask ? currentTask.lastRunTime : nowIso(),
    user: elements.taskUser.value,
    terminate_command: elements.terminateCommand.value || null,
    terminal_mode: elements.terminalMode.checked,
    windows_use_powershell: elements.usePowerShell.checked,
  };
  // "failure" is what a task without the key does: it is only written when another is chosen.
  if (elements.notify.value !== 'failure') task.notify = elements.notify.value;
  showView('task-list-view');
  if (currentTask) await updateTask(currentTask.id, task);
  else await addTask(task);
}

// ---- import, export, feedback ------------------------------------------------------------------

const JSON_FILTER = [{ name: 'JSON', extensions: ['json'] }];
const UNSAFE_FILE_CHARS = /[\\/:*?"<>|]/g;

function exportFileName(ids, userInfo) {
  const platform = userInfo.platform || 'unknown';
  const d = new Date(clock.now());
  const date = `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, '0')}${String(d.getDate()).padStart(2, '0')}`;
  const single = ids.length === 1 ? tasks.find((task) => task.id === ids[0]) : null;
  if (single) return `${String(single.name).replace(UNSAFE_FILE_CHARS, '_')}_${platform}_${date}.json`;
  return `tasks_export_${platform}_${date}.json`;
}

export async function exportTasksToFile() {
  const ids = visibleTasks().map((task) => task.id).filter((id) => ticked.has(id));
  if (ids.length === 0) {
    alert('请选择要导出的任务');
    return;
  }
  try {
    const userInfo = await getUserInfo();
    const defaultPath = exportFileName(ids, userInfo);
    console.log(`导出文件默认名称: ${defaultPath}`);
    const filePath = await window.lomira.dialog.save({ filters: JSON_FILTER, defaultPath });
    if (!filePath) return;
    await invoke('export_selected_tasks', { filePath, taskIds: ids });
    alert(`成功导出 ${ids.length} 个任务！`);
  } catch (error) {
    console.error('导出任务失败:', error);
    alert(`导出任务失败: ${error}`);
  }
}

export async function importTasksFromFile() {
  console.log('开始导入任务...');
  try {
    let filePath = await window.lomira.dialog.open({ filters: JSON_FILTER });
    if (Array.isArray(filePath)) filePath = filePath[0];
    if (!filePath) {
      console.log('用户取消了操作');
      return;
    }
    const imported = await invoke('import_tasks', { filePath });
    console.log(`导入成功，后端返回了 ${imported.length} 个任务`);
    await getTasks();
    await window.lomira.dialog.message(`成功导入任务！当前共有 ${tasks.length} 个任务`, { title: '导入成功', kind: 'info' });
    if (currentView !== 'task-list-view') showView('task-list-view');
  } catch (error) {
    console.error('导入任务失败:', error);
    await window.lomira.dialog.message(`导入任务失败: ${errorText(error)}`, { title: '导入错误', kind: 'error' })
      .catch(() => {});
  }
}

function showFeedback() {
  const contact = window.lomira.settings.feedbackContact;
  window.lomira.dialog.message(`添加微信：${contact}，\n反馈您的问题和产品建议。`, { title: '联系我们', kind: 'info' })
    .catch((error) => console.error('显示反馈信息失败:', error));
}

// ---- start-up ----------------------------------------------------------------------------------

function lookUpElements() {
  const byId = (id) => document.getElementById(id);
  elements = {
    taskList: byId('task-list'),
    categorySelect: byId('category-select'),
    searchInput: byId('search-input'),
    searchBtn: byId('search-btn'),
    refreshBtn: byId('refresh-btn'),
    addTaskBtn: byId('add-task-btn'),
    importBtn: byId('import-btn'),
    exportBtn: byId('export-btn'),
    feedbackBtn: byId('feedback-btn'),
    taskForm: byId('task-form'),
    formTitle: byId('form-title'),
    taskName: byId('task-name'),
    taskType: byId('task-type'),
    taskUser: byId('task-user'),
    scheduleType: byId('schedule-type'),
    scheduleDays: byId('schedule-days'),
    scheduleDaysGroup: byId('schedule-days-group'),
    scheduleHours: byId('schedule-hours'),
    scheduleMinutes: byId('schedule-minutes'),
    scheduleCount: byId('schedule-count'),
    catchUp: byId('schedule-catch-up'),
    notify: byId('task-notify'),
    nextRunPreview: byId('next-run-preview'),
    terminalMode: byId('task-terminal-mode'),
    periodicMode: byId('task-periodic-mode'),
    usePowerShell: byId('task-use-powershell'),
    powerShellOption: byId('windows-shell-options'),
    taskCommand: byId('task-command'),
    terminateCommand: byId('task-terminate-command'),
    cancelBtn: byId('cancel-btn'),
    saveBtn: byId('save-btn'),
  };
}

function attachHandlers() {
  const user = window.lomira.settings.taskUser;
  const option = new Option(user, user, true, true);
  option.defaultSelected = true;
  elements.taskUser.replaceChildren(option);

  elements.taskList.addEventListener('click', onRowClick);
  elements.taskList.addEventListener('change', (event) => {
    const box = event.target.closest('input.task-check');
    if (!box) return;
    if (box.checked) ticked.add(box.dataset.id);
    else ticked.delete(box.dataset.id);
  });
  for (const input of [elements.scheduleDays, elements.scheduleHours, elements.scheduleMinutes,
    elements.periodicMode, elements.catchUp]) {
    input.addEventListener('input', updateNextRunPreview);
    input.addEventListener('change', updateNextRunPreview);
  }
  elements.scheduleCount.addEventListener('change', () => {
    if (toInt(elements.scheduleCount.value) === 0) warnZeroCount();
  });
  elements.periodicMode.addEventListener('change', () => {
    if (elements.periodicMode.checked && toInt(elements.scheduleCount.value) === 0) warnZeroCount();
  });
  applyPowerShellVisibility();

  elements.categorySelect.addEventListener('change', () => {
    currentFilter = elements.categorySelect.value;
    renderTaskList();
  });
  elements.searchBtn.addEventListener('click', search);
  elements.searchInput.addEventListener('keyup', (event) => {
    if (event.key === 'Enter') search();
  });
  elements.searchInput.addEventListener('input', () => {
    if (elements.searchInput.value === '' && appliedSearch) search();
  });
  elements.addTaskBtn.addEventListener('click', openAddForm);
  elements.refreshBtn.addEventListener('click', async () => {
    const list = await getTasks();
    if (list.length === 0) {
      await window.lomira.dialog.message('从后端获取到空的任务列表', { title: '刷新提示', kind: 'warning' })
        .catch(() => {});
    }
  });
  elements.importBtn.addEventListener('click', importTasksFromFile);
  elements.exportBtn.addEventListener('click', exportTasksToFile);
  elements.feedbackBtn.addEventListener('click', showFeedback);
  elements.cancelBtn.addEventListener('click', () => showView('task-list-view'));
  elements.scheduleType.addEventListener('change', onScheduleTypeChange);
  elements.saveBtn.addEventListener('click', saveTask);
  elements.taskForm.addEventListener('submit', (event) => event.preventDefault());
}

async function initApp() {
  lookUpElements();
  attachHandlers();
  updateChecker = initUpdateChecker(true);
  await getTasks();
  scheduler.start(() => reloadFromEvent());
  clock.setTimeout(async () => {
    if (!updateChecker) return;
    await updateChecker.checkForUpdates(true);
    if (updateChecker.isForceUpdate()) showView('force-update-view');
  }, 1000);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', initApp);
else initApp();
