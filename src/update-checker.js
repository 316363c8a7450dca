// The update box in the header (button and message), its release-notes tooltip and the
// forced-update view. Release notes come from the update server and are always shown as text.
import { PENDING_KEY, checkUpdate, clearUpdateInfo, downloadAndInstallUpdate } from './updater.js';
import { getUserInfo } from './user-info.js';

const MESSAGE_STATES = ['checking', 'no-update', 'update-available', 'downloading', 'installed', 'update-error',
  'server-unreachable'];
const CHECK_TEXT = '检查更新';
const OFFER_TEXT = '点此更新';
const FORCED_TEXT = '当前版本过低，需要更新后才能继续使用。';
const NO_NOTES = '暂无更新说明';
const TOOLTIP_GAP = 10;

let hasUpdate = false;
let isForceUpdate = false;
let updateReleaseNotes = NO_NOTES;
/**
 * @typedef {{ button: HTMLButtonElement, message: HTMLElement, forceView: HTMLElement,
 *   forceMessage: HTMLElement, currentVersion: HTMLElement, latestVersion: HTMLElement,
 *   forceButton: HTMLButtonElement, progressContainer: HTMLElement, progressBar: HTMLElement,
 *   progressText: HTMLElement, tooltip: HTMLElement }} UpdateElements
 */
/** @type {UpdateElements} */ let elements;
let tooltipFollows = false;
/** @type {(() => unknown) | null} */
let messageAction = null;
// A download under way: a second click (button, message or the forced view's) starts none.
let downloading = false;

const percentage = (/** @type {number} */ current, /** @type {number} */ total) => (total === 0 ? 0 : Math.round((current / total) * 100));

function setMessage(/** @type {string} */ text, /** @type {string} */ state) {
  const message = elements.message;
  message.textContent = text;
  message.classList.remove(...MESSAGE_STATES);
  message.classList.add(state);
}

// A click on the message runs `action` (null: the message is plain text again).
function setMessageAction(/** @type {(() => unknown) | null} */ action) {
  messageAction = action;
  elements.message.style.cursor = action ? 'pointer' : '';
}

function resetButton() {
  const button = elements.button;
  button.disabled = false;
  button.textContent = CHECK_TEXT;
  button.classList.remove('has-update');
}

function createTooltip() {
  const tooltip = document.createElement('div');
  tooltip.className = 'update-tooltip';
  const header = document.createElement('div');
  header.className = 'update-tooltip-header';
  const body = document.createElement('div');
  body.className = 'update-tooltip-body';
  tooltip.append(header, body);
  document.body.append(tooltip);
  return tooltip;
}

function showTooltip() {
  if (!tooltipFollows) return;
  const { tooltip, button } = elements;
  const [header, body] = tooltip.children;
  header.textContent = '更新说明';
  body.textContent = updateReleaseNotes;
  const anchor = button.getBoundingClientRect();
  const width = tooltip.offsetWidth;
  const centred = anchor.left + anchor.width / 2 - width / 2;
  const left = Math.max(TOOLTIP_GAP, Math.min(centred, window.innerWidth - width - TOOLTIP_GAP));
  tooltip.style.left = `${left}px`;
  tooltip.style.top = `${anchor.bottom + TOOLTIP_GAP}px`;
  tooltip.classList.add('visible');
}

function hideTooltip() {
  elements.tooltip.classList.remove('visible');
}

function clearPendingVersion() {
  let pending = null;
  try {
    pending = localStorage.getItem(PENDING_KEY);
    if (pending === null) return;
    console.log('检测到待安装的版本:', pending);
    localStorage.removeItem(PENDING_KEY);
    console.log('清除待安装版本信息:', pending);
  } catch (error) {
    console.error('清除待安装版本信息失败:', error);
  }
}

function offerUpdate(/** @type {string} */ latestVersion, /** @type {boolean} */ silent) {
  setMessage(`发现新版本 ${latestVersion}`, 'update-available');
  elements.button.textContent = OFFER_TEXT;
  elements.button.classList.add('has-update');
  tooltipFollows = true;
  if (!silent) {
    elements.button.disabled = false;
    setMessageAction(() => downloadAndInstall(false));
  }
}

async function checkForUpdates(silent = false) {
  clearPendingVersion();
  const { button } = elements;
  if (!silent) {
    button.disabled = true;
    button.textContent = '正在检查...';
    setMessage('正在检查更新...', 'checking');
  }
  let offered = false;
  try {
    const result = await checkUpdate();
    if (result.download_status === 'server_unreachable') {
      if (!silent) {
        setMessage('无法连接到更新服务器，请检查网络连接', 'server-unreachable');
        console.log('更新服务器不可用:', result.release_notes);
      }
    } else {
      hasUpdate = result.update_available === true;
      isForceUpdate = hasUpdate && result.force_update === true;
      updateReleaseNotes = result.release_notes || NO_NOTES;
      if (isForceUpdate) {
        showForceUpdateView(result.current_version, result.latest_version, updateReleaseNotes);
      } else if (hasUpdate) {
        offerUpdate(result.latest_version, silent);
        offered = true;
      } else if (!silent) {
        setMessage('', 'no-update');
        setMessageAction(null);
        tooltipFollows = false;
        hideTooltip();
      }
    }
  } catch (error) {
    console.error('检查更新失败:', error);
    if (!silent) setMessage('', 'update-error');
  }
  // A manual check that offers nothing gives the button back as "检查更新", without the notes of
  // an earlier offer.
  if (!silent && !offered) {
    tooltipFollows = false;
    hideTooltip();
    resetButton();
  }
}

