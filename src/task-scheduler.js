// The page's view of the native scheduler. Tasks are scheduled and run by the native side
// (whether or not a page is open); this module prints each of its passes to the console with
// the "[任务调度器]" lines and tells the list when the tasks changed.
import { formatDateTime } from './schedule.js';

const PREFIX = '[任务调度器]';

/** @type {Record<string, (entry: SchedulerEntry) => string>} */
const REASONS = {
  missing: (entry) => `${PREFIX} 任务 ${entry.id} 没有下次执行时间，更新为 ${entry.next}`,
  unreadable: (entry) => `${PREFIX} 任务 ${entry.id} 的下次执行时间无法识别，更新为 ${entry.next}`,
  missed: (entry) => `${PREFIX} 任务 ${entry.id} 的下次执行时间已过，更新为 ${entry.next}`,
};

// The console lines of one pass the native scheduler reports.
/** @returns {unknown[][]} */
export function passLines(/** @type {SchedulerPass} */ pass) {
  /** @type {unknown[][]} */
  const lines = [[`${PREFIX} 检查任务`, pass.time]];
  for (const entry of pass.entries || []) {
    switch (entry.action) {
      case 'run':
      case 'catch_up':
        lines.push([entry.action === 'run'
          ? `${PREFIX} 任务 ${entry.id} 需要执行`
          : `${PREFIX} 任务 ${entry.id} 错过了执行时间，补跑一次`]);
        lines.push([`${PREFIX} 开始执行任务: ${entry.id}`]);
        lines.push(entry.failed
          ? [`${PREFIX} 执行任务失败: ${entry.id}`, entry.result]
          : [`${PREFIX} 执行命令: ${entry.result}`]);
        lines.push([`${PREFIX} 更新下次执行时间: ${entry.next}`]);
        break;
      case 'skip_running':
        lines.push([`${PREFIX} 任务 ${entry.id} 上一次运行尚未结束，跳过 ${formatDateTime(entry.occurrence)} 的执行，` +
          `下次执行时间: ${entry.next}`]);
        break;
      case 'reschedule':
        lines.push([(REASONS[entry.why ?? ''] || REASONS.missed)(entry)]);
        break;
      case 'disable':
        lines.push([`${PREFIX} 任务 ${entry.id} 的执行次数已用完，关闭定期执行`]);
        break;
      case 'no_occurrence':
        lines.push([`${PREFIX} 任务 ${entry.id} 的执行时间无法计算，不会定时执行`]);
        break;
      case 'retry':
        lines.push(entry.failed
          ? [`${PREFIX} 重试任务失败: ${entry.id}`, entry.result]
          : [`${PREFIX} 重试任务: ${entry.id}`, entry.result]);
        break;
      default:
        break;
    }
  }
  if (pass.saveError) lines.push([`${PREFIX} 检查任务失败:`, pass.saveError]);
  return lines;
}

export class TaskScheduler {
  constructor() {
    this.isRunning = false;
    /** @type {(() => void) | null} */
    this.onTasksUpdated = null;
    /** @type {Array<() => void>} */
    this.stopListening = [];
  }

  start(/** @type {(() => void) | undefined} */ onTasksUpdated) {
    if (this.isRunning) return;
    this.isRunning = true;
    this.onTasksUpdated = onTasksUpdated || null;
    console.log(`${PREFIX} 启动`);
    this.stopListening = [
      window.lomira.on('scheduler', (pass) => this.report(pass)),
      window.lomira.on('tasks-changed', () => { if (this.onTasksUpdated) this.onTasksUpdated(); }),
      // A run started or ended: the list shows its result.
      window.lomira.on('run', () => { if (this.onTasksUpdated) this.onTasksUpdated(); }),
    ];
  }

  stop() {
    if (!this.isRunning) return;
    console.log(`${PREFIX} 停止`);
    for (const stopListening of this.stopListening) stopListening();
    this.stopListening = [];
    this.isRunning = false;
  }

  report(/** @type {SchedulerPass} */ pass) {
    for (const line of passLines(pass)) {
      if (String(line[0]).includes('失败')) console.error(...line);
      else console.log(...line);
    }
  }
}

const scheduler = new TaskScheduler();
export default scheduler;
