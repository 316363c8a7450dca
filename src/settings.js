// @ts-check
// The settings view behind "⚙": a small modal card, one choice a line, each taking effect at
// once. Its only choice today is starting in the background at login (the autostart entry the
// native side writes or removes).
import { invoke, reportFailure } from './bridge.js';

/**
 * @param {{button: HTMLButtonElement, dialog: HTMLDialogElement, closeButton: HTMLButtonElement,
 *   autostart: HTMLInputElement}} elements
 */
export function initSettings({ button, dialog, closeButton, autostart }) {
  button.addEventListener('click', () => { void openSettings(dialog, autostart); });
  closeButton.addEventListener('click', () => dialog.close());
  // Escape closes it too (the dialog's own cancel); focus goes back to where it came from.
  dialog.addEventListener('close', () => button.focus());
  autostart.addEventListener('change', () => { void setAutostart(autostart); });
}

/**
 * Shows the view with the choices as they are now.
 * @param {HTMLDialogElement} dialog
 * @param {HTMLInputElement} autostart
 */
async function openSettings(dialog, autostart) {
  if (dialog.open) return;
  try {
    const { enabled } = await invoke('get_autostart');
    autostart.checked = enabled;
  } catch (error) {
    reportFailure('读取设置失败', error);
    return;
  }
  dialog.showModal();
}

/**
 * Writes or removes the autostart entry; on failure the box shows what is still in force.
 * @param {HTMLInputElement} autostart
 */
async function setAutostart(autostart) {
  const wanted = autostart.checked;
  autostart.disabled = true;
  try {
    const { enabled } = await invoke('set_autostart', { enabled: wanted });
    autostart.checked = enabled;
  } catch (error) {
    autostart.checked = !wanted;
    reportFailure('设置登录时启动失败', error);
  } finally {
    autostart.disabled = false;
    autostart.focus();
  }
}
