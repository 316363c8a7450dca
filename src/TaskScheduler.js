// The page scheduler: every minute it fetches the tasks, runs the enabled ones whose next run has
// come, and writes their run stamps back. Scheduling happens only while the main page is open.
import { clock } from './clock.js';
import {
  DISABLED, DUE_WINDOW_MS, calculateNextRunTime, isEnabled, isTimeOfDay, isoText, localText, parseTimeText,
  toInt, weekdayNumber,
} from './schedule.js';
import { writeTaskKeys } from './task_writeback.js';

const PREFIX = '[任务调度器]';
const has = (value) => value !== undefined && value !== null;

export class TaskScheduler {
  constructor() {
    this.timerId = null;
    this.isRunning = false;
    this.checkInterval = 60000;
    this.tasks = [];
    this.onTasksUpdated = null;
    this.passUnderWay = null;
    // Task id → the occurrence (instant of its next run) this page last ran it for.
    this.ranOccurrences = new Map();
  }

  start(onTasksUpdated) {
    if (this.isRunning) return;
    this.isRunning = true;
    this.onTasksUpdated = onTasksUpdated || null;
    console.log(`${PREFIX} 启动`);
    this.tick();
    this.timerId = clock.setInterval(() => this.tick(), this.checkInterval);
  }

  stop() {
    if (!this.isRunning) return;
    console.log(`${PREFIX} 停止`);
    clock.clearInterval(this.timerId);
    this.timerId = null;
    this.isRunning = false;
  }

  // A pass that outlasts the interval is not overlapped by the next one: both could run the same
  // task.
  tick() {
    if (this.passUnderWay) {
      console.log(`${PREFIX} 上一次检查尚未结束，跳过本次检查`);
      return this.passUnderWay;
    }
    this.passUnderWay = this.checkTasks().finally(() => { this.passUnderWay = null; });
    return this.passUnderWay;
  }

  async checkTasks() {
    console.log(`${PREFIX} 检查任务`, localText(clock.now()));
    const toExecute = [];
    const toUpdate = [];
    try {
      this.tasks = await window.lomira.invoke('get_tasks', {});
      const now = clock.now();
      for (const task of this.tasks) {
        if (!isEnabled(task)) continue;
        const remaining = task.schedule?.remaining_count;
        if (has(remaining) && remaining <= 0) {
          await this.updateTaskStatus(task.id, DISABLED);
          continue;
        }
        if (this.shouldExecuteTask(task, now)) {
          console.log(`${PREFIX} 任务 ${task.id} 需要执行`);
          toExecute.push(task.id);
        } else if (needsNextRun(task, now)) {
          // Missing, unreadable, or passed without a pass seeing it (the computer slept, or the
          // occurrence already ran): the store moves it to the next occurrence from now.
          const next = this.calculateNextRunTime(task.schedule, now);
          toUpdate.push(task.id);
          console.log(task.next_run_time
            ? `${PREFIX} 任务 ${task.id} 的下次执行时间已过，更新为 ${next}`
            : `${PREFIX} 任务 ${task.id} 没有下次执行时间，更新为 ${next}`);
        }
      }
      for (const id of toUpdate) {
        await writeTaskKeys(id, () => ({ next_run_time: this.calculateNextRunTime(this.findTask(id).schedule, now) }));
      }
    } catch (error) {
      console.error(`${PREFIX} 检查任务失败:`, error);
      return;
    }
    for (const id of toExecute) await this.executeTask(id);
    if ((toExecute.length || toUpdate.length) && this.onTasksUpdated) this.onTasksUpdated();
  }

  findTask(id) {
    return this.tasks.find((task) => task.id === id);
  }

  shouldExecuteTask(task, now) {
    if (task.next_run_time) {
      const next = parseTimeText(task.next_run_time);
      if (next === null) return false;
      const diff = (now - next) / 1000;
      let due = diff >= -DUE_WINDOW_MS / 1000 && diff <= DUE_WINDOW_MS / 1000;
      // One run per occurrence: a pass a minute before the time runs the task, and the store still
      // names the same occurrence, so the pass after the time must not run it again.
      if (due && isTimeOfDay(task.schedule) && this.ranOccurrences.get(task.id) === next) due = false;
      console.log(`${PREFIX} 任务 ${task.id} 下次执行时间: ${localText(next)}, 当前时间: ${localText(now)}, ` +
        `时间差: ${Math.round(diff)}s, 是否执行: ${due}`);
      return due;
    }
    return dueByWallClock(task, new Date(now));
  }

  calculateNextRunTime(schedule, now = clock.now()) {
    return calculateNextRunTime(schedule, now, (line) => console.log(`${PREFIX} ${line}`));
  }

  async executeTask(id) {
    try {
      console.log(`${PREFIX} 开始执行任务: ${id}`);
      const occurrence = parseTimeText(this.findTask(id)?.next_run_time);
      if (occurrence !== null) this.ranOccurrences.set(id, occurrence);
      const result = await window.lomira.invoke('execute_task', { id });
      console.log(`${PREFIX} 执行命令: ${result}`);
      const task = this.findTask(id);
      if (task) {
        const now = clock.now();
        const schedule = task.schedule || {};
        const keys = { last_run_time: isoText(now), is_running: true, schedule: {} };
        keys.next_run_time = this.calculateNextRunTime(schedule, now);
        console.log(`${PREFIX} 更新下次执行时间: ${keys.next_run_time}`);
        if (has(schedule.remaining_count) && schedule.remaining_count > 0) {
          keys.schedule.remaining_count = schedule.remaining_count - 1;
          console.log(`${PREFIX} 剩余执行次数: ${keys.schedule.remaining_count}`);
          if (keys.schedule.remaining_count === 0) keys.status = DISABLED;
        }
        Object.assign(task, keys, { schedule: { ...schedule, ...keys.schedule } });
        await writeTaskKeys(id, () => keys);
      }
      return true;
    } catch (error) {
      console.error(`${PREFIX} 执行任务失败: ${id}`, error);
      return false;
    }
  }

  async updateTaskStatus(id, status) {
    const task = this.findTask(id);
    if (!task) return false;
    task.status = status;
    try {
      await writeTaskKeys(id, () => ({ status }));
      return true;
    } catch (error) {
      console.error(`${PREFIX} 更新任务状态失败: ${id}`, error);
      return false;
    }
  }
}

// The stored next run can't be used: missing, unreadable, or further in the past than the due
// window.
export function needsNextRun(task, now) {
  if (!task.next_run_time) return true;
  const next = parseTimeText(task.next_run_time);
  return next === null || now - next > DUE_WINDOW_MS;
}

// Without a stored next run: due when the wall clock shows the schedule's time on a day it names.
function dueByWallClock(task, now) {
  const schedule = task.schedule || {};
  const parts = typeof schedule.time === 'string' ? schedule.time.split(':') : [];
  if (parts.length !== 2) return false;
  const hour = toInt(parts[0]);
  const minute = toInt(parts[1]);
  const atTime = now.getHours() === hour && now.getMinutes() === minute;
  const days = toInt(schedule.days);
  switch (schedule.type) {
    case 'daily': return atTime;
    case 'weekly': return atTime && weekdayNumber(now) === days;
    case 'monthly': return atTime && now.getDate() === (days >= 1 && days <= 31 ? Math.min(days, lastDay(now)) : 1);
    case 'N天': return atTime && days !== 0 && Math.floor(now.getTime() / 86400000) % days === 0;
    default: return false;
  }
}

const lastDay = (date) => new Date(date.getFullYear(), date.getMonth() + 1, 0).getDate();

const scheduler = new TaskScheduler();
export default scheduler;
