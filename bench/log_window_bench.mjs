#!/usr/bin/env node
// Log window benchmark (not a test): the real app opens a task's log window, from the "日志"
// button of the main page, for logs of 1, 10 and 100 MB, several times each, under Xvfb.
//   - shown: the click until the log window shows text (the next frame drawn after it);
//   - complete: the click until the log's last line is in the window;
//   - stall: the longest gap of a 5 ms timer loop in the main page, from the click until
//     complete (what the main window's user would feel while the log loads);
//   - memory: RSS and PSS summed over the app and its WebKit processes, highest value sampled
//     every 50 ms while loading, and once settled a second after.
// It also says which command read the log (get_task_log_tail, or get_task_log whole).
//
//   node bench/log_window_bench.mjs [runs] [sizes in MB, comma-separated; default 0.004,1,10,100,
//   the first a small log for the cost of opening the window itself]
//   (after building with the shell; needs Xvfb and WebKitWebDriver)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { benchDisplay, harnessWithDriver, median, memory, sleep } from './processes.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.LOMIRA_BUILD_DIR || path.join(root, 'build');
const APP = path.join(build, 'native/src/shell/lomira');
const TIMEOUT_MS = 600000;
const LAST_LINE = '[2025-03-01 09:30:06] 命令执行完成 (返回码: 0) 日志结束';


// The process of this app: the lomira executable whose HOME is the app's own.
function appPid(home) {
  const exe = fs.realpathSync(APP);
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (fs.readlinkSync(`/proc/${pid}/exe`) !== exe) continue;
      if (fs.readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`HOME=${home}`)) return Number(pid);
    } catch { /* not ours, or gone */ }
  }
  throw new Error('the app process was not found');
}

// A log file of about `bytes` bytes (whole lines) in the executor's line formats.
function writeLog(file, bytes) {
  const lines = [];
  for (let i = 0; i < 1000; ++i) {
    lines.push(i % 50 === 0
      ? `[2025-03-01 09:30:05] 执行命令: /usr/local/bin/backup --all --target /var/backups/${i}`
      : `复制文件 ${String(i).padStart(4, '0')}: /var/backups/数据库-${i}.sql 完成 (${i * 37} KB)`);
  }
  const block = Buffer.from(`${lines.join('\n')}\n`);
  const fd = fs.openSync(file, 'w');
  try {
    let written = 0;
    for (; written + block.length <= bytes; written += block.length) fs.writeSync(fd, block);
    fs.writeSync(fd, block.subarray(0, block.lastIndexOf(0x0a, bytes - written) + 1));
    fs.writeSync(fd, `${LAST_LINE}\n`);
  } finally {
    fs.closeSync(fd);
  }
  return fs.statSync(file).size;
}

