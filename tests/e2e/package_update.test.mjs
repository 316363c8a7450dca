// The update flow end to end with a real release: the Debian package scripts/package.sh built,
// signed by scripts/release.sh with a minisign key made for the run, its check-update.json
// served by a loopback server together with the package. The test build of the app
// (lomira-test-updates) trusts that key, downloads the package, verifies it and hands it to
// the opener. scripts/package_test.sh runs this with LOMIRA_PACKAGE_DEB set to the package;
// without it, the package in build/package is used when there is one.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { App, LOMIRA_TEST_UPDATES_BIN, task } from './harness.mjs';
import { CHECK_PATH, UpdateServer } from './update_server.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const NOTES = '新的软件包\nA package for Debian';

function findPackage() {
  if (process.env.LOMIRA_PACKAGE_DEB) return process.env.LOMIRA_PACKAGE_DEB;
  const dir = path.join(root, 'build/package');
  const found = fs.existsSync(dir) ? fs.readdirSync(dir).filter((name) => /^lomira_.*\.deb$/.test(name)) : [];
  return found.length === 1 ? path.join(dir, found[0]) : null;
}
const PACKAGE = findPackage();
const skip = !fs.existsSync(LOMIRA_TEST_UPDATES_BIN) ? `${LOMIRA_TEST_UPDATES_BIN} is not built`
  : !PACKAGE ? 'no package in build/package (scripts/package.sh builds it)' : false;

async function updateState(app) {
  return app.driver.executeScript(`
    const message = document.getElementById('update-message');
    return { message: message.textContent,
             state: [...message.classList].filter((c) => c !== 'update-message').join(' ') };`);
}

describe('the release script', { skip: PACKAGE ? false : skip }, () => {
  test('refuses a package whose signature the key the build trusts does not verify', () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lomira-e2e-release-'));
    try {
      const copy = path.join(dir, path.basename(PACKAGE));
      fs.copyFileSync(PACKAGE, copy);
      execFileSync('minisign', ['-G', '-W', '-f', '-p', path.join(dir, 'other.pub'), '-s', path.join(dir, 'other.key')],
        { stdio: 'ignore' });
      // No --public-key: the signature is checked with the build's own update key.
      const run = spawnSync(path.join(root, 'scripts/release.sh'),
        ['--key', path.join(dir, 'other.key'), '--base-url', 'https://updates.example/files', copy], { encoding: 'utf8' });
      assert.equal(run.status, 1);
      assert.match(run.stderr, /release: the signature does not verify with .*, the key the app trusts\n$/);
      assert.ok(!fs.existsSync(path.join(dir, 'check-update.json')));
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('the built package through the update flow', { skip }, () => {
  const name = PACKAGE && path.basename(PACKAGE);
  let dir;
  let server;
  let app;
  let reply;
  let version;
  before(async () => {
    // The release is made from a copy, so the throwaway signature and reply stay out of build/.
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lomira-e2e-release-'));
    const copy = path.join(dir, name);
    fs.copyFileSync(PACKAGE, copy);
    execFileSync('minisign', ['-G', '-W', '-f', '-p', path.join(dir, 'release.pub'), '-s', path.join(dir, 'release.key')],
      { stdio: 'ignore' });
    fs.writeFileSync(path.join(dir, 'notes.txt'), NOTES);
    server = await new UpdateServer().start();
    server.routes.set(`/files/${name}`,
      { status: 200, body: fs.readFileSync(PACKAGE), type: 'application/vnd.debian.binary-package' });
    execFileSync(path.join(root, 'scripts/release.sh'), ['--key', path.join(dir, 'release.key'),
      '--public-key', path.join(dir, 'release.pub'), '--base-url', server.url('/files/'),
      '--notes', path.join(dir, 'notes.txt'), copy], { stdio: ['ignore', 'ignore', 'inherit'] });
    reply = fs.readFileSync(path.join(dir, 'check-update.json'), 'utf8');
    version = execFileSync('dpkg-deb', ['--field', PACKAGE, 'Version'], { encoding: 'utf8' }).trim();
    server.routes.set(CHECK_PATH, { status: 200, body: reply, type: 'application/json' });
    app = await App.start({
      tasks: [task('task_1', '备份数据库')],
      binary: LOMIRA_TEST_UPDATES_BIN,
      env: {
        LOMIRA_TEST_UPDATE_CHECK_URL: server.url(CHECK_PATH),
        LOMIRA_TEST_UPDATE_PUBKEY: fs.readFileSync(path.join(dir, 'release.pub')).toString('base64'),
      },
    });
    fs.mkdirSync(path.join(app.home, 'Downloads'));
  });
  after(async () => {
    await app?.quit();
    await server?.stop();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  test('the release script writes the reply for the package: version, address, notes, signature', () => {
    const signature = fs.readFileSync(path.join(dir, `${name}.minisig`));
    assert.deepEqual(JSON.parse(reply), {
      version, url: server.url(`/files/${name}`), notes: NOTES, signature: signature.toString('base64'),
    });
    assert.match(signature.toString('utf8'), new RegExp(`\ntrusted comment: lomira ${version.replace(/\./g, '\\.')} ${name}\n`));
  });

  test('served as written, the reply is read: the app is that version already', async () => {
    // The silent check at start-up shows nothing; the page is given time to take its answer.
    await app.waitFor(() => server.checks() === 1, 'the silent update check');
    await app.driver.sleep(500);
    assert.deepEqual(await updateState(app), { message: '', state: '' });
    await app.click('#check-update-btn');
    await app.waitFor(async () => (await updateState(app)).state === 'no-update', 'the no-update state');
    assert.equal(server.checks(), 2);
  });

  test('offered as a newer version, the package is downloaded, verified and handed to the opener', async () => {
    // The app under test is the package's own version: only the version the reply names is
    // raised; the address, the notes and the signature are the release script's.
    const [major, minor, patch] = version.split('.').map(Number);
    const newer = `${major}.${minor}.${patch + 1}`;
    server.routes.set(CHECK_PATH,
      { status: 200, body: JSON.stringify({ ...JSON.parse(reply), version: newer }), type: 'application/json' });
    await app.click('#check-update-btn');
    await app.waitFor(async () => (await updateState(app)).state === 'update-available', 'the offer');
    assert.deepEqual(await updateState(app), { message: `发现新版本 ${newer}`, state: 'update-available' });

    await app.click('#update-message');
    await app.waitFor(async () => (await updateState(app)).state === 'installed', 'the installed state');
    const downloaded = path.join(app.home, 'Downloads', name);
    assert.ok(fs.readFileSync(downloaded).equals(fs.readFileSync(PACKAGE)), 'the download is the package');
    assert.deepEqual(app.opened(), [downloaded]);
    assert.ok(server.requests.includes(`/files/${name}`));
  });
});