/** @param {string} currentVersion @param {string} latestVersion @param {string | null | undefined} releaseNotes */
function showForceUpdateView(currentVersion, latestVersion, releaseNotes) {
  elements.currentVersion.textContent = currentVersion;
  elements.latestVersion.textContent = latestVersion;
  const label = document.createElement('strong');
  label.textContent = '更新说明：';
  elements.forceMessage.replaceChildren(FORCED_TEXT, document.createElement('br'), document.createElement('br'),
    label, document.createElement('br'), releaseNotes || NO_NOTES);
  for (const view of document.querySelectorAll('.view')) view.classList.remove('active');
  elements.forceView.classList.add('active');
}

// Diagnostics only: an identity that still names another version is repaired by the next check.
async function logVersionMismatch() {
  try {
    const [appInfo, userInfo] = await Promise.all([window.lomira.invoke('get_app_info', {}), getUserInfo(true)]);
    if (userInfo.version !== appInfo.version) {
      console.warn(`版本不一致: 用户信息中的版本(${userInfo.version}) 与应用实际版本(${appInfo.version}) 不同`);
    }
  } catch (error) {
    console.error('获取版本信息失败:', error);
  }
}

async function downloadAndInstall(autoRestart = false) {
  if (downloading) return;
  downloading = true;
  try {
    await downloadAndInstallOnce(autoRestart);
  } finally {
    downloading = false;
  }
}

async function downloadAndInstallOnce(/** @type {boolean} */ autoRestart) {
  await logVersionMismatch();
  const forced = isForceUpdate;
  const { button, forceButton, progressContainer } = elements;
  if (forced) {
    forceButton.disabled = true;
    forceButton.textContent = '正在下载...';
    progressContainer.hidden = false;
  } else {
    setMessage('正在下载更新...', 'downloading');
    setMessageAction(null);
    button.disabled = true;
  }

  const onProgress = (/** @type {number} */ current, /** @type {number} */ total) => {
    const percent = percentage(current, total);
    if (forced) {
      elements.progressBar.style.width = `${percent}%`;
      elements.progressText.textContent = `${percent}%`;
      forceButton.textContent = `下载中 ${percent}%`;
    } else {
      setMessage(`正在下载更新... ${percent}%`, 'downloading');
      button.textContent = `下载中 ${percent}%`;
    }
  };

  try {
    const installed = await downloadAndInstallUpdate(autoRestart, onProgress);
    if (installed) {
      if (forced) forceButton.textContent = '安装后重启应用';
      else setMessage('安装后重启应用', 'installed');
      console.log('安装完成后的用户信息:', await getUserInfo());
    } else if (forced) {
      // A renewed check found nothing to install: the view offers its first step again.
      forceButton.disabled = false;
      forceButton.textContent = '立即更新';
      progressContainer.hidden = true;
    } else {
      hasUpdate = false;
      setMessage('', 'no-update');
      tooltipFollows = false;
      resetButton();
    }
  } catch (error) {
    const text = `更新失败: ${error}`;
    if (forced) {
      forceButton.textContent = '重试';
      forceButton.disabled = false;
      progressContainer.hidden = true;
      elements.forceMessage.replaceChildren(text, document.createElement('br'), '请点击重试按钮再次尝试。');
    } else {
      // The offer is gone with the failed download: the button checks again, without its notes.
      hasUpdate = false;
      tooltipFollows = false;
      hideTooltip();
      setMessage(text, 'update-error');
      resetButton();
    }
  }
}

// Wires the update box and the forced-update view; starts no check (the main page schedules
// the silent one). Returns nothing when the update box is missing.
export function initUpdateChecker() {
  const byId = (/** @type {string} */ id) => /** @type {HTMLElement} */ (document.getElementById(id));
  const button = /** @type {HTMLButtonElement | null} */ (document.getElementById('check-update-btn'));
  const message = document.getElementById('update-message');
  if (!button || !message) {
    console.error('更新检查器元素未找到');
    return undefined;
  }
  elements = {
    button,
    message,
    forceView: byId('force-update-view'),
    forceMessage: byId('force-update-message'),
    currentVersion: byId('current-version'),
    latestVersion: byId('latest-version'),
    forceButton: /** @type {HTMLButtonElement} */ (byId('force-update-btn')),
    progressContainer: byId('update-progress-container'),
    progressBar: byId('update-progress-bar'),
    progressText: byId('update-progress-text'),
    tooltip: createTooltip(),
  };

  button.addEventListener('click', () => {
    if (button.textContent === CHECK_TEXT) {
      clearUpdateInfo();
      void checkForUpdates(false);
    } else if (button.textContent === OFFER_TEXT) {
      void downloadAndInstall(false);
    }
  });
  button.addEventListener('mouseenter', showTooltip);
  button.addEventListener('mouseleave', hideTooltip);
  message.addEventListener('click', () => {
    if (messageAction) void messageAction();
  });
  elements.forceButton.addEventListener('click', () => { void downloadAndInstall(true); });

  return {
    checkForUpdates,
    downloadAndInstall,
    hasUpdate: () => hasUpdate,
    isForceUpdate: () => isForceUpdate,
    showForceUpdateView,
  };
}
