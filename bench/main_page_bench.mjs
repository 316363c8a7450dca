#!/usr/bin/env node
// Main page benchmark (not a test), in the real app:
//   - list load: from the get_tasks call until the table is shown (the page's getTasks, which
//     draws a screenful at once) and until every row is in it (the rest come in pieces), with
//     100 and 1,000 tasks, every one enabled and its next run ahead;
// each beside a bare get_tasks round trip of the same list, measured in the same page and run.
// Also checks that the loads wrote nothing to commands.json. (The scheduler is native: its
// pass is measured by lomira_store_bench.)
//
//   scripts/with_driver.sh node bench/main_page_bench.mjs [repetitions]
import fs from 'node:fs';
import path from 'node:path';
import { App, task } from '../tests/e2e/harness.mjs';

const REPETITIONS = Number(process.argv[2] || 15);
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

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

async function measure(count) {
  const app = await App.start({ tasks: tasks(count) });
  try {
    // The scheduler gives every task its next run at start; loads never write.
    await app.waitFor(async () => (await app.page("return document.getElementById('task-list').textContent")).ok.includes(`任务 ${count}`), 'rows');
    await app.driver.sleep(500);
    const file = path.join(app.dataDir, 'commands.json');
    const before = fs.statSync(file).mtimeMs;
    const result = await app.page(`
      const main = await import('./main.js');
      const log = console.log;
      const time = async (fn) => { const t = performance.now(); await fn(); return performance.now() - t; };
      const out = { roundTrip: [], load: [], allRows: [] };
      console.log = () => {};
      try {
        for (let i = 0; i < ${REPETITIONS}; ++i) {
          out.roundTrip.push(await time(() => lomira.invoke('get_tasks', {})));
          // The load draws the first screenful at once (reading a size makes the engine lay it
          // out), the rest of the rows in pieces after.
          let start = performance.now();
          await main.getTasks();
          void document.getElementById('task-list').offsetHeight;
          out.load.push(performance.now() - start);
          await main.whenDrawn();
          void document.getElementById('task-list').offsetHeight;
          out.allRows.push(performance.now() - start);
        }
      } finally { console.log = log; }
      return out;`);
    if (result.error) throw new Error(result.error);
    const written = fs.statSync(file).mtimeMs !== before;
    return { count, written, ...Object.fromEntries(Object.entries(result.ok).map(([k, v]) => [k, median(v)])) };
  } finally {
    await app.quit();
  }
}

const rows = [];
for (const count of [100, 1000]) rows.push(await measure(count));
console.log(`medians of ${REPETITIONS} (ms; performance.now() is 1 ms-granular in WebKitGTK)`);
console.log('tasks  get_tasks  list load (table shown)  ratio  all rows in  ratio  wrote commands.json');
const cell = (ms, width) => ms.toFixed(1).padStart(width);
const ratio = (ms, base) => (ms / base).toFixed(2).padStart(5);
for (const r of rows) {
  console.log(`${String(r.count).padStart(5)}  ${cell(r.roundTrip, 9)}  ${cell(r.load, 22)}  ${ratio(r.load, r.roundTrip)}  ` +
    `${cell(r.allRows, 11)}  ${ratio(r.allRows, r.roundTrip)}  ${r.written ? 'yes' : 'no'}`);
}
