// The calendar addresses' work, in a chunk of its own that comes once the start is over: each
// address fetched through the host and read here, and the meetings handed to the host's timers with
// the settings. An address is a secret: it is never logged and leaves the page only to the host's fetch.
import type { StoreApi } from "zustand/vanilla";

import { commands } from "../host";
import type { ReadinessStore } from "../store/readiness";
import type { Meeting, Settings } from "../store/types";
import { type FeedStatus, meetingsStore, NOT_A_CALENDAR, REFRESH_MS, STALE_MS, UNREACHABLE } from "./meetings";

type Parser = typeof import("./ics");
let parser: Promise<Parser> | undefined;
const loadParser = (): Promise<Parser> => (parser ??= import("./ics"));

/** Where each address's last good copy outlives the page: the engine keeps it in memory only. */
const COPIES_KEY = "onvela.calendarCopies";

interface Copy {
  body: string;
  updatedAt: number;
}

function readCopies(): Record<string, Copy> {
  try {
    const saved: unknown = JSON.parse(sessionStorage.getItem(COPIES_KEY) ?? "{}");
    return saved && typeof saved === "object" ? (saved as Record<string, Copy>) : {};
  } catch {
    return {};
  }
}

function writeCopies(copies: Record<string, Copy>): boolean {
  try {
    sessionStorage.setItem(COPIES_KEY, JSON.stringify(copies));
    return true;
  } catch {
    return false;
  }
}

function reasonOf(err: unknown, address: string): string {
  const text = typeof err === "string" ? err : err instanceof Error ? err.message : "";
  // The host's reasons never hold the address; one that did is not shown.
  return text && !text.includes(address) ? text : UNREACHABLE;
}

export interface FeedsWatch {
  /** The window was shown: stale copies are fetched again. */
  shown(): void;
  stop(): void;
}

/** Hands the settings over and fetches every address at once, then every REFRESH_MS. */
export function followFeeds(store: StoreApi<ReadinessStore>, now: () => number): FeedsWatch {
  const bodies = new Map<string, string>();
  const triedAt = new Map<string, number>();
  const inFlight = new Map<string, Promise<void>>();
  let stopped = false;

  const feedsOf = (s: Settings) => s.calendarFeeds;
  const setFeed = (address: string, status: FeedStatus) =>
    meetingsStore.setState((s) => ({ feeds: { ...s.feeds, [address]: status } }));
  // A page that rests while hidden, or is reloaded, comes back with the copies it had: an address
  // that fails then still has its meetings.
  const keep = (address: string, copy: Copy | null) => {
    const copies = readCopies();
    delete copies[address];
    if (copy && writeCopies({ ...copies, [address]: copy })) return;
    // Over the engine's quota the copy lives as long as this page; an older one is not kept.
    writeCopies(copies);
  };

  const handOver = async () => {
    const settings = store.getState().settings;
    let list: Meeting[] = [];
    const addresses = feedsOf(settings).filter((a) => bodies.has(a));
    if (addresses.length > 0) {
      const { meetingsFromIcs } = await loadParser();
      const at = now();
      const byId = new Map<string, Meeting>();
      for (const a of addresses) {
        try {
          for (const m of meetingsFromIcs(bodies.get(a)!, at)) byId.set(m.id, m);
        } catch {
          // A copy that parsed once parses again; nothing to keep from one that does not.
        }
      }
      list = [...byId.values()].sort((x, y) => x.start - y.start);
    }
    if (stopped) return;
    meetingsStore.setState({ fromFeeds: list });
    const s = store.getState().settings;
    await commands.setMeetings(s.meetingsEnabled, s.autoSurfaceLeadMinutes, list).catch(() => {});
  };

  const fetchOne = (address: string): Promise<void> => {
    const running = inFlight.get(address);
    if (running) return running;
    triedAt.set(address, now());
    const job = (async () => {
      const { meetingsFromIcs } = await loadParser();
      let status: FeedStatus;
      try {
        const answer = await commands.fetchCalendar(address);
        const body = answer && typeof answer.body === "string" ? answer.body : "";
        try {
          meetingsFromIcs(body, now());
          bodies.set(address, body);
          status = { updatedAt: now() };
          keep(address, { body, updatedAt: status.updatedAt! });
        } catch {
          status = { ...meetingsStore.getState().feeds[address], error: NOT_A_CALENDAR };
        }
      } catch (err) {
        status = { ...meetingsStore.getState().feeds[address], error: reasonOf(err, address) };
      }
      // An address removed while it was fetched leaves nothing behind.
      if (!stopped && feedsOf(store.getState().settings).includes(address)) setFeed(address, status);
      else {
        bodies.delete(address);
        keep(address, null);
      }
    })().finally(() => inFlight.delete(address));
    inFlight.set(address, job);
    return job;
  };

  const refresh = async (which: (address: string) => boolean) => {
    const due = feedsOf(store.getState().settings).filter(which);
    if (due.length === 0) return;
    await Promise.allSettled(due.map(fetchOne));
    if (!stopped) await handOver();
  };
  const refreshAll = () => refresh(() => true);

  const unsubscribe = store.subscribe((state, prev) => {
    const next = feedsOf(state.settings);
    const before = feedsOf(prev.settings);
    if (next !== before) {
      for (const a of before) {
        if (next.includes(a)) continue;
        bodies.delete(a);
        keep(a, null);
        triedAt.delete(a);
        meetingsStore.setState((s) => {
          const feeds = { ...s.feeds };
          delete feeds[a];
          return { feeds };
        });
      }
      const added = next.filter((a) => !before.includes(a));
      if (added.length > 0) return void refresh((a) => added.includes(a));
      return void handOver();
    }
    const { meetingsEnabled: on, autoSurfaceLeadMinutes: lead } = state.settings;
    if (on !== prev.settings.meetingsEnabled || lead !== prev.settings.autoSurfaceLeadMinutes) void handOver();
  });

  const copies = readCopies();
  for (const a of feedsOf(store.getState().settings)) {
    const copy = copies[a];
    if (typeof copy?.body !== "string" || typeof copy.updatedAt !== "number") continue;
    bodies.set(a, copy.body);
    setFeed(a, { updatedAt: copy.updatedAt });
  }
  // An address removed in another page's life leaves no copy behind.
  writeCopies(Object.fromEntries([...bodies].map(([a]) => [a, copies[a]])));

  // The host learns the settings even when there is no address to read.
  void handOver();
  void refreshAll();
  const timer = setInterval(() => void refreshAll(), REFRESH_MS);
  return {
    shown() {
      // A failing address is tried again on the same terms, not at every show.
      void refresh((a) => now() - (triedAt.get(a) ?? -Infinity) > STALE_MS);
    },
    stop() {
      stopped = true;
      clearInterval(timer);
      unsubscribe();
    },
  };
}
