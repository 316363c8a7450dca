#!/usr/bin/env node
// Live follow benchmark (not a test): the real app's log window follows a task that prints
// about 10,000 lines a second for 10 s, each line carrying the time it was written.
//   - delay: how long after a line was written the window shows it (sampled every 50 ms in
//     the log window; median and worst);
//   - stall: the longest gap of a 5 ms timer loop in the main page meanwhile.
// Targets: stall ≤ 50 ms, delay ≤ 1 s.
//
//   node bench/log_follow_bench.mjs [runs]
//   (after building with the shell; needs Xvfb and WebKitWebDriver)
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { benchDisplay, harnessWithDriver, median, sleep } from './processes.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const APP = path.join(process.env.LOMIRA_BUILD_DIR || path.join(root, 'build'), 'native/src/shell/lomira');
const RUNS = Number(process.argv[2] || 3);
// 100 lines every 10 ms, each "t=<ms since the epoch> n=<line>", for 10 s.
const SCRIPT = "python3 -c 'import time,sys\nfor b in range(1000):\n t=int(time.time()*1000)\n"
  + " sys.stdout.write(\"\".join(\"t=%d n=%d\\n\" % (t, b*100+i) for i in range(100)))\n sys.stdout.flush()\n time.sleep(0.01)'";

async function measure(App) {
  const app = await App.start({ tasks: [{
    id: 'task_live', name: '持续输出', command: SCRIPT, category: '默认',
    schedule: { type: 'daily', time: '09:00', hours: 9, minutes: 0 }, status: '停止', last_run_time: '', user: 'bench',
    terminal_mode: false, is_running: false, windows_use_powershell: false,
  }] });
  try {
    const main = await app.driver.getWindowHandle();
    await app.waitFor(() => app.driver.executeScript("return !!document.querySelector('#task-list button.log-btn')"), 'row');
    await sleep(1500);
    await app.driver.executeScript("document.querySelector('#task-list button.log-btn').click()");
    await app.switchToWindow('log-task_live');
    await app.waitForPage('log-viewer.html');
    await app.waitFor(() => app.driver.executeScript("return document.getElementById('run-strip').textContent !== ''"), 'strip');
    // In the log window: sample the newest line shown every 50 ms until the run's end.
    await app.driver.executeScript(`
      window.__delays = [];
      const display = document.getElementById('log-content-display');
      window.__sampler = setInterval(() => {
        const last = (display.lastElementChild || display).textContent;
        const m = /t=(\\d+) n=\\d+\\n$/.exec(last.slice(-60));
        if (m) window.__delays.push(Date.now() - Number(m[1]));
      }, 50);`);
    await app.driver.switchTo().window(main);
    await app.driver.executeScript(`
      window.__ticks = [];
      const tick = () => { window.__ticks.push(Date.now()); window.__loop = setTimeout(tick, 5); };
      tick();
      lomira.invoke('execute_task', { id: 'task_live' });`);
    await sleep(11000);
    const ticks = await app.driver.executeScript('clearTimeout(window.__loop); return window.__ticks');
    let stall = 0;
    for (let i = 1; i < ticks.length; ++i) stall = Math.max(stall, ticks[i] - ticks[i - 1]);
    await app.switchToWindow('log-task_live');
    await app.waitFor(() => app.driver.executeScript(
      "return document.getElementById('log-content-display').textContent.includes('命令执行完成')"), 'the end', 60000);
    const delays = await app.driver.executeScript('clearInterval(window.__sampler); return window.__delays');
    const lines = await app.driver.executeScript(
      "return (document.getElementById('log-content-display').textContent.match(/^t=/gm) || []).length");
    return { stall, delayMedian: median(delays), delayWorst: Math.max(...delays), samples: delays.length, lines };
  } finally {
    await app.quit();
  }
}

const cleanup = [];
try {
  const display = await benchDisplay(cleanup);
  const env = { ...process.env, DISPLAY: display, GSETTINGS_BACKEND: 'memory', NO_AT_BRIDGE: '1' };
  const App = await harnessWithDriver(env, cleanup, APP);
  for (let run = 0; run < RUNS; ++run) {
    const r = await measure(App);
    console.log(`run ${run + 1}: main stall ${r.stall} ms; write to shown median ${r.delayMedian} ms, worst ${r.delayWorst} ms ` +
      `(${r.samples} samples); ${r.lines} lines shown of 100000`);
  }
} finally {
  for (const step of cleanup.reverse()) await step();
}
