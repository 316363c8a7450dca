// Update panel: wired to the header later; loads the update command wrappers.
import { checkUpdate } from './updater.js';

export function initUpdateChecker(manual) {
  return { manual, check: checkUpdate };
}
