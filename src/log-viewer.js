// Log viewer: shows the log of the task named by the taskId query parameter.
const currentTaskId = new URLSearchParams(location.search).get('taskId');

async function initApp() {
  const display = document.getElementById('log-content-display');
  if (!currentTaskId) {
    display.textContent = '错误：未提供任务ID';
    return;
  }
  try {
    const tasks = await window.lomira.invoke('get_tasks', {});
    const task = tasks.find((t) => t.id === currentTaskId);
    if (!task) {
      display.textContent = '错误：未找到指定任务';
      return;
    }
    document.getElementById('log-title').textContent = `查看 [${task.name}] 日志`;
    const text = await window.lomira.invoke('get_task_log', { id: task.id });
    display.textContent = text || '暂无日志';
  } catch {
    display.textContent = '错误：获取任务信息失败';
  }
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', initApp);
else initApp();
