// The shell's end of the page's channel, injected before the page's own scripts. The page calls
// window.__pelisto.invoke(cmd, args) and window.__pelisto.listen(event, handler); the shell
// settles calls and delivers events by calling the two hooks below.
(() => {
  if (window.__pelisto) return;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  const post = (message) => window.webkit.messageHandlers.pelisto.postMessage(JSON.stringify(message));
  const invoke = (cmd, args = {}) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      post({ id, cmd, args });
    });
  Object.defineProperty(window, '__pelisto', {
    value: Object.freeze({
      invoke,
      async listen(event, handler) {
        const id = await invoke('plugin:event|listen', { event });
        if (!listeners.has(event)) listeners.set(event, new Map());
        listeners.get(event).set(id, handler);
        return () => {
          const set = listeners.get(event);
          if (set) set.delete(id);
          return invoke('plugin:event|unlisten', { event, eventId: id });
        };
      },
      convertFileSrc(path) {
        return 'app://localhost/__asset/' + encodeURIComponent(path);
      },
      settle(id, ok, value) {
        const p = pending.get(id);
        if (!p) return;
        pending.delete(id);
        (ok ? p.resolve : p.reject)(value);
      },
      emit(event, payload) {
        const set = listeners.get(event);
        if (!set) return;
        for (const handler of [...set.values()]) {
          try { handler({ event, payload }); } catch (e) { console.error('event handler failed', e); }
        }
      },
    }),
  });
})();
