// The log window of one task (named by the taskId query parameter): its log text, path and
// size, its last runs (choosing one scrolls to where it began), and buttons to start and stop
// the task, reload the log and clear it. While a background run of the task goes on, the
// window follows its output; otherwise the text changes only when the window opens and on
// these buttons.
import { clock } from './clock.js';
import { canStop, stopTitle } from './schedule.js';

/**
 * @template {CommandName} K
 * @param {K} command @param {LomiraCommands[K]['args']} [args]
 */
const invoke = (command, args) => window.lomira.invoke(command, args ?? /** @type {LomiraCommands[K]['args']} */ ({}));

const currentTaskId = new URLSearchParams(location.search).get('taskId') || null;
/** @type {Task | null} */
let currentTask = null;
/**
 * @typedef {{ title: HTMLElement, path: HTMLElement, size: HTMLElement, display: HTMLElement,
 *   startBtn: HTMLButtonElement, terminateBtn: HTMLButtonElement, refreshBtn: HTMLButtonElement,
 *   clearBtn: HTMLButtonElement, runStrip: HTMLElement }} LogElements
 */
let elements = /** @type {LogElements} */ ({});

const EMPTY_TEXT = '暂无日志';
const EMPTY_LOG = { text: '', size: 0, omitted: 0 };
const UNITS = ['B', 'KB', 'MB', 'GB'];
// Log windows share the main window's web process, so a long text is laid out in pieces of
// whole lines, each a block the engine lays out only when it scrolls into view: neither window
// then stalls on one long layout.
const PIECE_CHARS = 16 * 1024;
const PIECES_BUDGET_MS = 8;
let renderGeneration = 0;
// What is shown, by the log's bytes: the text starts at `shownFrom` and reaches `shownTo`;
// each piece of the display with the byte its text starts at (a note before the log text
// starts before `shownFrom`).
let shownFrom = 0;
let shownTo = 0;
/** @type {{ node: ChildNode | null, start: number }[]} */
let pieces = [];
let showingLog = false;  // false while a placeholder ("暂无日志", an error) is shown
// How often a followed run's new output is fetched.
const FOLLOW_MS = 150;
const RUNS_SHOWN = 20;

export function formatFileSize(/** @type {number} */ size) {
  if (!size) return '0 B';
  let unit = 0;
  while (unit < UNITS.length - 1 && size >= 1024 ** (unit + 1)) unit += 1;
  return `${parseFloat((size / 1024 ** unit).toFixed(2))} ${UNITS[unit]}`;
}

// Bytes of `text` in UTF-8 (a lone surrogate is written as U+FFFD, three bytes), counted
// without building the encoded copy.
export function utf8Length(/** @type {string} */ text) {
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
const fetchLog = (/** @type {string} */ id) => invoke('get_task_log_tail', { id });

// Replaces the shown text (and stops a long text still being laid out).
function setDisplayText(/** @type {string} */ text, isLog = false) {
  renderGeneration += 1;
  elements.display.textContent = text;
  pieces = isLog && elements.display.firstChild ? [{ node: elements.display.firstChild, start: shownFrom }] : [];
  showingLog = isLog;
}

const countLines = (/** @type {string} */ text) => {
  let lines = 1;
  for (let at = text.indexOf('\n'); at !== -1 && at < text.length - 1; at = text.indexOf('\n', at + 1)) lines += 1;
  return lines;
};

// Shows `text` piece by piece, a few pieces per task; calls onDone with its UTF-8 byte count
// unless another text replaced it first.
/** @param {string} text @param {(bytes: number) => void} onDone */
function renderLongText(text, onDone, firstByte = 0) {
  const generation = ++renderGeneration;
  const display = elements.display;
  display.replaceChildren();
  pieces = [];
  showingLog = true;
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
      pieces.push({ node: block.firstChild, start: firstByte + bytes - utf8Length(piece) });
      start = end;
    } while (start < text.length && performance.now() < deadline);
    if (start < text.length) clock.setTimeout(step, 0);
    else onDone(bytes);
  };
  step();
}

/** @param {{ text: string, size: number, omitted: number }} log */
function showLog({ text, size, omitted }) {
  shownFrom = omitted;
  shownTo = size;
  if (omitted > 0) {
    const note = `[日志较大，仅显示最后 ${formatFileSize(size - omitted)}，前 ${formatFileSize(omitted)} 未显示]\n`;
    elements.size.textContent = formatFileSize(size);
    renderLongText(`${note}${text}`, () => {}, omitted - utf8Length(note));
  } else if (!text) {
    setDisplayText(EMPTY_TEXT);
    elements.size.textContent = formatFileSize(0);
  } else if (text.length <= PIECE_CHARS) {
    setDisplayText(text, true);
    elements.size.textContent = formatFileSize(utf8Length(text));
  } else {
    renderLongText(text, (bytes) => { elements.size.textContent = formatFileSize(bytes); });
  }
}

