// The coming meeting above the verdict, with its "Join" button, kept to the minute while shown.
import { useEffect, useState } from "preact/hooks";

import { addStyles } from "../app/later";
import { appWindow, commands } from "../host";
import { currentMeeting, lineText, nextLineChange } from "../meetings/meeting-line";
import { knownMeetings, meetingsStore } from "../meetings/meetings";
import type { Meeting } from "../store/types";
import { useReadiness } from "../store/use-readiness";
import lineStyles from "../styles/meeting-line.css?inline";

addStyles(lineStyles);

function useKnownMeetings(): Meeting[] {
  const [list, setList] = useState(() => knownMeetings(meetingsStore.getState()));
  useEffect(() => {
    const update = () => setList(knownMeetings(meetingsStore.getState()));
    update();
    return meetingsStore.subscribe(update);
  }, []);
  return list;
}

/** The current instant, moved on at each time the line changes; hidden, it waits for the next show. */
function useLineClock(list: Meeting[], lead: number): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const plan = () => {
      clearTimeout(timer);
      const at = Date.now();
      setNow(at);
      if (document.hidden) return;
      const next = nextLineChange(list, at, lead);
      if (next !== null) timer = setTimeout(plan, next - at);
    };
    plan();
    document.addEventListener("visibilitychange", plan);
    return () => {
      clearTimeout(timer);
      document.removeEventListener("visibilitychange", plan);
    };
  }, [list, lead]);
  return now;
}

export function join(link: string): void {
  commands.openExternalUrl(link).then(
    () => appWindow.hide().catch(() => {}),
    (err) => console.warn("open url failed", err),
  );
}

export function MeetingLine() {
  const lead = useReadiness((s) => s.settings.autoSurfaceLeadMinutes);
  const list = useKnownMeetings();
  const now = useLineClock(list, lead);
  const meeting = currentMeeting(list, now, lead);
  if (!meeting) return null;
  return (
    <div class="meet-line fade-in">
      <span class="ml-text">{lineText(meeting, now)}</span>
      <button type="button" class="btn accent sm no-drag" onClick={() => join(meeting.link)}>
        Join
      </button>
    </div>
  );
}
