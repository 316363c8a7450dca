// The log window of one task (named by the taskId query parameter): its log text, path and
// size, and buttons to start and stop the task, reload the log and clear it. The text changes
// only when the window opens and on these buttons; nothing reloads it on a timer.
const invoke = (command, args = {}) => window.lomira.invoke(command, args);

const currentTaskId = new URLSearchParams(location.search).get('taskId') || null;
let currentTask = null;
let elements = {};

const EMPTY_TEXT = '暂无日志';
const EMPTY_LOG = { text: '', size: 0, omitted: 0 };
const UNITS = ['B', 'KB', 'MB', 'GB'];

export function formatFileSize(size) {
  if (!size) return '0 B';
  let unit = 0;
  while (unit < UNITS.length - 1 && size >= 1024 ** (unit + 1)) unit += 1;
  return `${parseFloat((size / 1024 ** unit).toFixed(2))} ${UNITS[unit]}`;
}

// Bytes of `text` in UTF-8 (a lone surrogate is written as U+FFFD, three bytes), counted
// without building the encoded copy.
export function utf8Length(text) {
  let bytes = 0;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      bytes += 4;
      i += 1;
    } else bytes += 3;
  }
  return bytes;
}

// The log's last part as {text, size (the file's bytes), omitted (bytes before text)}.
// A build without get_task_log_tail answers with the whole text of get_task_log.
async function fetchLog(id) {
  try {
    return await invoke('get_task_log_tail', { id });
  } catch (error) {
    if (error !== 'Command get_task_log_tail not found') throw error;
    return { text: await invoke('get_task_log', { id }), size: 0, omitted: 0 };
  }
}

function showLog({ text, size, omitted }) {
  if (omitted > 0) {
    const note = `[日志较大，仅显示最后 ${formatFileSize(size - omitted)}，前 ${formatFileSize(omitted)} 未显示]`;
    elements.display.textContent = `${note}\n${text}`;
    elements.size.textContent = formatFileSize(size);
    return;
  }
  elements.display.textContent = text || EMPTY_TEXT;
  elements.size.textContent = formatFileSize(text ? utf8Length(text) : 0);
}

async function refreshTaskLog(id) {
  let log;
  try {
    log = await fetchLog(id);
  } catch (error) {
    console.error('获取任务日志失败:', error);
    alert(`获取任务日志失败: ${error}`);
    log = EMPTY_LOG;
  }
  showLog(log);
}

async function loadTaskLog(task) {
  elements.title.textContent = `查看 [${task.name}] 日志`;
  elements.path.textContent = `logs/${task.id}.log`;
  await refreshTaskLog(task.id);
  elements.startBtn.disabled = false;
  elements.startBtn.title = '启动任务';
  const canStop = !!task.terminate_command;
  elements.terminateBtn.disabled = !canStop;
  elements.terminateBtn.title = canStop ? '终止任务' : '没有设置终止指令';
}

async function startTask() {
  if (!currentTaskId) return;
  try {
    await invoke('execute_task', { id: currentTaskId });
  } catch (error) {
    console.error('执行任务失败:', error);
    alert(`执行任务失败: ${error}`);
    return;
  }
  await refreshTaskLog(currentTaskId);
}

async function terminateTask() {
  if (!currentTaskId || !currentTask) return;
  if (!currentTask.terminate_command) {
    alert('该任务没有设置终止指令，无法终止');
    return;
  }
  try {
    await invoke('terminate_task', { id: currentTaskId });
  } catch (error) {
    console.error('终止任务失败:', error);
    alert(`终止任务失败: ${error}`);
    return;
  }
  await refreshTaskLog(currentTaskId);
}

async function clearTaskLog() {
  if (!currentTaskId) return;
  try {
    await invoke('clear_task_log', { id: currentTaskId });
  } catch (error) {
    console.error('清空任务日志失败:', error);
    alert(`清空任务日志失败: ${error}`);
    return;
  }
  elements.display.textContent = '日志已清空';
  elements.size.textContent = '0 B';
}

function attachHandlers() {
  elements.startBtn.addEventListener('click', startTask);
  elements.terminateBtn.addEventListener('click', terminateTask);
  elements.refreshBtn.addEventListener('click', () => {
    if (currentTaskId) refreshTaskLog(currentTaskId);
  });
  elements.clearBtn.addEventListener('click', clearTaskLog);
}

async function initApp() {
  const byId = (id) => document.getElementById(id);
  elements = {
    title: byId('log-title'),
    path: byId('log-path-display'),
    size: byId('log-size'),
    display: byId('log-content-display'),
    startBtn: byId('start-task-btn'),
    terminateBtn: byId('terminate-task-btn'),
    refreshBtn: byId('refresh-log-btn'),
    clearBtn: byId('clear-log-btn'),
  };
  try {
    if (!currentTaskId) {
      elements.display.textContent = '错误：未提供任务ID';
      return;
    }
    let tasks;
    try {
      tasks = await invoke('get_tasks');
    } catch (error) {
      console.error('获取任务信息失败:', error);
      elements.display.textContent = '错误：获取任务信息失败';
      return;
    }
    currentTask = tasks.find((task) => task.id === currentTaskId) || null;
    if (!currentTask) {
      console.error('未找到任务:', currentTaskId);
      elements.display.textContent = '错误：未找到指定任务';
      return;
    }
    await loadTaskLog(currentTask);
  } finally {
    attachHandlers();
  }
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', initApp);
else initApp();
