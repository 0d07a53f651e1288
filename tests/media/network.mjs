// The network check in the app's own engine inside a private network (private-network.sh): the two
// probe hosts answered by a loopback HTTPS server, both STUN servers by coturn on the loopback
// address, and nftables passing, thinning or dropping the UDP on the way to them.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { createSocket } from "node:dgram";
import { lookup } from "node:dns/promises";
import { readFileSync } from "node:fs";
import { createServer, get } from "node:https";
import { join } from "node:path";

import { cardWhere, openCard, settled, showBySecondLaunch } from "./checks.mjs";
import * as S from "./session.mjs";

/** The network check's probe addresses (page/checks/network.ts), answered here. */
const PROBE_TARGETS = ["https://www.gstatic.com/generate_204", "https://www.cloudflare.com/cdn-cgi/trace"];
/** The STUN servers the host asks, in its order. */
const STUN = [
  { name: "stun.cloudflare.com", port: 3478 },
  { name: "stun.l.google.com", port: 19302 },
];
/** The Binding Requests in one of the host's bursts to one server. */
const BURST = 50;
// A fifth rather than a tenth: a burst of fifty then reads under the loss warning's threshold by
// chance far more rarely.
const LOSS_SHARE = 20;

/** coturn as a bare STUN server on the loopback address, with no configuration file but this. */
const STUN_ONLY = "-c /dev/null -S -L 127.0.0.1 --no-cli --no-tls --no-dtls --log-file stdout --simple-log".split(" ");

/**
 * What nftables does to UDP in each case, after counting the requests to each STUN port. The rules
 * sit on the input hook: a packet dropped on its way out fails the sender's send (EPERM), while one
 * lost on the path, as here, leaves the sender none the wiser.
 */
const UDP_RULES = {
  passes: "",
  lost: `udp dport { 3478, 19302 } numgen random mod 100 < ${LOSS_SHARE} counter drop comment "dropped"`,
  blocked: `meta l4proto udp counter drop comment "dropped"`,
};

const dir = () => {
  const at = process.env.ONVELA_PRIVATE_NETWORK;
  if (!at) throw new Error("a network scenario runs in private-network.sh (run.sh does so for names network_*)");
  return at;
};

/** Answers both probe addresses on 127.0.0.1:443 with the test CA's certificate; counts by path. */
async function probeServer() {
  const served = { "/generate_204": 0, "/cdn-cgi/trace": 0, other: 0 };
  const server = createServer(
    {
      key: readFileSync(join(dir(), "probe.key")),
      cert: readFileSync(join(dir(), "probe.pem")),
    },
    (req, res) => {
      const path = new URL(req.url, "https://localhost").pathname;
      served[path in served ? path : "other"] += 1;
      if (path === "/generate_204") res.writeHead(204).end();
      else if (path === "/cdn-cgi/trace")
        res.writeHead(200, { "content-type": "text/plain" }).end("h=www.cloudflare.com\nip=127.0.0.1\n");
      else res.writeHead(404).end();
    },
  );
  await new Promise((resolve, reject) => server.once("error", reject).listen(443, "127.0.0.1", resolve));
  return served;
}

/** One STUN Binding Request (RFC 5389): type, zero length, the magic cookie, a fresh id. */
function bindingRequest() {
  const id = randomBytes(12);
  const head = Buffer.alloc(8);
  head.writeUInt16BE(0x0001, 0);
  head.writeUInt32BE(0x2112a442, 4);
  return { id: id.toString("hex"), message: Buffer.concat([head, id]) };
}

/**
 * Sends `count` Binding Requests to each STUN server by name and resolves, once every request is
 * answered or counted as dropped by nftables, to how many were answered and dropped.
 */
async function stunBurst(count) {
  const socket = createSocket("udp4");
  const asked = new Set();
  let answered = 0;
  socket.on("message", (msg) => {
    const id = msg.length >= 20 && msg.readUInt16BE(0) === 0x0101 ? msg.subarray(8, 20).toString("hex") : null;
    if (id && asked.delete(id)) answered += 1;
  });
  await new Promise((resolve) => socket.bind(0, "127.0.0.1", resolve));
  const before = counters().dropped;
  try {
    for (const { name, port } of STUN) {
      const { address } = await lookup(name, { family: 4 });
      for (let i = 0; i < count; i++) {
        const { id, message } = bindingRequest();
        asked.add(id);
        await new Promise((resolve, reject) =>
          socket.send(message, port, address, (err) => (err ? reject(err) : resolve())),
        );
      }
    }
    const total = count * STUN.length;
    return await S.waitFor(
      `${total} STUN requests answered or dropped`,
      () => {
        const dropped = counters().dropped - before;
        return answered + dropped === total && { answered, dropped };
      },
      5000,
      50,
    );
  } finally {
    socket.close();
  }
}

/** The packets nftables has counted: requests to each STUN port, and those it dropped. */
function counters() {
  const rules = JSON.parse(execFileSync("nft", ["-j", "list", "chain", "inet", "t", "in"]).toString()).nftables;
  const by = Object.fromEntries(
    rules
      .filter((r) => r.rule?.comment)
      .map((r) => [r.rule.comment, r.rule.expr.find((e) => e.counter).counter.packets]),
  );
  return {
    3478: by["sent 3478"],
    19302: by["sent 19302"],
    dropped: by.dropped ?? 0,
  };
}

/** The status of a GET of `url`, trusting what the namespace's CA bundle holds. */
function statusOf(url) {
  const ca = readFileSync("/etc/ssl/certs/ca-certificates.crt");
  return new Promise((resolve, reject) => {
    get(url, { ca }, (res) => resolve(res.resume().statusCode)).once("error", reject);
  });
}

