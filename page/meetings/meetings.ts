// The page's half of the meetings: the host's own list, for the line, and the start of the work
// on the user's calendar addresses (feeds.ts). An address is a secret: it is never logged and
// leaves the page only to the host's fetch.
import { createStore } from "zustand/vanilla";
import type { StoreApi } from "zustand/vanilla";

import { commands, listen } from "../host";
import type { ReadinessStore } from "../store/readiness";
import type { Meeting } from "../store/types";
import type { FeedsWatch } from "./feeds";

export const REFRESH_MS = 15 * 60_000;
/** A show fetches again the addresses whose copy is older than this. */
export const STALE_MS = 5 * 60_000;
export const FEED_REFUSED = "Use an https:// or webcal:// address.";
export const UNREACHABLE = "The server could not be reached.";
export const NOT_A_CALENDAR = "It is not an iCalendar file.";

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
  let started = false;
  let stopped = false;
  let feeds: FeedsWatch | undefined;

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

  return {
    begin() {
      if (started || stopped) return;
      started = true;
      commands.meetings().then(
        (answer) => {
          const list = hostListOf(answer);
          if (list && !stopped) meetingsStore.setState(list);
        },
        () => {},
      );
      import("./feeds").then(
        ({ followFeeds }) => {
          if (!stopped) feeds = followFeeds(store, now);
        },
        () => {},
      );
    },
    shown() {
      feeds?.shown();
    },
    stop() {
      stopped = true;
      feeds?.stop();
      unlisten.forEach((off) => off());
    },
  };
}
