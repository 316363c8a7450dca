#!/usr/bin/env node
// Shell benchmark (not a test): the desktop app beside a bare WebKitGTK window loading a
// static page, measured in the same run, several times, under Xvfb.
//   - start-up: process start until the page's first command (bare: first message) reaches
//     the native side (the app's core, which the window starts);
//   - memory: RSS and PSS summed over the process and its children (the app's: the web
//     processes and the core) once idle, with 100 tasks; then the core alone, window closed;
//   - bridge round trip measured in the page: a small command, and get_tasks with 1000 tasks;
//   - a scroll through 1,000 rows: the page's work per step (a screenful a step, the scroll
//     handler and the layout it causes) and the frame intervals of three rows a frame; the bare
//     window scrolls a plain table of 1,000 rows, all in its document;
//   - the log window with a 10 MB log (log_window_bench.mjs's measure): the click until the text
//     is shown, the page's memory then; the bare window puts 10 MB of text into a <pre>.
// LOMIRA_BUILD_DIR points it at another build (an older one without a core measures the
// in-process figures the same way).
//
//   node bench/shell_bench.mjs [runs]      (after building with the shell; needs Xvfb, WebKitWebDriver)
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { measure as measureLog } from './log_window_bench.mjs';
import { SCROLL_TABLE_SCRIPT, benchDisplay, harnessWithDriver, median, memory, sleep, stop } from './processes.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.LOMIRA_BUILD_DIR || path.join(root, 'build');
const BENCH_APP = path.join(build, 'bench/lomira_bench_app');
const BARE = path.join(build, 'bench/bare_webview');
const APP = path.join(build, 'native/src/shell/lomira');
const BARE_PAGE = path.join(root, 'bench/bare_page.html');
const RUNS = Number(process.argv[2] || 5);
const SETTLE_MS = 3000;

const monotonicUs = () => Number(process.hrtime.bigint() / 1000n);  // CLOCK_MONOTONIC, like g_get_monotonic_time

// Starts a program, waits for a line starting with `marker` on its stdout (or, given
// `markerFile`, in that file: the core's log), returns the process and the time (us) between
// spawn and the marker's timestamp.
function startAndWait(file, args, env, marker, markerFile) {
  return new Promise((resolve, reject) => {
    const started = monotonicUs();
    const child = spawn(file, args, { env, stdio: ['ignore', 'pipe', 'ignore'] });
    let buffer = '';
    const timer = setTimeout(() => reject(new Error(`${file}: no ${marker}`)), 60000);
    const check = () => {
      const text = markerFile ? (fs.existsSync(markerFile) ? fs.readFileSync(markerFile, 'utf8') : '') : buffer;
      const line = text.split('\n').find((l) => l.startsWith(marker + ' '));
      if (!line) return false;
      clearTimeout(timer);
      resolve({ child, ms: (Number(line.split(' ')[1]) - started) / 1000, output: () => buffer });
      return true;
    };
    child.stdout.on('data', (chunk) => {
      buffer += chunk;
      check();
    });
    if (markerFile) {
      const poll = setInterval(() => { if (check()) clearInterval(poll); }, 5);
      child.on('exit', () => clearInterval(poll));
    }
    child.on('error', reject);
  });
}

// The app's core for a home, once the window that started it has gone: its pid, or none.
function corePid(home) {
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!fs.readlinkSync(`/proc/${pid}/exe`).endsWith('-core')) continue;
      if (fs.readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`HOME=${home}`)) return Number(pid);
    } catch {
      // gone while looked at
    }
  }
  return null;
}

function tasks(n) {
  return Array.from({ length: n }, (_, i) => ({
    id: `task_${i}`, name: `任务 ${i}`, command: `echo ${i}`, category: '默认',
    schedule: { type: 'daily', time: '09:00', hours: 9, minutes: 0, count: 1, remaining_count: 1 },
    status: '停止', last_run_time: '', user: 'bench', terminal_mode: false, is_running: false,
    windows_use_powershell: false,
  }));
}

