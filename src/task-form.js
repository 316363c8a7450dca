// @ts-check
// The task form: adding a task, and editing one. An edit saves only what the user changed in
// the form over the task as the store holds it at the moment of saving, so a run, a toggle or a
// scheduler pass while the form was open is not turned back.
import { invoke, reportFailure } from './bridge.js';
import { clock } from './clock.js';
import { DISABLED, ENABLED, formatDateTime, isoText, toInt } from './schedule.js';
import { loadTasks } from './task-list.js';

/**
 * @typedef {{
 *   taskForm: HTMLFormElement, formTitle: HTMLElement, nextRunPreview: HTMLElement,
 *   scheduleDaysGroup: HTMLElement, powerShellOption: HTMLElement,
 *   cancelBtn: HTMLButtonElement, saveBtn: HTMLButtonElement,
 *   taskUser: HTMLSelectElement, scheduleType: HTMLSelectElement, notify: HTMLSelectElement,
 *   taskCommand: HTMLTextAreaElement, terminateCommand: HTMLTextAreaElement,
 *   taskName: HTMLInputElement, taskType: HTMLInputElement, scheduleDays: HTMLInputElement,
 *   scheduleHours: HTMLInputElement, scheduleMinutes: HTMLInputElement, scheduleCount: HTMLInputElement,
 *   catchUp: HTMLInputElement, terminalMode: HTMLInputElement, periodicMode: HTMLInputElement,
 *   usePowerShell: HTMLInputElement, advanced: HTMLDetailsElement, timeout: HTMLInputElement,
 *   cwd: HTMLInputElement, env: HTMLTextAreaElement, retryCount: HTMLInputElement, retryDelay: HTMLInputElement,
 * }} FormElements
 */

/** @type {FormElements} */
let elements;
/** @type {(view: string) => void} */
let showView;
/** @type {Task | null} */
let currentTask = null;
// The form's fields as they were when the form opened (an edit only).
/** @type {ReturnType<typeof formFields> | null} */
let opened = null;

const has = (/** @type {unknown} */ value) => value !== undefined && value !== null;

/**
 * @param {FormElements} formElements
 * @param {(view: string) => void} show
 */
export function initForm(formElements, show) {
  elements = formElements;
  showView = show;
  const user = window.lomira.settings.taskUser;
  const option = new Option(user, user, true, true);
  option.defaultSelected = true;
  elements.taskUser.replaceChildren(option);
  const preview = () => { void updateNextRunPreview(); };
  for (const input of [elements.scheduleDays, elements.scheduleHours, elements.scheduleMinutes,
    elements.periodicMode, elements.catchUp]) {
    input.addEventListener('input', preview);
    input.addEventListener('change', preview);
  }
  elements.scheduleCount.addEventListener('change', () => {
    if (toInt(elements.scheduleCount.value) === 0) warnZeroCount();
  });
  elements.periodicMode.addEventListener('change', () => {
    if (elements.periodicMode.checked && toInt(elements.scheduleCount.value) === 0) warnZeroCount();
  });
  applyPowerShellVisibility();
  elements.scheduleType.addEventListener('change', onScheduleTypeChange);
  elements.cancelBtn.addEventListener('click', () => showView('task-list-view'));
  elements.saveBtn.addEventListener('click', () => { void saveTask(); });
  elements.taskForm.addEventListener('submit', (event) => event.preventDefault());
}

const isWindows = () => navigator.platform.includes('Win');

function applyPowerShellVisibility() {
  elements.powerShellOption.hidden = !isWindows();
}

