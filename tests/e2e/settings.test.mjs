// The settings view behind "⚙" end to end: the real app writes and removes its autostart entry.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { App, LOMIRA_BIN } from './harness.mjs';

// The app's configuration folder is its HOME's .config (see the harness).
const entryOf = (app) => path.join(app.home, '.config', 'autostart', 'lomira.desktop');
const isOpen = (app) => app.driver.executeScript("return document.getElementById('settings-dialog').open");
const focused = (app) => app.driver.executeScript('return document.activeElement && document.activeElement.id');
// The box, its change done, has the focus again for the next key.
const ready = (app) => app.waitFor(async () => app.driver.executeScript(
  "const box = document.getElementById('autostart-check'); return !box.disabled && document.activeElement === box"),
'the box ready for the next key');

describe('the settings view', () => {
  test('ticking "登录时在后台启动" writes the entry, unticking removes it, all from the keyboard', async () => {
    const app = await App.start();
    try {
      const entry = entryOf(app);
      (await app.driver.findElement(By.css('#settings-btn'))).sendKeys(Key.ENTER);
      await app.waitFor(() => isOpen(app), 'the settings view');
      assert.equal(await app.text('#settings-title'), '设置');
      assert.match(await app.text('.setting'), /^登录时在后台启动/);
      assert.equal(await focused(app), 'autostart-check');
      assert.equal(await app.driver.executeScript("return document.getElementById('autostart-check').checked"), false);

      (await app.driver.switchTo().activeElement()).sendKeys(Key.SPACE);
      await app.waitFor(async () => fs.existsSync(entry), 'the autostart entry');
      const text = fs.readFileSync(entry, 'utf8');
      assert.match(text, /^\[Desktop Entry\]\n/);
      // The `lomira` installed beside the running program, started in the background.
      assert.ok(text.includes(`\nExec=${path.resolve(LOMIRA_BIN)} --background\n`), text);
      assert.deepEqual(await app.invoke('get_autostart'), { ok: { enabled: true } });
      await ready(app);

      (await app.driver.switchTo().activeElement()).sendKeys(Key.SPACE);
      await app.waitFor(async () => !fs.existsSync(entry), 'the entry removed');
      assert.deepEqual(await app.invoke('get_autostart'), { ok: { enabled: false } });

      await ready(app);
      (await app.driver.switchTo().activeElement()).sendKeys(Key.ESCAPE);
      await app.waitFor(async () => !(await isOpen(app)), 'the view closed by Escape');
      assert.equal(await focused(app), 'settings-btn');

      // Opened again, it shows what the file says.
      fs.mkdirSync(path.dirname(entry), { recursive: true });
      fs.writeFileSync(entry, '[Desktop Entry]\n');
      await app.click('#settings-btn');
      await app.waitFor(() => isOpen(app), 'the settings view again');
      assert.equal(await app.driver.executeScript("return document.getElementById('autostart-check').checked"), true);
      await app.click('#settings-close-btn');
      await app.waitFor(async () => !(await isOpen(app)), 'the view closed');
    } finally {
      await app.quit();
    }
  });

  test('a failure is the usual alert, and the box keeps what is in force', async () => {
    const app = await App.start();
    try {
      const folder = path.dirname(entryOf(app));
      fs.mkdirSync(path.dirname(folder), { recursive: true });
      fs.writeFileSync(folder, 'a file where the autostart folder goes');
      await app.click('#settings-btn');
      await app.waitFor(() => isOpen(app), 'the settings view');
      await app.click('#autostart-check');
      const box = await app.closeAlert((text) => text.startsWith('设置登录时启动失败: '));
      assert.equal(box.text, `设置登录时启动失败: Failed to create ${folder}: Not a directory`);
      await app.waitFor(async () => app.driver.executeScript(
        "const box = document.getElementById('autostart-check'); return !box.checked && !box.disabled"), 'the box unticked');
      assert.equal(fs.readFileSync(folder, 'utf8'), 'a file where the autostart folder goes');
    } finally {
      await app.quit();
    }
  });

  for (const [scheme, env] of [['light', {}], ['dark', { GTK_THEME: 'Adwaita:dark' }]]) {
    test(`the view in the ${scheme} appearance`, async () => {
      const app = await App.start({ env });
      try {
        await app.click('#settings-btn');
        await app.waitFor(() => isOpen(app), 'the settings view');
        await app.click('#autostart-check');
        await app.waitFor(async () => fs.existsSync(entryOf(app)), 'the autostart entry');
        await app.waitFor(async () => app.driver.executeScript(
          "return !document.getElementById('autostart-check').disabled"), 'the box ready');
        await app.screenshot(`settings-${scheme}`);
      } finally {
        await app.quit();
      }
    });
  }
});