// ---- following a run ---------------------------------------------------------------------------

const atBottom = (/** @type {HTMLElement} */ display) => display.scrollTop + display.clientHeight >= display.scrollHeight - 4;

// Adds what the log gained to the end of the text, keeping the view where the user left it
// unless it was at the bottom.
function appendLog(/** @type {{ text: string, size: number, omitted: number }} */ gained) {
  const display = elements.display;
  const follow = atBottom(display);
  if (!showingLog || (gained.omitted === 0 && shownTo > 0)) {
    // Nothing of the log shown yet, or the log started over (cleared): the text is the new one.
    showLog({ text: gained.text, size: gained.size, omitted: gained.omitted });
  } else if (gained.omitted !== shownTo) {
    return;  // an answer to an older question: what it has is shown already
  } else if (gained.text) {
    const block = document.createElement('div');
    block.className = 'log-piece';
    block.textContent = gained.text;
    display.append(block);
    pieces.push({ node: block.firstChild, start: shownTo });
    shownTo = gained.size;
    elements.size.textContent = formatFileSize(shownTo);
  }
  if (follow) display.scrollTop = display.scrollHeight;
}

let following = false;
/** @type {number | null} */
let followTimer = null;

// Reads one after another: two answers for the same offset would show its text twice.
let reading = Promise.resolve();
function readNewOutput() {
  reading = reading.then(readOnce, readOnce);
  return reading;
}

async function readOnce() {
  const generation = renderGeneration;
  let gained;
  try {
    gained = await invoke('get_task_log_since', { id: /** @type {string} */ (currentTaskId), offset: showingLog ? shownTo : 0 });
  } catch (error) {
    console.error('获取任务日志失败:', error);
    return;
  }
  // A reload or a clear since the read began has the newer text.
  if (generation !== renderGeneration) return;
  if (gained.text || gained.omitted !== shownTo) appendLog(gained);
}

function followStep() {
  followTimer = null;
  void readNewOutput().finally(() => {
    if (following) followTimer = clock.setTimeout(followStep, FOLLOW_MS);
  });
}

export function startFollowing() {
  if (following) return;
  following = true;
  elements.display.classList.add('following');
  followStep();
}

// One last read picks up the run's last lines and its completion block.
export async function stopFollowing() {
  if (!following) return;
  following = false;
  elements.display.classList.remove('following');
  if (followTimer !== null) clock.clearTimeout(followTimer);
  followTimer = null;
  await readNewOutput();
}

// ---- the run strip -----------------------------------------------------------------------------

/** @type {Record<string, string>} */
const RESULT_MARKS = {
  running: '●', ok: '✓', failed: '✕', timed_out: '⏱', stopped: '■', interrupted: '!', unknown: '?',
};
/** @type {Record<string, string>} */
const RESULT_WORDS = {
  running: '运行中', ok: '成功', failed: '失败', timed_out: '超时', stopped: '已终止', interrupted: '中断', unknown: '结果未知',
};

function runDuration(/** @type {RunRecord} */ run) {
  if (run.duration_ms === undefined) return '';
  const seconds = run.duration_ms / 1000;
  return seconds < 60 ? `${seconds.toFixed(1)} 秒` : `${Math.floor(seconds / 60)} 分 ${Math.round(seconds % 60)} 秒`;
}

function runItem(/** @type {RunRecord} */ run) {
  const item = document.createElement('button');
  item.type = 'button';
  item.className = 'run-item';
  item.setAttribute('role', 'option');
  item.dataset.offset = String(run.log_offset);
  item.dataset.result = run.result;
  const mark = document.createElement('span');
  mark.className = `result-mark result-${run.result}`;
  mark.textContent = RESULT_MARKS[run.result] || '?';
  const when = document.createElement('span');
  when.className = 'run-time';
  when.textContent = run.start.slice(5);
  item.append(mark, when);
  const duration = runDuration(run);
  if (duration) {
    const took = document.createElement('span');
    took.className = 'run-duration';
    took.textContent = duration;
    item.append(took);
  }
  let detail = RESULT_WORDS[run.result] || run.result;
  if (run.result === 'failed') detail += run.signal !== undefined ? `（信号 ${run.signal}）` : `（退出码 ${run.exit_code}）`;
  /** @type {Record<string, string>} */
  const TRIGGERS = { manual: '手动', schedule: '定时', catch_up: '补跑', retry: '重试', stop: '终止指令' };
  const trigger = TRIGGERS[run.trigger] || run.trigger;
  item.title = `${run.start} · ${trigger} · ${detail}${duration ? ` · 用时 ${duration}` : ''}`;
  return item;
}