/**
 * The private network's servers and `udp`'s rule, checked from outside the app before it starts:
 * both probe addresses answer over the namespace's trust, coturn answers on both names, and
 * nftables passes, drops or thins the requests as told.
 */
async function callPath(udp) {
  const served = await probeServer();
  const probes = await Promise.all(PROBE_TARGETS.map(statusOf));
  assert.deepEqual(probes, [204, 200], `the probe addresses answered ${probes}`);
  for (const path of Object.keys(served)) served[path] = 0;

  for (const { port } of STUN) {
    const files = ["--pidfile", join(dir(), `turn-${port}.pid`), "--userdb", join(dir(), `turn-${port}.db`)];
    S.start("turnserver", [...STUN_ONLY, "-p", String(port), ...files], { log: `turnserver-${port}.log` });
  }
  const counting = STUN.map(({ port }) => `udp dport ${port} counter comment "sent ${port}"`);
  const table = `table inet t {\n chain in {\n  type filter hook input priority 0; policy accept;\n  ${counting.join("\n  ")}\n }\n}\n`;
  execFileSync("nft", ["-f", "-"], { input: table });
  await S.waitFor("both STUN servers to answer", async () => (await stunBurst(1)).answered === STUN.length, 15000);
  // The servers answered before the rule was in place, so whatever is dropped below is its doing.
  if (UDP_RULES[udp]) execFileSync("nft", [`add rule inet t in ${UDP_RULES[udp]}`]);

  const each = 100;
  const { answered, dropped } = await stunBurst(each);
  const total = each * STUN.length;
  const sent = counters();
  console.log(
    `UDP ${udp}: of ${total} STUN requests (nftables counted ${sent[3478]} to 3478, ${sent[19302]} to 19302), ${answered} answered, ${dropped} dropped`,
  );
  if (udp === "passes") assert.equal(dropped, 0, "nothing dropped");
  if (udp === "blocked") assert.equal(answered, 0, "nothing answered");
  if (udp === "lost") {
    const p = LOSS_SHARE / 100;
    const [mean, sd] = [total * p, Math.sqrt(total * p * (1 - p))];
    assert.ok(Math.abs(dropped - mean) <= 4.5 * sd, `${LOSS_SHARE} % of ${total} dropped, saw ${dropped}`);
  }
  return { served, sent };
}

/** The drawer's foot-notes of the network card. */
const footNotes = (page) =>
  page.eval(
    `[...document.querySelectorAll('.card[data-check="network"] .drawer .foot-note')].map((n) => n.textContent)`,
  );

const CALL_PATH = /^Call path: (\d+(?:\.\d)?) % loss · \d+ ms · \d+ ms jitter · quality \d\.\d of 5$/;

/**
 * Each case: what nftables does to UDP, the card's state and value line, its drawer's call-path
 * line, the loss that line may show, and the host's bursts: to the first server alone, or to both
 * when the first never answers.
 */
const CASES = {
  network_call_path_solid: {
    udp: "passes",
    state: "pass",
    value: /^.+ · \d+ ms · solid$/,
    callPath: CALL_PATH,
    loss: [0, 0],
    servers: 1,
  },
  network_udp_blocked: {
    udp: "blocked",
    state: "warn",
    value: /^.+ · \d+ ms, but UDP is blocked\. Calls will connect, but may lag\.$/,
    callPath: /^Call path: UDP blocked$/,
    loss: null,
    servers: 2,
  },
  network_packet_loss: {
    udp: "lost",
    state: "warn",
    value: /^.+ · \d+ ms · (\d+(?:\.\d)?) % of packets lost\. Video may freeze\.$/,
    callPath: CALL_PATH,
    // Half of a burst lost at a fifth's share is a chance far beyond any run's.
    loss: [4, 50],
    servers: 1,
  },
};

async function networkScenario({ udp, state, value, callPath: line, loss, servers }) {
  const { served, sent } = await callPath(udp);
  const home = S.newUser();
  S.seedSettings(home);
  const page = await S.startHost(home).connect();
  await S.waitFor("the page to start", () => page.eval(`document.querySelector(".app-shell") !== null`));
  await showBySecondLaunch(home);
  const card = await cardWhere(page, "network", "a verdict", settled, 40000);
  const seen = `${JSON.stringify(card)}; probes served ${JSON.stringify(served)}`;
  assert.ok(served["/generate_204"] > 0 && served["/cdn-cgi/trace"] > 0, `both probe addresses asked: ${seen}`);
  assert.equal(card.state, state, `the network card's state: ${seen}`);
  const said = card.value.match(value);
  assert.ok(said, `the value line ${seen}`);

  await openCard(page, "network");
  const notes = await footNotes(page);
  const path = notes.map((n) => n.match(line)).find(Boolean);
  assert.ok(path, `a call-path line matching ${line} among ${JSON.stringify(notes)}`);
  if (loss) {
    const P = Number(path[1]);
    assert.ok(P >= loss[0] && P <= loss[1], `loss ${P} % within ${loss}`);
    if (said[1] !== undefined) assert.equal(said[1], path[1], "the same loss on the card and in its drawer");
  }

  // What the host sent, counted by nftables: whole bursts, to the second server only after the
  // first stayed silent. A check the window's showing started may still be sending: wait for it.
  await S.waitFor(
    "the host's STUN requests in whole bursts",
    () => {
      const now = counters();
      const [first, second] = STUN.map(({ port }) => now[port] - sent[port]);
      const whole = first > 0 && first % BURST === 0;
      if (whole && (servers === 1 ? second === 0 : second === first)) return { first, second };
      throw new Error(`${first} to ${STUN[0].name}, then ${second} to ${STUN[1].name}`);
    },
    10000,
  );
}

export default Object.fromEntries(Object.entries(CASES).map(([name, c]) => [name, () => networkScenario(c)]));
