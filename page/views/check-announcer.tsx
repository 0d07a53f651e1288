// Tells screen-reader users each check's verdict as it lands, and each new heads-up about the
// computer. The header's status is the overall verdict's live region; this one carries the rest.
// Only settled results speak: "Checking…" and untouched cards stay quiet, so a run does not set
// off a burst of messages; a heads-up speaks when it first appears or its words change.
import { useEffect, useState } from "preact/hooks";

import { readinessStore } from "../store/readiness";
import { CHECK_IDS, type CheckResult, type HeadsUpNote } from "../store/types";

const QUIET_STATES = new Set(["idle", "checking"]);

/** What a change of results has to say: "Title: detail" for each check that newly settled. */
export function verdictAnnouncement(results: Record<string, CheckResult>, prev: Record<string, CheckResult>): string {
  return CHECK_IDS.map((id) => {
    const now = results[id];
    const before = prev[id];
    if (!now || QUIET_STATES.has(now.state)) return "";
    if (before && before.state === now.state && before.detail === now.detail) return "";
    return `${now.title}: ${now.detail}`;
  })
    .filter(Boolean)
    .join(" ");
}

/** What a change of the heads-up has to say: the notes that were not there before, in order. */
export function headsUpAnnouncement(notes: readonly HeadsUpNote[], prev: readonly HeadsUpNote[]): string {
  const before = new Set(prev.map((n) => n.text));
  return notes
    .filter((n) => !before.has(n.text))
    .map((n) => n.text)
    .join(" ");
}

export function CheckAnnouncer() {
  const [message, setMessage] = useState("");
  useEffect(
    () =>
      readinessStore.subscribe((state, prev) => {
        const said = [
          state.results === prev.results ? "" : verdictAnnouncement(state.results, prev.results),
          state.headsUp === prev.headsUp ? "" : headsUpAnnouncement(state.headsUp, prev.headsUp),
        ]
          .filter(Boolean)
          .join(" ");
        if (said) setMessage(said);
      }),
    [],
  );
  return (
    <div class="sr-only check-announcer" aria-live="polite" aria-atomic="true">
      {message}
    </div>
  );
}
