// The installation's identity, fetched once and cached.
let cached = null;

export async function getUserInfo(forceRefresh = false) {
  if (cached && !forceRefresh) return cached;
  try {
    cached = await window.lomira.invoke('get_user_info', {});
  } catch (error) {
    console.error('获取用户信息失败:', error);
  }
  return cached;
}
