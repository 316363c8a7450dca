// Main page: loads the task list from the native side and draws it.
import { initUpdateChecker } from './UpdateChecker.js';
import { getUserInfo } from './user_info.js';
import { TaskScheduler } from './TaskScheduler.js';

let tasks = [];

function renderTaskList() {
  const body = document.getElementById('task-list');
  body.replaceChildren(...tasks.map((task) => {
    const row = document.createElement('tr');
    row.dataset.id = task.id;
    for (const text of [task.name, task.category]) {
      const cell = document.createElement('td');
      cell.textContent = text;
      row.append(cell);
    }
    return row;
  }));
}

export async function getTasks() {
  try {
    tasks = await window.lomira.invoke('get_tasks', {});
    renderTaskList();
    return tasks;
  } catch (error) {
    console.error('获取任务列表失败:', error);
    alert(`获取任务列表失败: ${error}`);
    return [];
  }
}

async function initApp() {
  initUpdateChecker(true);
  await getUserInfo();
  await getTasks();
  new TaskScheduler(getTasks);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', initApp);
else initApp();
