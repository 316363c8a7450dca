// @ts-check
// The pages' one way to the native side, and their one way of reporting a failed action.

/**
 * Runs a native command; resolves with its result, rejects with the error text.
 * @template {CommandName} K
 * @param {K} command
 * @param {LomiraCommands[K]['args']} [args]
 * @returns {Promise<LomiraCommands[K]['result']>}
 */
export function invoke(command, args) {
  return window.lomira.invoke(command, args ?? /** @type {LomiraCommands[K]['args']} */ ({}));
}

/**
 * The text to show for a failure, whatever was thrown.
 * @param {unknown} error
 */
export function errorText(error) {
  if (error instanceof Error) return error.message || '未知错误';
  return error === undefined || error === null || error === '' ? '未知错误' : String(error);
}

/**
 * Reports a failed action: a console line and the page's usual alert ("{what}: {error}").
 * @param {string} what
 * @param {unknown} error
 */
export function reportFailure(what, error) {
  console.error(`${what}:`, error);
  alert(`${what}: ${errorText(error)}`);
}

/**
 * Wraps an action started from the page (a click, an event) so that a rejection anywhere in it
 * ends in the usual alert instead of an unhandled rejection.
 * @template {unknown[]} A
 * @param {string} what
 * @param {(...args: A) => unknown} action
 * @returns {(...args: A) => Promise<void>}
 */
export function guarded(what, action) {
  return async (...args) => {
    try {
      await action(...args);
    } catch (error) {
      reportFailure(what, error);
    }
  };
}
