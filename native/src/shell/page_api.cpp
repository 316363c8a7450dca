/*
 * Builds the script that every page gets: a JSON config takes the place of a placeholder in a
 * fixed script. The script keeps the window's token in a closure, deletes it from the config, and
 * installs a frozen, non-configurable window.lomira with invoke, on and window, plus dialog,
 * opener and automation only when the config enables them. Calls are sent as JSON text through the
 * lomira message handler and carry the token; replies are parsed, and an error field rejects the
 * promise with its text. Native events reach listeners only through a hidden deliverer that drops
 * any call without the same token.
 */
#include "shell/page_api.h"

#include "common/json.h"

namespace lomira::shell {

namespace {

// The page-side interface. Calls travel as JSON text (never structured objects, which are
// slow and lose key order) through the "lomira" script message handler, whose reply is
// JSON text {"ok": result} or {"error": "text"}.
//
// Failures: every promise of `lomira` rejects with the error text itself (a string), never
// with an Error object, so pages show `${error}` as it is.
constexpr const char* kScript = R"js((() => {
  'use strict';
  const config = __LOMIRA_CONFIG__;
  const token = config.token;
  delete config.token;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lomira;
  if (!handler || window.top !== window) return;
  const postMessage = handler.postMessage.bind(handler);
  const { stringify, parse } = JSON;
  const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

  async function send(kind, name, args) {
    let text;
    try {
      text = await postMessage(stringify({ kind, name, args: args === undefined ? {} : args, token }));
    } catch (e) {
      throw String((e && e.message) || e);
    }
    const answer = parse(text);
    if (hasOwn(answer, 'error')) throw answer.error;
    return answer.ok;
  }
  const service = (name, args) => send('service', name, args);

  // Events the native side sends to every open page ("tasks-changed", "scheduler"). It calls
  // the hidden deliverer below with this page's token, so no other script can fake one.
  const listeners = new Map();
  Object.defineProperty(window, '__lomiraEvent', {
    value: (key, name, payloadText) => {
      if (key !== token) return;
      const payload = parse(payloadText);
      for (const listener of [...(listeners.get(name) || [])]) {
        try { listener(payload); } catch (e) { console.error(e); }
      }
    },
    writable: false, configurable: false, enumerable: false,
  });

  const api = {
    // Calls a native command with a JSON object of named arguments; resolves with its JSON
    // result, rejects with its error text.
    invoke: (command, args) => send('command', String(command), args),
    // Calls `listener(payload)` for each event `name`; returns the function that stops it.
    on: (name, listener) => {
      const key = String(name);
      if (!listeners.has(key)) listeners.set(key, new Set());
      listeners.get(key).add(listener);
      return () => { listeners.get(key).delete(listener); };
    },
  };
  if (config.os) api.os = Object.freeze({ ...config.os });
  // Build settings the pages show.
  api.settings = Object.freeze({ ...config.settings });

  // Windows: create (label, {url, title, width, height, resizable, center}), look up by label
  // (resolves {label, title} or null), focus. A failed creation rejects and also fires
  // `lomira:window-error` on window with detail {label, error}.
  api.window = Object.freeze({
    label: config.label,
    create: (label, options = {}) =>
      service('window.create', {
        label: String(label), url: options.url, title: options.title, width: options.width,
        height: options.height, resizable: options.resizable, center: options.center,
      }).catch((error) => {
        window.dispatchEvent(new CustomEvent('lomira:window-error', { detail: { label: String(label), error } }));
        throw error;
      }),
    getByLabel: (label) => service('window.find', { label: String(label) }),
    setFocus: (label) => service('window.focus', { label: String(label) }),
  });

