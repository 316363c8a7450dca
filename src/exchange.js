// @ts-check
// Moving tasks between machines (export of the ticked tasks shown, import of a task file) and
// the feedback box.
import { clock } from './clock.js';
import { errorText, invoke, reportFailure } from './bridge.js';
import { allTasks, findTask, loadTasks, tickedShownIds } from './task-list.js';
import { getUserInfo } from './user-info.js';

const JSON_FILTER = [{ name: 'JSON', extensions: ['json'] }];
const UNSAFE_FILE_CHARS = /[\\/:*?"<>|]/g;

function exportFileName(/** @type {string[]} */ ids, /** @type {{ platform?: string }} */ userInfo) {
  const platform = userInfo.platform || 'unknown';
  const d = new Date(clock.now());
  const date = `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, '0')}${String(d.getDate()).padStart(2, '0')}`;
  const single = ids.length === 1 ? findTask(ids[0]) : null;
  if (single) return `${String(single.name).replace(UNSAFE_FILE_CHARS, '_')}_${platform}_${date}.json`;
  return `tasks_export_${platform}_${date}.json`;
}

export async function exportTasksToFile() {
  const ids = tickedShownIds();
  if (ids.length === 0) {
    alert('请选择要导出的任务');
    return;
  }
  try {
    const userInfo = await getUserInfo();
    const defaultPath = exportFileName(ids, userInfo);
    console.log(`导出文件默认名称: ${defaultPath}`);
    const filePath = await window.lomira.dialog.save({ filters: JSON_FILTER, defaultPath });
    if (!filePath) return;
    await invoke('export_selected_tasks', { filePath, taskIds: ids });
    alert(`成功导出 ${ids.length} 个任务！`);
  } catch (error) {
    reportFailure('导出任务失败', error);
  }
}

/** @param {() => void} showList */
export async function importTasksFromFile(showList) {
  console.log('开始导入任务...');
  try {
    /** @type {string | string[] | null} */
    let filePath = await window.lomira.dialog.open({ filters: JSON_FILTER });
    if (Array.isArray(filePath)) filePath = filePath[0];
    if (!filePath) {
      console.log('用户取消了操作');
      return;
    }
    /** @type {Task[]} */
    const imported = await invoke('import_tasks', { filePath });
    console.log(`导入成功，后端返回了 ${imported.length} 个任务`);
    await loadTasks();
    await window.lomira.dialog.message(`成功导入任务！当前共有 ${allTasks().length} 个任务`, { title: '导入成功', kind: 'info' });
    showList();
  } catch (error) {
    console.error('导入任务失败:', error);
    await window.lomira.dialog.message(`导入任务失败: ${errorText(error)}`, { title: '导入错误', kind: 'error' })
      .catch((dialogError) => reportFailure('导入任务失败', dialogError));
  }
}

export async function showFeedback() {
  const contact = window.lomira.settings.feedbackContact;
  try {
    await window.lomira.dialog.message(`添加微信：${contact}，\n反馈您的问题和产品建议。`, { title: '联系我们', kind: 'info' });
  } catch (error) {
    reportFailure('显示反馈信息失败', error);
  }
}
