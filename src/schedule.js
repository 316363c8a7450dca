// Time texts and schedule texts for showing tasks. Next runs are the native side's alone: the
// page shows the stored ones and asks the store (preview_next_run) for the one a form would get.
//
// Three time-text forms reach the page: its own ISO text in UTC ("2026-12-14T01:05:00.000Z"), the
// store's next run (local time with a numeric offset, "2026-12-14T09:05:00+0800") and the store's
// last run (local time without offset, "2026-12-14 09:05:00"). All are read as the instants they
// name.

export const ENABLED = '运行';
export const DISABLED = '停止';

// A task can be stopped (the list's and the log window's "终止") with its stop script, or,
// without one, while a background run of it is under way: the app then ends that run.
export const canStop = (/** @type {Task} */ task) => !!task.terminate_command || task.last_result === 'running';

// What "终止" will do, as its tooltip says.
export function stopTitle(/** @type {Task} */ task) {
  if (task.terminate_command) return '执行终止指令';
  if (task.last_result === 'running') return '结束本次后台运行及其启动的进程（10 秒内未退出则强制结束）';
  return '没有设置终止指令';
}

export function isEnabled(/** @type {Task} */ task) {
  return task.status === ENABLED;
}

export function isoText(/** @type {number} */ ms) {
  return new Date(ms).toISOString();
}

const ZONED = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}:?\d{2})$/;
const LOCAL = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})$/;

// The instant a time text names, in milliseconds since the epoch, or null when it names none.
/** @returns {number | null} */
export function parseTimeText(/** @type {unknown} */ text) {
  if (typeof text !== 'string') return null;
  let m = ZONED.exec(text);
  if (m) {
    const [, y, mo, d, h, mi, s, fraction = '', zone] = m;
    const ms = Number(fraction.padEnd(3, '0').slice(0, 3));
    const utc = Date.UTC(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s), ms);
    if (zone === 'Z') return utc;
    const digits = zone.replace(':', '');
    const offset = (Number(digits.slice(1, 3)) * 60 + Number(digits.slice(3, 5))) * 60000;
    return digits[0] === '+' ? utc - offset : utc + offset;
  }
  m = LOCAL.exec(text);
  if (m) {
    const [, y, mo, d, h, mi, s] = m.map(Number);
    const date = new Date(y, mo - 1, d, h, mi, s);
    return Number.isNaN(date.getTime()) ? null : date.getTime();
  }
  return null;
}

const two = (/** @type {number} */ n) => String(n).padStart(2, '0');

// An instant as local "2026/12/14 09:05:00".
export function localText(/** @type {number} */ ms) {
  const d = new Date(ms);
  return `${d.getFullYear()}/${two(d.getMonth() + 1)}/${two(d.getDate())} ` +
    `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

// A time text as local "2026/12/14 09:05:00", or '' when it names no instant.
export function formatDateTime(/** @type {string | null | undefined} */ text) {
  if (!text) return '';
  const ms = parseTimeText(text);
  return ms === null ? '' : localText(ms);
}

export function toInt(/** @type {unknown} */ value) {
  const n = parseInt(String(value), 10);
  return Number.isNaN(n) ? 0 : n;
}

function countText(/** @type {Schedule} */ schedule) {
  const has = (/** @type {unknown} */ value) => value !== undefined && value !== null;
  if (has(schedule.remaining_count)) {
    return schedule.remaining_count > 0 ? `剩余${schedule.remaining_count}次` : '执行完毕';
  }
  if (has(schedule.count)) {
    if (schedule.count === 1) return '执行一次';
    if (schedule.count > 1) return `执行${schedule.count}次`;
    if (schedule.count === 0) return '执行完毕';
  }
  return '无限执行';
}

export function getScheduleText(/** @type {Schedule | undefined} */ schedule) {
  if (!schedule) return '';
  const count = countText(schedule);
  const { time, days } = schedule;
  switch (schedule.type) {
    case 'daily': return `每天${time} ${count}`;
    case 'weekly': return `每周${days}的${time} ${count}`;
    case 'monthly': return `每月${days}日${time} ${count}`;
    case 'N天': return `每${days}天的${time} ${count}`;
    case 'interval': {
      const total = (schedule.minutes || 0) + 60 * (schedule.hours || 0) + 1440 * (schedule.days || 0);
      return `间隔${total}分钟 ${count}`;
    }
    default: return `每${time} ${count}`;
  }
}
