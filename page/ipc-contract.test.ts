// The host keeps the one list of command names in src/bridge/commands.def. The page's side of the
// bridge and both fake hosts are held to it here, so a name renamed in any one place fails a test.
import { readFileSync } from "node:fs";
import { afterEach, describe, expect, it } from "vitest";

import { appWindow, COMMAND_NAMES, commands, HostStore } from "./host";
import { installFakeIpc } from "./testing/fake-ipc";

const source = (path: string) => readFileSync(new URL(path, import.meta.url), "utf8");

interface Listed {
  name: string;
  permitted: boolean;
}

function hostList(): Listed[] {
  const lines = source("../src/bridge/commands.def").matchAll(
    /^ONVELA_COMMAND\("([^"]+)",\s*\w+,\s*(true|false)\)\s*$/gm,
  );
  return [...lines].map(([, name, permitted]) => ({ name, permitted: permitted === "true" }));
}

const listed = hostList();
const permitted = listed.filter((c) => c.permitted).map((c) => c.name);
// Facility commands carry their facility's name before a dot; the host's own commands have none.
const hostCommands = listed.map((c) => c.name).filter((name) => !name.includes("."));

/** Calls every function host.ts exports over a bridge that only records the names it is asked for. */
async function namesHostCalls(): Promise<{ all: Set<string>; wrapped: Set<string> }> {
  const asked: string[] = [];
  window.__onvela_ipc = {
    invoke: (cmd) => {
      asked.push(cmd);
      return Promise.resolve(cmd === "store.load" ? 1 : [null, false]);
    },
  };
  try {
    for (const call of Object.values(commands) as ((...a: unknown[]) => Promise<unknown>)[]) await call("x");
    const wrapped = new Set(asked);
    for (const call of Object.values(appWindow)) await call();
    const store = (await HostStore.load("settings.json", { autoSave: false, defaults: {} })) as unknown as Record<
      string,
      (...a: unknown[]) => Promise<unknown>
    >;
    for (const method of Object.getOwnPropertyNames(HostStore.prototype).filter((m) => m !== "constructor")) {
      await store[method]("key", "value");
    }
    return { all: new Set(asked), wrapped };
  } finally {
    delete window.__onvela_ipc;
  }
}

/** The names host.ts's source passes to invoke, found in the text so that no call is missed. */
function namesInHostSource(): Set<string> {
  const calls = source("./host.ts").matchAll(/\binvoke(?:<[^()]*?>)?\(\s*"([^"]+)"/g);
  return new Set([...calls].map(([, name]) => name));
}

const sorted = (names: Iterable<string>) => [...names].sort();

describe("command names against the host's list", () => {
  afterEach(() => {
    delete window.__onvela_ipc;
    delete (window as { __ipc?: unknown }).__ipc;
  });

  it("reads the host's own commands and its facility commands", () => {
    expect(hostCommands).toContain("set_tray_state");
    expect(listed.length).toBeGreaterThan(hostCommands.length);
  });

  it("host.ts calls only permitted names, and its typed names are exactly the ones it calls", async () => {
    const { all } = await namesHostCalls();
    const inSource = namesInHostSource();
    expect(sorted(all)).toEqual(sorted(inSource));
    expect(sorted(COMMAND_NAMES)).toEqual(sorted(inSource));
    for (const name of inSource) expect(permitted, name).toContain(name);
  });

  it("commands wraps exactly the host's own commands", async () => {
    const { wrapped } = await namesHostCalls();
    expect(sorted(wrapped)).toEqual(sorted(hostCommands));
  });

  const installFakeHost = async () => {
    // The browser tests' fake is plain JavaScript outside the type-checked tree.
    const path = "./e2e/fake-host.js";
    const fake = (await import(/* @vite-ignore */ path)) as { installFakeHost(seed: object): void };
    fake.installFakeHost({});
    return (window as unknown as { __ipc: { answers: string[] } }).__ipc.answers;
  };

  it.each<[string, () => Promise<string[]> | string[]]>([
    ["the unit tests' fake bridge", () => installFakeIpc().answers()],
    ["the browser tests' fake host", installFakeHost],
  ])("%s answers every name host.ts calls and nothing outside the list", async (_, answers) => {
    const answered = await answers();
    for (const name of namesInHostSource()) expect(answered, name).toContain(name);
    for (const name of answered) expect(permitted, name).toContain(name);
  });
});
