// Wrappers of the update commands.
export function checkUpdate() {
  return window.lomira.invoke('check_update', {});
}
