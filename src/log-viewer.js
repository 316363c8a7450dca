// The log window of one task (named by the taskId query parameter): its log text, path and
// size, and buttons to start and stop the task, reload the log and clear it. The text changes
// only when the window opens and on these buttons; nothing reloads it on a timer.
import { clock } from './clock.js';
import { canStop } from './schedule.js';

const invoke = (command, args = {}) => window.lomira.invoke(command, args);

const currentTaskId = new URLSearchParams(location.search).get('taskId') || null;
let currentTask = null;
let elements = {};

const EMPTY_TEXT = '暂无日志';
const EMPTY_LOG = { text: '', size: 0, omitted: 0 };
const UNITS = ['B', 'KB', 'MB', 'GB'];
// Log windows share the main window's web process, so a long text is laid out in pieces of
// whole lines, each a block the engine lays out only when it scrolls into view: neither window
// then stalls on one long layout.
const PIECE_CHARS = 16 * 1024;
const PIECES_BUDGET_MS = 8;
let renderGeneration = 0;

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
const fetchLog = (id) => invoke('get_task_log_tail', { id });

// Replaces the shown text (and stops a long text still being laid out).
function setDisplayText(text) {
  renderGeneration += 1;
  elements.display.textContent = text;
}

const countLines = (text) => {
  let lines = 1;
  for (let at = text.indexOf('\n'); at !== -1 && at < text.length - 1; at = text.indexOf('\n', at + 1)) lines += 1;
  return lines;
};

// Shows `text` piece by piece, a few pieces per task; calls onDone with its UTF-8 byte count
// unless another text replaced it first.
function renderLongText(text, onDone) {
  const generation = ++renderGeneration;
  const display = elements.display;
  display.replaceChildren();
  const lineHeight = parseFloat(getComputedStyle(display).lineHeight) || 19;
  let start = 0;
  let bytes = 0;
  const step = () => {
    if (generation !== renderGeneration) return;
    const deadline = performance.now() + PIECES_BUDGET_MS;
    do {
      // Whole lines only; a line longer than a piece is a piece of its own.
      let end = Math.min(text.length, start + PIECE_CHARS);
      if (end < text.length) {
        const lineEnd = text.lastIndexOf('\n', end - 1);
        const nextEnd = lineEnd >= start ? lineEnd : text.indexOf('\n', end);
        end = nextEnd === -1 ? text.length : nextEnd + 1;
      }
      const piece = text.slice(start, end);
      bytes += utf8Length(piece);
      const block = document.createElement('div');
      block.className = 'log-piece';
      block.style.containIntrinsicSize = `auto ${Math.ceil(countLines(piece) * lineHeight)}px`;
      block.textContent = piece;
      display.append(block);
      start = end;
    } while (start < text.length && performance.now() < deadline);
    if (start < text.length) clock.setTimeout(step, 0);
    else onDone(bytes);
  };
  step();
}

function showLog({ text, size, omitted }) {
  if (omitted > 0) {
    const note = `[日志较大，仅显示最后 ${formatFileSize(size - omitted)}，前 ${formatFileSize(omitted)} 未显示]`;
    elements.size.textContent = formatFileSize(size);
    renderLongText(`${note}\n${text}`, () => {});
  } else if (!text) {
    setDisplayText(EMPTY_TEXT);
    elements.size.textContent = formatFileSize(0);
  } else if (text.length <= PIECE_CHARS) {
    setDisplayText(text);
    elements.size.textContent = formatFileSize(utf8Length(text));
  } else {
    renderLongText(text, (bytes) => { elements.size.textContent = formatFileSize(bytes); });
  }
}

// Reads and clears run on the native side's worker threads and can finish in any order: each
// takes a number as it starts, and its result is shown only when nothing started after it has
// been shown already.
let started = 0;
let shown = 0;
function showIfNewest(ticket) {
  if (ticket < shown) return false;
  shown = ticket;
  return true;
}

async function refreshTaskLog(id) {
  const ticket = ++started;
  let log;
  try {
    log = await fetchLog(id);
  } catch (error) {
    console.error('获取任务日志失败:', error);
    alert(`获取任务日志失败: ${error}`);
    log = EMPTY_LOG;
  }
  if (showIfNewest(ticket)) showLog(log);
}

async function loadTaskLog(task) {
  elements.title.textContent = `查看 [${task.name}] 日志`;
  elements.path.textContent = `logs/${task.id}.log`;
  await refreshTaskLog(task.id);
  elements.startBtn.disabled = false;
  elements.startBtn.title = '启动任务';
  const stoppable = canStop(task);
  elements.terminateBtn.disabled = !stoppable;
  elements.terminateBtn.title = stoppable ? '终止任务' : '没有设置终止指令';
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
  if (!canStop(currentTask)) {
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
  const ticket = ++started;
  try {
    await invoke('clear_task_log', { id: currentTaskId });
  } catch (error) {
    console.error('清空任务日志失败:', error);
    alert(`清空任务日志失败: ${error}`);
    return;
  }
  if (!showIfNewest(ticket)) return;
  setDisplayText('日志已清空');
  elements.size.textContent = '0 B';
}

function attachHandlers() {
  elements.startBtn.addEventListener('click', startTask);
  elements.terminateBtn.addEventListener('click', terminateTask);
  elements.refreshBtn.addEventListener('click', () => {
    if (currentTaskId) void refreshTaskLog(currentTaskId);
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
      setDisplayText('错误：未提供任务ID');
      return;
    }
    let tasks;
    try {
      tasks = await invoke('get_tasks');
    } catch (error) {
      console.error('获取任务信息失败:', error);
      setDisplayText('错误：获取任务信息失败');
      return;
    }
    currentTask = tasks.find((task) => task.id === currentTaskId) || null;
    if (!currentTask) {
      console.error('未找到任务:', currentTaskId);
      setDisplayText('错误：未找到指定任务');
      return;
    }
    await loadTaskLog(currentTask);
  } finally {
    attachHandlers();
  }
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => { void initApp(); });
else void initApp();
