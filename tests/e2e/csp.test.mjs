// The pages' Content-Security-Policy in the real web view: only the app's own script files
// run; inline script, eval and scripts or connections to anywhere else are refused.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { App, task } from './harness.mjs';

// Tries, from inside the page, what an injected script would: inline script, an inline event
// handler, eval, a script element, a module import and a fetch from the loopback server.
// Reports what ran and the violations the page saw.
const ATTEMPTS = `
  const base = 'http://127.0.0.1:' + args[0];
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective + ' ' + e.blockedURI));
  window.__ran = [];

  const inline = document.createElement('script');
  inline.textContent = "window.__ran.push('inline');";
  document.body.append(inline);

  const handler = document.createElement('div');
  handler.setAttribute('onclick', "window.__ran.push('handler')");
  document.body.append(handler);
  handler.click();

  let evaluated;
  try { evaluated = eval("window.__ran.push('eval')"); } catch (e) { evaluated = e.name; }

  const remote = document.createElement('script');
  const element = await new Promise((resolve) => {
    remote.onload = () => resolve('loaded');
    remote.onerror = () => resolve('error');
    setTimeout(() => resolve('no answer'), 5000);
    remote.src = base + '/x.js';
    document.body.append(remote);
  });
  const imported = await import(base + '/module.js').then(() => 'imported', () => 'refused');
  const fetched = await fetch(base + '/data').then(() => 'fetched', () => 'refused');
  return { ran: window.__ran, evaluated, element, imported, fetched, violations };`;

// The page's own files under the same policy: a static module (the page's script ran and
// gave the page its bridge), a dynamic import, the style sheet, and styles set from script
// through element.style; a style attribute in markup is inline style and is refused.
const OWN_FILES = `
  const own = await import('./task-scheduler.js').then(() => 'loaded', (e) => String(e));
  const sheets = [...document.styleSheets].map((s) => [new URL(s.href).pathname, s.cssRules.length > 0]);
  const box = document.createElement('div');
  box.style.color = 'rgb(1, 2, 3)';
  box.innerHTML = '<span style="color: rgb(4, 5, 6)">x</span>';
  document.body.append(box);
  return {
    own, sheets, bridge: typeof window.lomira.invoke,
    color: getComputedStyle(box).color, markupColor: getComputedStyle(box.firstChild).color,
  };`;

describe('content security policy', () => {
  let app;
  let server;
  const requests = [];
  before(async () => {
    // Answers every request with a script that would report itself.
    server = http.createServer((request, response) => {
      requests.push(request.url);
      response.writeHead(200, { 'Content-Type': 'text/javascript', 'Access-Control-Allow-Origin': '*' });
      response.end("window.__ran.push('remote');");
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    app = await App.start({ tasks: [task('task_1', '备份数据库')] });
  });
  after(async () => {
    server?.closeAllConnections();
    server?.close();
    await app?.quit();
  });

  async function assertOnlyOwnScriptsRun() {
    const own = await app.page(OWN_FILES);
    assert.deepEqual(own.ok, {
      own: 'loaded', sheets: [['/styles.css', true]], bridge: 'function', color: 'rgb(1, 2, 3)', markupColor: 'rgb(1, 2, 3)',
    });

    const port = server.address().port;
    const result = await app.page(ATTEMPTS, port);
    assert.deepEqual(result.ok.ran, []);
    assert.equal(result.ok.evaluated, 'EvalError');
    assert.equal(result.ok.element, 'error');
    assert.equal(result.ok.imported, 'refused');
    assert.equal(result.ok.fetched, 'refused');
    assert.deepEqual(result.ok.violations.sort(), [
      `connect-src http://127.0.0.1:${port}/data`,
      'script-src eval',
      'script-src-attr inline',
      'script-src-elem inline',
      `script-src-elem http://127.0.0.1:${port}/module.js`,
      `script-src-elem http://127.0.0.1:${port}/x.js`,
    ].sort());
    assert.deepEqual(requests, [], 'the loopback server was asked');
  }

  test('index.html runs its own modules and style sheet, and nothing inline or from elsewhere', async () => {
    await assertOnlyOwnScriptsRun();
  });

  test('log-viewer.html is held to the same policy', async () => {
    const created = await app.page(`return lomira.window.create('log-task_1', { url: 'log-viewer.html?taskId=task_1',
      title: '日志 - 备份数据库', width: 800, height: 600, resizable: true, center: true });`);
    assert.deepEqual(created.ok, { label: 'log-task_1' });
    await app.switchToWindow('log-task_1');
    await app.waitForPage('log-viewer.html');
    await assertOnlyOwnScriptsRun();
  });
});
