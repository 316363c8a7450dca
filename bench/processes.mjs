// What the benchmarks read of running processes: a process tree's memory, and helpers to
// start and stop programs beside it.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

export function descendants(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; ++i) {
    try {
      for (const task of fs.readdirSync(`/proc/${all[i]}/task`)) {
        const children = fs.readFileSync(`/proc/${all[i]}/task/${task}/children`, 'utf8').trim();
        if (children) all.push(...children.split(/\s+/).map(Number));
      }
    } catch { /* gone */ }
  }
  return all;
}

// Sum of RSS and PSS (MiB) over a process and its descendants.
export function memory(pid) {
  let rss = 0;
  let pss = 0;
  const all = descendants(pid);
  for (const p of all) {
    try {
      const rollup = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)[1]);
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
    } catch { /* gone */ }
  }
  return { rss: rss / 1024, pss: pss / 1024, processes: all.length };
}

export async function stop(child) {
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  await exited;
}

export function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The display the benchmark's windows use: a private Xvfb (stopped through `cleanup`), or the
// current DISPLAY when BENCH_USE_DISPLAY is set.
export async function benchDisplay(cleanup) {
  if (process.env.BENCH_USE_DISPLAY) return process.env.DISPLAY;
  const display = `:${160 + Math.floor(Math.random() * 40)}`;
  const xvfb = spawn('Xvfb', [display, '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  cleanup.push(() => stop(xvfb));
  for (let i = 0; i < 100 && !fs.existsSync(`/tmp/.X11-unix/X${display.slice(1)}`); ++i) await sleep(100);
  return display;
}

// Starts a WebKitWebDriver on a free loopback port (stopped through `cleanup`), waits until it
// answers, and points the end-to-end harness at it and at the app `appBinary`. Returns the
// harness's App.
export async function harnessWithDriver(env, cleanup, appBinary) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', ['--host=127.0.0.1', `--port=${port}`], { env, stdio: 'ignore' });
  cleanup.push(() => stop(driver));
  for (let i = 0; i < 200; ++i) {
    try { await fetch(`http://127.0.0.1:${port}/status`); break; } catch { await sleep(100); }
  }
  process.env.LOMIRA_WEBDRIVER_URL = `http://127.0.0.1:${port}`;
  process.env.LOMIRA_BIN = appBinary;
  const { App } = await import('../tests/e2e/harness.mjs');
  return App;
}

// A page script for the app's main page: scrolls the task table through every row a screenful
// a step (the scroll handler runs as the engine would run it; `step` is the page's work each
// time), then three rows a frame from the top, as a wheel or a drag gives (`frames`, the
// intervals). Returns { step, frames } in ms.
export const SCROLL_TABLE_SCRIPT = `
  const box = document.querySelector('.task-table');
  const laidOut = () => void document.getElementById('task-list').offsetHeight;
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const step = [];
  const frames = [];
  box.scrollTop = 0;
  await frame();
  while (box.scrollTop + box.clientHeight < box.scrollHeight) {
    const t = performance.now();
    box.scrollTop += box.clientHeight;
    box.dispatchEvent(new Event('scroll'));
    laidOut();
    step.push(performance.now() - t);
  }
  box.scrollTop = 0;
  await frame();
  let last = await frame();
  for (let i = 0; i < 120; ++i) {
    box.scrollTop += 123;
    const now = await frame();
    frames.push(now - last);
    last = now;
  }
  return { step, frames };`;
