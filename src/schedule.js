// Schedules and time texts, shared by the task list and the scheduler.
//
// Three time-text forms reach the page: its own ISO text in UTC ("2026-12-14T01:05:00.000Z"), the
// store's next run (local time with a numeric offset, "2026-12-14T09:05:00+0800") and the store's
// last run (local time without offset, "2026-12-14 09:05:00"). All are read as the instants they
// name. Every function takes `now` (milliseconds since the epoch) so callers and tests choose the
// clock.

export const ENABLED = '运行';
export const DISABLED = '停止';

// Scheduled runs count as due this long either side of their time.
export const DUE_WINDOW_MS = 60000;

const DAY_MS = 86400000;

export function isEnabled(task) {
  return task.status === ENABLED;
}

export function isoText(ms) {
  return new Date(ms).toISOString();
}

const ZONED = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}:?\d{2})$/;
const LOCAL = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})$/;

// The instant a time text names, in milliseconds since the epoch, or null when it names none.
export function parseTimeText(text) {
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

const two = (n) => String(n).padStart(2, '0');

// An instant as local "2026/12/14 09:05:00".
export function localText(ms) {
  const d = new Date(ms);
  return `${d.getFullYear()}/${two(d.getMonth() + 1)}/${two(d.getDate())} ` +
    `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

// A time text as local "2026/12/14 09:05:00", or '' when it names no instant.
export function formatDateTime(text) {
  if (!text) return '';
  const ms = parseTimeText(text);
  return ms === null ? '' : localText(ms);
}

export function toInt(value) {
  const n = parseInt(value, 10);
  return Number.isNaN(n) ? 0 : n;
}

const daysInMonth = (year, month) => new Date(year, month + 1, 0).getDate();

// A local date at the schedule's wall-clock time. Date arithmetic works on calendar days, so the
// time of day stays the same across daylight-saving changes.
const at = (year, month, day, hour, minute) => new Date(year, month, day, hour, minute, 0, 0);

// The day of `month` (0-based, may be 12 for January of the next year) a monthly schedule runs on:
// the chosen day, or the month's last day when it has fewer.
function monthlyDate(year, month, day, hour, minute) {
  const first = new Date(year, month, 1);
  const y = first.getFullYear();
  const mo = first.getMonth();
  return at(y, mo, Math.min(day, daysInMonth(y, mo)), hour, minute);
}

// Monday 1 … Sunday 7.
export const weekdayNumber = (date) => ((date.getDay() + 6) % 7) + 1;

// The next run of a schedule counted from `now`, as an ISO text in UTC, or null without a schedule.
// `log` receives the interval line (the scheduler prefixes it).
export function calculateNextRunTime(schedule, now, log = (line) => console.log(line)) {
  if (!schedule) return null;
  const today = new Date(now);
  if (schedule.type === 'interval') {
    const days = toInt(schedule.days);
    const hours = toInt(schedule.hours);
    const minutes = toInt(schedule.minutes);
    log(`计算间隔模式下次执行时间: 天=${days}, 小时=${hours}, 分钟=${minutes}`);
    const total = days * DAY_MS + hours * 3600000 + minutes * 60000;
    if (total > 0) return isoText(now + total);
    const next = new Date(now);
    next.setDate(next.getDate() + 1);
    return next.toISOString();
  }

  const [hourText, minuteText] = String(schedule.time ?? '').split(':');
  const hour = toInt(hourText);
  const minute = toInt(minuteText);
  const y = today.getFullYear();
  const mo = today.getMonth();
  const d = today.getDate();
  const days = toInt(schedule.days);
  let candidate;

  switch (schedule.type) {
    case 'weekly': {
      const wanted = days >= 1 && days <= 7 ? days : weekdayNumber(today);
      const ahead = (wanted - weekdayNumber(today) + 7) % 7;
      candidate = at(y, mo, d + ahead, hour, minute);
      if (candidate.getTime() <= now) candidate = at(y, mo, d + ahead + 7, hour, minute);
      break;
    }
    case 'monthly': {
      const day = days >= 1 && days <= 31 ? days : d;
      candidate = monthlyDate(y, mo, day, hour, minute);
      if (candidate.getTime() <= now) candidate = monthlyDate(y, mo + 1, day, hour, minute);
      break;
    }
    case 'N天': {
      candidate = at(y, mo, d, hour, minute);
      if (candidate.getTime() <= now) candidate = at(y, mo, d + (days > 0 ? days : 1), hour, minute);
      break;
    }
    default: {
      candidate = at(y, mo, d, hour, minute);
      if (candidate.getTime() <= now) candidate = at(y, mo, d + 1, hour, minute);
    }
  }
  return candidate.toISOString();
}

// Time-of-day schedules name occurrences; interval schedules count from their last run.
export function isTimeOfDay(schedule) {
  return !!schedule && schedule.type !== 'interval';
}

function countText(schedule) {
  const has = (value) => value !== undefined && value !== null;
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

export function getScheduleText(schedule) {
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
