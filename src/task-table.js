// @ts-check
// The task table, windowed: only the rows in view and a margin either side are in the document;
// the space of the others is held by the body's padding, so the scroll bar is that of the whole
// list. Rows are drawn again as the table scrolls, from the list state (task-list.js), which
// also says what is ticked and shown; screen readers get the row count and each row's position.
import { clock } from './clock.js';
import {
  currentSort, isTicked, setTicked, shownTickState, sortBy, tickAllShown, visibleTasks,
} from './task-list.js';
import { canStop, formatDateTime, getScheduleText, isEnabled, isoText, stopTitle } from './schedule.js';

/** @typedef {'toggle' | 'execute' | 'terminate' | 'edit' | 'log' | 'delete'} RowAction */

// Rows drawn beyond the visible ones on each side, so a scroll step shows drawn rows at once.
const MARGIN_ROWS = 12;
// Until a row has been laid out (the table hidden behind the form), this many are drawn.
const FALLBACK_VISIBLE_ROWS = 30;
const COLUMNS = 8;

/** @type {HTMLElement} */ let body;
/** @type {HTMLElement} */ let scroller;
/** @type {HTMLTableElement} */ let table;
/** @type {HTMLInputElement} */ let selectAll;
/** @type {(action: RowAction, task: Task) => void} */ let onAction;
// A row's height and the header's, measured from the first drawn row (the style sheet's 40 px
// plus the divider until then).
let rowHeight = 41;
let measured = false;
/** @type {Task[]} */ let list = [];
let first = -1;
// Where the user last scrolled the table to.
let scrolledTo = 0;
let end = -1;
// The rows drawn now, by task id, each with the text of what it shows: a row is kept while
// its task shows the same (a reload brings new objects for the same tasks).
/** @type {Map<string, { row: HTMLTableRowElement, shows: string }>} */
let drawn = new Map();
/** @type {WeakMap<Element, Task>} */
const rowTasks = new WeakMap();

/**
 * @param {{ body: HTMLElement, scroller: HTMLElement, table: HTMLTableElement,
 *   selectAll: HTMLInputElement, onAction: (action: RowAction, task: Task) => void }} parts
 */
export function initTable(parts) {
  ({ body, scroller, table, selectAll, onAction } = parts);
  body.addEventListener('click', onRowClick);
  body.addEventListener('change', (event) => {
    const box = /** @type {Element} */ (event.target).closest('input.task-check');
    if (!(box instanceof HTMLInputElement) || !box.dataset.id) return;
    setTicked(box.dataset.id, box.checked);
    showTickState();
  });
  selectAll.addEventListener('change', () => {
    tickAllShown(selectAll.checked);
    for (const box of body.querySelectorAll('input.task-check')) {
      if (box instanceof HTMLInputElement) box.checked = isTicked(box.dataset.id ?? '');
    }
    showTickState();
  });
  for (const header of table.querySelectorAll('th[data-sort]')) {
    header.querySelector('button')?.addEventListener('click', () => {
      sortBy(/** @type {import('./task-list.js').SortKey} */ (/** @type {HTMLElement} */ (header).dataset.sort));
    });
  }
  scroller.addEventListener('scroll', () => {
    if (scroller.clientHeight > 0) scrolledTo = scroller.scrollTop;
    drawWindow(false);
  }, { passive: true });
  new ResizeObserver(() => drawWindow(false)).observe(scroller);
}

/** Draws the list the state shows now, keeping the scroll position. */
export function drawTable() {
  // Hidden behind another view the table loses its scroll position; it comes back where it was.
  if (scroller.clientHeight > 0 && scroller.scrollTop !== scrolledTo) scroller.scrollTop = scrolledTo;
  list = visibleTasks();
  const rowCount = String(list.length + 1);
  if (table.getAttribute('aria-rowcount') !== rowCount) table.setAttribute('aria-rowcount', rowCount);
  showSortState();
  showTickState();
  drawWindow(true);
}

// "全选": ticked when every row shown is, mixed when some are.
function showTickState() {
  const state = list.length === 0 ? 'none' : shownTickState();
  selectAll.checked = state === 'all';
  selectAll.indeterminate = state === 'some';
}

function showSortState() {
  const sort = currentSort();
  for (const header of table.querySelectorAll('th[data-sort]')) {
    const key = /** @type {HTMLElement} */ (header).dataset.sort;
    const order = sort && sort.key === key ? (sort.reversed ? 'descending' : 'ascending') : 'none';
    header.setAttribute('aria-sort', order);
    header.classList.toggle('sorted-reversed', order === 'descending');
  }
}

