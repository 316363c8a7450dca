// Writes a few keys of one stored task back without undoing changes saved meanwhile: the task is
// read fresh from the store right before the write, so a form save made after the caller's own
// fetch survives; only the keys the caller owns change.

// `change(stored)` returns the keys to set ({key: value}, `schedule` keys merged into the stored
// schedule). Resolves to the updated task, or null when the task is gone.
export async function writeTaskKeys(id, change) {
  const stored = (await window.lomira.invoke('get_tasks', {})).find((task) => task.id === id);
  if (!stored) return null;
  const { schedule, ...keys } = change(stored);
  const task = { ...stored, ...keys };
  if (schedule) task.schedule = { ...stored.schedule, ...schedule };
  return window.lomira.invoke('update_task', { id, task });
}