// One opening of the log window for a log of `sizeMb` MB (also used by shell_bench.mjs).
export async function measure(App, sizeMb) {
  const app = await App.start({ tasks: [{
    id: 'task_big', name: '大日志', command: 'echo x', category: '默认',
    schedule: { type: 'daily', time: '09:00', hours: 9, minutes: 0, count: 1, remaining_count: 1 },
    status: '停止', last_run_time: '', user: 'bench', terminal_mode: false, is_running: false,
    windows_use_powershell: false,
  }] });
  try {
    const fileSize = writeLog(path.join(app.dataDir, 'logs/task_big.log'), sizeMb * 1024 * 1024);
    const pid = appPid(app.home);
    const main = await app.driver.getWindowHandle();
    const probe = await app.invoke('get_task_log_tail', { id: 'task_none' });
    const command = probe.error === 'Command get_task_log_tail not found' ? 'get_task_log' : 'get_task_log_tail';
    await app.waitFor(() => app.driver.executeScript("return !!document.querySelector('#task-list button.log-btn')"),
      'the task row');
    await sleep(1500);  // past the start-up update check
    const before = memory(pid);

    // The timer loop in the main page, then the click, from one script so both use its clock.
    const clicked = await app.driver.executeScript(`
      window.__ticks = [];
      const tick = () => { window.__ticks.push(Date.now()); window.__loop = setTimeout(tick, 5); };
      tick();
      const at = Date.now();
      document.querySelector('#task-list button.log-btn').click();
      return at;`);
    let peak = { ...before };
    const sampler = setInterval(() => {
      const m = memory(pid);
      peak = { rss: Math.max(peak.rss, m.rss), pss: Math.max(peak.pss, m.pss) };
    }, 50);

    let shown;
    let complete;
    try {
      await app.switchToWindow('log-task_big');
      shown = await app.waitFor(() => app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const display = document.getElementById('log-content-display');
        const text = (display.firstElementChild || display).textContent;
        if (text.length < 1000 && !text.endsWith(arguments[0] + '\\n')) { done(false); return; }
        requestAnimationFrame(() => requestAnimationFrame(() => done(Date.now())));`, LAST_LINE), 'the log text', TIMEOUT_MS);
      // The last piece only, not the whole text: reading that would itself hold up both windows.
      complete = await app.waitFor(() => app.driver.executeScript(`
        const last = document.getElementById('log-content-display').lastElementChild;
        const text = last ? last.textContent : document.getElementById('log-content-display').textContent;
        return text.endsWith(arguments[0] + '\\n') && Date.now();`, LAST_LINE), 'the whole log', TIMEOUT_MS);
    } finally {
      clearInterval(sampler);
    }
    const shownText = await app.driver.executeScript(`
      const display = document.getElementById('log-content-display');
      return [(display.firstElementChild || display).textContent.slice(0, 80), document.getElementById('log-size').textContent];`);

    await app.driver.switchTo().window(main);
    const ticks = await app.driver.executeScript('clearTimeout(window.__loop); return window.__ticks');
    let stall = 0;
    for (let i = 1; i < ticks.length && ticks[i - 1] <= complete; ++i) stall = Math.max(stall, ticks[i] - ticks[i - 1]);
    await sleep(1000);
    const settled = memory(pid);
    return { command, fileSize, shownMs: shown - clicked, completeMs: complete - clicked, stallMs: stall, before, peak, settled,
      shownText };
  } finally {
    await app.quit();
  }
}

async function main() {
  const RUNS = Number(process.argv[2] || 3);
  const SIZES_MB = (process.argv[3] || '0.004,1,10,100').split(',').map(Number);
  const cleanup = [];
  try {
    const display = await benchDisplay(cleanup);
    const env = { ...process.env, DISPLAY: display, GSETTINGS_BACKEND: 'memory', NO_AT_BRIDGE: '1' };
    const App = await harnessWithDriver(env, cleanup, APP);

    const results = {};
    for (const sizeMb of SIZES_MB) {
      results[sizeMb] = [];
      for (let run = 0; run < RUNS; ++run) {
        const r = await measure(App, sizeMb);
        results[sizeMb].push(r);
        console.log(`${sizeMb} MB run ${run + 1} (${r.command}): shown ${r.shownMs} ms, complete ${r.completeMs} ms, ` +
          `main stall ${r.stallMs} ms, ` +
          `RSS ${r.before.rss.toFixed(0)} -> peak ${r.peak.rss.toFixed(0)} -> ${r.settled.rss.toFixed(0)} MiB, ` +
          `PSS ${r.before.pss.toFixed(0)} -> peak ${r.peak.pss.toFixed(0)} -> ${r.settled.pss.toFixed(0)} MiB; ` +
          `size shown ${r.shownText[1]}, text begins ${JSON.stringify(r.shownText[0].slice(0, 40))}`);
      }
    }

    const f = (xs, digits = 0) => `${median(xs).toFixed(digits)} (${Math.min(...xs).toFixed(digits)}-${Math.max(...xs).toFixed(digits)})`;
    console.log(`\nmedians over ${RUNS} runs (min-max); log read with ${results[SIZES_MB[0]][0].command}`);
    for (const sizeMb of SIZES_MB) {
      const rs = results[sizeMb];
      console.log(`${String(sizeMb).padStart(4)} MB: shown ${f(rs.map((r) => r.shownMs))} ms, ` +
        `complete ${f(rs.map((r) => r.completeMs))} ms, ` +
        `main stall ${f(rs.map((r) => r.stallMs))} ms, peak RSS ${f(rs.map((r) => r.peak.rss))} MiB, ` +
        `peak PSS ${f(rs.map((r) => r.peak.pss))} MiB, settled PSS ${f(rs.map((r) => r.settled.pss))} MiB`);
    }
    const reference = SIZES_MB.includes(1) ? 1 : SIZES_MB[0];
    const largest = SIZES_MB[SIZES_MB.length - 1];
    const ratio = median(results[largest].map((r) => r.shownMs)) / median(results[reference].map((r) => r.shownMs));
    const worstStall = Math.max(...Object.values(results).flat().map((r) => r.stallMs));
    console.log(`target: ${largest} MB within 2x of ${reference} MB -> ${ratio.toFixed(2)}x; ` +
      `main window never stalls > 100 ms -> worst ${worstStall} ms`);
  } finally {
    for (const step of cleanup.reverse()) await step();
  }
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) await main();