function onScheduleTypeChange() {
  const type = elements.scheduleType.value;
  const days = elements.scheduleDays;
  const clampDays = (/** @type {number} */ max) => {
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
  void updateNextRunPreview();
}

function warnZeroCount() {
  elements.periodicMode.checked = false;
  alert('执行次数为0时不能开启定期执行');
}

export function openAddForm() {
  currentTask = null;
  opened = null;
  elements.taskForm.reset();
  elements.advanced.open = false;
  elements.taskUser.value = window.lomira.settings.taskUser;
  elements.formTitle.textContent = '添加计划任务';
  showView('task-form-view');
  elements.taskName.focus();
  void updateNextRunPreview();
}

export function editTask(/** @type {Task} */ task) {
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
    if (has(schedule.remaining_count)) count = Number(schedule.remaining_count);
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
  const number = (/** @type {unknown} */ value, /** @type {string} */ fallback) =>
    (Number.isInteger(Number(value)) && value !== '' ? String(value) : fallback);
  elements.scheduleHours.value = number(hours, '0');
  elements.scheduleMinutes.value = number(minutes, '0');
  elements.scheduleDays.value = number(days, '1');
  elements.catchUp.checked = schedule?.catch_up === true;
  elements.notify.value = ['always', 'never'].includes(String(task.notify)) ? String(task.notify) : 'failure';
  elements.timeout.value = has(task.timeout_sec) ? String(task.timeout_sec) : '';
  elements.cwd.value = task.cwd || '';
  elements.env.value = Object.entries(task.env || {}).map(([name, value]) => `${name}=${value}`).join('\n');
  elements.retryCount.value = String(task.retries?.count ?? 0);
  elements.retryDelay.value = String(task.retries?.delay_sec ?? 60);
  // The advanced part opens by itself only when something in it is set.
  elements.advanced.open = elements.timeout.value !== '' || elements.cwd.value !== '' || elements.env.value !== '' ||
    Number(task.retries?.count) > 0 || elements.catchUp.checked || elements.notify.value !== 'failure';
  opened = formFields();

  elements.formTitle.textContent = '编辑计划任务';
  showView('task-form-view');
  void updateNextRunPreview();
}

/**
 * The schedule the form describes, or the alert text that refuses it.
 * @returns {{ schedule: Schedule, error?: undefined } | { error: string, schedule?: undefined }}
 */
function formSchedule() {
  const hours = parseInt(elements.scheduleHours.value, 10);
  if (!(hours >= 0 && hours <= 23)) return { error: '小时必须是0-23之间的数字' };
  const minutes = parseInt(elements.scheduleMinutes.value, 10);
  if (!(minutes >= 0 && minutes <= 59)) return { error: '分钟必须是0-59之间的数字' };
  const count = toInt(elements.scheduleCount.value);
  /** @type {Schedule} */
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

const ENV_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;
// The identity variables the app gives every script; a task can't set them.
const IDENTITY_PREFIX = 'LOMIRA_';

/**
 * The run options the form describes (null for one not set), or the alert text that refuses them.
 * @returns {{ options: RunOptions, error?: undefined } | { error: string, options?: undefined }}
 */
function formOptions() {
  const timeoutText = elements.timeout.value.trim();
  let timeout = null;
  if (timeoutText !== '') {
    timeout = Number(timeoutText);
    if (!/^[0-9]+$/.test(timeoutText) || timeout < 1 || timeout > 4294967295) return { error: '超时必须是正整数（秒）' };
  }
  /** @type {Record<string, string>} */
  const env = {};
  for (const line of elements.env.value.split('\n')) {
    if (line.trim() === '') continue;
    const at = line.indexOf('=');
    const name = at < 0 ? line : line.slice(0, at);
    if (at < 0) return { error: `环境变量应写成 NAME=value：“${line}”` };
    if (!ENV_NAME.test(name)) return { error: `环境变量名只能由字母、数字和下划线组成，且不能以数字开头：“${line}”` };
    if (name.startsWith(IDENTITY_PREFIX)) return { error: `${IDENTITY_PREFIX} 开头的环境变量由应用设置，不能修改：“${line}”` };
    if (Object.hasOwn(env, name)) return { error: `环境变量重复：“${line}”` };
    env[name] = line.slice(at + 1);
  }
  const countText = elements.retryCount.value.trim();
  const count = countText === '' ? 0 : Number(countText);
  if (!/^[0-9]*$/.test(countText) || count > 10) return { error: '重试次数必须是0-10之间的数字' };
  const delayText = elements.retryDelay.value.trim();
  const delay = delayText === '' ? 0 : Number(delayText);
  if (!/^[0-9]*$/.test(delayText) || delay > 4294967295) return { error: '重试间隔必须是非负整数（秒）' };
  const cwd = elements.cwd.value.trim();
  return {
    options: {
      timeout_sec: timeout,
      cwd: cwd === '' ? null : cwd,
      env: Object.keys(env).length > 0 ? env : null,
      retries: count > 0 ? { count, delay_sec: delay } : null,
    },
  };
}

// The task fields the form shows, as it shows them now (the schedule as its raw boxes, so a
// refused time compares too).
function formFields() {
  return {
    name: elements.taskName.value,
    command: elements.taskCommand.value,
    category: elements.taskType.value || '默认',
    user: elements.taskUser.value,
    terminate_command: elements.terminateCommand.value || null,
    terminal_mode: elements.terminalMode.checked,
    windows_use_powershell: elements.usePowerShell.checked,
    // "failure" is what a task without the key does: the key is only written for another choice.
    notify: elements.notify.value === 'failure' ? undefined : elements.notify.value,
    periodic: elements.periodicMode.checked,
    count: elements.scheduleCount.value,
    timing: [elements.scheduleType.value, elements.scheduleDays.value, elements.scheduleHours.value,
      elements.scheduleMinutes.value, elements.catchUp.checked].join('\u0000'),
    // The run options as their boxes read, each compared on its own.
    timeout_sec: elements.timeout.value,
    cwd: elements.cwd.value,
    env: elements.env.value,
    retries: [elements.retryCount.value, elements.retryDelay.value].join('\u0000'),
  };
}

// Shows the next run the store would give the schedule being edited. Answers that come back
// after a newer question are dropped.
let previewAsked = 0;
export async function updateNextRunPreview() {
  const asked = ++previewAsked;
  const form = formSchedule();
  let text;
  let failed = false;
  if (form.error !== undefined) {
    text = form.error;
    failed = true;
  } else {
    try {
      const next = await invoke('preview_next_run', { schedule: form.schedule });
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

/**
 * The task to save: a new one whole, or the stored task with only the fields the user changed
 * since the form opened laid over it.
 * @param {Task | null} stored
 * @param {ReturnType<typeof formFields>} now
 * @param {Schedule} schedule
 * @param {boolean} periodic
 * @param {RunOptions} options
 * @returns {Task}
 */
function taskToSave(stored, now, schedule, periodic, options) {
  const form = {
    name: now.name,
    command: now.command,
    category: now.category,
    user: now.user,
    terminate_command: now.terminate_command,
    terminal_mode: now.terminal_mode,
    windows_use_powershell: now.windows_use_powershell,
    notify: now.notify,
  };
  if (!stored || !opened) {
    return {
      id: '', ...form, ...options, schedule, status: periodic ? ENABLED : DISABLED, last_run_time: isoText(clock.now()),
    };
  }
  const was = opened;
  /** @type {Task} */
  const task = { ...stored };
  for (const [key, value] of Object.entries(form)) {
    if (value !== was[/** @type {keyof typeof form} */ (key)]) task[key] = value;
  }
  for (const [key, value] of Object.entries(options)) {
    if (now[/** @type {keyof RunOptions} */ (key)] !== was[/** @type {keyof RunOptions} */ (key)]) task[key] = value;
  }
  // The form writes its count box as both counts. Left as it was, the box stands for the runs
  // left in the store now (a run while the form was open used one); the rest of the schedule
  // is the form's once any of its boxes changed.
  const storedSchedule = stored.schedule ?? schedule;
  const timing = now.timing !== was.timing ? schedule : storedSchedule;
  const left = storedSchedule.remaining_count ?? storedSchedule.count;
  const count = now.count !== was.count || left === undefined || left === null ? schedule.count : left;
  task.schedule = { ...timing, count, remaining_count: count };
  if (periodic !== was.periodic) task.status = periodic ? ENABLED : DISABLED;
  return task;
}

async function saveTask() {
  const now = formFields();
  if (!now.name || !now.command) {
    alert('请填写必填字段！');
    return;
  }
  const form = formSchedule();
  if (form.error !== undefined) {
    alert(form.error);
    return;
  }
  const { schedule } = form;
  const checked = formOptions();
  if (!checked.options) {
    elements.advanced.open = true;
    alert(checked.error);
    return;
  }
  const { options } = checked;
  let periodic = now.periodic;
  if (schedule.count === 0 && periodic) {
    periodic = false;
    elements.periodicMode.checked = false;
    alert('执行次数为0时不能开启定期执行，已自动关闭定期执行');
  }
  const editing = currentTask;
  showView('task-list-view');
  try {
    if (editing) {
      /** @type {Task[]} */
      const list = await invoke('get_tasks');
      const stored = list.find((task) => task.id === editing.id);
      if (!stored) throw '任务不存在';
      await invoke('update_task', { id: editing.id, task: taskToSave(stored, now, schedule, periodic, options) });
    } else {
      await invoke('add_task', { task: taskToSave(null, now, schedule, periodic, options) });
    }
  } catch (saveError) {
    reportFailure(editing ? '更新任务失败' : '添加任务失败', saveError);
    return;
  }
  await loadTasks();
}