let runsGeneration = 0;
export async function loadRuns() {
  const generation = ++runsGeneration;
  let runs;
  try {
    runs = await invoke('get_task_runs', { id: /** @type {string} */ (currentTaskId), limit: RUNS_SHOWN });
  } catch (error) {
    console.error('获取运行记录失败:', error);
    return;
  }
  if (generation !== runsGeneration) return;
  const strip = elements.runStrip;
  if (runs.length === 0) {
    const none = document.createElement('span');
    none.className = 'run-none';
    none.textContent = '暂无运行记录';
    strip.replaceChildren(none);
    return;
  }
  strip.replaceChildren(...runs.map(runItem));
}

// Scrolls the text to the line where the log's byte `offset` is.
export function scrollToOffset(/** @type {number} */ offset) {
  const display = elements.display;
  let piece = null;
  for (const p of pieces) {
    if (p.start <= offset) piece = p;
    else break;
  }
  if (!piece || !piece.node) {
    display.scrollTop = 0;
    return;
  }
  const text = piece.node.textContent ?? '';
  let bytes = piece.start;
  let index = 0;
  while (index < text.length && bytes < offset) {
    bytes += utf8Length(text[index]);
    index += 1;
  }
  const range = document.createRange();
  range.setStart(piece.node, Math.min(index, text.length));
  range.collapse(true);
  const rect = range.getBoundingClientRect();
  display.scrollTop += rect.top - display.getBoundingClientRect().top;
}

function onRunChosen(/** @type {MouseEvent} */ event) {
  const item = /** @type {Element} */ (event.target).closest('.run-item');
  if (!(item instanceof HTMLElement)) return;
  for (const other of elements.runStrip.querySelectorAll('.run-item[aria-selected="true"]')) {
    other.removeAttribute('aria-selected');
  }
  item.setAttribute('aria-selected', 'true');
  scrollToOffset(Number(item.dataset.offset));
}

// A run of this task started or ended.
function onRun(/** @type {{ id: string, run: RunRecord }} */ { id, run }) {
  if (id !== currentTaskId) return;
  void loadRuns();
  if (run.trigger === 'stop' || run.mode !== 'background') return;
  if (currentTask) {
    currentTask.last_result = run.result;
    applyStopButton(currentTask);
  }
  if (run.result === 'running') startFollowing();
  else void stopFollowing();
}

// Reads and clears run on the native side's worker threads and can finish in any order: each
// takes a number as it starts, and its result is shown only when nothing started after it has
// been shown already.
let started = 0;
let shown = 0;
function showIfNewest(/** @type {number} */ ticket) {
  if (ticket < shown) return false;
  shown = ticket;
  return true;
}

async function refreshTaskLog(/** @type {string} */ id) {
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

async function loadTaskLog(/** @type {Task} */ task) {
  elements.title.textContent = `查看 [${task.name}] 日志`;
  elements.path.textContent = `logs/${task.id}.log`;
  await refreshTaskLog(task.id);
  void loadRuns();
  // Only a background run can be "running": a terminal window's result is "unknown".
  if (task.last_result === 'running') startFollowing();
  elements.startBtn.disabled = false;
  elements.startBtn.title = '启动任务';
  applyStopButton(task);
}

function applyStopButton(/** @type {Task} */ task) {
  elements.terminateBtn.disabled = !canStop(task);
  elements.terminateBtn.title = stopTitle(task);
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
  shownFrom = 0;
  shownTo = 0;
  elements.size.textContent = '0 B';
}

function attachHandlers() {
  elements.startBtn.addEventListener('click', () => { void startTask(); });
  elements.terminateBtn.addEventListener('click', () => { void terminateTask(); });
  elements.refreshBtn.addEventListener('click', () => {
    if (currentTaskId) void refreshTaskLog(currentTaskId);
  });
  elements.clearBtn.addEventListener('click', () => { void clearTaskLog(); });
  elements.runStrip.addEventListener('click', onRunChosen);
  window.lomira.on('run', onRun);
}

async function initApp() {
  const byId = (/** @type {string} */ id) => /** @type {HTMLElement} */ (document.getElementById(id));
  const buttonById = (/** @type {string} */ id) => /** @type {HTMLButtonElement} */ (byId(id));
  elements = {
    title: byId('log-title'),
    path: byId('log-path-display'),
    size: byId('log-size'),
    display: byId('log-content-display'),
    startBtn: buttonById('start-task-btn'),
    terminateBtn: buttonById('terminate-task-btn'),
    refreshBtn: buttonById('refresh-log-btn'),
    clearBtn: buttonById('clear-log-btn'),
    runStrip: byId('run-strip'),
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