async function main() {
  const cleanup = [];
  try {
    const display = await benchDisplay(cleanup);
    const baseEnv = { ...process.env, DISPLAY: display, GSETTINGS_BACKEND: 'memory', NO_AT_BRIDGE: '1' };

    const results = { app: { startup: [], rss: [], pss: [] }, bare: { startup: [], rss: [], pss: [] } };
    const core = { rss: [], pss: [] };
    const withCore = fs.existsSync(`${BENCH_APP}-core`);
    for (let run = 0; run < RUNS; ++run) {
      const home = fs.mkdtempSync(path.join(os.tmpdir(), 'lomira-bench-'));
      cleanup.push(() => fs.rmSync(home, { recursive: true, force: true }));
      const env = { ...baseEnv, HOME: home, XDG_DATA_HOME: path.join(home, 'data') };
      // 100 tasks, one switched on: the core stays when the window closes.
      const dataDir = path.join(home, 'data', 'lomira');
      fs.mkdirSync(dataDir, { recursive: true });
      const list = tasks(100);
      list[0].status = '运行';
      fs.writeFileSync(path.join(dataDir, 'commands.json'), JSON.stringify(list));
      const coreLog = withCore ? path.join(dataDir, 'core.log') : undefined;
      for (const [name, file, args, marker, markerFile] of [
        ['app', BENCH_APP, [], 'first-command', coreLog],
        ['bare', BARE, [BARE_PAGE], 'first-message'],
      ]) {
        const { child, ms } = await startAndWait(file, args, env, marker, markerFile);
        await sleep(SETTLE_MS);
        const mem = memory(child.pid);
        const corePidNow = name === 'app' && withCore ? corePid(home) : null;
        await stop(child);
        results[name].startup.push(ms);
        results[name].rss.push(mem.rss);
        results[name].pss.push(mem.pss);
        console.log(`run ${run + 1} ${name}: start-up ${ms.toFixed(0)} ms, RSS ${mem.rss.toFixed(0)} MiB, ` +
          `PSS ${mem.pss.toFixed(0)} MiB (${mem.processes} processes)`);
        if (corePidNow) {
          await sleep(SETTLE_MS);
          const alone = memory(corePidNow);
          core.rss.push(alone.rss);
          core.pss.push(alone.pss);
          console.log(`run ${run + 1} core alone, window closed: RSS ${alone.rss.toFixed(1)} MiB, PSS ${alone.pss.toFixed(1)} MiB`);
          execFileSync(BENCH_APP, ['--quit'], { env });
        }
      }
    }

    // The bare page's own figures for a mode (--roundtrip, --scroll, --log), and its memory a
    // second after.
    const bare = async (mode) => {
      const { child, output } = await startAndWait(BARE, [BARE_PAGE, mode], baseEnv, 'first-message');
      const done = await new Promise((resolve) => {
        const check = () => {
          const m = /^result (.*)$/m.exec(output());
          if (m) resolve(JSON.parse(m[1])); else setTimeout(check, 50);
        };
        check();
      });
      await sleep(1000);
      const mem = memory(child.pid);
      await stop(child);
      return { ...done, mem };
    };
    const bareRoundTrip = [];
    const bareScroll = [];
    const bareLog = [];
    for (let run = 0; run < RUNS; ++run) {
      bareRoundTrip.push(await bare('--roundtrip'));
      bareScroll.push(await bare('--scroll'));
      bareLog.push(await bare('--log'));
    }

    const App = await harnessWithDriver(baseEnv, cleanup, APP);
    const appRoundTrip = [];
    const appScroll = [];
    const appLog = [];
    for (let run = 0; run < RUNS; ++run) {
      const app = await App.start({ tasks: tasks(1000) });
      try {
        const result = await app.page(`
          const measure = async (n, call) => {
            for (let i = 0; i < 20 && i < n; ++i) await call();
            const times = [];
            const start = performance.now();
            for (let i = 0; i < n; ++i) { const t = performance.now(); await call(); times.push(performance.now() - t); }
            const total = performance.now() - start;
            times.sort((x, y) => x - y);
            return { n, median: times[n >> 1], mean: total / n };
          };
          return {
            small: await measure(1000, () => lomira.invoke('get_app_info', {})),
            tasks: await measure(100, () => lomira.invoke('get_tasks', {})),
            count: (await lomira.invoke('get_tasks', {})).length,
          };`);
        if (result.error) throw new Error(result.error);
        appRoundTrip.push(result.ok);
        // The scroll, as main_page_bench.mjs scrolls.
        await app.waitFor(async () => (await app.page("return document.querySelectorAll('#task-list tr[data-id]').length")).ok > 0, 'rows');
        // Software-painted frames on a busy machine take longer than a test's page script may.
        await app.driver.manage().setTimeouts({ script: 600000 });
        const scroll = await app.page(SCROLL_TABLE_SCRIPT);
        if (scroll.error) throw new Error(scroll.error);
        appScroll.push(scroll.ok);
      } finally {
        await app.quit();
      }
      appLog.push(await measureLog(App, 10));
    }

    const f = (xs, digits = 0) => `${median(xs).toFixed(digits)} (${Math.min(...xs).toFixed(digits)}-${Math.max(...xs).toFixed(digits)})`;
    const ratio = (a, b) => (median(a) / median(b)).toFixed(2);
    console.log(`\nmedians over ${RUNS} runs (min-max)`);
    console.log(`start-up to first command, ms:  app ${f(results.app.startup)}  bare ${f(results.bare.startup)}  ratio ${ratio(results.app.startup, results.bare.startup)}`);
    console.log(`RSS, MiB:                       app ${f(results.app.rss)}  bare ${f(results.bare.rss)}  ratio ${ratio(results.app.rss, results.bare.rss)}`);
    console.log(`PSS, MiB:                       app ${f(results.app.pss)}  bare ${f(results.bare.pss)}  ratio ${ratio(results.app.pss, results.bare.pss)}`);
    if (core.rss.length) console.log(`core alone, window closed, MiB: RSS ${f(core.rss, 1)}  PSS ${f(core.pss, 1)}`);
    console.log(`round trip, small, ms (median / mean per call): app ${f(appRoundTrip.map((r) => r.small.median), 2)} / ${f(appRoundTrip.map((r) => r.small.mean), 3)}` +
      `  bare ${f(bareRoundTrip.map((r) => r.median), 2)} / ${f(bareRoundTrip.map((r) => r.mean), 3)}`);
    console.log(`round trip, get_tasks with ${appRoundTrip[0].count} tasks, ms (median / mean): ` +
      `${f(appRoundTrip.map((r) => r.tasks.median), 1)} / ${f(appRoundTrip.map((r) => r.tasks.mean), 1)}`);
    // Per run: the median step and frame, the longest frame and how many frames took over 16.7 ms.
    const scrollLine = (runs) => {
      const stepMedian = runs.map((r) => median(r.step));
      const stepMax = runs.map((r) => Math.max(...r.step));
      const frameMedian = runs.map((r) => median(r.frames));
      const frameMax = runs.map((r) => Math.max(...r.frames));
      const over = runs.map((r) => r.frames.filter((x) => x > 16.7).length);
      return `step ${f(stepMedian, 1)} max ${f(stepMax, 1)}, frame ${f(frameMedian, 1)} max ${f(frameMax, 1)}, ` +
        `over 16.7 ms ${f(over)}/${runs[0].frames.length}`;
    };
    console.log(`scroll through 1,000 rows, ms: app ${scrollLine(appScroll)}`);
    console.log(`                               bare ${scrollLine(bareScroll)}`);
    console.log(`log window, 10 MB: app shown ${f(appLog.map((r) => r.shownMs))} ms, complete ${f(appLog.map((r) => r.completeMs))} ms, ` +
      `PSS before ${f(appLog.map((r) => r.before.pss))} peak ${f(appLog.map((r) => r.peak.pss))} settled ${f(appLog.map((r) => r.settled.pss))} MiB`);
    console.log(`                   bare <pre> shown ${f(bareLog.map((r) => r.shown))} ms, PSS after ${f(bareLog.map((r) => r.mem.pss))} MiB ` +
      `(bare idle ${f(results.bare.pss)})`);
  } finally {
    for (const step of cleanup.reverse()) await step();
  }
}

await main();
