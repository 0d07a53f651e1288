// The page's half of the meetings: the user's calendar addresses fetched through the host and
// read here, handed to the host's timers with the settings; and the host's own list, for the line.
// An address is a secret: it is never logged and leaves the page only to the host's fetch.
import { createStore } from "zustand/vanilla";
import type { StoreApi } from "zustand/vanilla";

import { commands, listen } from "../host";
import type { ReadinessStore } from "../store/readiness";
import type { Meeting, Settings } from "../store/types";

export const REFRESH_MS = 15 * 60_000;
/** A show fetches again the addresses whose copy is older than this. */
export const STALE_MS = 5 * 60_000;
export const FEED_REFUSED = "Use an https:// or webcal:// address.";
const UNREACHABLE = "The server could not be reached.";
const NOT_A_CALENDAR = "It is not an iCalendar file.";

export interface FeedStatus {
  /** When the last good copy arrived (Unix ms). */
  updatedAt?: number;
  /** The host's short reason for the last failure, cleared by the next success. */
  error?: string;
}

export interface MeetingsState {
  /** Calendars of this computer the host reads; null while not known (and on Windows). */
  calendars: number | null;
  /** Every coming meeting the host knows: this computer's and the ones the page handed over. */
  host: Meeting[];
  /** The page's own, from the calendar addresses. */
  fromFeeds: Meeting[];
  /** The meeting the host last brought the window up for. */
  due: Meeting | null;
  feeds: Record<string, FeedStatus>;
}

export const meetingsStore = createStore<MeetingsState>(() => ({
  calendars: null,
  host: [],
  fromFeeds: [],
  due: null,
  feeds: {},
}));

/** Forgets what the host and the addresses said; tests start each case from a fresh page. */
export function resetMeetings(): void {
  meetingsStore.setState({ calendars: null, host: [], fromFeeds: [], due: null, feeds: {} });
}

/** Whether the user may add this address: https://, or webcal:// (read as https://), with a host. */
export function feedAddressOk(address: string): boolean {
  if (!/^(https|webcal):\/\//i.test(address)) return false;
  return feedHost(address) !== "";
}

/** The address's host name: all of it the page ever shows. */
export function feedHost(address: string): string {
  try {
    return new URL(address.replace(/^webcal:/i, "https:")).hostname;
  } catch {
    return "";
  }
}

function meetingOf(value: unknown): Meeting | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  const { title, start, end, link } = v;
  if (typeof start !== "number" || typeof end !== "number" || typeof link !== "string") return null;
  const id = typeof v.id === "string" ? v.id : `due/${start}/${link}`;
  return { id, title: typeof title === "string" ? title : "", start, end, link };
}

/** The answer of `meetings` and the payload of "meetings-changed", read loosely. */
export function hostListOf(value: unknown): Pick<MeetingsState, "calendars" | "host"> | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  const calendars = typeof v.calendars === "number" && v.calendars >= 0 ? v.calendars : null;
  const list = Array.isArray(v.meetings) ? v.meetings : [];
  const host = list.map(meetingOf).filter((m): m is Meeting => m !== null);
  return { calendars, host: host.sort((a, b) => a.start - b.start) };
}

/** What the line chooses from: the host's list, the page's own and the one just due, once each. */
export function knownMeetings(state: MeetingsState): Meeting[] {
  const seen = new Set<string>();
  const out: Meeting[] = [];
  for (const m of [...state.host, ...state.fromFeeds, ...(state.due ? [state.due] : [])]) {
    const same = `${m.start} ${m.link}`;
    if (seen.has(m.id) || seen.has(same)) continue;
    seen.add(m.id);
    seen.add(same);
    out.push(m);
  }
  return out;
}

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

type Parser = typeof import("./ics");
let parser: Promise<Parser> | undefined;
const loadParser = (): Promise<Parser> => (parser ??= import("./ics"));

function reasonOf(err: unknown, address: string): string {
  const text = typeof err === "string" ? err : err instanceof Error ? err.message : "";
  // The host's reasons never hold the address; one that did is not shown.
  return text && !text.includes(address) ? text : UNREACHABLE;
}

export interface MeetingsWatch {
  /** Starts the calendar work: called once, after the first paint (a hidden start: once loaded). */
  begin(): void;
  /** The window was shown: stale copies are fetched again. */
  shown(): void;
  stop(): void;
}

/**
 * Follows the host's meeting events at once; the bridge calls (the host's list, which starts its
 * calendar reader, and the addresses) wait for begin().
 */
export function watchMeetings(store: StoreApi<ReadinessStore>, now: () => number = Date.now): MeetingsWatch {
  const bodies = new Map<string, string>();
  const triedAt = new Map<string, number>();
  const inFlight = new Map<string, Promise<void>>();
  let started = false;
  let stopped = false;
  let timer: ReturnType<typeof setInterval> | undefined;

  const feedsOf = (s: Settings) => s.calendarFeeds;
  // A page that rests while hidden, or is reloaded, comes back with the copies it had: an address
  // that fails then still has its meetings.
  const keep = (address: string, copy: Copy | null) => {
    const copies = readCopies();
    delete copies[address];
    if (copy && writeCopies({ ...copies, [address]: copy })) return;
    // Over the engine's quota the copy lives as long as this page; an older one is not kept.
    writeCopies(copies);
  };
  const setFeed = (address: string, status: FeedStatus) =>
    meetingsStore.setState((s) => ({ feeds: { ...s.feeds, [address]: status } }));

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

  const unlisten = [
    listen("meetings-changed", (payload) => {
      const list = hostListOf(payload);
      if (list) meetingsStore.setState(list);
    }),
    listen("meeting-due", (payload) => {
      const m = meetingOf(payload);
      if (m) meetingsStore.setState({ due: m });
    }),
  ];

  const unsubscribe = store.subscribe((state, prev) => {
    if (!started) return;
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

  return {
    begin() {
      if (started || stopped) return;
      started = true;
      const copies = readCopies();
      for (const a of feedsOf(store.getState().settings)) {
        const copy = copies[a];
        if (typeof copy?.body !== "string" || typeof copy.updatedAt !== "number") continue;
        bodies.set(a, copy.body);
        setFeed(a, { updatedAt: copy.updatedAt });
      }
      // An address removed in another page's life leaves no copy behind.
      writeCopies(Object.fromEntries([...bodies].map(([a]) => [a, copies[a]])));
      commands.meetings().then(
        (answer) => {
          const list = hostListOf(answer);
          if (list && !stopped) meetingsStore.setState(list);
        },
        () => {},
      );
      // The host learns the settings even when there is no address to read.
      void handOver();
      void refreshAll();
      timer = setInterval(() => void refreshAll(), REFRESH_MS);
    },
    shown() {
      if (!started) return;
      // A failing address is tried again on the same terms, not at every show.
      void refresh((a) => now() - (triedAt.get(a) ?? -Infinity) > STALE_MS);
    },
    stop() {
      stopped = true;
      clearInterval(timer);
      unsubscribe();
      unlisten.forEach((off) => off());
    },
  };
}