/** @param {boolean} force draw even when the same rows are in view */
function drawWindow(force) {
  if (!body) return;
  if (list.length === 0) {
    first = end = 0;
    drawn = new Map();
    body.style.paddingTop = body.style.paddingBottom = '';
    body.replaceChildren(emptyRow());
    return;
  }
  const height = scroller.clientHeight;
  const visibleRows = height > 0 ? Math.ceil(height / rowHeight) : FALLBACK_VISIBLE_ROWS;
  const top = Math.floor(scroller.scrollTop / rowHeight);
  const from = Math.max(0, Math.min(top, list.length - visibleRows) - MARGIN_ROWS);
  const to = Math.min(list.length, top + visibleRows + MARGIN_ROWS);
  if (!force && from === first && to === end) return;
  first = from;
  end = to;
  /** @type {typeof drawn} */
  const next = new Map();
  const rows = [];
  for (let i = from; i < to; ++i) {
    const task = list[i];
    const shows = shownText(task);
    const kept = drawn.get(task.id);
    const row = kept && kept.shows === shows ? kept.row : taskRow(task);
    rowTasks.set(row, task);
    // Rows kept in place are left untouched: a changed attribute is a change to lay out again.
    const index = String(i + 2);
    if (row.getAttribute('aria-rowindex') !== index) row.setAttribute('aria-rowindex', index);
    const check = /** @type {HTMLInputElement} */ (row.firstElementChild?.firstElementChild);
    const tickedNow = isTicked(task.id);
    if (check.checked !== tickedNow) check.checked = tickedNow;
    next.set(task.id, { row, shows });
    rows.push(row);
  }
  drawn = next;
  body.style.paddingTop = `${from * rowHeight}px`;
  body.style.paddingBottom = `${(list.length - to) * rowHeight}px`;
  placeRows(rows);
  if (!measured && rows[0].offsetHeight > 0) {
    measured = true;
    if (rows[0].offsetHeight !== rowHeight) {
      rowHeight = rows[0].offsetHeight;
      drawWindow(true);
    }
  }
}

// Puts `rows` in the body in order, touching only the places that change: a scroll step adds
// the rows coming into view and removes those leaving it, and a redraw where one task changed
// replaces one row, so the rows kept are not laid out again.
function placeRows(/** @type {HTMLTableRowElement[]} */ rows) {
  const keep = new Set(rows);
  for (const child of [...body.children]) if (!keep.has(/** @type {HTMLTableRowElement} */ (child))) child.remove();
  // What is left is kept rows; each row goes before the first one not yet placed.
  let next = body.firstElementChild;
  for (const row of rows) {
    if (row === next) next = next.nextElementSibling;
    else body.insertBefore(row, next);
  }
}

function emptyRow() {
  const row = document.createElement('tr');
  const cell = document.createElement('td');
  cell.colSpan = COLUMNS;
  cell.className = 'empty-list';
  cell.textContent = '没有找到任务';
  row.append(cell);
  return row;
}

/** Scrolls the row of `id` into view, if the list shows it; returns its row. */
export function scrollToTask(/** @type {string} */ id) {
  const index = list.findIndex((task) => task.id === id);
  if (index < 0) return null;
  const header = table.tHead?.offsetHeight ?? 0;
  const top = index * rowHeight;
  if (top < scroller.scrollTop) scroller.scrollTop = top;
  else if (top + rowHeight + header > scroller.scrollTop + scroller.clientHeight) {
    scroller.scrollTop = top + rowHeight + header - scroller.clientHeight;
  }
  drawWindow(false);
  return body.querySelector(`tr[data-id="${CSS.escape(id)}"]`);
}

function onRowClick(/** @type {MouseEvent} */ event) {
  const b = /** @type {Element} */ (event.target).closest('button[data-action]');
  if (!(b instanceof HTMLButtonElement) || b.disabled) return;
  const row = b.closest('tr');
  const task = row && rowTasks.get(row);
  if (task) onAction(/** @type {RowAction} */ (b.dataset.action), task);
}

// One line, cut with an ellipsis; the whole text as the tooltip.
function textCell(/** @type {string} */ text, /** @type {string} */ className) {
  const cell = document.createElement('td');
  const inner = document.createElement('span');
  inner.className = 'cell-text';
  inner.textContent = text;
  cell.title = text;
  cell.append(inner);
  cell.className = className;
  return cell;
}

/**
 * @param {string} text @param {string} className @param {RowAction} action @param {string} [title]
 */
function button(text, className, action, title) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = text;
  b.className = className;
  b.dataset.action = action;
  if (title) b.title = title;
  return b;
}

