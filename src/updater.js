// The update commands for the page: check, download and install. Keeps the last check result
// that offered an update, so a download needs no second check.
/** @type {UpdateCheck | null} */
let currentUpdateInfo = null;

// The version handed to the system to install, kept until the next start clears it.
export const PENDING_KEY = 'pendingUpdateVersion';

/**
 * @template {CommandName} K
 * @param {K} command @param {LomiraCommands[K]['args']} [args]
 */
const invoke = (command, args) => window.lomira.invoke(command, args ?? /** @type {LomiraCommands[K]['args']} */ ({}));

export async function checkUpdate() {
  try {
    const result = await invoke('check_update');
    console.log('检查更新结果:', result);
    if (result && result.update_available === true) currentUpdateInfo = result;
    return result;
  } catch (error) {
    console.error('检查更新失败:', error);
    throw error;
  }
}

export function clearUpdateInfo() {
  currentUpdateInfo = null;
}

// Downloads the offered update and hands it to the system. Progress is reported at three fixed
// points only (0, 50, 100): the native download reports none of its own. Resolves true when an
// update was installed, false when a renewed check found none; command failures are passed on.
/**
 * @param {boolean} autoRestart
 * @param {(current: number, total: number) => void} [onProgress]
 */
export async function downloadAndInstallUpdate(autoRestart, onProgress = () => {}) {
  try {
    let update = currentUpdateInfo;
    if (!update) {
      const result = await checkUpdate();
      if (!result || result.update_available !== true) {
        console.log('没有可用的更新');
        return false;
      }
      update = result;
    }
    onProgress(0, 100);
    console.log('开始下载更新:', update.download_url);
    const updatePath = await invoke('download_app_update', { downloadUrl: update.download_url });
    onProgress(50, 100);
    console.log('下载完成，路径:', updatePath);
    await invoke('install_app_update', { updatePath, autoRestart });

    console.log('下载完成，待安装的版本:', update.latest_version);
    try {
      localStorage.setItem(PENDING_KEY, update.latest_version);
    } catch (error) {
      console.error('保存待安装版本信息失败:', error);
    }
    onProgress(100, 100);
    console.log('更新已安装');
    currentUpdateInfo = null;
    return true;
  } catch (error) {
    console.error('更新失败:', error);
    throw error;
  }
}
