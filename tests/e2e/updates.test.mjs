// The update box and the forced-update view end to end: the test build of the app
// (lomira-test-updates) asks a loopback update server this file starts, and trusts a minisign
// key pair made for the run; update files are signed with the real minisign tool.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { App, LOMIRA_TEST_UPDATES_BIN, task } from './harness.mjs';
import { CHECK_PATH, UpdateServer } from './update_server.mjs';

const MARKUP_NOTES = '<b>更快的日志窗口</b> & <img src=x onerror="document.title=\'pwned\'">\n第二行说明';

const built = fs.existsSync(LOMIRA_TEST_UPDATES_BIN);
const skip = built ? false : `${LOMIRA_TEST_UPDATES_BIN} is not built`;

// A password-less key pair made with minisign for this run, and files signed with it.
class SigningKey {
  constructor() {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lomira-e2e-key-'));
    this.secret = path.join(this.dir, 'update.key');
    this.public = path.join(this.dir, 'update.pub');
    execFileSync('minisign', ['-G', '-W', '-f', '-p', this.public, '-s', this.secret], { stdio: 'ignore' });
  }

  // The public-key file as the app's settings hold it: base64 of the file.
  publicBase64() {
    return fs.readFileSync(this.public).toString('base64');
  }

  // The base64 of the signature file minisign writes for `content`.
  sign(content) {
    const file = path.join(this.dir, 'payload');
    fs.writeFileSync(file, content);
    execFileSync('minisign', ['-S', '-s', this.secret, '-m', file, '-t', 'lomira e2e update'], { stdio: 'ignore' });
    const signature = fs.readFileSync(`${file}.minisig`).toString('base64');
    fs.rmSync(`${file}.minisig`);
    return signature;
  }

