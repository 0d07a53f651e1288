// The settings' Meetings section: the switch, how early, and the calendar addresses.
import { useEffect, useState } from "preact/hooks";

import { FEED_REFUSED, feedAddressOk, feedHost, meetingsStore, type MeetingsState } from "../meetings/meetings";
import { LEAD_MINUTES } from "../store/settings";
import { readinessStore } from "../store/readiness";
import { useReadiness } from "../store/use-readiness";

function useMeetingsState<T>(select: (s: MeetingsState) => T): T {
  const [value, setValue] = useState(() => select(meetingsStore.getState()));
  useEffect(() => {
    const update = () => setValue(() => select(meetingsStore.getState()));
    update();
    return meetingsStore.subscribe(update);
    // The selector is stable in meaning for the life of the view.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return value;
}

const two = (n: number) => String(n).padStart(2, "0");

export function localMinute(ms: number): string {
  const d = new Date(ms);
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
}

export function calendarsLine(calendars: number | null): string | null {
  if (calendars === null) return null;
  if (calendars === 0) return "No calendars on this computer.";
  return `Reading ${calendars} ${calendars === 1 ? "calendar" : "calendars"} of this computer.`;
}

export function MeetingsRows() {
  const on = useReadiness((s) => s.settings.meetingsEnabled);
  const lead = useReadiness((s) => s.settings.autoSurfaceLeadMinutes);
  const calendars = useMeetingsState((s) => s.calendars);
  const local = calendarsLine(calendars);
  return (
    <>
      <div class="set-row" data-row="meetings">
        <div class="sr-text">
          <div class="sr-label">Open before meetings</div>
          <div class="sr-desc">Shows Onvela and runs the check before a meeting with a call link.</div>
        </div>
        <button
          type="button"
          role="switch"
          aria-checked={on}
          aria-label="Open before meetings"
          class={on ? "switch no-drag on" : "switch no-drag"}
          onClick={() => readinessStore.getState().patchSettings({ meetingsEnabled: !on })}
        />
      </div>
      <div class="set-row" data-row="lead">
        <div class="sr-text">
          <div class="sr-label">How early</div>
        </div>
        <div class="seg no-drag" role="group" aria-label="How early">
          {LEAD_MINUTES.map((minutes) => (
            <button
              type="button"
              key={minutes}
              class={minutes === lead ? "on" : undefined}
              aria-pressed={minutes === lead}
              onClick={() => readinessStore.getState().patchSettings({ autoSurfaceLeadMinutes: minutes })}
            >
              {`${minutes} min`}
            </button>
          ))}
        </div>
      </div>
      <FeedRows />
      {local !== null && (
        <div class="set-row" data-row="local-calendars">
          <div class="sr-desc">{local}</div>
        </div>
      )}
    </>
  );
}

function FeedRows() {
  const feeds = useReadiness((s) => s.settings.calendarFeeds);
  const status = useMeetingsState((s) => s.feeds);
  const [draft, setDraft] = useState("");
  const [error, setError] = useState<string | null>(null);
  const add = (e: Event) => {
    e.preventDefault();
    const address = draft.trim();
    if (!feedAddressOk(address)) return setError(FEED_REFUSED);
    setError(null);
    setDraft("");
    if (!feeds.includes(address)) readinessStore.getState().patchSettings({ calendarFeeds: [...feeds, address] });
  };
  const remove = (address: string) =>
    readinessStore.getState().patchSettings({ calendarFeeds: feeds.filter((a) => a !== address) });
  return (
    <>
      <form class="set-row feed-add" data-row="feed-add" onSubmit={add}>
        <div class="sr-text">
          <div class="sr-label">Calendar addresses</div>
          <input
            class="feed-input no-drag"
            type="text"
            inputMode="url"
            spellcheck={false}
            autoComplete="off"
            placeholder="Paste an iCal address"
            aria-label="Calendar address"
            aria-invalid={error !== null}
            aria-describedby={error ? "feed-error" : undefined}
            value={draft}
            onInput={(e) => {
              setDraft(e.currentTarget.value);
              setError(null);
            }}
          />
          {error && (
            <div class="sr-desc error" id="feed-error" role="alert">
              {error}
            </div>
          )}
        </div>
        <button type="submit" class="btn ghost sm no-drag">
          Add
        </button>
      </form>
      {feeds.map((address) => {
        // The address itself is a secret: its host is all that is shown.
        const shown = `${feedHost(address)}…`;
        const s = status[address];
        const state = s?.error
          ? `Couldn't load: ${s.error}`
          : s?.updatedAt !== undefined
            ? `Updated ${localMinute(s.updatedAt)}`
            : "Loading…";
        return (
          <div class="set-row" data-row="feed" key={address}>
            <div class="sr-text">
              <div class="sr-label">{shown}</div>
              <div class={s?.error ? "sr-desc error" : "sr-desc"}>{state}</div>
            </div>
            <button
              type="button"
              class="btn ghost sm no-drag"
              aria-label={`Remove ${shown}`}
              onClick={() => remove(address)}
            >
              Remove
            </button>
          </div>
        );
      })}
    </>
  );
}
