#!/usr/bin/env node
// Main page benchmark (not a test), in the real app, at 1,000 and 10,000 tasks (every one
// enabled, its next run ahead):
//   - list load: from the get_tasks call until the table is shown (the page's getTasks: the
//     list state, the category select and the windowed table, laid out), beside a bare
//     get_tasks round trip of the same list, measured in the same page and run;
//   - redraw after one change: a list with one task changed handed to the list state until the
//     table is laid out again (what follows the command's answer on a tasks-changed event);
//   - scrolling through every row a screenful at a time: the page's work per step (the scroll
//     handler and the layout it causes), and the frame intervals of a scroll of a few rows per
//     frame (these include the engine's painting, software-rendered under Xvfb);
//   - the web process's memory (PSS, and RSS) with the list shown, beside the same with 10 tasks.
// Also checks that the loads wrote nothing to commands.json.
//
//   scripts/with_driver.sh node bench/main_page_bench.mjs [repetitions]
import fs from 'node:fs';
import path from 'node:path';
import { App, task } from '../tests/e2e/harness.mjs';
import { SCROLL_TABLE_SCRIPT, descendants, median, sleep } from './processes.mjs';

const REPETITIONS = Number(process.argv[2] || 15);
const max = (xs) => Math.max(...xs);
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)];

function tasks(count) {
  const ahead = new Date(Date.now() + 6 * 3600000);
  const time = `${String(ahead.getHours()).padStart(2, '0')}:${String(ahead.getMinutes()).padStart(2, '0')}`;
  return Array.from({ length: count }, (_, i) => task(`task_${i + 1}`, `任务 ${i + 1}`, {
    status: '运行',
    category: `分类${i % 7}`,
    command: `echo ${i}`,
    schedule: { type: 'daily', time, hours: ahead.getHours(), minutes: ahead.getMinutes() },
  }));
}

// The app's web process: the WebKitWebProcess below the lomira process whose HOME is the app's.
function webProcess(home) {
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const environ = fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      const comm = fs.readFileSync(`/proc/${entry}/comm`, 'utf8').trim();
      if (comm !== 'lomira' || !environ.includes(`HOME=${home}`)) continue;
      for (const pid of descendants(Number(entry))) {
        if (fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim().startsWith('WebKitWebProces')) return pid;
      }
    } catch { /* gone or not ours */ }
  }
  throw new Error('no web process found');
}

function processMemory(pid) {
  const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  return {
    pss: Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]) / 1024,
    rss: Number(/^Rss:\s+(\d+)/m.exec(rollup)[1]) / 1024,
  };
}

async function memoryWith(count) {
  const app = await App.start({ tasks: tasks(count) });
  try {
    await app.waitFor(async () => (await app.page("return document.querySelectorAll('#task-list tr[data-id]').length")).ok > 0, 'rows');
    await sleep(3000);
    const pid = webProcess(app.home);
    const samples = [];
    for (let i = 0; i < 5; ++i) {
      samples.push(processMemory(pid));
      await sleep(200);
    }
    return { pss: median(samples.map((s) => s.pss)), rss: median(samples.map((s) => s.rss)) };
  } finally {
    await app.quit();
  }
}

async function measure(count) {
  const app = await App.start({ tasks: tasks(count) });
  try {
    // The scheduler gives every task its next run at start; loads never write.
    await app.waitFor(async () => (await app.page("return document.querySelectorAll('#task-list tr[data-id]').length")).ok > 0, 'rows');
    await sleep(1000);
    // Scrolling through 10,000 rows takes longer than a test's page script may.
    await app.driver.manage().setTimeouts({ script: 600000 });
    const file = path.join(app.dataDir, 'commands.json');
    const before = fs.statSync(file).mtimeMs;
    const result = await app.page(`
      const main = await import('./main.js');
      const list = await import('./task-list.js');
      const log = console.log;
      const laidOut = () => void document.getElementById('task-list').offsetHeight;
      const time = async (fn) => { const t = performance.now(); await fn(); return performance.now() - t; };
      const out = { roundTrip: [], load: [], redraw: [] };
      console.log = () => {};
      try {
        for (let i = 0; i < ${REPETITIONS}; ++i) {
          out.roundTrip.push(await time(() => lomira.invoke('get_tasks', {})));
          out.load.push(await time(async () => { await main.getTasks(); laidOut(); }));
          const changed = [...list.allTasks()];
          changed[7] = { ...changed[7], name: changed[7].name + '·' + i };
          out.redraw.push(await time(() => { list.setTasks(changed); laidOut(); }));
        }
      } finally { console.log = log; }
      return out;`);
    if (result.error) throw new Error(result.error);
    const written = fs.statSync(file).mtimeMs !== before;
    const scroll = await app.page(SCROLL_TABLE_SCRIPT);
    if (scroll.error) throw new Error(scroll.error);
    const r = { ...result.ok, ...scroll.ok };
    return {
      count, written, roundTrip: median(r.roundTrip), load: median(r.load), redraw: median(r.redraw),
      redrawMax: max(r.redraw), steps: r.step.length, stepMedian: median(r.step), stepMax: max(r.step),
      frameMedian: median(r.frames), frameP95: p95(r.frames), frameMax: max(r.frames),
      framesOver16: r.frames.filter((f) => f > 16.7).length, frames: r.frames.length,
    };
  } finally {
    await app.quit();
  }
}

const rows = [];
for (const count of [1000, 10000]) rows.push(await measure(count));
const small = await memoryWith(10);
const large = await memoryWith(10000);

const f = (ms, width = 8) => ms.toFixed(1).padStart(width);
console.log(`medians of ${REPETITIONS} unless said (ms; performance.now() is 1 ms-granular in WebKitGTK)`);
console.log('tasks  get_tasks  load (table shown)  ratio  redraw after one change (max)  wrote commands.json');
for (const r of rows) {
  console.log(`${String(r.count).padStart(5)}  ${f(r.roundTrip, 9)}  ${f(r.load, 18)}  ${(r.load / r.roundTrip).toFixed(2).padStart(5)}  ` +
    `${f(r.redraw, 22)} (${r.redrawMax.toFixed(1)})  ${r.written ? 'yes' : 'no'}`);
}
console.log('tasks  scroll steps  page work per step: median  max  |  frames (3 rows each): median  p95  max  over 16.7 ms');
for (const r of rows) {
  console.log(`${String(r.count).padStart(5)}  ${String(r.steps).padStart(12)}  ${f(r.stepMedian, 25)}  ${f(r.stepMax, 4)}  |  ` +
    `${f(r.frameMedian, 27)}  ${f(r.frameP95, 4)}  ${f(r.frameMax, 4)}  ${r.framesOver16}/${r.frames}`);
}
console.log(`web process memory (MiB): 10 tasks PSS ${small.pss.toFixed(1)} RSS ${small.rss.toFixed(1)}; ` +
  `10,000 tasks PSS ${large.pss.toFixed(1)} RSS ${large.rss.toFixed(1)}; ratio PSS ${(large.pss / small.pss).toFixed(2)}`);