  remove() {
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

// A server that accepts a connection and drops it unanswered: the check can't get a reply.
async function droppingServer() {
  const dropped = [];
  const server = net.createServer((socket) => {
    socket.on('data', () => { dropped.push(Date.now()); socket.destroy(); });
    socket.on('error', () => {});
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, dropped, url: `http://127.0.0.1:${server.address().port}${CHECK_PATH}` };
}

async function startApp(checkUrl, key) {
  return App.start({
    tasks: [task('task_1', '备份数据库')],
    binary: LOMIRA_TEST_UPDATES_BIN,
    env: { LOMIRA_TEST_UPDATE_CHECK_URL: checkUrl, LOMIRA_TEST_UPDATE_PUBKEY: key.publicBase64() },
  });
}

// A fresh signing key and update server, `prepare`d (given both) before the app starts
// against them. Should the app not start, the server and the key go with the failure.
async function startWithServer(prepare) {
  const key = new SigningKey();
  const server = await new UpdateServer().start();
  try {
    prepare(server, key);
    return { app: await startApp(server.url(CHECK_PATH), key), server, key };
  } catch (error) {
    await stopAll({ server, key });
    throw error;
  }
}

async function stopAll({ app, server, key }) {
  await app?.quit();
  await server?.stop();
  key?.remove();
}

// The update box as a user sees it.
async function updateBox(app) {
  return app.driver.executeScript(`
    const button = document.getElementById('check-update-btn');
    const message = document.getElementById('update-message');
    return {
      button: button.textContent, enabled: !button.disabled, hasUpdate: button.classList.contains('has-update'),
      message: message.textContent, state: [...message.classList].filter((c) => c !== 'update-message').join(' '),
    };`);
}

const IDLE_BOX = { button: '检查更新', enabled: true, hasUpdate: false, message: '', state: '' };

// Waits until the silent check at start-up has reached the server and the page had time to
// show its outcome.
async function afterSilentCheck(app, seen) {
  await app.waitFor(seen, 'the silent update check');
  await app.driver.sleep(500);
}

// Records every text the update button, the message and the forced-update button show.
async function recordTexts(app) {
  await app.driver.executeScript(`
    window.__texts = [];
    const ids = ['check-update-btn', 'update-message', 'force-update-btn'];
    const observer = new MutationObserver(() => {
      for (const id of ids) window.__texts.push(document.getElementById(id).textContent);
    });
    for (const id of ids) {
      observer.observe(document.getElementById(id), { childList: true, characterData: true, subtree: true });
    }`);
}

const recordedPercentages = async (app) => (await app.driver.executeScript('return window.__texts'))
  .flatMap((text) => [...text.matchAll(/(\d+)%/g)].map((m) => Number(m[1])));

describe('update check with the server unreachable', { skip }, () => {
  let app;
  let dropping;
  let key;
  before(async () => {
    key = new SigningKey();
    dropping = await droppingServer();
    app = await startApp(dropping.url, key);
  });
  after(async () => {
    await app?.quit();
    dropping?.server.close();
    key?.remove();
  });

  test('the silent check shows nothing; a manual one says the server can\'t be reached', async () => {
    await afterSilentCheck(app, () => dropping.dropped.length > 0);
    assert.deepEqual(await updateBox(app), IDLE_BOX);

    await app.click('#check-update-btn');
    await app.waitFor(async () => (await updateBox(app)).state === 'server-unreachable', 'the unreachable state');
    assert.deepEqual(await updateBox(app), { ...IDLE_BOX, message: '无法连接到更新服务器，请检查网络连接',
      state: 'server-unreachable' });
    assert.equal(dropping.dropped.length, 2);
  });
});

describe('update check with no update', { skip }, () => {
  let app;
  let server;
  let key;
  before(async () => {
    ({ app, server, key } = await startWithServer((s) => s.answerCheck(204)));
  });
  after(() => stopAll({ app, server, key }));

  test('the silent check changes nothing; a manual one ends in the no-update state', async () => {
    await afterSilentCheck(app, () => server.checks() === 1);
    assert.deepEqual(await updateBox(app), IDLE_BOX);
    const query = new URL(server.requests[0], server.url('/')).searchParams;
    assert.deepEqual([...query.keys()], ['uuid', 'install_time', 'version', 'platform', 'arch']);
    assert.equal(query.get('version'), '0.1.1');

    // The same version as the app's, with a url and a signature: still no update.
    server.answerCheck(200, { version: '0.1.1', url: server.url('/files/x.deb'), notes: 'n', signature: 's' });
    await app.driver.executeScript("localStorage.setItem('pendingUpdateVersion', '0.1.0')");
    await app.click('#check-update-btn');
    await app.waitFor(async () => (await updateBox(app)).state === 'no-update', 'the no-update state');
    assert.deepEqual(await updateBox(app), { ...IDLE_BOX, state: 'no-update' });
    assert.equal(await app.driver.executeScript("return localStorage.getItem('pendingUpdateVersion')"), null);
    assert.equal(server.checks(), 2);
  });
});

describe('an offered update', { skip }, () => {
  let app;
  let server;
  let key;
  const file = Buffer.from('lomira 0.2.0 package for the test\n');
  before(async () => {
    // Signed over other bytes than the file served: the download must not verify.
    ({ app, server, key } = await startWithServer(
      (s, k) => s.offer('0.2.0', { notes: MARKUP_NOTES, file, signature: k.sign('other bytes') })));
    fs.mkdirSync(path.join(app.home, 'Downloads'));
  });
  after(() => stopAll({ app, server, key }));

  const downloaded = () => path.join(app.home, 'Downloads', 'lomira_0.2.0_amd64.deb');

  test('the silent check offers it: button, message, and the notes as text in a tooltip', async () => {
    await app.waitFor(async () => (await updateBox(app)).state === 'update-available', 'the offer');
    assert.deepEqual(await updateBox(app), { button: '点此更新', enabled: true, hasUpdate: true,
      message: '发现新版本 0.2.0', state: 'update-available' });

    const tooltip = await app.driver.findElement(By.css('.update-tooltip'));
    assert.equal(await tooltip.isDisplayed(), false);
    await app.driver.actions().move({ origin: await app.driver.findElement(By.id('check-update-btn')) }).perform();
    await app.waitFor(() => tooltip.isDisplayed(), 'the tooltip');
    const shown = await app.driver.executeScript(`
      const tip = document.querySelector('.update-tooltip');
      return { header: tip.firstChild.textContent, notes: tip.lastChild.textContent,
               elements: tip.querySelectorAll('b, img').length, count: document.querySelectorAll('.update-tooltip').length,
               rect: tip.getBoundingClientRect().toJSON(), button: document.getElementById('check-update-btn').getBoundingClientRect().toJSON(),
               width: window.innerWidth, title: document.title };`);
    assert.deepEqual([shown.header, shown.notes, shown.elements, shown.count], ['更新说明', MARKUP_NOTES, 0, 1]);
    assert.equal(shown.title, '项目任务管理器');
    assert.equal(Math.round(shown.rect.top), Math.round(shown.button.bottom + 10));
    assert.ok(shown.rect.right <= shown.width - 10 + 0.5, 'the tooltip stays 10 px inside the window');
    await app.screenshot('update-offered');

    await app.driver.actions().move({ origin: await app.driver.findElement(By.css('h1')) }).perform();
    await app.waitFor(async () => !(await tooltip.isDisplayed()), 'the tooltip to hide');
  });

  test('a download whose signature does not verify is deleted and reported', async () => {
    await app.click('#check-update-btn');
    await app.waitFor(async () => (await updateBox(app)).state === 'update-error', 'the error state');
    const box = await updateBox(app);
    assert.match(box.message, /^更新失败: 下载更新失败: the update's signature did not verify/);
    assert.deepEqual({ ...box, message: '' }, { ...IDLE_BOX, state: 'update-error' });
    assert.ok(!fs.existsSync(downloaded()), 'the unverified file is gone');
    assert.deepEqual(app.opened(), []);
  });

  test('after the failed download, a check that fails gives the button back without the old notes', async () => {
    for (const status of [500, 404]) {
      server.answerCheck(status, { error: 'down' });
      await app.click('#check-update-btn');
      await app.waitFor(async () => (await updateBox(app)).enabled, `the button after a ${status}`);
      const box = await updateBox(app);
      assert.deepEqual([box.button, box.enabled, box.hasUpdate], ['检查更新', true, false], `after a ${status}`);
      await app.driver.actions().move({ origin: await app.driver.findElement(By.id('check-update-btn')) }).perform();
      await app.driver.sleep(300);
      assert.equal(await (await app.driver.findElement(By.css('.update-tooltip'))).isDisplayed(), false);
      await app.driver.actions().move({ origin: await app.driver.findElement(By.css('h1')) }).perform();
    }
  });

  test('a manual check offers it again; a download signed with minisign installs through the opener', async () => {
    server.offer('0.2.0', { notes: MARKUP_NOTES, file, signature: key.sign(file) });
    await app.click('#check-update-btn');
    await app.waitFor(async () => (await updateBox(app)).state === 'update-available', 'the offer');
    assert.deepEqual(await updateBox(app), { button: '点此更新', enabled: true, hasUpdate: true,
      message: '发现新版本 0.2.0', state: 'update-available' });
    const checks = server.checks();

    // After a manual check the message itself starts the download, without a new check; a
    // double click starts one.
    await recordTexts(app);
    await app.driver.actions().doubleClick(await app.driver.findElement(By.id('update-message'))).perform();
    await app.waitFor(async () => (await updateBox(app)).state === 'installed', 'the installed state');
    assert.deepEqual(await updateBox(app), { button: '下载中 100%', enabled: false, hasUpdate: true,
      message: '安装后重启应用', state: 'installed' });
    assert.equal(server.checks(), checks);
    assert.equal(server.requests.filter((url) => url.startsWith('/files/')).length, 2, 'one download after the failed one');
    await app.screenshot('update-installed');
    assert.deepEqual(fs.readFileSync(downloaded()), file);
    assert.deepEqual(app.opened(), [downloaded()]);
    assert.equal(await app.driver.executeScript("return localStorage.getItem('pendingUpdateVersion')"), '0.2.0');
    const percentages = await recordedPercentages(app);
    assert.ok(percentages.length > 0);
    assert.deepEqual([...new Set(percentages)].sort((a, b) => a - b), [0, 50, 100]);
  });
});

describe('a forced update', { skip }, () => {
  let app;
  let server;
  let key;
  before(async () => {
    // Offered, but the download server has no such file.
    ({ app, server, key } = await startWithServer(
      (s, k) => s.offer('3.0.0', { notes: MARKUP_NOTES, signature: k.sign('x') })));
    fs.mkdirSync(path.join(app.home, 'Downloads'));
  });
  after(() => stopAll({ app, server, key }));

  const activeViews = (app) => app.driver.executeScript(
    "return [...document.querySelectorAll('.view.active')].map((view) => view.id)");

  test('takes over the page with both versions and the notes as text', async () => {
    await app.waitFor(async () => (await activeViews(app))[0] === 'force-update-view', 'the forced view');
    assert.deepEqual(await activeViews(app), ['force-update-view']);
    assert.equal(await app.text('#current-version'), '0.1.1');
    assert.equal(await app.text('#latest-version'), '3.0.0');
    const message = await app.driver.executeScript(`
      const p = document.getElementById('force-update-message');
      return { text: p.innerText, tags: [...p.children].map((e) => e.tagName) };`);
    assert.equal(message.text, `当前版本过低，需要更新后才能继续使用。\n\n更新说明：\n${MARKUP_NOTES}`);
    assert.deepEqual(message.tags, ['BR', 'BR', 'STRONG', 'BR']);
    assert.equal(await app.text('#force-update-btn'), '立即更新');
    assert.equal(await app.driver.findElement(By.id('update-progress-container')).isDisplayed(), false);
    await app.screenshot('update-forced');
  });

  test('a failed download offers 重试 with the error in the view', async () => {
    await recordTexts(app);
    await app.click('#force-update-btn');
    await app.waitFor(async () => (await app.text('#force-update-btn')) === '重试', 'the retry button');
    assert.ok(await app.driver.findElement(By.id('force-update-btn')).isEnabled());
    assert.equal(await app.driver.findElement(By.id('update-progress-container')).isDisplayed(), false);
    const text = await app.driver.executeScript("return document.getElementById('force-update-message').innerText");
    assert.match(text, /^更新失败: 下载更新失败: the download server answered with status 404\n请点击重试按钮再次尝试。$/);
    await app.screenshot('update-forced-retry');
    const percentages = await recordedPercentages(app);
    assert.ok(percentages.length > 0 && percentages.every((p) => p === 0), String(percentages));
    assert.deepEqual(app.opened(), []);
  });

  test('the header stays usable over the forced view', async () => {
    await app.click('#add-task-btn');
    await app.waitFor(async () => (await activeViews(app))[0] === 'task-form-view', 'the form view');
    assert.equal(await app.text('#form-title'), '添加计划任务');
  });
});
