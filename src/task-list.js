// @ts-check
// The task list as the page holds it: the store's tasks in the store's order, and what the user
// chose to see of them (category, search term, sort) and ticked. Every view of the list reads it
// from here, so the table, "全选" and export agree on which tasks are shown whether or not their
// rows are in the document.
import { clock } from './clock.js';
import { invoke, reportFailure } from './bridge.js';
import { isEnabled, parseTimeText } from './schedule.js';

/** @typedef {'name' | 'status' | 'lastRun'} SortKey */

/** @type {Task[]} */
let tasks = [];
let category = 'all';
// The search term last applied (Enter or the search button), lower case; '' shows every task.
let search = '';
/** @type {{ key: SortKey, reversed: boolean } | null} */
let sort = null;
// The ticked rows by task id: kept across redraws.
/** @type {Set<string>} */
const ticked = new Set();
/** @type {Task[] | null} */
let visible = null;
/** @type {Set<() => void>} */
const listeners = new Set();

/** Calls `listener` after every change of the tasks or of what is shown of them. */
export function onListChange(/** @type {() => void} */ listener) {
  listeners.add(listener);
}

function changed() {
  visible = null;
  for (const listener of listeners) listener();
}

export const allTasks = () => tasks;
export const findTask = (/** @type {string} */ id) => tasks.find((task) => task.id === id);
export const currentCategory = () => category;
export const currentSort = () => sort;

// The categories in the list, sorted, until a list with other categories comes.
/** @type {string[] | null} */
let categoryNames = null;

// A reload usually brings the same tasks in the same order: comparing them costs less than
// gathering the categories again.
const sameCategories = (/** @type {Task[]} */ a, /** @type {Task[]} */ b) => {
  if (a === b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i].category !== b[i].category) return false;
  return true;
};

/** Replaces the list with the store's; ticks of tasks no longer there are dropped. */
export function setTasks(/** @type {Task[]} */ received) {
  if (!sameCategories(tasks, received)) categoryNames = null;
  tasks = received;
  // A redraw after one change costs what the rows in view cost: the list is walked only for ticks.
  if (ticked.size > 0) {
    const ids = new Set(tasks.map((task) => task.id));
    for (const id of ticked) if (!ids.has(id)) ticked.delete(id);
  }
  changed();
}

/** The categories in the list, sorted, without empty ones. */
export function categories() {
  if (!categoryNames) {
    /** @type {Set<string>} */
    const names = new Set();
    for (const task of tasks) if (task.category) names.add(task.category);
    categoryNames = [...names].sort();
  }
  return categoryNames;
}

export function setCategory(/** @type {string} */ value) {
  category = value;
  changed();
}

export function setSearch(/** @type {string} */ text) {
  search = text.toLowerCase();
  changed();
}

/** Sorts by `key`; the same key again reverses the order. The store's order is not touched. */
export function sortBy(/** @type {SortKey} */ key) {
  sort = sort && sort.key === key ? { key, reversed: !sort.reversed } : { key, reversed: false };
  changed();
}

const collator = new Intl.Collator('zh-CN', { numeric: true });

// Each key's first order: names A to Z, switched-on tasks first, the latest run first. A task
// without a last run counts as run now, as its row shows.
/** @type {Record<SortKey, (a: any, b: any) => number>} */
const COMPARE = {
  name: (a, b) => collator.compare(a, b),
  status: (a, b) => a - b,
  lastRun: (a, b) => b - a,
};
/** @type {Record<SortKey, (task: Task, now: number) => string | number>} */
const SORT_KEY = {
  name: (task) => String(task.name ?? ''),
  status: (task) => (isEnabled(task) ? 0 : 1),
  lastRun: (task, now) => parseTimeText(task.last_run_time ?? '') ?? now,
};

function sorted(/** @type {Task[]} */ list) {
  if (!sort) return list;
  const { key, reversed } = sort;
  const now = clock.now();
  const keyed = list.map((task, index) => ({ task, index, value: SORT_KEY[key](task, now) }));
  const compare = COMPARE[key];
  // Ties keep the store's order either way.
  keyed.sort((a, b) => (reversed ? compare(b.value, a.value) : compare(a.value, b.value)) || a.index - b.index);
  return keyed.map((entry) => entry.task);
}

const matches = (/** @type {Task} */ task) => String(task.name ?? '').toLowerCase().includes(search) ||
  String(task.command ?? '').toLowerCase().includes(search);

/** The tasks the category, search and sort show, in the order shown. */
export function visibleTasks() {
  if (!visible) {
    let list = category === 'all' ? tasks : tasks.filter((task) => task.category === category);
    if (search) list = list.filter(matches);
    visible = sorted(list);
  }
  return visible;
}

export const isTicked = (/** @type {string} */ id) => ticked.has(id);

export function setTicked(/** @type {string} */ id, /** @type {boolean} */ on) {
  if (on) ticked.add(id);
  else ticked.delete(id);
}

/** Ticks or unticks every task shown (all of them, drawn or not). */
export function tickAllShown(/** @type {boolean} */ on) {
  for (const task of visibleTasks()) setTicked(task.id, on);
}

/** How many of the tasks shown are ticked: 'none', 'some' or 'all'. */
export function shownTickState() {
  if (ticked.size === 0) return 'none';
  const shown = visibleTasks();
  let count = 0;
  for (const task of shown) if (ticked.has(task.id)) ++count;
  if (count === 0) return 'none';
  return count === shown.length ? 'all' : 'some';
}

/** The ids of the ticked tasks shown, in the order shown. */
export const tickedShownIds = () => visibleTasks().filter((task) => ticked.has(task.id)).map((task) => task.id);

/**
 * Loads the list from the store. The page writes nothing back: next runs are the store's.
 * Never fails: a failed load keeps the old list and returns [].
 * @returns {Promise<Task[]>}
 */
export async function loadTasks({ quiet = false } = {}) {
  /** @type {Task[]} */
  let received;
  try {
    received = await invoke('get_tasks');
  } catch (error) {
    if (quiet) console.error('获取任务列表失败:', error);
    else reportFailure('获取任务列表失败', error);
    return [];
  }
  setTasks(received);
  return tasks;
}

// Reloads after the native side says the tasks changed. Events that come while a load is under
// way are answered by one more load after it, so a burst of changes costs at most two.
/** @type {Promise<void> | null} */
let reloading = null;
let reloadAgain = false;
export function reloadFromEvent() {
  if (reloading !== null) {
    reloadAgain = true;
    return reloading;
  }
  reloading = (async () => {
    do {
      reloadAgain = false;
      await loadTasks({ quiet: true });
    } while (reloadAgain);
  })().finally(() => { reloading = null; });
  return reloading;
}
