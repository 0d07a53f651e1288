// A small client for WebKit's remote debugging server (WEBKIT_INSPECTOR_HTTP_SERVER): it finds
// the app's page, evaluates expressions in it and awaits their promises. Node 20 needs
// --experimental-websocket.

/** Fetches the target list the remote debugging server shows and returns the page's WebSocket URL. */
async function pageSocketUrl(port) {
  const res = await fetch(`http://127.0.0.1:${port}/`);
  const html = await res.text();
  const m = /ws=' \+ window\.location\.host \+ '([^']+)'/.exec(html);
  if (!m) throw new Error("no page to drive yet");
  return `ws://127.0.0.1:${port}${m[1]}`;
}

export class PageSession {
  #ws;
  #target;
  #next = 1;
  #pending = new Map();

  static async connect(port, timeoutMs = 30000) {
    const until = Date.now() + timeoutMs;
    for (;;) {
      try {
        const session = new PageSession();
        await session.#open(await pageSocketUrl(port), Math.min(10000, until - Date.now()));
        return session;
      } catch (err) {
        if (Date.now() > until) throw new Error(`remote debugging not reachable: ${err.message}`);
        await new Promise((r) => setTimeout(r, 250));
      }
    }
  }

  #open(url, timeoutMs) {
    return new Promise((resolve, reject) => {
      const ws = new WebSocket(url);
      const timer = setTimeout(() => {
        ws.close();
        reject(new Error("no page target"));
      }, timeoutMs);
      ws.onerror = () => {
        clearTimeout(timer);
        reject(new Error("socket error"));
      };
      ws.onclose = () => this.#failAll(new Error("remote debugging connection closed"));
      ws.onmessage = (e) => {
        const m = JSON.parse(String(e.data));
        if (m.method === "Target.targetCreated" && !this.#target) {
          this.#target = m.params.targetInfo.targetId;
          clearTimeout(timer);
          resolve();
        } else if (m.method === "Target.targetDestroyed") {
          if (m.params.targetId === this.#target) this.#failAll(new Error("page target destroyed"));
        } else if (m.method === "Target.dispatchMessageFromTarget") {
          const inner = JSON.parse(m.params.message);
          const waiter = this.#pending.get(inner.id);
          if (!waiter) return;
          this.#pending.delete(inner.id);
          if (inner.error) waiter.reject(new Error(inner.error.message));
          else waiter.resolve(inner.result);
        }
      };
      this.#ws = ws;
    });
  }

  #failAll(err) {
    for (const w of this.#pending.values()) w.reject(err);
    this.#pending.clear();
  }

  #send(method, params) {
    const id = this.#next++;
    const message = JSON.stringify({ id, method, params });
    return new Promise((resolve, reject) => {
      this.#pending.set(id, { resolve, reject });
      this.#ws.send(
        JSON.stringify({ id, method: "Target.sendMessageToTarget", params: { targetId: this.#target, message } }),
      );
    });
  }

  /**
   * Evaluates `expression` in the page; a promise is awaited. Returns the JSON value. A page that
   * is (re)loading between the two steps is asked again.
   */
  async eval(expression) {
    for (let attempt = 0; ; attempt++) {
      try {
        return await this.#evalOnce(expression);
      } catch (err) {
        if (attempt >= 20 || !/Missing injected script|Execution context/.test(err.message)) throw err;
        await new Promise((r) => setTimeout(r, 250));
      }
    }
  }

  async #evalOnce(expression) {
    const wrapped = `(async () => JSON.stringify(await (${expression})))()`;
    const r = await this.#send("Runtime.evaluate", { expression: wrapped, returnByValue: false });
    if (r.wasThrown) throw new Error(`page threw: ${r.result.description}`);
    const done = await this.#send("Runtime.awaitPromise", { promiseObjectId: r.result.objectId, returnByValue: true });
    if (done.wasThrown) throw new Error(`page threw: ${done.result.description ?? JSON.stringify(done.result)}`);
    const text = done.result.value;
    return text === undefined ? undefined : JSON.parse(text);
  }

  close() {
    this.#ws.onclose = null;
    this.#ws.close();
  }
}