// How the last run went, as a mark before the name: a symbol as well as a colour.
/** @type {Record<string, [string, string]>} */
const RESULT_MARKS = {
  running: ['●', '正在运行'],
  ok: ['✓', '成功'],
  failed: ['✕', '失败'],
  timed_out: ['⏱', '超时'],
  stopped: ['■', '已终止'],
  interrupted: ['!', '中断'],
  unknown: ['?', '结果未知'],
};

function durationText(/** @type {number} */ ms) {
  const seconds = ms / 1000;
  if (seconds < 60) return `${seconds.toFixed(1)} 秒`;
  const whole = Math.round(seconds);
  if (whole < 3600) return `${Math.floor(whole / 60)} 分 ${whole % 60} 秒`;
  return `${Math.floor(whole / 3600)} 小时 ${Math.floor((whole % 3600) / 60)} 分`;
}

/**
 * "上次运行：失败（退出码 1），用时 3.2 秒，2026-12-15 02:30:00"
 * @param {string} result @param {LastRun | undefined} run
 */
export function lastRunText(result, run) {
  if (!run) return '';
  if (result === 'running') return `正在运行，开始于 ${run.start}`;
  let what = RESULT_MARKS[result]?.[1] ?? result;
  if (result === 'failed') {
    what += run.signal !== undefined ? `（被信号 ${run.signal} 终止）` : `（退出码 ${run.exit_code}）`;
  } else if (result === 'timed_out') {
    what += '（超过时间限制，已结束）';
  } else if (result === 'interrupted') {
    what += '（应用结束时仍在运行）';
  } else if (result === 'unknown') {
    what = '在终端窗口中运行，结果未知';
  }
  const took = run.duration_ms !== undefined ? `，用时 ${durationText(run.duration_ms)}` : '';
  return `上次运行：${what}${took}，${run.start}`;
}

/** The name cell of a task's row: the last run's mark, then the name, cut to one line, with the whole name as its tooltip. */
function nameCell(/** @type {Task} */ task) {
  const cell = textCell(String(task.name ?? ''), 'name-cell');
  const mark = task.last_result ? RESULT_MARKS[task.last_result] : undefined;
  if (mark) {
    const badge = document.createElement('span');
    badge.className = `result-mark result-${task.last_result}`;
    badge.textContent = mark[0];
    const text = lastRunText(task.last_result ?? '', task.last_run);
    badge.title = text;
    badge.setAttribute('role', 'img');
    badge.setAttribute('aria-label', text);
    cell.querySelector('.cell-text')?.prepend(badge);
  }
  return cell;
}

// Everything a row shows of its task, as one text to compare.
const shownText = (/** @type {Task} */ task) => JSON.stringify([task.name, task.category, task.status,
  task.schedule, task.last_run_time, task.next_run_time, task.terminate_command, task.last_result, task.last_run]);

function taskRow(/** @type {Task} */ task) {
  const row = document.createElement('tr');
  row.dataset.id = task.id;
  if (task.last_result) row.dataset.lastResult = task.last_result;

  const checkCell = document.createElement('td');
  checkCell.className = 'check-cell';
  const check = document.createElement('input');
  check.type = 'checkbox';
  check.className = 'task-check';
  check.dataset.id = task.id;
  check.setAttribute('aria-label', '选择');
  checkCell.append(check);

  const enabled = isEnabled(task);
  const statusCell = document.createElement('td');
  statusCell.className = 'status-cell';
  statusCell.append(button(enabled ? '开启' : '关闭', `status-btn ${enabled ? 'status-on' : 'status-off'}`,
    'toggle', '点击切换定期执行状态'));

  // A task never run shows the time it is drawn as its last run.
  const last = formatDateTime(task.last_run_time || isoText(clock.now()));
  const next = enabled && task.next_run_time ? formatDateTime(task.next_run_time) : '';

  const actions = document.createElement('td');
  actions.className = 'action-buttons';
  const stoppable = canStop(task);
  const stop = button('终止', 'terminate-btn', 'terminate', stopTitle(task));
  stop.disabled = !stoppable;
  actions.append(
    button('启动', 'execute-btn', 'execute'),
    stop,
    button('编辑', 'edit-btn', 'edit'),
    button('日志', 'log-btn', 'log'),
    button('删除', 'delete-btn', 'delete'),
  );

  row.append(checkCell, nameCell(task), textCell(String(task.category ?? ''), 'category-cell'), statusCell,
    textCell(getScheduleText(task.schedule), 'schedule-cell'), textCell(last || '-', 'time-cell last-run-cell'),
    textCell(next || '-', 'time-cell next-run-cell'), actions);
  return row;
}

/** Waits until the table has been drawn and laid out (for tests and the benchmark). */
export const whenDrawn = () => /** @type {Promise<void>} */ (new Promise((resolve) => clock.setTimeout(() => resolve(), 0)));
