// The pages' clock and timers. Tests replace them to move time without waiting it out.
export const clock = {
  now: () => Date.now(),
  setInterval: (/** @type {() => unknown} */ fn, /** @type {number} */ ms) => window.setInterval(fn, ms),
  clearInterval: (/** @type {number} */ id) => window.clearInterval(id),
  setTimeout: (/** @type {() => unknown} */ fn, /** @type {number} */ ms) => window.setTimeout(fn, ms),
  clearTimeout: (/** @type {number} */ id) => window.clearTimeout(id),
};