  if (config.dialogs) {
    // message: resolves when closed. confirm: resolves true for OK. open/save: resolve to a
    // path, or null when cancelled. filters: [{name, extensions: ["json"]}].
    api.dialog = Object.freeze({
      message: (text, options = {}) =>
        service('dialog.message', { text: String(text), title: options.title, kind: options.kind }).then(() => undefined),
      confirm: (text, options = {}) =>
        service('dialog.confirm', {
          text: String(text), title: options.title, kind: options.kind,
          okLabel: options.okLabel, cancelLabel: options.cancelLabel,
        }),
      open: (options = {}) =>
        service('dialog.open', { title: options.title, filters: options.filters, defaultPath: options.defaultPath }),
      save: (options = {}) =>
        service('dialog.save', { title: options.title, filters: options.filters, defaultPath: options.defaultPath }),
    });
    const messageText = (message) => (message === undefined ? '' : String(message));
    // alert: a native message box the page does not wait for. confirm: a native box whose
    // answer the page awaits (a promise of true/false).
    window.alert = (message) => { service('dialog.message', { text: messageText(message) }).catch(() => {}); };
    window.confirm = (message) => service('dialog.confirm', { text: messageText(message) });
  }

  if (config.opener) {
    api.opener = Object.freeze({ openUrl: (url) => service('opener.open', { url: String(url) }) });
    // A link to another origin that would open a new browsing context goes to the system's
    // handler (web, mail and telephone addresses only).
    window.addEventListener('click', (event) => {
      if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
      const link = event.composedPath().find((node) => node instanceof HTMLAnchorElement && node.href);
      if (!link) return;
      const target = (link.target || '').toLowerCase();
      const newTarget = (target !== '' && target !== '_self' && target !== '_parent' && target !== '_top') ||
        event.ctrlKey || event.shiftKey;
      if (!newTarget) return;
      let url;
      try { url = new URL(link.href, location.href); } catch { return; }
      if (url.origin === location.origin || !['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
      event.preventDefault();
      api.opener.openUrl(url.href).catch(() => {});
    });
  }

  if (config.automation) {
    // Test driver only: lists the native dialogs that are open and answers one of them
    // ({button: label} or {path: text|null}).
    api.automation = Object.freeze({
      dialogs: () => service('automation.dialogs'),
      answer: (id, answer) => service('automation.answer', { id, ...answer }),
    });
  }

  // A window is closed by its own close control, never by script.
  Object.defineProperty(window, 'close', { value: () => {}, writable: false, configurable: false });

  Object.defineProperty(window, 'lomira', { value: Object.freeze(api), writable: false, configurable: false });
})();
)js";

}  // namespace

std::string page_api_script(const PageApiOptions& options) {
  // The config becomes a JSON object literal in the script, so every value here reaches the page
  // as data, not code.
  Json config = Json::object();
  config["label"] = options.window_label;
  // The script copies the token into a closure and deletes it from the config first, so nothing
  // the page can read later still holds it.
  config["token"] = options.token;
  // The script builds api.dialog, api.opener and api.automation only when these are true;
  // handle_service checks its own runtime flags on every call.
  config["dialogs"] = options.dialogs;
  config["opener"] = options.opener;
  config["automation"] = options.automation;
  // Always present, so api.settings is always a frozen object even when both texts are empty.
  config["settings"] = {{"feedbackContact", options.feedback_contact}, {"taskUser", options.task_user}};
  // Null unless OS facts are given, so the script's `if (config.os)` leaves api.os undefined.
  config["os"] = nullptr;
  if (options.os) {
    Json os = Json::object();
    os["type"] = options.os->type;
    os["platform"] = options.os->platform;
    os["family"] = options.os->family;
    os["arch"] = options.os->arch;
    os["version"] = options.os->version;
    // Keys use the camelCase names the page reads.
    os["exeExtension"] = options.os->exe_extension;
    config["os"] = os;
  }

  std::string script = kScript;
  const std::string placeholder = "__LOMIRA_CONFIG__";
  // Dumped on one line without ASCII escaping; invalid UTF-8 is replaced rather than raising. Only
  // the first occurrence of the placeholder is replaced.
  script.replace(script.find(placeholder), placeholder.size(),
                 config.dump(-1, ' ', false, Json::error_handler_t::replace));
  return script;
}

}  // namespace lomira::shell
