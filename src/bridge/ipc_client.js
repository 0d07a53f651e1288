// The page's side of the wire, installed before any page script runs as window.__onvela_ipc.
// Every call carries an id; replies {id, ok, value | error} are matched by id, in whatever order
// they arrive, and a reply for no waiting call is ignored. `post(text)` hands a call to the host:
// a transport whose post answers with a promise of the reply (WebKitGTK's reply-capable handler)
// has it delivered here; any other transport calls the returned `deliver` when a reply arrives.
(function installIpc(target, post) {
  const { stringify, parse } = JSON;
  const pending = new Map();
  let next = 0;
  const text = (e) => String(e && typeof e === "object" && "message" in e ? e.message : e);
  const deliver = (reply) => {
    let r = reply;
    if (typeof r === "string") {
      try {
        r = parse(r);
      } catch {
        return;
      }
    }
    if (!r || typeof r !== "object") return;
    const waiter = pending.get(r.id);
    if (!waiter) return;
    pending.delete(r.id);
    if (r.ok === true) waiter.resolve(r.value);
    else waiter.reject(typeof r.error === "string" ? r.error : "no reply");
  };
  const invoke = (cmd, args) =>
    new Promise((resolve, reject) => {
      const id = ++next;
      pending.set(id, { resolve, reject });
      const fail = (e) => {
        if (pending.delete(id)) reject(text(e));
      };
      try {
        const sent = post(stringify({ id, cmd: String(cmd), args: args === undefined ? {} : args }));
        if (sent && typeof sent.then === "function") sent.then(deliver, fail);
      } catch (e) {
        fail(e);
      }
    });
  Object.defineProperty(target, "__onvela_ipc", { value: Object.freeze({ invoke }) });
  return deliver;
})
