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

/** How long one protocol call may take before the page is deemed stuck. */
const CALL_MS = 8000;

export class PageSession {
  #port;
  #ws = null;
  #target = null;
  #next = 1;
  #pending = new Map();

  constructor(port) {
    this.#port = port;
  }

  static async connect(port, timeoutMs = 30000) {
    const session = new PageSession(port);
    await session.#reopen(timeoutMs);
    return session;
  }

  /** Opens a connection to the page as the server lists it now. */
  async #reopen(timeoutMs) {
    this.#drop();
    const until = Date.now() + timeoutMs;
    for (;;) {
      try {
        await this.#open(await pageSocketUrl(this.#port), Math.max(1000, Math.min(10000, until - Date.now())));
        return;
      } catch (err) {
        this.#drop();
        if (Date.now() > until) throw new Error(`remote debugging not reachable: ${err.message}`);
        await new Promise((r) => setTimeout(r, 250));
      }
    }
  }

  #drop() {
    if (this.#ws) {
      this.#ws.onclose = null;
      this.#ws.onmessage = null;
      this.#ws.close();
    }
    this.#ws = null;
    this.#target = null;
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
      ws.onclose = () => {
        this.#target = null;
        this.#failAll(new Error("remote debugging connection closed"));
      };
      ws.onmessage = (e) => {
        const m = JSON.parse(String(e.data));
        if (m.method === "Target.targetCreated" && this.#target === null) {
          this.#target = m.params.targetInfo.targetId;
          clearTimeout(timer);
          resolve();
        } else if (m.method === "Target.didCommitProvisionalTarget") {
          this.#target = m.params.newTargetId;
        } else if (m.method === "Target.targetDestroyed") {
          if (m.params.targetId === this.#target) {
            this.#target = null;
            this.#failAll(new Error("page target destroyed"));
          }
        } else if (m.method === "Target.dispatchMessageFromTarget") {
          this.#settle(JSON.parse(m.params.message));
        } else if (m.id !== undefined && m.error) {
          // The wrapper call itself failed (e.g. its target is gone): the inner call never answers.
          this.#settle(m);
        }
      };
      this.#ws = ws;
    });
  }

  #settle(reply) {
    const waiter = this.#pending.get(reply.id);
    if (!waiter) return;
    this.#pending.delete(reply.id);
    if (reply.error) waiter.reject(new Error(reply.error.message));
    else waiter.resolve(reply.result);
  }

  #failAll(err) {
    for (const w of this.#pending.values()) w.reject(err);
    this.#pending.clear();
  }

  /** The page's target; a page reloaded into a new web process is found again on a new connection. */
  async #currentTarget() {
    if (this.#target === null) await this.#reopen(CALL_MS);
    return this.#target;
  }

  async #send(method, params) {
    const targetId = await this.#currentTarget();
    const id = this.#next++;
    const message = JSON.stringify({ id, method, params });
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.#pending.delete(id);
        // A page whose web process died may go silent without a word: look it up afresh next time.
        if (this.#target === targetId) this.#drop();
        reject(new Error(`${method} had no answer in ${CALL_MS} ms`));
      }, CALL_MS);
      const done = (f) => (v) => {
        clearTimeout(timer);
        f(v);
      };
      this.#pending.set(id, { resolve: done(resolve), reject: done(reject) });
      this.#ws.send(JSON.stringify({ id, method: "Target.sendMessageToTarget", params: { targetId, message } }));
    });
  }

  /**
   * Evaluates `expression` in the page; a promise is awaited. Returns the JSON value. A page that
   * is (re)loading between the two steps, or whose web process was replaced, is asked again.
   */
  async eval(expression) {
    const until = Date.now() + 3 * CALL_MS;
    for (;;) {
      try {
        return await this.#evalOnce(expression);
      } catch (err) {
        const again = /Missing injected script|Execution context|target destroyed|connection closed|[Tt]arget not found|no answer/;
        if (Date.now() > until || !again.test(err.message)) throw err;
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
    this.#failAll(new Error("session closed"));
    this.#drop();
  }
}
