// The installation's identity for the page (export file names, diagnostics), fetched once and
// cached. Never fails towards its callers: without the native answer a fallback record serves.
import { clock } from './clock.js';

/** @type {UserInfo | null} */
let userInfoCache = null;

/** @returns {Promise<UserInfo>} */
export async function getUserInfo(forceRefresh = false) {
  if (userInfoCache && !forceRefresh) {
    console.log('使用缓存的用户信息:', userInfoCache);
    return userInfoCache;
  }
  try {
    const info = await window.lomira.invoke('get_user_info', {});
    console.log('从服务器获取用户信息成功:', info);
    userInfoCache = info;
    return info;
  } catch (error) {
    console.error('获取用户信息失败:', error);
    return {
      uuid: 'unknown',
      install_time: new Date(clock.now()).toISOString(),
      version: '0.0.0',
      platform: 'unknown',
      arch: 'unknown',
    };
  }
}

export async function initUserInfo() {
  const info = await getUserInfo(true);
  console.log('用户信息初始化成功:', info);
  console.log('应用启动时的用户信息:', info);
  return info;
}
