// @ts-check
// The main page's wiring: finds the page's parts, hands them to the modules that own them (the
// list state, the table, the row actions, the form, import/export/feedback, the settings view, the
// update box) and starts them. Every change goes through a native command; the list is redrawn
// from the store whenever the native side says the tasks changed.
import { clock } from './clock.js';
import { guarded } from './bridge.js';
import { exportTasksToFile, importTasksFromFile, showFeedback } from './exchange.js';
import { rowActions } from './row-actions.js';
import { initSettings } from './settings.js';
import { editTask, initForm, openAddForm } from './task-form.js';
import {
  allTasks, categories, currentCategory, loadTasks, onListChange, reloadFromEvent, setCategory, setSearch,
} from './task-list.js';
import { drawTable, initTable, whenDrawn } from './task-table.js';
import scheduler from './task-scheduler.js';
import { initUpdateChecker } from './update-checker.js';
import { initUserInfo } from './user-info.js';

export { loadTasks as getTasks, reloadFromEvent, whenDrawn };

void initUserInfo();

export function showView(/** @type {string} */ viewId) {
  for (const view of document.querySelectorAll('.view')) view.classList.remove('active');
  document.getElementById(viewId)?.classList.add('active');
  if (viewId === 'task-list-view') drawTable();
}

const byId = (/** @type {string} */ id) => /** @type {any} */ (document.getElementById(id));

// The category select lists the list's categories; a category gone from the list falls back to
// "全部".
function updateCategorySelect() {
  /** @type {HTMLSelectElement} */
  const select = byId('category-select');
  const names = categories();
  const selected = currentCategory();
  const shown = [...select.options].slice(1).map((option) => option.value);
  if (shown.join('\n') !== names.join('\n')) {
    select.replaceChildren(new Option('全部', 'all'), ...names.map((c) => new Option(c, c)));
  }
  const shownValue = selected === 'all' || names.includes(selected) ? selected : 'all';
  // Setting the same value still makes the page lay out again before the table is drawn.
  if (select.value !== shownValue) select.value = shownValue;
  if (shownValue !== selected) setCategory('all');
}

function wireList() {
  initTable({
    body: byId('task-list'),
    scroller: /** @type {HTMLElement} */ (document.querySelector('.task-table')),
    table: /** @type {HTMLTableElement} */ (document.querySelector('.task-table table')),
    selectAll: byId('select-all'),
    onAction: rowActions(editTask),
  });
  let categoriesOf = /** @type {Task[] | null} */ (null);
  onListChange(() => {
    if (categoriesOf !== allTasks()) {
      categoriesOf = allTasks();
      updateCategorySelect();
    }
    drawTable();
  });

  /** @type {HTMLSelectElement} */
  const select = byId('category-select');
  select.addEventListener('change', () => setCategory(select.value));
  /** @type {HTMLInputElement} */
  const searchInput = byId('search-input');
  let applied = '';
  const search = () => {
    applied = searchInput.value;
    setSearch(applied);
  };
  byId('search-btn').addEventListener('click', search);
  searchInput.addEventListener('keyup', (event) => {
    if (event.key === 'Enter') search();
  });
  searchInput.addEventListener('input', () => {
    if (searchInput.value === '' && applied) search();
  });
  byId('refresh-btn').addEventListener('click', guarded('刷新失败', async () => {
    const list = await loadTasks();
    if (list.length === 0) {
      await window.lomira.dialog.message('从后端获取到空的任务列表', { title: '刷新提示', kind: 'warning' });
    }
  }));
}

function wireHeader() {
  byId('add-task-btn').addEventListener('click', openAddForm);
  byId('import-btn').addEventListener('click', () => { void importTasksFromFile(() => showView('task-list-view')); });
  byId('export-btn').addEventListener('click', () => { void exportTasksToFile(); });
  byId('feedback-btn').addEventListener('click', () => { void showFeedback(); });
  initSettings({
    button: byId('settings-btn'),
    dialog: byId('settings-dialog'),
    closeButton: byId('settings-close-btn'),
    autostart: byId('autostart-check'),
  });
}

function formElements() {
  return {
    taskForm: byId('task-form'),
    formTitle: byId('form-title'),
    taskName: byId('task-name'),
    taskType: byId('task-type'),
    taskUser: byId('task-user'),
    scheduleType: byId('schedule-type'),
    scheduleDays: byId('schedule-days'),
    scheduleDaysGroup: byId('schedule-days-group'),
    scheduleHours: byId('schedule-hours'),
    scheduleMinutes: byId('schedule-minutes'),
    scheduleCount: byId('schedule-count'),
    catchUp: byId('schedule-catch-up'),
    notify: byId('task-notify'),
    advanced: byId('advanced-options'),
    timeout: byId('task-timeout'),
    cwd: byId('task-cwd'),
    env: byId('task-env'),
    retryCount: byId('task-retry-count'),
    retryDelay: byId('task-retry-delay'),
    nextRunPreview: byId('next-run-preview'),
    terminalMode: byId('task-terminal-mode'),
    periodicMode: byId('task-periodic-mode'),
    usePowerShell: byId('task-use-powershell'),
    powerShellOption: byId('windows-shell-options'),
    taskCommand: byId('task-command'),
    terminateCommand: byId('task-terminate-command'),
    cancelBtn: byId('cancel-btn'),
    saveBtn: byId('save-btn'),
  };
}

async function initApp() {
  wireList();
  wireHeader();
  initForm(formElements(), showView);
  const updateChecker = initUpdateChecker();
  await loadTasks();
  scheduler.start(() => { void reloadFromEvent(); });
  clock.setTimeout(guarded('检查更新失败', async () => {
    if (!updateChecker) return;
    await updateChecker.checkForUpdates(true);
    if (updateChecker.isForceUpdate()) showView('force-update-view');
  }), 1000);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => { void initApp(); });
else void initApp();
